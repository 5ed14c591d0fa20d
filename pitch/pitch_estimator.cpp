#include "pitch/pitch_estimator.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace pitch {

namespace {

// The range searched: below a low E dropped a whole tone, above the twelfth
// fret of the high E.
constexpr double kLowestHz = 70.0;
constexpr double kHighestHz = 1000.0;
// The window holds about three periods of the lowest note; a hop is an
// eighth of it, so a reading comes every 5 ms or so.
constexpr double kWindowSeconds = 0.040;
constexpr std::size_t kHopsPerWindow = 8;

// MPM's rule: the first peak at least this fraction of the highest one.
constexpr double kPeakFraction = 0.9;
// A shorter period dividing the one picked wins from this fraction of its height.
constexpr double kDividingFraction = 0.75;
// Below that, from this fraction on, an attack takes the window as doubtful
// and waits for the next: it may be either note.
constexpr double kDoubtfulFraction = 0.5;
// An attack leaves out a window whose period twice as long is this much clearer.
constexpr double kOctaveDoubt = 0.02;
// How clear a period must be to start a note, and to keep following it.
constexpr double kClarityToLock = 0.7;
constexpr double kClarityToFollow = 0.6;

// A pluck: the level this far above the room's, and rising this fast.
constexpr double kOnsetAboveFloorDb = 15.0;
constexpr double kOnsetRiseDb = 9.0;
// Below this the window is taken for silence, whatever the room.
constexpr double kSilenceDb = -70.0;
// How fast the room's level may be learned upwards; downwards it follows at once.
constexpr double kFloorRiseDbPerSecond = 3.0;
// A note is let go this far below its loudest, or this close to the room.
constexpr double kDecayDropDb = 35.0;
constexpr double kDecayAboveFloorDb = 6.0;

// An attack locks once this many of its last few clear readings, the
// latest among them, agree within kAgreeCents;
// it is given up after kAttackGiveUpSeconds.
constexpr std::size_t kAgreeingReadings = 3;
constexpr double kAgreeCents = 20.0;
constexpr double kAttackGiveUpSeconds = 0.5;
// While locked, a reading further than this from the note is not trusted:
// the string drifts by a few cents, a misreading by an interval.
constexpr double kFollowCents = 50.0;
// Unsure this long, the note is sought again, though only the same note:
// another one needs a pluck of its own.
constexpr double kUnsureSeconds = 0.05;
// While locked, the period twice as long is sought within this many cents of
// it; clearer by this much for this many hops in a row, it shows the note
// was locked an octave too high, and the string is sought afresh.
constexpr double kOctaveReachCents = 100.0;
constexpr double kLockedOctaveDoubt = 0.1;
constexpr int kOctaveDoubtHops = 2;
// A note locked on windows less clear than this is first shown a hop later,
// and only if that hop finds the period twice as long no clearer than the
// note's by kUnconfirmedOctaveDoubt. Windows across a splice lock on the
// octave this unclearly (0.76-0.79), and the string's own period shows
// through by the next hop.
constexpr double kClarityToShowAtOnce = 0.8;
constexpr double kUnconfirmedOctaveDoubt = 0.03;
// Silence in the input this long at most is a break in it, not its end: a
// browser on a busy machine loses up to a tenth of a second or so.
constexpr double kBreakSeconds = 0.3;
// A browser fills input it lost on the way in with zeros, in blocks of 128
// samples or so. A microphone gives this many exact zeros in a row only when
// it is off or silent: a note above the silence level crosses zero within a
// few samples.
constexpr std::size_t kGapSamples = 32;
// The reading is kept across gaps for this many windows in a row at most:
// input that breaks up more often than the window is long is read across,
// as it comes, rather than leaving the needle frozen.
constexpr std::size_t kMostWindowsKept = 2;
// The smoothing's time constant: enough to steady the display, short enough
// to follow a string's drift with the window's own delay well under 100 ms.
constexpr double kSmoothingSeconds = 0.025;

double Cents(double hz) { return 1200.0 * std::log2(hz / 440.0); }
double Hz(double cents) { return 440.0 * std::exp2(cents / 1200.0); }

}  // namespace

