#pragma once

namespace platform::win32 {

// Ends a tone still playing, if any was ever started. Windows ends it with
// the process; Wine lets it play on while the process winds down, so the
// program ends it itself when its window has closed.
void EndTone();

}  // namespace platform::win32
