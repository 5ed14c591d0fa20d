/*
 * Turns recorded notes into test signals and measures what pitch::Estimator reads from them.
 * ReadPatch and ReadSoundFile load mono samples, GuitarNotes brings a set of them to one rate, and
 * the resamplers shift or bend their pitch. FirstRightReading, ReadShifted and FollowGlide put
 * silence before a note, run it through Listen and compare the readings. Two clocks are in play:
 * Listen counts from the start of the silence, the note from its own first sample, and kLeadIn is
 * the difference. A reading of 0 Hz means nothing was heard, and NaN means there is no result.
 */
#include "recordings.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <stdexcept>

#include "pitch/open_strings.h"
#include "pitch/pitch_estimator.h"

namespace testing_support {

namespace {

// The GUS patch layout: a 129-byte file header, a 63-byte instrument header,
// a 47-byte layer header, then each sample as a 96-byte header and its data.
constexpr std::size_t kFileHeader = 129;
constexpr std::size_t kInstrumentHeader = 63;
constexpr std::size_t kLayerHeader = 47;
constexpr std::size_t kSampleHeader = 96;
constexpr std::size_t kSampleCountAt = 6;  // within the layer header
// Within a sample header.
constexpr std::size_t kDataLengthAt = 8;
constexpr std::size_t kRateAt = 20;
constexpr std::size_t kRootAt = 30;  // in thousandths of a hertz
constexpr std::size_t kModesAt = 55;
// Bits of the modes byte. With both clear the data is signed and eight-bit.
constexpr unsigned kSixteenBit = 1u << 0;
constexpr unsigned kUnsigned = 1u << 1;

// Reads a number of up to four bytes, lowest first, and throws rather than read past the end: 44
// AC gives 0xAC44, or 44100.
std::uint32_t Little(const std::vector<unsigned char>& d, std::size_t at, int bytes) {
    if (at + bytes > d.size()) throw std::runtime_error("patch cut short");
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d[at + i];
    return v;
}

}  // namespace

std::vector<Recording> ReadPatch(const std::filesystem::path& file, double lowHz, double highHz) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> d{std::istreambuf_iterator<char>(in), {}};
    // The size is tested first so that memcmp has enough bytes. Twelve bytes are compared, the
    // text's eleven and its closing zero.
    if (d.size() < kFileHeader || (std::memcmp(d.data(), "GF1PATCH110", 12) != 0 &&
                                   std::memcmp(d.data(), "GF1PATCH100", 12) != 0))
        throw std::runtime_error(file.string() + " is not a GUS patch");

    const std::size_t layerAt = kFileHeader + kInstrumentHeader;
    // A single byte at offset 129 + 63 + 6 = 198. The first sample header then starts at 239.
    const std::size_t count = Little(d, layerAt + kSampleCountAt, 1);
    std::size_t at = layerAt + kLayerHeader;
    std::vector<Recording> notes;
    for (std::size_t s = 0; s < count; ++s) {
        const std::size_t bytes = Little(d, at + kDataLengthAt, 4);
        const double rate = Little(d, at + kRateAt, 2);
        const double root = Little(d, at + kRootAt, 4) / 1000.0;
        const unsigned modes = Little(d, at + kModesAt, 1);
        const std::size_t dataAt = at + kSampleHeader;
        // Must come before decoding, as the eight-bit branch indexes the data directly. A rate of
        // zero would later make Resample's step zero and its frame count infinite.
        if (dataAt + bytes > d.size() || rate <= 0) throw std::runtime_error(file.string() + ": sample cut short");
        if (root >= lowHz && root <= highHz) {
            Recording r;
            // A root of 82.407 Hz in 024_Nylon_Guitar.pat gives "024_Nylon_Guitar@82Hz", the form
            // that GuitarNotes compares with its list of wanted names.
            r.name = file.stem().string() + "@" + std::to_string(std::lround(root)) + "Hz";
            r.rate = rate;
            r.rootHz = root;
            const bool wide = modes & kSixteenBit;
            const bool unsignedData = modes & kUnsigned;
            // Wide data needs two bytes a step, so an odd last byte is dropped: five bytes give
            // samples at 0 and 2.
            for (std::size_t i = 0; i + (wide ? 1 : 0) < bytes; i += wide ? 2 : 1) {
                double v;
                if (wide) {
                    const std::uint32_t u = Little(d, dataAt + i, 2);
                    // Both forms end up centred on zero, from -1 to just under 1: unsigned 32768
                    // gives 0, and signed 0x8000 gives -1.
                    v = unsignedData ? double(u) - 32768.0 : double(std::int16_t(u));
                    v /= 32768.0;
                } else {
                    const std::uint32_t u = d[dataAt + i];
                    v = unsignedData ? double(u) - 128.0 : double(std::int8_t(u));
                    v /= 128.0;
                }
                r.samples.push_back(float(v));
            }
            notes.push_back(std::move(r));
        }
        // Outside the range test, because a note that is not wanted must still be stepped over to
        // find the next header.
        at = dataAt + bytes;
    }
    return notes;
}