Estimator::Estimator(double sampleRate)
    : rate_(sampleRate),
      window_(std::bit_ceil(static_cast<std::size_t>(sampleRate * kWindowSeconds))),
      hop_(window_ / kHopsPerWindow),
      hopSeconds_(double(hop_) / sampleRate),
      shortestLag_(static_cast<std::size_t>(std::floor(sampleRate / kHighestHz))),
      longestLag_(static_cast<std::size_t>(std::ceil(sampleRate / kLowestHz))),
      history_(window_, 0.0f),
      fft_(2 * window_),
      frame_(2 * window_, 0.0),
      spectrum_(window_ + 1),
      nsdf_(window_ / 2 + 2, 0.0),
      squares_(window_ + 1, 0.0) {
    Reset();
}

void Estimator::Reset() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    writeAt_ = sinceHop_ = filled_ = sinceOnset_ = 0;
    zeroRun_ = 0;
    sinceGap_ = window_;
    keptFor_ = 0;
    analysis_ = {};
    reading_ = {};
    state_ = State::Idle;
    floorKnown_ = false;
    floorDb_ = peakDb_ = -200.0;
    recentDb_.fill(-200.0);
    allRecentDb_.fill(-200.0);
    candidateCount_ = 0;
    unsureHops_ = 0;
    octaveHops_ = 0;
    unconfirmed_ = false;
    sameNoteOnly_ = false;
    noteHeld_ = false;
    silentSeconds_ = 0.0;
    sinceSilenceSeconds_ = kBreakSeconds;
}

void Estimator::Feed(std::span<const float> samples) {
    for (float s : samples) {
        history_[writeAt_] = s;
        writeAt_ = (writeAt_ + 1) & (window_ - 1);
        filled_ = std::min(filled_ + 1, window_);
        sinceOnset_ = std::min(sinceOnset_ + 1, window_);
        // Input lost amid a note: until the window has left the gap behind,
        // its period straddles the two sides of it, which a break in the
        // wave's phase puts a few cents off.
        if (s == 0.0f) {
            ++zeroRun_;
        } else {
            if (zeroRun_ >= kGapSamples && (state_ == State::Locked || noteHeld_)) sinceGap_ = 0;
            zeroRun_ = 0;
        }
        sinceGap_ = std::min(sinceGap_ + 1, window_);
        if (++sinceHop_ == hop_) {
            sinceHop_ = 0;
            OnHop();
        }
    }
}

double Estimator::LevelDb(std::size_t length) const {
    double energy = 0.0;
    for (std::size_t i = window_ - length; i < window_; ++i) {
        const double x = Past(i);
        energy += x * x;
    }
    return energy > 0.0 ? 10.0 * std::log10(energy / double(length)) : -200.0;
}

