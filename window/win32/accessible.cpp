/*
 * Answers a window's WM_GETOBJECT with an MSAA object that describes both its control windows and
 * what it paints itself. SetAccessibleContent hangs a content pointer on the window as a property.
 * AnswerGetObject finds it, loads OLE through LoadOle and hands out a ClientObject. That object
 * keeps just the window handle and reads the property again through Content(), so it can outlive
 * both window and content. Find turns a child ID into an index into a fresh element list, and
 * ChildVariant turns an index back into an answer.
 */
#include "window/win32/accessible.h"

#include <oleacc.h>

#include "platform/win32/system_library.h"

namespace window::win32 {
namespace {

using platform::win32::LoadSystemLibrary;

// The key shared by the functions that set, remove and read the property. They must all use this
// one string, or the content is not found.
constexpr wchar_t kContentProperty[] = L"FretloomTuner.AccessibleContent";

template <typename Function>
Function Lookup(HMODULE library, const char* name) {
    // A library that failed to load yields null for its functions, so LoadOle can check everything
    // once at the end.
    if (library == nullptr) return nullptr;
    // The step through void (*)() is there because some compilers warn about a direct cast from
    // FARPROC to an unrelated function type.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(library, name)));
}

// The few calls of OLE and oleacc the objects need, loaded on the first
// request of a screen reader. COM is started then on the window's thread,
// whose message loop carries the reader's calls.
struct Ole {
    // Declared with decltype, so each pointer keeps the exact signature and calling convention of
    // the system header without linking to the library.
    decltype(&::LresultFromObject) lresultFromObject = nullptr;
    decltype(&::CreateStdAccessibleObject) createStdAccessibleObject = nullptr;
    decltype(&::SysAllocString) sysAllocString = nullptr;
};

const Ole* LoadOle() {
    // Static, because each ClientObject keeps a reference to it and may live as long as a reader
    // holds on to it.
    static Ole ole;
    static bool tried = false;
    static bool ready = false;
    // Loading is tried once. After a failure, ready stays false and later requests get null at
    // once instead of loading again.
    if (tried) return ready ? &ole : nullptr;
    tried = true;
    const HMODULE ole32 = LoadSystemLibrary(L"ole32.dll");
    const HMODULE oleaut32 = LoadSystemLibrary(L"oleaut32.dll");
    const HMODULE oleacc = LoadSystemLibrary(L"oleacc.dll");
    // Kept in a local, as it is needed for this one call; the other three go into ole for the
    // objects to use.
    const auto coInitializeEx = Lookup<decltype(&::CoInitializeEx)>(ole32, "CoInitializeEx");
    ole.lresultFromObject = Lookup<decltype(&::LresultFromObject)>(oleacc, "LresultFromObject");
    ole.createStdAccessibleObject =
        Lookup<decltype(&::CreateStdAccessibleObject)>(oleacc, "CreateStdAccessibleObject");
    ole.sysAllocString = Lookup<decltype(&::SysAllocString)>(oleaut32, "SysAllocString");
    if (coInitializeEx == nullptr || ole.lresultFromObject == nullptr || ole.createStdAccessibleObject == nullptr ||
        ole.sysAllocString == nullptr) {
        return nullptr;
    }
    // S_FALSE or a different model already chosen are both fine: COM runs.
    const HRESULT started = coInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE already counts as success for SUCCEEDED. RPC_E_CHANGED_MODE is a failure code and so
    // has to be named.
    ready = SUCCEEDED(started) || started == RPC_E_CHANGED_MODE;
    return ready ? &ole : nullptr;
}

// An index for the client area itself. Indexes count from 0, so CHILDID_SELF, which is 0, could
// not be told from the first element.
constexpr long kSelf = -1;

// The MSAA object of one client area. It asks the window for its content on
// every call, so it is never out of date, and once the window is gone it
// answers that it is disconnected.
class ClientObject final : public IAccessible, public IOleWindow {
public:
    ClientObject(HWND hwnd, const Ole& ole) : hwnd_(hwnd), ole_(ole) {}
    ~ClientObject() = default;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        // IUnknown is answered with the IAccessible pointer each time, since COM compares IUnknown
        // pointers to tell whether two interfaces belong to one object. The two bases have
        // different addresses, hence the casts.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible)) {
            *object = static_cast<IAccessible*>(this);
        } else if (iid == __uuidof(IOleWindow)) {
            *object = static_cast<IOleWindow*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ::InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = ::InterlockedDecrement(&references_);
        // Nothing may touch a member after this line; the return value comes from the local copy.
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch: screen readers call IAccessible directly.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        // A count of 0 tells callers that there is no type information, in line with the E_NOTIMPL
        // of the next three methods.
        if (count == nullptr) return E_POINTER;
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

    // IOleWindow: which window this object belongs to.
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
        if (window == nullptr) return E_POINTER;
        *window = hwnd_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IAccessible
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
        if (parent == nullptr) return E_POINTER;
        *parent = nullptr;
        // The parent is made from the window handle alone, so this check is what makes a forgotten
        // content answer as disconnected here too.
        if (Content() == nullptr) return RPC_E_DISCONNECTED;
        // The client area's parent in MSAA is the window object of the same handle, which the
        // system supplies.
        return ole_.createStdAccessibleObject(hwnd_, OBJID_WINDOW, __uuidof(IDispatch),
                                              reinterpret_cast<void**>(parent));
    }

    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
        if (count == nullptr) return E_POINTER;
        const AccessibleContent* content = Content();
        if (content == nullptr) return RPC_E_DISCONNECTED;
        *count = static_cast<LONG>(content->AccessibleElements().size());
        return S_OK;
    }