Recording ReadSoundFile(const std::filesystem::path& file) {
    SF_INFO info{};
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    // Without a file handle, sf_strerror tells why the last open failed.
    if (!f) throw std::runtime_error(file.string() + ": " + sf_strerror(nullptr));
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    // Counts frames, not single values, and may give fewer than the header announced. The result
    // is sized by what was read.
    const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    Recording r;
    r.name = file.stem().string();
    r.rate = info.samplerate;
    r.samples.resize(static_cast<std::size_t>(got));
    for (sf_count_t i = 0; i < got; ++i) {
        // Channels are averaged, not just added, so the mix stays within the range of its
        // channels.
        double sum = 0;
        for (int c = 0; c < info.channels; ++c) sum += interleaved[static_cast<std::size_t>(i * info.channels + c)];
        r.samples[static_cast<std::size_t>(i)] = float(sum / info.channels);
    }
    return r;
}

namespace {

// Resamples with `step(n)` source samples between output samples n and n + 1,
// never more than `maxStep`, into `frames` outputs.
template <typename Step>
std::vector<float> ResampleBy(const std::vector<float>& source, std::size_t frames, double maxStep, Step step) {
    // The low-pass cut-off, as a fraction of the source's Nyquist frequency,
    // that keeps the output clean when the source is read faster.
    const double cutoff = std::min(1.0, 1.0 / maxStep) * 0.95;
    // Zero crossings of the sinc kept on each side. At a step of 1 the cut-off is 0.95 and the
    // reach 16.8 source samples; at a step of 2 the reach doubles, as the sinc widens.
    constexpr int kHalfTaps = 16;
    const double reach = kHalfTaps / cutoff;  // in source samples
    // The Blackman-windowed sinc, tabulated finely and interpolated.
    constexpr int kPerSample = 512;
    // Two spare entries let the interpolation read table[i + 1] at the very edge of the reach.
    const auto tableSize = static_cast<std::size_t>(std::ceil(reach * kPerSample)) + 2;
    std::vector<double> table(tableSize);
    for (std::size_t i = 0; i < tableSize; ++i) {
        const double x = double(i) / kPerSample;
        const double w = x >= reach ? 0.0
                                    : 0.42 + 0.5 * std::cos(std::numbers::pi * x / reach) +
                                          0.08 * std::cos(2 * std::numbers::pi * x / reach);
        const double arg = std::numbers::pi * x * cutoff;
        // The factor cutoff keeps the level about the same however wide the sinc is. At x = 0 the
        // quotient would be 0 / 0, so its limit, 1, is used.
        table[i] = w * cutoff * (x == 0.0 ? 1.0 : std::sin(arg) / arg);
    }

    std::vector<float> out;
    out.reserve(frames);
    // Signed on purpose: an empty source gives -1, and the loop below does not run.
    const long last = long(source.size()) - 1;
    double t = 0.0;
    for (std::size_t n = 0; n < frames && t <= double(last); ++n, t += step(n)) {
        // Near either end part of the kernel has no samples under it. They count as silence, so
        // the first and last outputs are less exact.
        const long from = std::max(0L, long(std::ceil(t - reach)));
        const long to = std::min(last, long(std::floor(t + reach)));
        double sum = 0.0;
        for (long j = from; j <= to; ++j) {
            // The window is symmetric, so the table holds distances only. For t = 10.25 and j = 10
            // this is 0.25 * 512, entry 128.
            const double at = std::abs(t - double(j)) * kPerSample;
            const auto i = static_cast<std::size_t>(at);
            if (i + 1 >= tableSize) continue;
            const double f = at - double(i);
            sum += source[static_cast<std::size_t>(j)] * (table[i] * (1.0 - f) + table[i + 1] * f);
        }
        out.push_back(float(sum));
    }
    return out;
}

}  // namespace

