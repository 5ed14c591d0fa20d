// The estimator as the page's audio worklet calls it: a WebAssembly module
// with no JavaScript of its own and a few plain C functions, so that the
// worklet instantiates it from bytes on the audio thread, with no loader.
// One listener a module: the worklet makes one module per microphone.
//
// The worklet writes each block into the input buffer the module lends it
// and calls fretloom_listen_feed; nothing is allocated after
// fretloom_listen_create, so a block costs no allocation on either side.
#include <cstddef>
#include <new>
#include <span>

#include "pitch/pitch_estimator.h"
#include "pitch/web/listen_abi.h"

// Exported by name from the module; natively (the tests) plain functions.
#if defined(__EMSCRIPTEN__)
#define FRETLOOM_EXPORT(name) __attribute__((used, export_name(name)))
#else
#define FRETLOOM_EXPORT(name)
#endif

namespace {

// Larger than any block the browser hands over (128 frames today).
constexpr std::size_t kInputCapacity = 4096;

pitch::Estimator* listener = nullptr;
float input[kInputCapacity];

}  // namespace

extern "C" {

// Makes the listener for `sampleRate`; false when the rate is not one it
// can listen at. Made once: a second call keeps the first.
FRETLOOM_EXPORT("fretloom_listen_create") bool fretloom_listen_create(double sampleRate) {
    if (!(sampleRate >= 8000.0 && sampleRate <= 384000.0)) return false;
    if (!listener) listener = new (std::nothrow) pitch::Estimator(sampleRate);
    return listener != nullptr;
}

FRETLOOM_EXPORT("fretloom_listen_input") float* fretloom_listen_input() { return input; }

FRETLOOM_EXPORT("fretloom_listen_capacity") std::size_t fretloom_listen_capacity() {
    return kInputCapacity;
}

// Feeds the first `count` samples of the input buffer; the reading after
// them in Hz, 0 for none.
FRETLOOM_EXPORT("fretloom_listen_feed") double fretloom_listen_feed(std::size_t count) {
    if (!listener || count > kInputCapacity) return 0.0;
    listener->Feed(std::span<const float>(input, count));
    return listener->Latest().hz;
}

FRETLOOM_EXPORT("fretloom_listen_clarity") double fretloom_listen_clarity() {
    return listener ? listener->Latest().clarity : 0.0;
}

FRETLOOM_EXPORT("fretloom_listen_hop") std::size_t fretloom_listen_hop() {
    return listener ? listener->hopSize() : 0;
}

// Forgets what was heard: the tuner's own tone, or the time the page was away.
FRETLOOM_EXPORT("fretloom_listen_reset") void fretloom_listen_reset() {
    if (listener) listener->Reset();
}

}  // extern "C"
