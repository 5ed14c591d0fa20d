// The sound library that the program loads on its first tone request, so that
// libpulse, alsa-lib, libsndfile and what they bring are neither loaded nor started before a
// string is clicked.
#include "platform/linux/sound_library/audio_player.h"
#include "platform/linux/sound_library/sound_library.h"

extern "C" __attribute__((visibility("default"))) platform::SoundService* fretloom_open_sound_service() {
    return new platform::AudioPlayer();
}