// Speed 2 raises the note an octave and halves its length. Going from 22050 to 44100 at speed 1
// gives a step of 0.5 and twice the samples.
std::vector<float> Resample(const std::vector<float>& source, double sourceRate, double rate, double speed) {
    const double step = speed * sourceRate / rate;
    // An unshifted note at an unchanged rate comes back as it was, without passing the low-pass.
    if (step == 1.0) return source;
    const auto frames = static_cast<std::size_t>(double(source.size()) / step);
    return ResampleBy(source, frames, step, [step](std::size_t) { return step; });
}

std::vector<float> ResampleGliding(const std::vector<float>& source, double sourceRate, double rate, double fromCents,
                                   double toCents, double glideStart, double glideSeconds) {
    auto cents = [&](double seconds) {
        // Time in the output, not in the source. glideSeconds must be above zero, as it divides.
        const double done = std::clamp((seconds - glideStart) / glideSeconds, 0.0, 1.0);
        return fromCents + (toCents - fromCents) * done;
    };
    // The fastest step sets both the low-pass and the length, so the output cannot run past the
    // source. From 100 cents to 0 at an equal rate, 44100 samples give 41624; the slower stretches
    // leave some of the source unread.
    const double maxStep = std::exp2(std::max(fromCents, toCents) / 1200.0) * sourceRate / rate;
    const auto frames = static_cast<std::size_t>(double(source.size()) / maxStep);
    return ResampleBy(source, frames, maxStep,
                      [&](std::size_t n) { return std::exp2(cents(double(n) / rate) / 1200.0) * sourceRate / rate; });
}

// The time of the first sample that reaches a tenth of the peak. Empty or silent input gives 0.
double OnsetSeconds(const std::vector<float>& samples, double rate) {
    float peak = 0.0f;
    for (float s : samples) peak = std::max(peak, std::abs(s));
    std::size_t i = 0;
    while (i < samples.size() && std::abs(samples[i]) < 0.1f * peak) ++i;
    return double(i) / rate;
}

// Gives one reading per block of 128 samples, stamped with the block's end, and drops an
// unfinished last block. At 44100 Hz that is a reading every 2.9 ms. Each call has its own
// estimator, so the signal must include any lead-in the reading needs.
std::vector<ShownReading> Listen(const std::vector<float>& samples, double rate) {
    constexpr std::size_t kBlock = 128;
    pitch::Estimator listener(rate);
    std::vector<ShownReading> shown;
    shown.reserve(samples.size() / kBlock);
    for (std::size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        listener.Feed(std::span(samples).subspan(at, kBlock));
        shown.push_back({double(at + kBlock) / rate, listener.Latest().hz});
    }
    return shown;
}

double MeanCents(const std::vector<ShownReading>& shown, double from, double to, double reference) {
    double sum = 0.0;
    int heard = 0, blocks = 0;
    for (const auto& r : shown) {
        if (r.seconds < from || r.seconds >= to) continue;
        ++blocks;
        if (r.hz > 0.0) {
            sum += pitch::CentsBetween(r.hz, reference);
            ++heard;
        }
    }
    // At least half of the blocks in the window must be heard: five of ten give a mean, four give
    // NaN. The second test covers a window with no blocks at all.
    return heard * 2 >= blocks && heard > 0 ? sum / heard : std::nan("");
}

