// Where no PulseAudio-protocol server answers, tones go to ALSA's default
// device. Here that device is a file PCM of the test's own configuration, so
// what reached ALSA can be read back sample by sample. Needs no test services.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sndfile.h>

#include "platform/linux/sound_library/audio_player.h"
#include "platform/linux/sound_library/wave_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AlsaFallbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(fs::path(::testing::TempDir()) / ("fretloom-alsa-" + std::to_string(::getpid())));
        fs::remove_all(*folder_);
        fs::create_directories(*folder_);
        // ALSA reads this instead of the system's configuration: the default
        // device writes what it is given to a file and plays it nowhere.
        std::ofstream(*folder_ / "asound.conf")
            << "pcm.!default {\n  type file\n  slave.pcm { type null }\n  file \"" << Output().string()
            << "\"\n  format \"raw\"\n}\n";
        ::setenv("ALSA_CONFIG_PATH", (*folder_ / "asound.conf").c_str(), 1);
        // A server address where nothing listens.
        ::setenv("PULSE_SERVER", ("unix:" + (*folder_ / "no-server").string()).c_str(), 1);
    }

    static void TearDownTestSuite() {
        fs::remove_all(*folder_);
        delete folder_;
    }

    static fs::path Output() { return *folder_ / "played.raw"; }

    void SetUp() override { fs::remove(Output()); }

    // A tone whose every sample differs from its neighbours', so that a
    // dropped, repeated or reordered piece shows.
    static platform::Pcm WriteTone(const fs::path& file, int rate, int channels, int frames) {
        platform::Pcm pcm{rate, channels, {}};
        for (int i = 0; i < frames * channels; ++i) pcm.samples.push_back(static_cast<std::int16_t>(i * 7 % 30011 - 15000));
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        EXPECT_NE(out, nullptr);
        sf_writef_short(out, pcm.samples.data(), frames);
        sf_close(out);
        return pcm;
    }

    // What ALSA was given, once `bytes` of it have arrived (or after a while).
    static std::vector<std::int16_t> Played(std::size_t bytes) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code error;
            if (fs::file_size(Output(), error) >= bytes && !error) break;
            std::this_thread::sleep_for(20ms);
        }
        std::ifstream in(Output(), std::ios::binary);
        const std::vector<char> raw{std::istreambuf_iterator<char>(in), {}};
        std::vector<std::int16_t> samples(raw.size() / sizeof(std::int16_t));
        std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(std::int16_t));
        return samples;
    }

    static fs::path* folder_;
};

fs::path* AlsaFallbackTest::folder_ = nullptr;

TEST_F(AlsaFallbackTest, EveryFormatArrivesSampleForSample) {
    struct Case {
        int rate, channels;
    };
    for (const Case c : {Case{44100, 1}, Case{48000, 2}, Case{22050, 1}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels");
        fs::remove(Output());
        const fs::path file = *folder_ / "tone.wav";
        const platform::Pcm tone = WriteTone(file, c.rate, c.channels, c.rate / 2);
        {
            platform::AudioPlayer player;
            player.Play(file);
            const auto played = Played(tone.samples.size() * sizeof(std::int16_t));
            EXPECT_EQ(played, tone.samples);
        }
    }
}

TEST_F(AlsaFallbackTest, AnUnplayableToneReachesNoDeviceAndTheNextGoodOnePlays) {
    const fs::path bad = *folder_ / "bad.wav";
    std::ofstream(bad) << "RIFF, but not a wave";
    const fs::path good = *folder_ / "good.wav";
    const platform::Pcm tone = WriteTone(good, 44100, 1, 4410);

    platform::AudioPlayer player;
    player.Play(bad);
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(Output())) << "the device was opened for a file that is no tone";
    player.Play(good);
    EXPECT_EQ(Played(tone.samples.size() * sizeof(std::int16_t)), tone.samples);
}

}  // namespace
