#pragma once

#include <functional>

#include "platform/linux/sound_library/wave_file.h"

namespace platform {

// Plays `pcm` on ALSA's default device, opened for this tone and closed after
// it; the fallback where no PulseAudio-protocol server answers. Blocks until
// the tone has been played out or `overtaken` returns true (asked every few
// milliseconds), which drops the rest at once. False if the device could not
// be opened in the tone's format.
bool PlayThroughAlsa(const Pcm& pcm, const std::function<bool()>& overtaken);

}  // namespace platform