void Estimator::OnHop() {
    if (filled_ < window_) return;
    const double hopDb = LevelDb(hop_);
    const double windowDb = LevelDb(window_);

    // The room's level: learned from the first window, then following every
    // fall at once and rises only slowly, so that a pluck stands out of it.
    if (!floorKnown_) {
        floorDb_ = windowDb;
        floorKnown_ = true;
        recentDb_.fill(hopDb);
        allRecentDb_.fill(hopDb);
    }
    floorDb_ = std::min(windowDb, floorDb_ + kFloorRiseDbPerSecond * hopSeconds_);

    // A pluck: this hop well above the few before it. A hop of silence while
    // a note sounds is a break in the input (a browser's microphone on a busy
    // machine fills a few lost milliseconds with zeros), not the room: the
    // note after it is the same note, not a pluck that may be any other.
    // A longer break lets the note go (the window falls silent, or the
    // estimator is unsure of it), and the sound coming back rises like a
    // pluck. Such a pluck is taken for the note last heard, which only seeks
    // that note: a decaying string heard afresh reads its octave as readily
    // as itself, even after it was let go. Silence that lasts is no break:
    // the next note may be any.
    if (state_ == State::Locked) {
        heldCents_ = smoothedCents_;
        noteHeld_ = true;
    }
    if (hopDb <= kSilenceDb) {
        silentSeconds_ += hopSeconds_;
        sinceSilenceSeconds_ = 0.0;
        if (silentSeconds_ > kBreakSeconds) noteHeld_ = false;
    } else {
        silentSeconds_ = 0.0;
        sinceSilenceSeconds_ += hopSeconds_;
    }
    double before = 0.0;
    for (double db : recentDb_) before += db / double(recentDb_.size());
    auto push = [hopDb](std::array<double, 4>& levels) {
        std::rotate(levels.begin(), levels.begin() + 1, levels.end());
        levels.back() = hopDb;
    };
    push(allRecentDb_);
    if (state_ == State::Idle || hopDb > kSilenceDb) push(recentDb_);
    if (hopDb > kSilenceDb && hopDb - before >= kOnsetRiseDb &&
        (state_ != State::Attack || sameNoteOnly_)) {
        state_ = State::Attack;
        attackSeconds_ = 0.0;
        candidateCount_ = 0;
        // Every hop rises from the silence as long as the few before it
        // count it, the hop that ends it partly silent.
        sameNoteOnly_ = noteHeld_ && sinceSilenceSeconds_ <= double(recentDb_.size() + 1) * hopSeconds_;
        if (sameNoteOnly_) smoothedCents_ = heldCents_;
        peakDb_ = windowDb;
        reading_ = {};
        // The pluck lies somewhere in this hop: what came before it is the
        // room or the last note, and would blur the new one's period.
        sinceOnset_ = hop_;
    }

    // Between notes nothing is analysed: only a pluck starts one, and the
    // levels tell that. That is most of a tuning session, and the period's
    // search is nearly all of the cost. During an attack only what followed
    // the pluck is analysed, and only once it could hold two periods of the
    // lowest note, lest a low string's first few milliseconds read as its
    // harmonics.
    analysis_ = {};
    analysis_.levelDb = windowDb;
    dividedDoubt_ = octaveDoubt_ = false;
    // Only a reading shown is kept: a note not yet shown goes on to be
    // confirmed, as it would without the gap.
    const bool gap = sinceGap_ < window_ || (zeroRun_ >= kGapSamples && state_ == State::Locked);
    keptFor_ = gap ? keptFor_ + hop_ : 0;
    const bool keep = gap && reading_.heard() && keptFor_ <= kMostWindowsKept * window_;
    if (state_ == State::Locked) {
        if (!keep) FollowPeriod();
    } else if (state_ == State::Attack && sinceOnset_ >= 2 * longestLag_ + 2) {
        AnalyseWindow(sinceOnset_);
    }
    const State was = state_;
    Decide(windowDb, keep);
    // A note let go in a break: the silent hops kept out above are what came
    // last now, so that the sound coming back rises like a pluck. (A 50 ms
    // break let a note go for good: the window fell silent only at its end,
    // and the few hops before the sound came back were the note's own.)
    if (was != State::Idle && state_ == State::Idle) recentDb_ = allRecentDb_;
}

// The last `length` samples into frame_, oldest first, the mean taken out
// so that a DC offset does not read as self-similarity; squares_ gets their
// running sums of squares.
void Estimator::CentreWindow(std::size_t length) {
    const std::size_t first = window_ - length;
    double mean = 0.0;
    for (std::size_t i = 0; i < length; ++i) mean += Past(first + i);
    mean /= double(length);
    squares_[0] = 0.0;
    for (std::size_t i = 0; i < length; ++i) {
        frame_[i] = double(Past(first + i)) - mean;
        squares_[i + 1] = squares_[i] + frame_[i] * frame_[i];
    }
}

// n(lag) = 2 r(lag) / m(lag), m the sum of squares of the two parts of the
// centred window that overlap at that lag.
double Estimator::Normalised(double r, std::size_t length, std::size_t lag) const {
    const double m = squares_[length - lag] + (squares_[length] - squares_[lag]);
    return m > 0.0 ? 2.0 * r / m : 0.0;
}

