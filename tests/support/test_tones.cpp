/*
 * Synthesises sine tones in memory and writes them through libsndfile. Both folder functions end
 * in one WriteSineWave call per catalogue row, with ToneFile giving the path; WriteStringTones
 * only empties the folder first.
 */
#include "support/test_tones.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace testing_support {

void WriteSineWave(const std::filesystem::path& file,
                   std::initializer_list<std::pair<double, double>> segments, WaveFormat format) {
    std::vector<short> samples;
    // Carried from one segment into the next, so a change of frequency bends the wave without a
    // jump that would click.
    double phase = 0;
    for (const auto& [frequency, seconds] : segments) {
        const auto count = static_cast<std::size_t>(seconds * format.rate);
        for (std::size_t i = 0; i < count; ++i) {
            phase += 2 * std::numbers::pi * frequency / format.rate;
            samples.push_back(static_cast<short>(16000 * std::sin(phase)));
        }
    }
    // 441 samples are 10 ms at 44100 Hz. The cap at half the length keeps the two ramps from
    // overlapping, and no samples means no fade.
    const std::size_t fade = std::min<std::size_t>(samples.size() / 2, 441);
    for (std::size_t i = 0; i < fade; ++i) {
        const double g = static_cast<double>(i) / static_cast<double>(fade);
        samples[i] = static_cast<short>(samples[i] * g);
        samples[samples.size() - 1 - i] = static_cast<short>(samples[samples.size() - 1 - i] * g);
    }

    std::vector<short> frames;
    frames.reserve(samples.size() * static_cast<std::size_t>(format.channels));
    for (const short s : samples) frames.insert(frames.end(), static_cast<std::size_t>(format.channels), s);

    SF_INFO info{};
    info.samplerate = format.rate;
    info.channels = format.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) throw std::runtime_error("cannot write " + file.string());
    // Counts single samples, not frames, so the size already includes the channels.
    sf_write_short(sf, frames.data(), static_cast<sf_count_t>(frames.size()));
    sf_close(sf);
}

void WriteStringTones(const std::filesystem::path& folder, double seconds) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    ReplaceStringTones(folder, seconds);
}

void ReplaceStringTones(const std::filesystem::path& folder, double seconds) {
    for (const auto& row : guide::StringCatalogue()) {
        const std::filesystem::path file = ToneFile(folder, row.number);
        // Clears even a directory of that name; a symbolic link is itself removed, not written
        // through.
        std::filesystem::remove_all(file);
        // Strings count from 1: string 1 takes element 0, 300 Hz.
        WriteSineWave(file, {{kStringPitches[static_cast<std::size_t>(row.number - 1)], seconds}});
    }
}

std::filesystem::path ToneFile(const std::filesystem::path& folder, guide::StringNumber n) {
    return folder / guide::LookUpString(n).toneFile;
}

}  // namespace testing_support
