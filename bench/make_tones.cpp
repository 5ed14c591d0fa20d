// Fills the bench tone folder: one short tone per string under the names the
// tuner plays, and the 6-second tones the load benchmark reads.
//   make-bench-tones FOLDER CLICK_TONE_SECONDS
// The click tones start at full level on their first sample, with no fade-in,
// so that the probe finds their onset to the sample.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "guide/string_catalogue.h"

namespace {

constexpr int kRate = 44100;

bool WriteTone(const std::filesystem::path& file, double frequency, double seconds, int channels) {
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    std::vector<short> samples(frames * static_cast<std::size_t>(channels));
    const std::size_t fadeOut = std::min<std::size_t>(frames / 2, 441);
    for (std::size_t i = 0; i < frames; ++i) {
        double value = 16000 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i + 1) / kRate);
        if (i >= frames - fadeOut) value *= static_cast<double>(frames - i) / static_cast<double>(fadeOut);
        for (int c = 0; c < channels; ++c) samples[i * static_cast<std::size_t>(channels) + c] = static_cast<short>(value);
    }
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) return false;
    const sf_count_t written = sf_write_short(sf, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(sf);
    return written == static_cast<sf_count_t>(samples.size());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER CLICK_TONE_SECONDS\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const double clickSeconds = std::atof(argv[2]);
    std::filesystem::create_directories(folder);
    const double pitches[] = {330, 247, 196, 147, 110, 82};
    bool ok = true;
    for (const auto& row : guide::StringCatalogue()) {
        ok &= WriteTone(folder / std::string(row.toneFile), pitches[row.number - 1] * 2, clickSeconds, 1);
    }
    ok &= WriteTone(folder / "load-6s-mono.wav", 330, 6.0, 1);
    ok &= WriteTone(folder / "load-6s-stereo.wav", 330, 6.0, 2);
    if (!ok) std::fprintf(stderr, "cannot write the tones in %s\n", folder.c_str());
    return ok ? 0 : 1;
}
