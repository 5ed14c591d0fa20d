#pragma once

#include <string_view>

namespace platform::web {

// Names the tone at `path` (Unicode text, UTF-8) as one the page plays: it is
// read and decoded once the service worker's cache is ready (without one, as
// the first button goes down), so that a click finds its tone at hand. A tone
// that cannot be had is silence when its click comes, as ever.
void PrepareTone(std::string_view path);

// Opens the audio output ahead of a tone that may be coming: a button is
// going down, and its click follows as it comes up. Unless a tone starts,
// the output goes back to sleep shortly, as after a tone.
void WakeSound();

// Makes the audio output ahead of a press that may come (the pointer is over
// a button): making it is what takes a browser longest, the first time. A
// browser lets it sound only once a button has gone down (WakeSound).
void MakeSoundOutput();

}  // namespace platform::web
