// Reading and decoding a 6-second 44.1 kHz tone, as the sound worker does
// before every tone. The file is in the page cache after the first iteration,
// as a tone the user has played before is.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/linux/sound_library/wave_file.h"

namespace {

const std::filesystem::path kToneDir{FRETLOOM_TONE_DIR};

void LoadTone(benchmark::State& state, const char* name) {
    const auto file = kToneDir / name;
    for (auto _ : state) {
        auto pcm = platform::LoadTone(file);
        if (!pcm) {
            state.SkipWithError("the tone did not load: run bench/run.sh, which writes it");
            break;
        }
        benchmark::DoNotOptimize(pcm->samples.data());
    }
}

void ReadOnly(benchmark::State& state, const char* name) {
    const auto file = kToneDir / name;
    for (auto _ : state) {
        auto bytes = platform::ReadToneFile(file);
        if (!bytes) {
            state.SkipWithError("the tone could not be read");
            break;
        }
        benchmark::DoNotOptimize(bytes->data());
    }
}

void DecodeOnly(benchmark::State& state, const char* name) {
    const auto bytes = platform::ReadToneFile(kToneDir / name);
    if (!bytes) {
        state.SkipWithError("the tone could not be read");
        return;
    }
    for (auto _ : state) {
        auto pcm = platform::DecodeWave(*bytes);
        benchmark::DoNotOptimize(pcm->samples.data());
    }
}

BENCHMARK_CAPTURE(LoadTone, mono_6s, "load-6s-mono.wav")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LoadTone, stereo_6s, "load-6s-stereo.wav")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ReadOnly, mono_6s, "load-6s-mono.wav")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DecodeOnly, mono_6s, "load-6s-mono.wav")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
