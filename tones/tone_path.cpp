#include "tones/tone_path.h"

#include "platform/code_page.h"
#include "platform/sound.h"

namespace tones {

std::string TonePath(std::string_view toneFile) {
    std::string path{kToneFolder};
    path += toneFile;
    return path;
}

void PlayTone(std::string_view path) {
    const std::string ansi = platform::ToAnsiCodePage(path);
    // The result only says whether the request was taken; silence is the answer to failure.
    (void)platform::sndPlaySoundA(ansi.c_str(), platform::SND_ASYNC | platform::SND_NODEFAULT);
}

void EndTone() { (void)platform::sndPlaySoundA(nullptr, 0); }

}  // namespace tones
