#pragma once

#include <string_view>

namespace platform::web {

// Fetches and decodes the tone at `path` (Unicode text, UTF-8) in the
// background, so that its first click starts it as fast as any later one.
// A tone that cannot be had is silence when its click comes, as ever.
void PrepareTone(std::string_view path);

}  // namespace platform::web