// The normalised square difference of the last `length` samples, and its
// pick of a period.
void Estimator::AnalyseWindow(std::size_t length) {
    CentreWindow(length);
    if (squares_[length] <= 0.0) return;

    // Autocorrelation r(tau) by FFT, the frame zero-padded to twice the window.
    std::fill(frame_.begin() + std::ptrdiff_t(length), frame_.end(), 0.0);
    fft_.Forward(frame_, spectrum_);
    for (auto& bin : spectrum_) bin = std::norm(bin);
    fft_.Inverse(spectrum_, frame_);

    // Lags up to half the length, so that the parts overlap by at least half.
    const std::size_t lags = length / 2;
    for (std::size_t lag = 0; lag < lags; ++lag) nsdf_[lag] = Normalised(frame_[lag], length, lag);

    // MPM's key maxima: the highest point between each positive-going zero
    // crossing and the next negative-going one, past the first dip below zero.
    const std::size_t end = std::min(longestLag_, lags - 1);
    std::size_t lag = 1;
    while (lag < end && nsdf_[lag] > 0.0) ++lag;
    double highest = 0.0;
    std::array<std::size_t, 64> keys{};
    std::size_t keyCount = 0;
    while (lag < end && keyCount < keys.size()) {
        while (lag < end && !(nsdf_[lag] > 0.0)) ++lag;
        std::size_t top = lag;
        while (lag < end && nsdf_[lag] > 0.0) {
            if (nsdf_[lag] > nsdf_[top]) top = lag;
            ++lag;
        }
        if (top >= shortestLag_ && top < end && nsdf_[top] > 0.0) {
            keys[keyCount++] = top;
            highest = std::max(highest, nsdf_[top]);
        }
    }
    std::size_t bestLag = 0;
    for (std::size_t k = 0; k < keyCount; ++k) {
        if (nsdf_[keys[k]] >= kPeakFraction * highest) {
            bestLag = keys[k];
            break;
        }
    }
    if (bestLag == 0) return;
    // A period that repeats three times within the one picked is the note
    // itself when it is nearly as clear: what was picked is a string an
    // octave and a fifth below, ringing along in the attack. (Twice is left
    // to MPM's own rule: a low string's second harmonic is often as clear.)
    for (std::size_t k = 0; k < keyCount && keys[k] < bestLag; ++k) {
        const double ratio = double(bestLag) / double(keys[k]);
        const bool divides = std::abs(ratio - std::round(ratio)) < 0.02 * ratio;
        if (divides && std::round(ratio) == 3.0 && nsdf_[keys[k]] >= kDividingFraction * nsdf_[bestLag]) {
            bestLag = keys[k];
            break;
        }
        if (divides && std::round(ratio) == 3.0 && nsdf_[keys[k]] >= kDoubtfulFraction * nsdf_[bestLag])
            dividedDoubt_ = true;
    }
    // The period twice as long repeats more clearly than the one picked: what
    // was picked may be its second harmonic, as a low string heard late in
    // its decay gives (a low E heard from 0.65 s on read its octave at three
    // windows in a row). A high string's own attack does it too, now and
    // then for a window, so such a window is left out, not held against the others.
    for (std::size_t k = 0; k < keyCount; ++k) {
        const double ratio = double(keys[k]) / double(bestLag);
        if (std::abs(ratio - 2.0) < 0.04 && nsdf_[keys[k]] > nsdf_[bestLag] + kOctaveDoubt) octaveDoubt_ = true;
    }

    double clarity = 0.0;
    const double period = RefinedPeak(bestLag, &clarity);
    Conclude(period, clarity, lags, [](std::size_t) {});
}

