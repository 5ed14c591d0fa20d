// One session with the real tuner, as a user has it: started, left alone,
// clicked, left alone again. Measures idle cost, memory, and click to first
// audible sample at the sound server's null sink.
//   tuner-session TUNER_EXE TITLE CLICKS TONE_SECONDS IDLE_SECONDS RAW_FILE BARE_CLIENT_EXE
//
// Click to sound: the click is the same pair of XTEST button events that
// `xdotool click` sends, issued here so that its time is taken right when
// XSync returns, i.e. once the X server has delivered them. The sound is read
// from the default sink's monitor through libpulse with 1 ms fragments; every
// read is timestamped as it returns, and the first sample louder than 64 after
// the click is dated by the read that delivered it. A monitor receives what the
// sink takes from the tuner's stream, at the moment the sink takes it, so the
// figure is when the sound server starts playing the tone; the error is one
// fragment (1 ms) plus the scheduling delay of our reader.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "x_probe.h"

extern char** environ;

namespace {

using bench::Clock;
using bench::Ms;
using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr std::size_t kFragmentFrames = 44;  // 1 ms
constexpr int kLoud = 64;

// Records the default sink's monitor, mono, keeping for every sample the time
// its read returned.
class MonitorRecorder {
public:
    MonitorRecorder() {
        pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.fragsize = kFragmentFrames * 2;
        int error = 0;
        stream_ = pa_simple_new(nullptr, "fretloom-bench", PA_STREAM_RECORD, "@DEFAULT_MONITOR@", "monitor", &spec,
                                nullptr, &attr, &error);
        if (stream_ == nullptr) {
            std::fprintf(stderr, "cannot record the monitor: %s\n", pa_strerror(error));
            std::exit(1);
        }
        reader_ = std::thread([this] {
            std::int16_t block[kFragmentFrames];
            while (!stop_) {
                int error = 0;
                if (pa_simple_read(stream_, block, sizeof block, &error) < 0) break;
                const auto now = Clock::now();
                std::lock_guard lock(mutex_);
                for (const std::int16_t s : block) {
                    samples_.push_back(s);
                    arrivals_.push_back(now);
                }
            }
        });
    }
    ~MonitorRecorder() {
        stop_ = true;
        reader_.join();
        pa_simple_free(stream_);
    }

    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return samples_.size();
    }

    // The arrival of the first loud sample at index `from` or later.
    std::optional<Clock::time_point> FirstLoud(std::size_t from) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = from; i < samples_.size(); ++i) {
            if (std::abs(samples_[i]) > kLoud) return arrivals_[i];
        }
        return std::nullopt;
    }

    // Waits up to `limit` for a loud sample at index `from` or later.
    std::optional<Clock::time_point> WaitLoud(std::size_t from, Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            if (auto t = FirstLoud(from)) return t;
            std::this_thread::sleep_for(2ms);
        }
        return FirstLoud(from);
    }

    // Gaps between successive deliveries of the monitor: how finely an
    // arrival can be dated, i.e. the error of every click figure.
    std::vector<double> DeliveryGaps() {
        std::lock_guard lock(mutex_);
        std::vector<double> gaps;
        // Reads that return within 0.2 ms of each other drained one delivery.
        for (std::size_t i = kFragmentFrames, last = 0; i < arrivals_.size(); i += kFragmentFrames) {
            const double gap = Ms(arrivals_[i] - arrivals_[last]);
            if (gap > 0.2) {
                gaps.push_back(gap);
                last = i;
            }
        }
        return gaps;
    }

private:
    pa_simple* stream_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    std::vector<Clock::time_point> arrivals_;
};

// Plays a short beep from here; returns how long it took to show on the monitor.
double Beep(MonitorRecorder& recorder) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    int error = 0;
    pa_simple* out = pa_simple_new(nullptr, "fretloom-bench", PA_STREAM_PLAYBACK, nullptr, "warm-up", &spec, nullptr,
                                   nullptr, &error);
    if (out == nullptr) return -1;
    std::vector<std::int16_t> beep(kRate / 5);
    for (std::size_t i = 0; i < beep.size(); ++i) {
        beep[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * static_cast<double>(i + 1) / kRate));
    }
    const std::size_t from = recorder.Count();
    const auto start = Clock::now();
    pa_simple_write(out, beep.data(), beep.size() * 2, &error);
    pa_simple_drain(out, &error);
    pa_simple_free(out);
    const auto heard = recorder.WaitLoud(from, 5s);
    return heard ? Ms(*heard - start) : -1;
}

