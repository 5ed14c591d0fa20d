#include "platform/sound.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/linux/sound_library/sound_library.h"
#include "platform/linux/tone_folder.h"

namespace platform {
namespace {

SoundService* g_override = nullptr;

// Plays nothing: what is left when the sound library cannot be loaded.
class Silence final : public SoundService {
public:
    void Play(const std::filesystem::path&) override {}
    void Stop() override {}
};

// The sound library lies at a fixed place relative to the program, as
// installed and in the build tree alike.
std::unique_ptr<SoundService> OpenSoundLibrary() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return nullptr;
    const std::filesystem::path library = program.parent_path() / FRETLOOM_SOUND_LIBRARY;
    // Never closed: the service it makes lives until the program ends.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    const auto open = reinterpret_cast<OpenSoundServiceFunction>(::dlsym(handle, kOpenSoundServiceSymbol));
    return std::unique_ptr<SoundService>(open != nullptr ? open() : nullptr);
}

// Loaded on the first tone request and kept for later ones, so that a program
// that has not played yet has not paid for sound.
SoundService& Service() {
    if (g_override != nullptr) return *g_override;
    static const std::unique_ptr<SoundService> service = OpenSoundLibrary();
    static Silence silence;
    return service ? *service : silence;
}

}  // namespace

bool sndPlaySoundA(const char* path, unsigned /*flags*/) {
    const auto file = path != nullptr ? MapTonePath(path) : std::nullopt;
    if (!file) {
        // A new request always ends the old tone, even one that cannot be played.
        Service().Stop();
        return false;
    }
    Service().Play(*file);
    return true;
}

ScopedSoundService::ScopedSoundService(SoundService& service) : previous_(g_override) {
    g_override = &service;
}

ScopedSoundService::~ScopedSoundService() { g_override = previous_; }

}  // namespace platform