// The period found near `period`, measured again over as many repeats as
// the lags allow: a parabola's error at the peak is then shared out over
// them all. `need(lag)` makes sure nsdf_ holds that lag.
template <typename Need>
void Estimator::Conclude(double period, double clarity, std::size_t lags, Need need) {
    const auto repeats = static_cast<std::size_t>(double(lags - 2) / period);
    if (repeats >= 2) {
        const auto guess = static_cast<std::size_t>(std::lround(period * double(repeats)));
        for (std::size_t l = guess - 3; l <= guess + 3 && l < lags; ++l) need(l);
        std::size_t top = guess;
        for (std::size_t l = guess - 2; l <= guess + 2 && l + 1 < lags; ++l)
            if (nsdf_[l] > nsdf_[top]) top = l;
        double height = 0.0;
        const double far = RefinedPeak(top, &height);
        if (top + 1 < lags && height > kClarityToFollow * clarity &&
            std::abs(far / double(repeats) - period) < 0.5)
            period = far / double(repeats);
    }
    analysis_.hz = rate_ / period;
    analysis_.clarity = std::min(clarity, 1.0);
}

// While a note is followed, its period moves by cents, not by intervals (a
// reading further off is not trusted anyway): the function is computed at
// the few lags around the last period and at its far repeat, directly,
// instead of at every lag by FFT. The values are the same; the cost, in
// WebAssembly nearly all of the listener's, is a fraction.
void Estimator::FollowPeriod() {
    const std::size_t length = window_;
    const std::size_t lags = length / 2;
    CentreWindow(length);
    if (squares_[length] <= 0.0) return;
    auto need = [&](std::size_t lag) {
        double r = 0.0;
        for (std::size_t i = 0; i + lag < length; ++i) r += frame_[i] * frame_[i + lag];
        nsdf_[lag] = Normalised(r, length, lag);
    };

    // Climb from the last period to the nearest peak, within the cents a
    // reading may move and still be trusted.
    const double expected = rate_ / Hz(smoothedCents_);
    const std::size_t lag = Climb(expected, kFollowCents, lags, need);
    if (lag == 0) return;
    double clarity = 0.0;
    const double period = RefinedPeak(lag, &clarity);
    Conclude(period, clarity, lags, need);

    // The period twice as long, where the lags reach it. A string followed
    // at its second harmonic (an attack with a splice in it, input lost just
    // after the pluck, can be misheard so) repeats far more clearly there
    // once the window has left the splice behind. Followed at its own
    // period, none of the recorded notes ever did.
    if (2.0 * period * std::exp2(kOctaveReachCents / 1200.0) + 2.0 < double(lags)) {
        const std::size_t below = Climb(2.0 * period, kOctaveReachCents, lags, need);
        octaveDoubt_ = below != 0 && nsdf_[below] > clarity + (unconfirmed_ ? kUnconfirmedOctaveDoubt : kLockedOctaveDoubt);
    }
}

// The peak of the normalised square difference nearest `expected`, climbed
// to from there within `cents` of it, computing with `need` only the lags it
// passes; 0 for a peak at the edge of that reach, or none above zero.
template <typename Need>
std::size_t Estimator::Climb(double expected, double cents, std::size_t lags, Need need) {
    const double reach = expected * (std::exp2(cents / 1200.0) - 1.0) + 1.0;
    const auto lowest = static_cast<std::size_t>(std::max(double(shortestLag_), std::floor(expected - reach)));
    const auto highest = std::min(lags - 2, static_cast<std::size_t>(std::ceil(expected + reach)));
    if (lowest >= highest) return 0;
    auto lag = std::clamp(static_cast<std::size_t>(std::lround(expected)), lowest, highest);
    need(lag - 1);
    need(lag);
    need(lag + 1);
    while (true) {
        if (nsdf_[lag + 1] > nsdf_[lag] && lag + 1 < highest) {
            ++lag;
            need(lag + 1);
        } else if (nsdf_[lag - 1] > nsdf_[lag] && lag - 1 > lowest) {
            --lag;
            need(lag - 1);
        } else {
            break;
        }
    }
    if (nsdf_[lag] <= 0.0 || nsdf_[lag + 1] > nsdf_[lag] || nsdf_[lag - 1] > nsdf_[lag]) return 0;
    return lag;
}

// A locked note given up: an attack's search starts again, for that note
// only or for any.
void Estimator::SeekAgain(bool sameNoteOnly) {
    state_ = State::Attack;
    attackSeconds_ = 0.0;
    candidateCount_ = 0;
    sameNoteOnly_ = sameNoteOnly;
}

