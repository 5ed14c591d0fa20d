// The least a sound client can do for a click, with the tuner's stream
// buffer, timed by tuner-session. Before each tone it writes the steady
// clock's time (as a native integer) to stdout, so that tuner-session can date
// the tone's arrival at the monitor against it.
//   bare-client reopen   connect, open a stream, write a tone; twice, half a
//                        second apart, each tone on a stream of its own: the
//                        first figure is connect + open + write, the second
//                        open + write
//   bare-client open N   connect and open one stream, then N tones written to
//                        it, each after the last has drained: write to a
//                        stream already open
#include <pulse/error.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace {

constexpr int kRate = 44100;
const pa_sample_spec kSpec{PA_SAMPLE_S16LE, kRate, 1};

bool Mark() {
    const auto start = std::chrono::steady_clock::now().time_since_epoch().count();
    return ::write(STDOUT_FILENO, &start, sizeof start) == sizeof start;
}

pa_simple* Open() {
    // The tuner's stream buffer: 20 ms target, started by its first 5 ms.
    pa_buffer_attr attr{};
    attr.maxlength = attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &kSpec));
    attr.minreq = attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(5000, &kSpec));
    int error = 0;
    pa_simple* out = pa_simple_new(nullptr, "fretloom-bench-client", PA_STREAM_PLAYBACK, nullptr, "tone", &kSpec,
                                   nullptr, &attr, &error);
    if (out == nullptr) std::fprintf(stderr, "bare-client: %s\n", pa_strerror(error));
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool reopen = argc == 2 && std::strcmp(argv[1], "reopen") == 0;
    const bool open = argc == 3 && std::strcmp(argv[1], "open") == 0;
    if (!reopen && !open) {
        std::fprintf(stderr, "usage: %s reopen | open TONES\n", argv[0]);
        return 2;
    }
    std::vector<std::int16_t> tone(kRate / 5);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i + 1) / kRate));
    }
    int error = 0;
    if (reopen) {
        for (int round = 0; round < 2; ++round) {
            if (!Mark()) return 1;
            pa_simple* out = Open();
            if (out == nullptr) return 1;
            pa_simple_write(out, tone.data(), tone.size() * 2, &error);
            pa_simple_drain(out, &error);
            pa_simple_free(out);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return 0;
    }
    pa_simple* out = Open();
    if (out == nullptr) return 1;
    const int tones = std::atoi(argv[2]);
    for (int round = 0; round < tones; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!Mark()) return 1;
        pa_simple_write(out, tone.data(), tone.size() * 2, &error);
        pa_simple_drain(out, &error);
    }
    pa_simple_free(out);
    return 0;
}