    // A control window's child is its own object; a drawn one has none.
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT id, IDispatch** child) override {
        if (child == nullptr) return E_POINTER;
        *child = nullptr;
        std::vector<AccessibleElement> elements;
        long index = kSelf;
        // Find returns S_OK as its one success, so any other result is passed on unchanged, with
        // the out parameter already cleared.
        if (const HRESULT found = Find(id, elements, index); found != S_OK) return found;
        if (index == kSelf) return E_INVALIDARG;
        const HWND window = elements[static_cast<std::size_t>(index)].window;
        // S_FALSE with a null child tells the reader to keep using this object with the child ID.
        if (window == nullptr) return S_FALSE;
        return ole_.createStdAccessibleObject(window, OBJID_WINDOW, __uuidof(IDispatch),
                                              reinterpret_cast<void**>(child));
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT id, BSTR* name) override {
        return Text(id, name, [this](const AccessibleElement* e) {
            // Text calls this after Find has succeeded, and Find fails when Content() is null.
            if (e == nullptr) return Content()->AccessibleName();
            return e->window != nullptr ? WindowText(e->window) : e->name;
        });
    }

    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT id, BSTR* description) override {
        return Text(id, description,
                    [](const AccessibleElement* e) { return e != nullptr ? e->description : std::wstring(); });
    }

    // The next four properties are not offered for any child; the ID is not even looked at.
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT, BSTR* value) override { return Nothing(value); }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* help) override { return Nothing(help); }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT, BSTR* shortcut) override { return Nothing(shortcut); }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT, BSTR* action) override { return Nothing(action); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
        if (topic != nullptr) *topic = -1;
        return Nothing(file);
    }

    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT id, VARIANT* role) override {
        if (role == nullptr) return E_POINTER;
        // Set directly rather than cleared with VariantClear, which would read and perhaps free
        // whatever the caller's uninitialised VARIANT holds.
        role->vt = VT_EMPTY;
        std::vector<AccessibleElement> elements;
        long index = kSelf;
        if (const HRESULT found = Find(id, elements, index); found != S_OK) return found;
        role->vt = VT_I4;
        role->lVal = index == kSelf ? Content()->AccessibleRole() : elements[static_cast<std::size_t>(index)].role;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accState(VARIANT id, VARIANT* state) override {
        if (state == nullptr) return E_POINTER;
        state->vt = VT_EMPTY;
        std::vector<AccessibleElement> elements;
        long index = kSelf;
        if (const HRESULT found = Find(id, elements, index); found != S_OK) return found;
        bool visible = ::IsWindowVisible(hwnd_) != FALSE;
        LONG flags = 0;
        if (index != kSelf) {
            const AccessibleElement& e = elements[static_cast<std::size_t>(index)];
            // An element counts as visible only if the client area's window is visible as well. A
            // drawn element has no window to ask, so its own flag decides.
            visible = visible && (e.window != nullptr ? ::IsWindowVisible(e.window) != FALSE : e.visible);
            // Flags add up: a drawn element that is hidden gets both READONLY and INVISIBLE, while
            // a visible control window gets 0 here and tells its finer state through its own
            // object.
            if (e.window == nullptr) flags |= STATE_SYSTEM_READONLY;
        }
        if (!visible) flags |= STATE_SYSTEM_INVISIBLE;
        state->vt = VT_I4;
        state->lVal = flags;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override { return Empty(focus); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override { return Empty(selection); }
    HRESULT STDMETHODCALLTYPE accSelect(LONG, VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT) override { return DISP_E_MEMBERNOTFOUND; }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

    // On the screen, as a magnifier or a braille display's routing wants it.
    HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT id) override {
        if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
        std::vector<AccessibleElement> elements;
        long index = kSelf;
        if (const HRESULT found = Find(id, elements, index); found != S_OK) return found;
        // Three sources, one result in screen coordinates: the client rectangle and a drawn box
        // are mapped from the client area, while GetWindowRect is on the screen already.
        RECT box{};
        if (index == kSelf) {
            ::GetClientRect(hwnd_, &box);
            ::MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&box), 2);
        } else if (const AccessibleElement& e = elements[static_cast<std::size_t>(index)]; e.window != nullptr) {
            ::GetWindowRect(e.window, &box);
        } else {
            // With the client area's origin at 100, 50 on the screen, a box from 10 to 40 across
            // becomes 110 to 140, so left is 110 and width 30.
            box = e.box;
            ::MapWindowPoints(hwnd_, nullptr, reinterpret_cast<POINT*>(&box), 2);
        }
        *left = box.left;
        *top = box.top;
        *width = box.right - box.left;
        *height = box.bottom - box.top;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
        if (end == nullptr) return E_POINTER;
        end->vt = VT_EMPTY;
        std::vector<AccessibleElement> elements;
        long index = kSelf;
        if (const HRESULT found = Find(start, elements, index); found != S_OK) return found;
        const long count = static_cast<long>(elements.size());
        // Stays kSelf when there is nowhere to go, which becomes S_FALSE below. With 3 elements,
        // NEXT from index 1 gives 2, and from index 2 gives nothing, as 3 < 3 fails.
        long to = kSelf;
        switch (direction) {
        case NAVDIR_FIRSTCHILD:
            // First and last child exist just for the client area; elements have no children in
            // this object.
            if (index == kSelf && count > 0) to = 0;
            break;
        case NAVDIR_LASTCHILD:
            if (index == kSelf && count > 0) to = count - 1;
            break;
        case NAVDIR_NEXT:
        case NAVDIR_DOWN:
            if (index != kSelf && index + 1 < count) to = index + 1;
            break;
        case NAVDIR_PREVIOUS:
        case NAVDIR_UP:
            if (index != kSelf && index > 0) to = index - 1;
            break;
        default:
            return E_NOTIMPL;
        }
        if (to == kSelf) return S_FALSE;
        return ChildVariant(elements, to, end);
    }

    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* hit) override {
        if (hit == nullptr) return E_POINTER;
        hit->vt = VT_EMPTY;
        const AccessibleContent* content = Content();
        if (content == nullptr) return RPC_E_DISCONNECTED;
        // Both the point and the boxes are compared in client coordinates, so the screen point is
        // converted first and control windows' rectangles are mapped below.
        POINT point{x, y};
        ::ScreenToClient(hwnd_, &point);
        RECT client{};
        ::GetClientRect(hwnd_, &client);
        // Outside the client area nothing is hit, and the VARIANT stays empty.
        if (!::PtInRect(&client, point)) return S_FALSE;
        const std::vector<AccessibleElement> elements = content->AccessibleElements();
        // The last drawn is on top.
        for (long i = static_cast<long>(elements.size()) - 1; i >= 0; --i) {
            const AccessibleElement& e = elements[static_cast<std::size_t>(i)];
            RECT box = e.box;
            if (e.window != nullptr) {
                // Hidden elements are skipped so that one below them can be found.
                if (!::IsWindowVisible(e.window)) continue;
                ::GetWindowRect(e.window, &box);
                ::MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&box), 2);
            } else if (!e.visible) {
                continue;
            }
            if (::PtInRect(&box, point)) return ChildVariant(elements, i, hit);
        }
        // Inside the client area but on no visible element: the hit is the area itself.
        hit->vt = VT_I4;
        hit->lVal = CHILDID_SELF;
        return S_OK;
    }

