/*
 * Checks how the tone loader treats wave files, from unusable ones to the usual encodings.
 * ReadToneFile is tested for file access and the size limit, DecodeWave for bytes already in
 * memory, and LoadTone for the whole path from file to 16-bit samples. The tests work in a scratch
 * directory that the fixture creates before each of them and deletes afterwards. Where a real
 * encoder is needed, libsndfile writes the input, and the decoded result is compared with the
 * values that went in.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/sound_library/wave_file.h"
#include "support/hostile_files.h"

namespace {

namespace fs = std::filesystem;

class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes running side by side out of each other's files.
        // Tests in one process share the path, so it is cleared before use.
        dir = fs::temp_directory_path() / ("fretloom-wave-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path file = dir / name;
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before a caller resizes or reads it.
        std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return file;
    }

    fs::path dir;
};

TEST_F(WaveFileTest, RefusesEveryHostileFile) {
    for (const auto& hostile : testing_support::HostileFiles()) {
        SCOPED_TRACE(hostile.name);
        const fs::path file = dir / "E3.wav";
        hostile.create(file);
        EXPECT_FALSE(platform::LoadTone(file).has_value());
        // The next hostile file takes the same path. remove_all also deletes a directory with its
        // contents and accepts a path that does not exist.
        fs::remove_all(file);
    }
}

TEST_F(WaveFileTest, RefusesAFileOverTheSizeLimitUnread) {
    const fs::path file = Write("big.wav", testing_support::WaveBytes(1000));
    fs::resize_file(file, platform::kMaxToneFileBytes + 1);
    EXPECT_FALSE(platform::ReadToneFile(file).has_value());
    // The limit is inclusive: one byte more is refused, exactly this size is read in full.
    fs::resize_file(file, platform::kMaxToneFileBytes);
    const auto bytes = platform::ReadToneFile(file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->size(), platform::kMaxToneFileBytes);
}

TEST_F(WaveFileTest, FileThatCannotBeOpenedGivesNothing) {
    const fs::path file = Write("locked.wav", testing_support::WaveBytes(1000));
    fs::permissions(file, fs::perms::none);
    // Root reads anything, so the check runs as an ordinary user in a child.
    const pid_t child = ::fork();
    // The child leaves through _exit so that it never returns into the test runner. Its codes are
    // 0 for refused, 1 for read and 2 when root could not be dropped. The group changes first,
    // since without root it no longer could.
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::_exit(platform::ReadToneFile(file).has_value() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(WaveFileTest, PlaysOnlyTheSamplesPresentWhenTheDataChunkClaimsMore) {
    std::string bytes = testing_support::WaveBytes(1000);
    // Relies on WaveBytes keeping the data chunk's size at offset 40, as a plain 44-byte header
    // does.
    for (int i = 0; i < 4; ++i) bytes[40 + i] = '\xF0';  // about 4 GB of data claimed
    const auto pcm = platform::DecodeWave(std::as_bytes(std::span(bytes)));
    ASSERT_TRUE(pcm.has_value());
    EXPECT_EQ(pcm->frames(), 1000u);
    // Capacity counts samples, not bytes. The bound leaves room for growth but fails if memory is
    // reserved from the claimed size.
    EXPECT_LE(pcm->samples.capacity(), 8 * bytes.size());
}

// The wave variants a user may drop in all decode to the same sound.
TEST_F(WaveFileTest, DecodesTheCommonWaveEncodings) {
    struct Variant {
        const char* name;
        int format;
        int channels;
    };
    const Variant variants[] = {
        {"16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"8-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"24-bit stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2},
        {"32-bit float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1},
        {"extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2},
        {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1},
        {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1},
        {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1},
        {"mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1},
    };
    constexpr int kFrames = 22050;
    constexpr double kAmplitude = 0.5;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const fs::path file = dir / "variant.wav";
        SF_INFO info{};
        info.samplerate = 22050;
        info.channels = v.channels;
        info.format = v.format;
        SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
        ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples;
        for (int i = 0; i < kFrames; ++i) {
            for (int c = 0; c < v.channels; ++c) {
                samples.push_back(static_cast<float>(kAmplitude * std::sin(2 * 3.141592653589793 * 441 * i / 22050.0)));
            }
        }
        // Counts frames, not floats: in stereo, 22050 frames take 44100 values. Closing then
        // completes the header, so it must precede LoadTone.
        sf_writef_float(sf, samples.data(), kFrames);
        sf_close(sf);

        const auto pcm = platform::LoadTone(file);
        ASSERT_TRUE(pcm.has_value());
        EXPECT_EQ(pcm->sampleRate, 22050);
        EXPECT_EQ(pcm->channels, v.channels);
        EXPECT_NEAR(static_cast<double>(pcm->frames()), kFrames, 1100);  // ADPCM pads its last block
        int peak = 0;
        for (const std::int16_t s : pcm->samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        // Half scale is about 16384, so peaks from about 14418 to 18349 pass, which leaves room
        // for lossy encodings.
        EXPECT_NEAR(peak, kAmplitude * 32767, 0.06 * 32767);
    }
}

TEST_F(WaveFileTest, FloatSamplesOutOfRangeOrNotANumberAreClipped) {
    const fs::path file = dir / "wild.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    const float samples[] = {4.0f, -4.0f, NAN, INFINITY, -INFINITY, 0.5f};
    sf_write_float(sf, samples, 6);
    sf_close(sf);

    const auto pcm = platform::LoadTone(file);
    ASSERT_TRUE(pcm.has_value());
    // Clipping is symmetric, so the lowest value is -32767, not -32768. NaN becomes silence, and
    // 0.5 * 32767 = 16383.5 must round to 16384 rather than be truncated.
    const std::vector<std::int16_t> expected{32767, -32767, 0, 32767, -32767, 16384};
    EXPECT_EQ(pcm->samples, expected);
}

}  // namespace
