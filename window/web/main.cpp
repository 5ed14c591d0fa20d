// The tuner in the browser. The page already shows frmTuner as it starts
// (it is built from the layout table); this binds its buttons, names the
// six tones to have at hand for their clicks, and leaves the rest to the
// browser's event loop.
#include <emscripten/emscripten.h>

#include "guide/string_catalogue.h"
#include "platform/web/prepare_tone.h"
#include "tones/tone_path.h"
#include "window/web/frm_tuner.h"

// Tells whoever waits for it (a test, a measurement, the page's script that
// then lets the service worker fill its cache) that a click now plays.
EM_JS(void, fretloom_mark_ready, (), {
    document.documentElement.dataset.ready = "true";
    document.dispatchEvent(new Event("fretloomready"));
});

namespace {

window::web::frmTuner tuner;

}  // namespace

int main() {
    tuner.Bind();
    for (const auto& row : guide::StringCatalogue()) platform::web::PrepareTone(tones::TonePath(row.toneFile));
    fretloom_mark_ready();
    return 0;
}