// Slides a window of kSteadySeconds along in steps of 25 ms and keeps the one whose readings
// spread least. Returns two zeros if no window qualifies, which ReadShifted recognises by the end
// not lying after the start.
std::pair<double, double> SteadyPart(const std::vector<ShownReading>& shown, double onset) {
    std::pair<double, double> best{0.0, 0.0};
    double narrowest = 1e9;
    for (double from = onset + kSteadyAfter; from <= onset + kSteadyLonger; from += 0.025) {
        double lo = 1e9, hi = -1e9;
        bool whole = false;
        for (const auto& r : shown) {
            if (r.seconds < from || r.seconds >= from + kSteadySeconds) continue;
            // A single unheard block rules the window out. It starts as false so that a window
            // without readings does not pass either.
            whole = r.hz > 0.0;
            if (!whole) break;
            // Only the spread hi - lo is used, so the choice of 440 Hz does not affect it.
            lo = std::min(lo, pitch::CentsBetween(r.hz, 440.0));
            hi = std::max(hi, pitch::CentsBetween(r.hz, 440.0));
        }
        // Readings must go on past the window's end, or a window cut off by the end of the note
        // could win with fewer blocks. The extra 0.1 s in ReadShifted's excerpt leaves room for
        // this.
        if (whole && !shown.empty() && shown.back().seconds > from + kSteadySeconds && hi - lo < narrowest) {
            narrowest = hi - lo;
            best = {from, from + kSteadySeconds};
        }
    }
    return best;
}

std::filesystem::path FreepatsFolder() { return "/usr/share/midi/freepats/Tone_000"; }
std::filesystem::path SonicPiSamplesFolder() { return "/usr/share/sonic-pi/samples"; }

// An empty list of names selects all notes. Patches that are not installed are skipped, so the
// result can be empty and a caller must allow for that.
std::vector<Recording> GuitarNotes(double rate, const std::vector<std::string>& only) {
    // The open strings' range, a little widened so that a string tuned a
    // little flat or sharp still has a neighbour among the recordings.
    constexpr double kLow = 80.0, kHigh = 700.0;
    std::vector<Recording> notes;
    for (const char* patch : {"024_Nylon_Guitar", "025_Steel_Guitar", "026_Jazz_Guitar", "027_Clean_Electric_Guitar",
                              "033_Finger_Bass"}) {
        const auto file = FreepatsFolder() / (std::string(patch) + ".pat");
        if (!std::filesystem::exists(file)) continue;
        for (Recording& r : ReadPatch(file, kLow, kHigh)) {
            if (!only.empty() && std::find(only.begin(), only.end(), r.name) == only.end()) continue;
            r.samples = Resample(r.samples, r.rate, rate);
            // Set only after resampling, which still needs the old rate.
            r.rate = rate;
            notes.push_back(std::move(r));
        }
    }
    return notes;
}

std::vector<float> WithLeadIn(const std::vector<float>& note, double rate) {
    std::vector<float> x(static_cast<std::size_t>(kLeadIn * rate), 0.0f);
    x.insert(x.end(), note.begin(), note.end());
    return x;
}

std::vector<float> Excerpt(const std::vector<float>& samples, double rate, double seconds) {
    // A negative length gives nothing, and one past the end gives all there is. The clamp at zero
    // comes before the cast, since a negative value does not fit an unsigned type.
    const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0, seconds) * rate));
    return {samples.begin(), samples.begin() + std::ptrdiff_t(end)};
}

// Seconds from the pluck to the first reading within half a semitone of the root, or NaN if none
// comes in time. As Listen stamps block ends, the answer is no finer than one block.
double FirstRightReading(const Recording& note, double within) {
    const double pluck = OnsetSeconds(note.samples, note.rate);
    // Only the attack is listened to: what comes later cannot be first.
    const auto x = WithLeadIn(Excerpt(note.samples, note.rate, pluck + within), note.rate);
    for (const ShownReading& r : Listen(x, note.rate))
        if (r.hz > 0.0 && std::abs(pitch::CentsBetween(r.hz, note.rootHz)) < 50.0) return r.seconds - kLeadIn - pluck;
    return std::nan("");
}

