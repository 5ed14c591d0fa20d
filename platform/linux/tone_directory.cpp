/*
 * Fixes the tone folder at build time from a macro.
 */
#include "platform/linux/tone_folder.h"

namespace platform {

extern const char kToneDirectory[] = FRETLOOM_TONE_DIRECTORY;

}  // namespace platform