// The lag of the parabola's vertex through a peak and its neighbours.
double Estimator::RefinedPeak(std::size_t lag, double* height) const {
    const double left = nsdf_[lag - 1], centre = nsdf_[lag], right = nsdf_[lag + 1];
    const double curve = left - 2.0 * centre + right;
    if (curve >= 0.0) {
        *height = centre;
        return double(lag);
    }
    const double shift = 0.5 * (left - right) / curve;
    *height = centre - 0.25 * (left - right) * shift;
    return double(lag) + shift;
}

// The gate: whether this hop's period is shown, and the smoothing of it.
void Estimator::Decide(double level, bool keep) {
    peakDb_ = std::max(peakDb_, level);
    const bool loudEnough = level > kSilenceDb && level > peakDb_ - kDecayDropDb &&
                            level > floorDb_ + kDecayAboveFloorDb;
    const bool aboveRoom = peakDb_ > floorDb_ + kOnsetAboveFloorDb || state_ == State::Locked;
    if (state_ != State::Idle && (!loudEnough || !aboveRoom)) {
        state_ = State::Idle;
        reading_ = {};
        return;
    }

    const bool periodic = analysis_.hz > 0.0;
    if (state_ == State::Attack) {
        attackSeconds_ += hopSeconds_;
        const bool sameNote =
            !sameNoteOnly_ || (periodic && std::abs(Cents(analysis_.hz) - smoothedCents_) <= kFollowCents);
        if (!periodic || analysis_.clarity < kClarityToLock || !sameNote || dividedDoubt_) {
            candidateCount_ = 0;
        } else if (!octaveDoubt_) {
            if (candidateCount_ == candidates_.size()) {
                std::rotate(candidates_.begin(), candidates_.begin() + 1, candidates_.end());
                --candidateCount_;
            }
            candidates_[candidateCount_++] = Cents(analysis_.hz);
        }
        // The latest reading and enough of the few before it agree: one
        // misreading among them (a high note's attack reads a fifth below
        // for a window) delays the note by a hop, not by three.
        if (candidateCount_ >= kAgreeingReadings) {
            const double latest = candidates_[candidateCount_ - 1];
            std::size_t agreeing = 0;
            for (std::size_t i = 0; i < candidateCount_; ++i)
                agreeing += std::abs(candidates_[i] - latest) <= kAgreeCents;
            if (agreeing >= kAgreeingReadings) {
                state_ = State::Locked;
                unsureHops_ = 0;
                smoothedCents_ = latest;
                unconfirmed_ = analysis_.clarity < kClarityToShowAtOnce;
                reading_ = unconfirmed_ ? Reading{} : Reading{Hz(smoothedCents_), analysis_.clarity};
                return;
            }
        }
        if (attackSeconds_ > kAttackGiveUpSeconds) state_ = State::Idle;
        return;
    }

    if (state_ == State::Locked) {
        // The note as it was until the window has left lost input behind.
        if (keep) return;
        // Shown no longer while in doubt; sought afresh, as any note, once
        // the doubt lasts.
        octaveHops_ = octaveDoubt_ ? octaveHops_ + 1 : 0;
        if (octaveHops_ > 0) {
            reading_ = {};
            if (octaveHops_ >= kOctaveDoubtHops) {
                SeekAgain(false);
                noteHeld_ = false;
                octaveHops_ = 0;
            }
            return;
        }
        const double cents = periodic ? Cents(analysis_.hz) : 0.0;
        if (!periodic || analysis_.clarity < kClarityToFollow || std::abs(cents - smoothedCents_) > kFollowCents) {
            reading_ = {};
            if (++unsureHops_ * hopSeconds_ > kUnsureSeconds) SeekAgain(true);
            return;
        }
        unsureHops_ = 0;
        const double weight = 1.0 - std::exp(-hopSeconds_ / kSmoothingSeconds);
        smoothedCents_ += weight * (cents - smoothedCents_);
        unconfirmed_ = false;
        reading_ = {Hz(smoothedCents_), analysis_.clarity};
    }
}

}  // namespace pitch
