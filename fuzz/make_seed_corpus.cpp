// Writes the fuzz target's seed corpus: short tones in each encoding
// libsndfile writes into a WAVE file, and a few deliberately broken files.
//   make_seed_corpus DIR
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Writes a 440 Hz sine at half of full scale. Returns false only when libsndfile cannot open the
// file for this format, channel count and rate.
bool WriteTone(const fs::path& file, int format, int channels, int rate, int frames) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sf = sf_open(file.c_str(), SFM_WRITE, &info);
    if (sf == nullptr) {
        // There is no handle after a failed open, so the null argument asks for the library's last
        // open error.
        std::fprintf(stderr, "%s: %s\n", file.c_str(), sf_strerror(nullptr));
        return false;
    }
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Samples are interleaved, and the integer division turns an index into its frame: in
        // stereo, 6 and 7 both give frame 3, so all channels carry the same tone.
        samples[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i / channels) /
                                     static_cast<float>(rate));
    }
    // The count is in frames, not samples; closing then completes the header and writes out any
    // partly filled block.
    sf_writef_float(sf, samples.data(), frames);
    sf_close(sf);
    return true;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The stream-buffer iterator keeps whitespace bytes, which a formatted read would skip. A file
    // that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& file, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete when Write
    // returns.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites four bytes in place, lowest first: 0x7FFFFFF0 becomes F0 FF FF 7F. The string must
// already reach past at + 3, as the indexing is unchecked.
void PutLe32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);

    struct Tone {
        const char* name;
        int format, channels, rate, frames;
    };
    // The names pcm16-mono.wav and ima-adpcm-mono.wav are read back below to make the broken
    // files, so renaming either means changing both places.
    const Tone tones[] = {
        {"pcm16-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 400},
        {"pcm8-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 400},
        {"pcm24-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 22050, 300},
        {"pcm32-mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 44100, 300},
        {"float-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, 200},
        {"double-mono.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 8000, 200},
        {"ulaw-mono.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 400},
        {"alaw-mono.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, 400},
        {"ima-adpcm-mono.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 8000, 1200},
        {"ms-adpcm-stereo.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 8000, 1200},
        {"gsm610-mono.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000, 800},
        {"g721-mono.wav", SF_FORMAT_WAV | SF_FORMAT_G721_32, 1, 8000, 400},
        {"wavex-pcm16-6ch.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 44100, 100},
    };
    for (const Tone& t : tones) {
        // The first format that fails ends the run, before any broken file is made.
        if (!WriteTone(dir / t.name, t.format, t.channels, t.rate, t.frames)) return 1;
    }

    // Broken ones, each made from a good file.
    const std::string good = Read(dir / "pcm16-mono.wav");
    // The RIFF header takes 12 bytes and the format chunk's header 8, so a cut at 30 leaves 10 of
    // the chunk's 16 body bytes.
    Write(dir / "broken-header-cut.wav", good.substr(0, 30));
    std::string lyingData = good;
    // The offset relies on a 16-byte format chunk with the data chunk right behind it: 12 + 8 + 16
    // = 36 for its tag, 40 for its size. The real data is 400 frames of 2 bytes, 800 in all.
    PutLe32(lyingData, 40, 0xFFFFFFF0u);  // the data chunk claims 4 GB
    Write(dir / "broken-data-claims-4gb.wav", lyingData);
    std::string lyingFormat = good;
    PutLe32(lyingFormat, 16, 0x7FFFFFF0u);  // the format chunk runs past the end
    Write(dir / "broken-fmt-claims-2gb.wav", lyingFormat);
    std::string noChannels = good;
    // This is the low byte of the 16-bit channel count; the high byte is already 0 in a mono file,
    // so clearing this one makes the count zero.
    noChannels[22] = 0;
    Write(dir / "broken-no-channels.wav", noChannels);
    const std::string adpcm = Read(dir / "ima-adpcm-mono.wav");
    // The header survives the cut and still announces the full length, so the data ends early.
    Write(dir / "broken-adpcm-cut.wav", adpcm.substr(0, adpcm.size() / 2));
    return 0;
}