// Runs a bare client (bench/bare_client.cpp) that
// writes its steady-clock time to stdout before each tone, and returns for each
// tone the time from that moment to the tone's arrival at the monitor.
std::vector<double> BareClient(MonitorRecorder& recorder, const std::vector<std::string>& command, int tones) {
    std::vector<double> figures;
    int fds[2];
    if (::pipe(fds) != 0) return figures;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t child = -1;
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    for (int i = 0; i < tones && rc == 0; ++i) {
        Clock::rep start = 0;
        if (::read(fds[0], &start, sizeof start) != sizeof start) break;
        const std::size_t from = recorder.Count();
        const auto heard = recorder.WaitLoud(from, 5s);
        figures.push_back(heard ? Ms(*heard - Clock::time_point(Clock::duration(start))) : -1);
    }
    ::close(fds[0]);
    if (rc == 0) ::waitpid(child, nullptr, 0);
    return figures;
}

struct IdleFigures {
    long long ticks = 0;
    long long switches = 0;
    std::string perThread;  // "name:ticks/voluntary+involuntary" for threads that did anything
    std::string perf;       // perf stat's own figures, if it ran
};

IdleFigures MeasureIdle(pid_t pid, int seconds) {
    IdleFigures figures;
    // perf counts the same window from the kernel's side, if this kernel lets it.
    std::string perfOut;
    std::thread perf([&] {
        const std::string command = "perf stat -x, -e task-clock,context-switches -p " + std::to_string(pid) +
                                    " -- sleep " + std::to_string(seconds) + " 2>&1";
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, pipe)) perfOut += line;
            ::pclose(pipe);
        }
    });
    const auto before = bench::ReadThreads(pid);
    const long long ticksBefore = bench::ProcessTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = bench::ReadThreads(pid);
    figures.ticks = bench::ProcessTicks(pid) - ticksBefore;
    perf.join();
    for (const auto& [tid, c] : after) {
        const auto old = before.find(tid);
        const bench::ThreadCounters zero{};
        const bench::ThreadCounters& o = old != before.end() ? old->second : zero;
        const long long ticks = c.ticks - o.ticks;
        const long long voluntary = c.voluntary - o.voluntary, involuntary = c.involuntary - o.involuntary;
        figures.switches += voluntary + involuntary;
        if (ticks || voluntary || involuntary) {
            figures.perThread += (figures.perThread.empty() ? "" : ",") + c.name + ":" + std::to_string(ticks) + "/" +
                                 std::to_string(voluntary) + "+" + std::to_string(involuntary);
        }
    }
    for (std::size_t at = 0; (at = perfOut.find('\n', at)) != std::string::npos;) perfOut[at] = ';';
    figures.perf = perfOut;
    return figures;
}

std::string AllThreads(pid_t pid) {
    std::string names;
    for (const auto& [tid, c] : bench::ReadThreads(pid)) names += (names.empty() ? "" : ",") + c.name;
    return names;
}

