#include "platform/sound.h"

#include <memory>

#include "platform/audio_player.h"
#include "platform/tone_folder.h"

namespace platform {
namespace {

SoundService* g_override = nullptr;

// Created on the first tone request, like a sound library loaded on first use,
// so that a program that never plays costs nothing.
SoundService& Service() {
    if (g_override != nullptr) return *g_override;
    static const std::unique_ptr<AudioPlayer> player = std::make_unique<AudioPlayer>();
    return *player;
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
