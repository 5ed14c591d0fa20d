// The sound call of the browser platform: the tone path becomes a URL beside
// the page and tone_player.js plays it through Web Audio.
#include "platform/sound.h"

#include "platform/code_page.h"
#include "platform/web/prepare_tone.h"
#include "platform/web/tone_player.h"
#include "platform/web/tone_url.h"

namespace platform {

bool sndPlaySoundA(const char* path, unsigned /*flags: always async, never a default sound here*/) {
    const auto url = path == nullptr ? std::nullopt : web::ToneUrl(path);
    if (!url) {
        // A new request ends the old tone, even one that cannot be played.
        fretloom_stop_tone();
        return false;
    }
    fretloom_play_tone(url->c_str());
    return true;
}

namespace web {

void PrepareTone(std::string_view path) {
    if (const auto url = ToneUrl(ToAnsiCodePage(path))) fretloom_prepare_tone(url->c_str());
}

void WakeSound() { fretloom_wake_sound(); }

void MakeSoundOutput() { fretloom_make_sound_output(); }

}  // namespace web
}  // namespace platform
