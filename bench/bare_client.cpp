// The least a sound client can do for a click: connect to the sound server,
// open a stream with the tuner's device buffer (512 frames at 44.1 kHz) and
// write a short tone; twice, half a second apart, as the tuner plays a first
// and a later tone. Before each round it writes the steady clock's time (as a
// native integer) to stdout, so that tuner-session can date the tone's arrival
// at the monitor against it.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <thread>
#include <vector>

int main() {
    constexpr int kRate = 44100;
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = 512 * 2;
    std::vector<std::int16_t> tone(kRate / 5);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i + 1) / kRate));
    }
    for (int round = 0; round < 2; ++round) {
        const auto start = std::chrono::steady_clock::now().time_since_epoch().count();
        if (::write(STDOUT_FILENO, &start, sizeof start) != sizeof start) return 1;
        int error = 0;
        pa_simple* out = pa_simple_new(nullptr, "fretloom-bench-client", PA_STREAM_PLAYBACK, nullptr, "tone", &spec,
                                       nullptr, &attr, &error);
        if (out == nullptr) {
            std::fprintf(stderr, "bare-client: %s\n", pa_strerror(error));
            return 1;
        }
        pa_simple_write(out, tone.data(), tone.size() * 2, &error);
        pa_simple_drain(out, &error);
        pa_simple_free(out);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return 0;
}
