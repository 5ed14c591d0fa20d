#include "window/web/frm_tuner.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "guide/select_string.h"
#include "platform/web/prepare_tone.h"
#include "window/layout.h"

// The element of a control, by its name in the layout table.
EM_JS(void, fretloom_set_element_hidden, (const char* name, int hidden), {
    document.getElementById(UTF8ToString(name)).hidden = !!hidden;
});

EM_JS(void, fretloom_set_element_text, (const char* name, const char* text, int length), {
    document.getElementById(UTF8ToString(name)).textContent = UTF8ToString(text, length);
});

namespace window::web {
namespace {

// What the page's controls are called, worked out from the layout table at
// compile time: the program carries the names it uses, not the table.
struct ButtonName {
    std::string_view name;
    guide::StringNumber string;
};

constexpr std::size_t kButtonCount = [] {
    std::size_t count = 0;
    for (const layout::Control& control : layout::kControls) count += control.kind == layout::Kind::Button;
    return count;
}();
static_assert(kButtonCount == guide::kStringCount, "one button per string");

constexpr std::array<ButtonName, kButtonCount> kButtonNames = [] {
    std::array<ButtonName, kButtonCount> buttons{};
    std::size_t i = 0;
    for (const layout::Control& control : layout::kControls) {
        if (control.kind == layout::Kind::Button) buttons[i++] = {control.name, control.string};
    }
    return buttons;
}();

constexpr std::array<std::string_view, guide::kStringCount> kFretLabelNames = [] {
    std::array<std::string_view, guide::kStringCount> names{};
    for (guide::StringNumber line = 1; line <= guide::kStringCount; ++line) {
        names[static_cast<std::size_t>(line - 1)] = layout::FretLabel(line).name;
    }
    return names;
}();

constexpr std::string_view kTip1Name = layout::Showing(layout::Shows::Tip1).name;
constexpr std::string_view kTip2Name = layout::Showing(layout::Shows::Tip2).name;

std::string_view FretLabel(guide::StringNumber line) { return kFretLabelNames[static_cast<std::size_t>(line - 1)]; }

void SetText(std::string_view name, std::string_view text) {
    const std::string element{name};
    fretloom_set_element_text(element.c_str(), text.data(), static_cast<int>(text.size()));
}

}  // namespace

// A click from the mouse, a touch, or Space or Enter on the focused button:
// the browser turns them all into this one event, as a button should. A
// button going down (pointer, finger or key) comes before its click: the
// sound output is woken then, so that the click's tone starts at once. The
// pointer coming over a button comes earlier still: the output is made then.
void frmTuner::Bind() {
    for (const ButtonName& control : kButtonNames) {
        StringButton& button = buttons_[static_cast<std::size_t>(control.string - 1)];
        button = {this, control.string};
        const std::string selector = "#" + std::string{control.name};
        emscripten_set_click_callback(
            selector.c_str(), &button, EM_FALSE,
            [](int /*eventType*/, const EmscriptenMouseEvent* /*event*/, void* userData) -> EM_BOOL {
                const auto* clicked = static_cast<const StringButton*>(userData);
                guide::SelectString(clicked->string, *clicked->form);
                return EM_FALSE;  // the browser goes on with the click as usual
            });
        emscripten_set_mouseenter_callback(selector.c_str(), nullptr, EM_FALSE,
                                           [](int, const EmscriptenMouseEvent*, void*) -> EM_BOOL {
                                               platform::web::MakeSoundOutput();
                                               return EM_FALSE;
                                           });
        emscripten_set_mousedown_callback(selector.c_str(), nullptr, EM_FALSE,
                                          [](int, const EmscriptenMouseEvent*, void*) -> EM_BOOL {
                                              platform::web::WakeSound();
                                              return EM_FALSE;
                                          });
        emscripten_set_touchstart_callback(selector.c_str(), nullptr, EM_FALSE,
                                           [](int, const EmscriptenTouchEvent*, void*) -> EM_BOOL {
                                               platform::web::WakeSound();
                                               return EM_FALSE;
                                           });
        emscripten_set_keydown_callback(selector.c_str(), nullptr, EM_FALSE,
                                        [](int, const EmscriptenKeyboardEvent* event, void*) -> EM_BOOL {
                                            const std::string_view key = event->key;
                                            if (key == " " || key == "Enter") platform::web::WakeSound();
                                            return EM_FALSE;
                                        });
    }
}

void frmTuner::SetMarkVisible(guide::StringNumber line, bool visible) {
    const std::string name{FretLabel(line)};
    fretloom_set_element_hidden(name.c_str(), visible ? 0 : 1);
}

void frmTuner::SetMarkText(guide::StringNumber line, std::string_view text) {
    SetText(FretLabel(line), text);
}

void frmTuner::SetTip1(std::string_view text) { SetText(kTip1Name, text); }

void frmTuner::SetTip2(std::string_view text) { SetText(kTip2Name, text); }

}  // namespace window::web
