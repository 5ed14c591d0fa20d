// What a click costs the window's thread: guide::SelectString with the real
// sound layer, which only hands the tone request to the sound worker. Needs a
// sound server (bench/run.sh runs it under scripts/with-test-services.sh); the
// worker really plays the tones.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "guide/guide_view.h"
#include "guide/select_string.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clicks as a person makes them: one at a time, the worker left to load and
// start each tone before the next. Only the call itself is timed.
void SelectStringSpaced(benchmark::State& state) {
    guide::GuideViewModel view;
    guide::StringNumber n = 1;
    std::vector<double> calls;
    for (auto _ : state) {
        const auto start = Clock::now();
        guide::SelectString(n, view);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(took);
        calls.push_back(took * 1e6);
        n = n % 6 + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The mean hides a slow call; a click is judged by its slowest.
    std::sort(calls.begin(), calls.end());
    if (!calls.empty()) {
        state.counters["median_us"] = calls[calls.size() / 2];
        state.counters["p95_us"] = calls[calls.size() * 95 / 100];
        state.counters["max_us"] = calls.back();
    }
}

// Clicks far faster than anyone can: the call then meets a worker that is busy
// loading, and the two contend for the request's lock.
void SelectStringBackToBack(benchmark::State& state) {
    guide::GuideViewModel view;
    guide::StringNumber n = 1;
    for (auto _ : state) {
        guide::SelectString(n, view);
        n = n % 6 + 1;
    }
}

BENCHMARK(SelectStringSpaced)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(SelectStringBackToBack)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The sound layer starts its worker on the first request; that is start-up, not a click.
    guide::GuideViewModel view;
    guide::SelectString(1, view);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