void Click(Display* display) {
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: %s TUNER_EXE TITLE CLICKS TONE_SECONDS IDLE_SECONDS RAW_FILE BARE_CLIENT_EXE\n", argv[0]);
        return 2;
    }
    const std::string exe = argv[1], title = argv[2];
    const int clicks = std::atoi(argv[3]);
    const double toneSeconds = std::atof(argv[4]);
    const int idleSeconds = std::atoi(argv[5]);
    const std::string rawFile = argv[6];
    std::ofstream raw(rawFile);
    const std::string bareClient = argv[7];

    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }

    // A fresh null sink passes its first sound on late: let it carry one first.
    {
        MonitorRecorder recorder;
        std::printf("sink_first_beep_ms=%.1f\n", Beep(recorder));
        std::printf("sink_second_beep_ms=%.1f\n", Beep(recorder));
        std::vector<double> firsts, seconds;
        for (int i = 0; i < 10; ++i) {
            const auto figures = BareClient(recorder, {bareClient, "reopen"}, 2);
            firsts.push_back(figures.size() > 0 ? figures[0] : -1);
            seconds.push_back(figures.size() > 1 ? figures[1] : -1);
            std::printf("bare_client %d %.1f %.1f\n", i, firsts.back(), seconds.back());
        }
        std::printf("bare_first_median_ms=%.1f\nbare_second_median_ms=%.1f\n", bench::Percentile(firsts, 50),
                    bench::Percentile(seconds, 50));
        // A stream opened once, each tone written after the last has drained.
        const int openRounds = 30;
        const auto open = BareClient(recorder, {bareClient, "open", std::to_string(openRounds)}, openRounds);
        std::string list;
        for (const double ms : open) {
            if (!list.empty()) list += ' ';
            list += std::to_string(ms);
        }
        std::printf("bare_open_all=%s\n", list.c_str());
        std::printf("bare_open_median_ms=%.1f\nbare_open_p95_ms=%.1f\nbare_open_over_10ms=%zu/%zu\n",
                    bench::Percentile(open, 50), bench::Percentile(open, 95),
                    static_cast<std::size_t>(std::count_if(open.begin(), open.end(), [](double ms) { return ms > 10; })),
                    open.size());
    }

    const pid_t pid = bench::Spawn(exe);
    std::optional<Window> window;
    for (int i = 0; i < 1000 && !window; ++i) {
        window = bench::FindWindow(display, title);
        if (!window) std::this_thread::sleep_for(10ms);
    }
    if (!window) {
        std::fprintf(stderr, "the tuner's window did not appear\n");
        bench::Stop(pid);
        return 1;
    }
    std::this_thread::sleep_for(2s);
    std::printf("startup_hwm_kb=%ld\n", bench::StatusKb(pid, "VmHWM"));
    std::printf("startup_threads=%s\n", AllThreads(pid).c_str());

    IdleFigures idle = MeasureIdle(pid, idleSeconds);
    std::printf("idle_before_ticks=%lld\nidle_before_switches=%lld\nidle_before_threads=%s\nidle_before_perf=%s\n",
                idle.ticks, idle.switches, idle.perThread.c_str(), idle.perf.c_str());

    // The pointer goes to string 1's button once; every click after that is a
    // press and release where it rests, so hover repaints stay out of the figure.
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display, *window, DefaultRootWindow(display), 68, 40, &x, &y, &child);
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XSync(display, False);
    std::this_thread::sleep_for(300ms);

    // Wait for the tone and its trailing silence, so that every click starts
    // with nothing playing; the stream is then open and still awake.
    const auto gap = std::chrono::milliseconds(static_cast<int>(toneSeconds * 1000) + 700);
    std::vector<double> latencies;
    double first = -1;
    long oneToneHwm = -1;
    int missed = 0;
    const long long ticksBeforeClicks = bench::ProcessTicks(pid);
    {
        MonitorRecorder recorder;
        // A new recording of the monitor passes its first sound on late too.
        std::printf("recorder_first_beep_ms=%.1f\n", Beep(recorder));
        std::printf("recorder_second_beep_ms=%.1f\n", Beep(recorder));
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i <= clicks; ++i) {
            const std::size_t from = recorder.Count();
            Click(display);
            const auto clicked = Clock::now();
            const auto heard = recorder.WaitLoud(from, 3s);
            const double ms = heard ? Ms(*heard - clicked) : -1;
            raw << (i == 0 ? "first" : "click") << ' ' << i << ' ' << ms << '\n';
            if (!heard) ++missed;
            if (i == 0) {
                first = ms;
            } else if (heard) {
                latencies.push_back(ms);
            }
            std::this_thread::sleep_for(gap);
            if (i == 0) oneToneHwm = bench::StatusKb(pid, "VmHWM");
        }
        // Clicks after a pause long enough for the tuner to have corked its
        // stream (it stays awake 1.5 s after a tone): the slower path.
        std::vector<double> paused;
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(3s);
            const std::size_t from = recorder.Count();
            Click(display);
            const auto clicked = Clock::now();
            const auto heard = recorder.WaitLoud(from, 3s);
            const double ms = heard ? Ms(*heard - clicked) : -1;
            raw << "paused " << i << ' ' << ms << '\n';
            if (heard) {
                paused.push_back(ms);
            } else {
                ++missed;
            }
            std::this_thread::sleep_for(gap);
        }
        std::printf("paused_clicks=%zu\npaused_median_ms=%.1f\npaused_max_ms=%.1f\n", paused.size(),
                    bench::Percentile(paused, 50), bench::Percentile(paused, 100));
        const auto gaps = recorder.DeliveryGaps();
        std::printf("monitor_gap_median_ms=%.2f\nmonitor_gap_p99_ms=%.2f\n", bench::Percentile(gaps, 50),
                    bench::Percentile(gaps, 99));
    }
    std::printf("clicks_ticks=%lld\n", bench::ProcessTicks(pid) - ticksBeforeClicks);
    std::printf("first_click_ms=%.1f\n", first);
    std::printf("clicks=%zu\nclicks_missed=%d\n", latencies.size(), missed);
    std::printf("click_median_ms=%.1f\nclick_p95_ms=%.1f\nclick_min_ms=%.1f\nclick_max_ms=%.1f\n",
                bench::Percentile(latencies, 50), bench::Percentile(latencies, 95), bench::Percentile(latencies, 0),
                bench::Percentile(latencies, 100));
    std::printf("click_over_10ms=%zu/%zu\n",
                static_cast<std::size_t>(std::count_if(latencies.begin(), latencies.end(), [](double ms) { return ms > 10; })),
                latencies.size());
    std::printf("one_tone_hwm_kb=%ld\nall_tones_hwm_kb=%ld\n", oneToneHwm, bench::StatusKb(pid, "VmHWM"));

    std::this_thread::sleep_for(2s);
    std::printf("after_threads=%s\n", AllThreads(pid).c_str());
    idle = MeasureIdle(pid, idleSeconds);
    std::printf("idle_after_ticks=%lld\nidle_after_switches=%lld\nidle_after_threads=%s\nidle_after_perf=%s\n",
                idle.ticks, idle.switches, idle.perThread.c_str(), idle.perf.c_str());

    bench::Stop(pid);
    XCloseDisplay(display);
    // Unheard clicks are a figure (clicks_missed), not a failure of the session.
    return 0;
}
