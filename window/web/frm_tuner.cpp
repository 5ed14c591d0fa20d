#include "window/web/frm_tuner.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <string>

#include "guide/select_string.h"
#include "guide/string_catalogue.h"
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

void SetText(std::string_view name, std::string_view text) {
    const std::string element{name};
    fretloom_set_element_text(element.c_str(), text.data(), static_cast<int>(text.size()));
}

const layout::Control& FretLabel(guide::StringNumber line) {
    return layout::kFretLabels[static_cast<std::size_t>(line - 1)];
}

}  // namespace

// A click from the mouse, a touch, or Space or Enter on the focused button:
// the browser turns them all into this one event, as a button should. A
// button going down (pointer, finger or key) comes before its click: the
// sound output is woken then, so that the click's tone starts at once.
void frmTuner::Bind() {
    for (const auto& row : guide::StringCatalogue()) {
        StringButton& button = buttons_[static_cast<std::size_t>(row.number - 1)];
        button = {this, row.number};
        const std::string selector = "#" + std::string{layout::kStringButtons[static_cast<std::size_t>(row.number - 1)].name};
        emscripten_set_click_callback(
            selector.c_str(), &button, EM_FALSE,
            [](int /*eventType*/, const EmscriptenMouseEvent* /*event*/, void* userData) -> EM_BOOL {
                const auto* clicked = static_cast<const StringButton*>(userData);
                guide::SelectString(clicked->string, *clicked->form);
                return EM_FALSE;  // the browser goes on with the click as usual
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
    const std::string name{FretLabel(line).name};
    fretloom_set_element_hidden(name.c_str(), visible ? 0 : 1);
}

void frmTuner::SetMarkText(guide::StringNumber line, std::string_view text) { SetText(FretLabel(line).name, text); }

void frmTuner::SetTip1(std::string_view text) { SetText(layout::kTip.name, text); }

void frmTuner::SetTip2(std::string_view text) { SetText(layout::kTip2.name, text); }

}  // namespace window::web
