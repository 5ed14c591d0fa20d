#pragma once

namespace platform::win32 {

// Ends a tone still playing, if any was ever started.
void EndTone();

}  // namespace platform::win32