private:
    const AccessibleContent* Content() const {
        // The property holds a plain pointer that is not owned. It is null once
        // ForgetAccessibleContent has run, and callers must check for that before using it.
        if (!::IsWindow(hwnd_)) return nullptr;
        return static_cast<const AccessibleContent*>(::GetPropW(hwnd_, kContentProperty));
    }

    // The element a child ID names, or kSelf; S_OK when it names one.
    HRESULT Find(const VARIANT& id, std::vector<AccessibleElement>& elements, long& index) const {
        const AccessibleContent* content = Content();
        if (content == nullptr) return RPC_E_DISCONNECTED;
        if (id.vt != VT_I4) return E_INVALIDARG;
        // A copy taken for this one call. An index is valid for this list and must not be kept for
        // a later call, when the list may differ.
        elements = content->AccessibleElements();
        if (id.lVal == CHILDID_SELF) {
            index = kSelf;
            return S_OK;
        }
        // Child IDs run from 1 to the element count: with 6 elements, 6 becomes index 5 and 7 is
        // refused.
        if (id.lVal < 1 || id.lVal > static_cast<LONG>(elements.size())) return E_INVALIDARG;
        index = id.lVal - 1;
        return S_OK;
    }

    // Shared path of the name and description: read gets null for the client area or the element,
    // and returns the text.
    template <typename Read>
    HRESULT Text(const VARIANT& id, BSTR* out, Read read) const {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        std::vector<AccessibleElement> elements;
        long index = kSelf;
        if (const HRESULT found = Find(id, elements, index); found != S_OK) return found;
        const std::wstring text = read(index == kSelf ? nullptr : &elements[static_cast<std::size_t>(index)]);
        // No text is reported as S_FALSE with a null string, not as an empty BSTR. Otherwise the
        // caller owns the BSTR and frees it.
        if (text.empty()) return S_FALSE;
        *out = ole_.sysAllocString(text.c_str());
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Nothing(BSTR* out) const {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        return Content() != nullptr ? S_FALSE : RPC_E_DISCONNECTED;
    }

    HRESULT Empty(VARIANT* out) const {
        if (out == nullptr) return E_POINTER;
        out->vt = VT_EMPTY;
        return Content() != nullptr ? S_FALSE : RPC_E_DISCONNECTED;
    }

    // Expects a valid index, not kSelf, and an out VARIANT already set to VT_EMPTY, which is what
    // the caller sees if creating the child fails.
    HRESULT ChildVariant(const std::vector<AccessibleElement>& elements, long index, VARIANT* out) const {
        const HWND window = elements[static_cast<std::size_t>(index)].window;
        if (window != nullptr) {
            IDispatch* child = nullptr;
            const HRESULT made = ole_.createStdAccessibleObject(window, OBJID_WINDOW, __uuidof(IDispatch),
                                                               reinterpret_cast<void**>(&child));
            if (FAILED(made)) return made;
            out->vt = VT_DISPATCH;
            // The reference that came with the new object passes to the caller, so it is not
            // released here.
            out->pdispVal = child;
            return S_OK;
        }
        out->vt = VT_I4;
        // The reverse of the step in Find: index 0 goes out as child ID 1.
        out->lVal = AccessibleChildId(static_cast<std::size_t>(index));
        return S_OK;
    }

    static std::wstring WindowText(HWND window) {
        // One more than the length, for the terminator GetWindowTextW writes. For "Play" the
        // buffer is 5, the call returns 4, and the resize drops the terminator.
        std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
        text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
        return text;
    }

    // Starts at 1 for the creator, which AnswerGetObject gives up with Release.
    LONG references_ = 1;
    HWND hwnd_;
    const Ole& ole_;
};

}  // namespace