// Finds the steady stretch in the plain note, then reads that same stretch in each shifted copy.
// Each entry of moved tells how far the reading went, which for an exact listener is the shift
// asked for.
ShiftedReadings ReadShifted(const Recording& note, const std::vector<double>& cents) {
    const double rate = note.rate;
    const double pluck = OnsetSeconds(note.samples, rate);
    // Only as much as the search for the steady part needs.
    const auto excerpt = Excerpt(note.samples, rate, pluck + kSteadyLonger + kSteadySeconds + 0.1);
    const auto plain = Listen(WithLeadIn(excerpt, rate), rate);
    const auto [from, to] = SteadyPart(plain, kLeadIn + pluck);
    ShiftedReadings read{std::nan(""), {}};
    // Without a steady part moved stays empty, so it may hold fewer entries than cents.
    if (to <= from) return read;
    read.steadyCents = MeanCents(plain, from, to, note.rootHz);
    // The shifted notes only up to a little past their steady part: the
    // resampler's edge stays well clear of it.
    const auto upToSteady = Excerpt(excerpt, rate, to - kLeadIn + 0.05);
    for (double c : cents) {
        const double speed = std::exp2(c / 1200.0);
        const auto shifted = Listen(WithLeadIn(Resample(upToSteady, rate, rate, speed), rate), rate);
        // A faster note reaches the same stretch sooner: 0.8 s into the note becomes 0.4 s at 1200
        // cents. The silence is added after resampling, so kLeadIn is taken off before dividing
        // and put back afterwards.
        const double reading =
            MeanCents(shifted, kLeadIn + (from - kLeadIn) / speed, kLeadIn + (to - kLeadIn) / speed, note.rootHz);
        // The difference cancels the recording's own distance from its stated root. An unheard
        // stretch stays NaN.
        read.moved.push_back(reading - read.steadyCents);
    }
    return read;
}

// Must follow the same line as the one in ResampleGliding with toCents at 0, since FollowGlide
// rebuilds the playing speed from it. From -100 cents, halfway through the glide gives -50.
double Glide::CentsAt(double secondsIntoNote) const {
    return fromCents * (1.0 - std::clamp((secondsIntoNote - start) / seconds, 0.0, 1.0));
}

// Compares each reading of the bent note with the plain note's reading at the same place in the
// recording, so the recording's own drift in pitch is not taken for the glide.
std::vector<FollowedReading> FollowGlide(const Recording& note, const Glide& glide) {
    const double rate = note.rate;
    constexpr double kAfter = 0.2;
    // Only as much as the glide and a little after it need.
    const auto excerpt = Excerpt(note.samples, rate, glide.start + glide.seconds + 2 * kAfter);
    const auto plain = Listen(WithLeadIn(excerpt, rate), rate);
    const auto gliding = Listen(
        WithLeadIn(ResampleGliding(excerpt, rate, rate, glide.fromCents, 0.0, glide.start, glide.seconds), rate), rate);
    std::vector<FollowedReading> followed;
    if (gliding.empty()) return followed;
    // Where each gliding block is in the recording, found by adding up the
    // speed at which it was played.
    const double block = gliding.front().seconds;
    double source = 0.0;
    for (const ShownReading& r : gliding) {
        const double t = r.seconds - kLeadIn;
        source += t <= 0.0 ? block : block * std::exp2(glide.CentsAt(t) / 1200.0);
        // Block k, counted from zero, ends at k + 1 block lengths, hence the minus one: a position
        // of 10.4 blocks picks entry 9.
        const auto i = static_cast<std::size_t>(std::lround(source / block)) - 1;
        if (i >= plain.size()) break;
        // Skips only after the position has been advanced above, as blocks before the glide count
        // towards it too.
        if (t < glide.start || t > glide.start + glide.seconds + kAfter) continue;
        if (plain[i].hz == 0.0 || r.hz == 0.0) continue;
        followed.push_back({t, pitch::CentsBetween(r.hz, plain[i].hz)});
    }
    return followed;
}

}  // namespace testing_support
