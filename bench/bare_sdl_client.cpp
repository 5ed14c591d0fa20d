// What SDL itself costs for a click, with the tuner's device settings: the
// audio subsystem started, a device of 512 frames at 44.1 kHz opened, unpaused
// at once and fed a tone by its callback; closed after the tone, as the tuner
// closes its device. Round 0 starts the subsystem too, as the tuner's first
// click does. Before each round it writes the steady clock's time (as a native
// integer) to stdout, for tuner-session to date the tone's arrival against,
// and to CALLBACK_FILE how long after the unpause SDL first called back: a late
// first call means SDL's thread fed the still-paused device a buffer of silence.
//   bare-sdl-client ROUNDS CALLBACK_FILE
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <thread>

namespace {

int g_phase = 0;
std::atomic<std::chrono::steady_clock::rep> g_firstCall{0};

void SDLCALL Fill(void*, Uint8* stream, int length) {
    if (g_phase == 0) g_firstCall = std::chrono::steady_clock::now().time_since_epoch().count();
    auto* out = reinterpret_cast<Sint16*>(stream);
    for (int i = 0; i < length / 2; ++i) {
        out[i] = static_cast<Sint16>(12000 * std::sin(2 * std::numbers::pi * 440 * ++g_phase / 44100.0));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    FILE* callbacks = std::fopen(argc > 2 ? argv[2] : "/dev/null", "w");
    if (callbacks == nullptr) return 1;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now().time_since_epoch().count();
        if (::write(STDOUT_FILENO, &start, sizeof start) != sizeof start) return 1;
        if (round == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "bare-sdl-client: %s\n", SDL_GetError());
            return 1;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 1;
        want.samples = 512;
        want.callback = &Fill;
        g_phase = 0;
        const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device == 0) {
            std::fprintf(stderr, "bare-sdl-client: %s\n", SDL_GetError());
            return 1;
        }
        const auto unpaused = std::chrono::steady_clock::now();
        SDL_PauseAudioDevice(device, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const std::chrono::steady_clock::time_point firstCall{std::chrono::steady_clock::duration(g_firstCall.load())};
        std::fprintf(callbacks, "%d %.3f\n", round,
                     std::chrono::duration<double, std::milli>(firstCall - unpaused).count());
        SDL_CloseAudioDevice(device);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::fclose(callbacks);
    return 0;
}
