#pragma once

// Listens to a stream of samples and says which pitch is sounding, for a
// guitarist tuning by ear.
//
// The method is McLeod's normalised square difference function (MPM) rather
// than YIN. Both find the period from the signal's self-similarity and refine
// it by a parabola through the peak, but MPM's function is normalised to
// [-1, 1], so its peak height is directly the clarity the gate below needs,
// and its "first peak within a fraction of the highest" rule picks the
// fundamental over a strong second harmonic without YIN's absolute threshold,
// which would have to be tuned to each guitar's brightness. Both cost one
// autocorrelation by FFT per hop while a note is sought; once it is found,
// MPM's function is needed only at a few lags near its period, computed
// directly for an eighth of the cost.
//
// A plain estimator misreads now and then at a pluck's attack and late in its
// decay (an octave, a fifth). So nothing is reported until a pluck has been
// heard and a few hops agree; a reading that jumps away from the note is
// dropped rather than shown; a note whose octave below proves the clearer
// is sought again; a window across input the browser lost (and filled with
// zeros) keeps the reading before it; the note is let go as it fades into
// the room's own level. Room noise and a steady mains hum never make an
// onset, so they give no reading at all.

#include <array>
#include <complex>
#include <cstddef>
#include <span>
#include <vector>

#include "pitch/real_fft.h"

namespace pitch {

// What the listener says for one hop: a frequency, or none when it is not sure.
struct Reading {
    double hz = 0.0;       // 0 when nothing is shown
    double clarity = 0.0;  // the normalised peak height behind it, 0..1

    bool heard() const { return hz > 0.0; }
};

// The period found in one window before the gate: what a plain estimator
// would show. Windows are analysed only while a note is sought or followed.
struct Analysis {
    double hz = 0.0;  // 0 when the window has no peak in the guitar's range
    double clarity = 0.0;
    double levelDb = -200.0;  // the window's RMS, dB below full scale
};

class Estimator {
public:
    // sampleRate in Hz; 44100 and 48000 are what the browser offers. All the
    // buffers are allocated here; Feed() allocates nothing.
    explicit Estimator(double sampleRate);

    // Any number of samples, in [-1, 1]; every completed hop is analysed.
    void Feed(std::span<const float> samples);

    // The reading after the last completed hop.
    const Reading& Latest() const { return reading_; }

    std::size_t hopSize() const { return hop_; }
    std::size_t windowSize() const { return window_; }
    double sampleRate() const { return rate_; }

    // Forgets everything heard, as after the microphone is reopened.
    void Reset();

private:
    enum class State { Idle, Attack, Locked };

    // The window's samples, oldest first. The window is a power of two.
    float Past(std::size_t i) const { return history_[(writeAt_ + i) & (window_ - 1)]; }
    double LevelDb(std::size_t length) const;
    void OnHop();
    void CentreWindow(std::size_t length);
    double Normalised(double r, std::size_t length, std::size_t lag) const;
    void AnalyseWindow(std::size_t length);
    void FollowPeriod();
    template <typename Need>
    std::size_t Climb(double expected, double cents, std::size_t lags, Need need);
    template <typename Need>
    void Conclude(double period, double clarity, std::size_t lags, Need need);
    void Decide(double level, bool keep);
    void SeekAgain(bool sameNoteOnly);
    double RefinedPeak(std::size_t lag, double* height) const;

    double rate_;
    std::size_t window_;
    std::size_t hop_;
    double hopSeconds_;  // the same, in seconds
    std::size_t shortestLag_;
    std::size_t longestLag_;

    std::vector<float> history_;  // ring of the last window_ samples
    std::size_t writeAt_ = 0;
    std::size_t sinceHop_ = 0;
    std::size_t filled_ = 0;
    std::size_t sinceOnset_ = 0;  // samples, counting up to a window

    RealFft fft_;
    std::vector<double> frame_;
    std::vector<std::complex<double>> spectrum_;
    std::vector<double> nsdf_;
    std::vector<double> squares_;  // running sums of the centred window's squares

    Analysis analysis_;
    Reading reading_;

    State state_ = State::Idle;
    bool floorKnown_ = false;
    double floorDb_ = -200.0;
    double peakDb_ = -200.0;
    std::array<double, 4> recentDb_{};     // the level of the last hops, oldest first, a break's left out
    std::array<double, 4> allRecentDb_{};  // and with it
    std::array<double, 4> candidates_{};  // the last readings of an attack, in cents
    std::size_t candidateCount_ = 0;
    double attackSeconds_ = 0.0;
    double smoothedCents_ = 0.0;
    bool sameNoteOnly_ = false;  // seeking again the note that was locked
    bool noteHeld_ = false;      // a note was locked, and the input has not ended since
    double heldCents_ = 0.0;     // that note
    double silentSeconds_ = 0.0;  // how long the input has been silent
    double sinceSilenceSeconds_ = 0.0;  // since it last was, while it sounds
    int unsureHops_ = 0;
    int octaveHops_ = 0;         // hops in a row the locked note's octave below was clearer
    bool unconfirmed_ = false;   // locked, not yet shown: checked against its octave below first
    bool dividedDoubt_ = false;  // the last window's period might be a third of it
    bool octaveDoubt_ = false;   // or its second harmonic
    std::size_t zeroRun_ = 0;    // samples in a row exactly zero, up to the last
    std::size_t sinceGap_ = 0;   // samples since input lost while a note sounded, up to a window
    std::size_t keptFor_ = 0;    // samples the reading has been kept across gaps, in a row
};

}  // namespace pitch