// Stores the pointer without taking ownership; a second call for the same window replaces the
// first. The const_cast is needed because a property is a non-const handle, and Content() reads it
// back as const.
void SetAccessibleContent(HWND hwnd, const AccessibleContent* content) {
    ::SetPropW(hwnd, kContentProperty, const_cast<AccessibleContent*>(content));
}

// Must run before the content dies, since readers may still hold objects for this window. From
// then on, their calls that need the content return RPC_E_DISCONNECTED.
void ForgetAccessibleContent(HWND hwnd) { ::RemovePropW(hwnd, kContentProperty); }

LRESULT AnswerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    // Object IDs are 32-bit signed values. OBJID_CLIENT is -4, but may arrive in a 64-bit lParam
    // as 0xFFFFFFFC, which equals it only after the cast.
    if (static_cast<LONG>(lParam) != OBJID_CLIENT || ::GetPropW(hwnd, kContentProperty) == nullptr) {
        return ::DefWindowProcW(hwnd, WM_GETOBJECT, wParam, lParam);
    }
    const Ole* ole = LoadOle();
    if (ole == nullptr) return ::DefWindowProcW(hwnd, WM_GETOBJECT, wParam, lParam);
    auto* object = new ClientObject(hwnd, *ole);
    // The cast picks one of the two bases, as a conversion straight to IUnknown would be
    // ambiguous.
    const LRESULT answer = ole->lresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(object));
    // LresultFromObject holds its own reference while the reader needs the object. Without this
    // Release it would never be freed; if the call failed, this frees it at once.
    object->Release();
    return answer;
}

}  // namespace window::win32
