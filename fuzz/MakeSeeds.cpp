// Writes the fuzz targets' seed corpora from synthetic signals: zel_fuzz_seeds DIR
// makes DIR/<target>/ for every fuzz target and fills it with small valid inputs.
#include "tests/support/FfmpegEncode.h"
#include "tests/support/Fixtures.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using zel::test::PutLe16;
using zel::test::PutLe32;
using zel::test::PutTag;
using zel::test::ReadBytes;
using zel::test::Sine;
using zel::test::WriteBytes;
using Bytes = std::vector<uint8_t>;

// Short signals keep every execution fast.
std::vector<int16_t> Tone(uint32_t rateHz, int channels) {
    return Sine(440.0, 0.5, rateHz, rateHz / 8, channels);
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// A WAVE file in one of libsndfile's codecs, for seeds beyond 16-bit PCM.
void WriteSndfileWave(const std::string& path, int codec, uint32_t rateHz, int channels) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rateHz);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | codec;
    std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    const std::vector<int16_t> samples = Tone(rateHz, channels);
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    if (sf_writef_short(file.get(), samples.data(), frames) != frames) {
        throw std::runtime_error(path + ": " + sf_strerror(file.get()));
    }
}

// A canonical WAVE file with a LIST chunk between the format and data chunks.
Bytes WaveWithList() {
    const std::vector<int16_t> samples = Tone(22050, 1);
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    Bytes out;
    PutTag(out, "RIFF");
    PutLe32(out, 4 + 24 + 20 + 8 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutLe32(out, 16);
    PutLe16(out, 1);      // PCM
    PutLe16(out, 1);      // channels
    PutLe32(out, 22050);  // sample rate
    PutLe32(out, 44100);  // byte rate
    PutLe16(out, 2);      // block align
    PutLe16(out, 16);     // bits per sample
    PutTag(out, "LIST");
    PutLe32(out, 12);
    PutTag(out, "INFO");
    PutTag(out, "ISFT");
    PutLe32(out, 0);
    PutTag(out, "data");
    PutLe32(out, dataBytes);
    for (int16_t sample : samples) PutLe16(out, static_cast<uint16_t>(sample));
    return out;
}

// MPEG audio frames whose payload is all zeros: every bit allocation is 0,
// so they decode as silence. Gives the layer I and II decoders a way in,
// since the encoder at hand writes only layer III.
Bytes SilentFrames(uint8_t headerByte1, uint8_t headerByte2, size_t frameBytes, int frames) {
    Bytes out;
    for (int i = 0; i < frames; ++i) {
        const size_t start = out.size();
        out.insert(out.end(), {0xFF, headerByte1, headerByte2, 0x00});
        out.resize(start + frameBytes, 0);
    }
    return out;
}

Bytes WithId3Tag(const Bytes& audio) {
    Bytes out = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
    out.resize(out.size() + 20, 0);
    out.insert(out.end(), audio.begin(), audio.end());
    return out;
}

Bytes HeaderArgs(uint32_t header, uint32_t lengthBytes, uint32_t samples, uint32_t frames, uint32_t bytes) {
    const uint32_t args[5] = {header, lengthBytes, samples, frames, bytes};
    Bytes out(sizeof args);
    std::memcpy(out.data(), args, sizeof args);
    return out;
}

// The Ogg source target reads its request lengths from the input's first
// 16 bytes (eight little-endian 16-bit values) and takes the rest as the file.
Bytes WithReadSchedule(std::initializer_list<uint16_t> lengths, const Bytes& file) {
    Bytes out;
    for (uint16_t length : lengths) PutLe16(out, length);
    out.resize(16, 0);
    out.insert(out.end(), file.begin(), file.end());
    return out;
}

class SeedWriter {
public:
    explicit SeedWriter(std::filesystem::path root) : m_root(std::move(root)) {}

    void add(const std::string& target, const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path folder = m_root / target;
        std::filesystem::create_directories(folder);
        WriteBytes((folder / name).string(), bytes);
    }

    // The bytes of a file that write makes at a scratch path (the
    // encoders write to a path).
    Bytes encode(const std::string& name, const std::function<void(const std::string&)>& write) const {
        const std::string path = m_scratch.file(name);
        write(path);
        return ReadBytes(path);
    }

private:
    std::filesystem::path m_root;
    zel::test::TempDir m_scratch;
};

void WriteSeeds(const SeedWriter& seeds) {
    struct Encoded {
        std::string name;
        Bytes bytes;
    };
    std::vector<Encoded> mpeg, wave, ogg;
    // Appends the file of each row of a table, as write(path, row) makes it, under the row's name.
    auto encodeAll = [&seeds](const auto& rows, std::vector<Encoded>& into, const auto& write) {
        for (const auto& row : rows) {
            into.push_back({row.name, seeds.encode(row.name, [&](const std::string& path) { write(path, row); })});
        }
    };

    // Layer III of MPEG-1, MPEG-2 and MPEG-2.5 (the encoder picks the version by rate).
    const struct { const char* name; uint32_t rateHz; int channels; int kbps; } mp3s[] = {
        {"mpeg1_44100_stereo.mp3", 44100, 2, 128},
        {"mpeg2_22050_mono.mp3", 22050, 1, 32},
        {"mpeg25_8000_mono.mp3", 8000, 1, 16},
    };
    encodeAll(mp3s, mpeg, [](const std::string& path, const auto& m) {
        zel::test::WriteMp3(path, Tone(m.rateHz, m.channels), m.rateHz, m.channels, m.kbps);
    });
    mpeg.push_back({"id3_mpeg1.mp3", WithId3Tag(mpeg.front().bytes)});
    // 128 kbit/s at 44100 Hz (index 4 in layer I, 8 in layer II): layer I
    // frames are 136 bytes, layer II 417.
    mpeg.push_back({"layer1_silence.mp1", SilentFrames(0xFF, 0x40, 136, 12)});
    mpeg.push_back({"layer2_silence.mp2", SilentFrames(0xFD, 0x80, 417, 12)});

    const struct { const char* name; uint32_t rateHz; int channels; } pcm16[] = {
        {"pcm16_44100_stereo.wav", 44100, 2},
        {"pcm16_8000_mono.wav", 8000, 1},
    };
    encodeAll(pcm16, wave, [](const std::string& path, const auto& w) {
        zel::test::WriteWave16(path, Tone(w.rateHz, w.channels), w.rateHz, w.channels);
    });
    wave.push_back({"pcm16_list_chunk.wav", WaveWithList()});
    const struct { const char* name; int codec; uint32_t rateHz; int channels; } codecs[] = {
        {"u8.wav", SF_FORMAT_PCM_U8, 11025, 1},
        {"pcm24.wav", SF_FORMAT_PCM_24, 48000, 2},
        {"float.wav", SF_FORMAT_FLOAT, 32000, 2},
        {"ulaw.wav", SF_FORMAT_ULAW, 8000, 1},
        {"alaw.wav", SF_FORMAT_ALAW, 8000, 2},
        {"ima_adpcm.wav", SF_FORMAT_IMA_ADPCM, 22050, 2},
        {"ms_adpcm.wav", SF_FORMAT_MS_ADPCM, 22050, 1},
        {"gsm610.wav", SF_FORMAT_GSM610, 8000, 1},
    };
    encodeAll(codecs, wave, [](const std::string& path, const auto& c) {
        WriteSndfileWave(path, c.codec, c.rateHz, c.channels);
    });

    const struct { const char* name; uint32_t rateHz; int channels; } oggs[] = {
        {"44100_stereo.ogg", 44100, 2},
        {"8000_mono.ogg", 8000, 1},
    };
    encodeAll(oggs, ogg, [](const std::string& path, const auto& o) {
        zel::test::WriteOgg(path, Tone(o.rateHz, o.channels), o.rateHz, o.channels);
    });

    // The formats read through FFmpeg, encoded by the ffmpeg tool; one whose
    // encoder this ffmpeg lacks has no seed.
    std::vector<Encoded> ffmpeg;
    const struct { const char* name; const char* encoder; uint32_t rateHz; int channels; } ffmpegs[] = {
        {"44100_stereo.flac", "flac", 44100, 2},
        {"8000_mono.flac", "flac", 8000, 1},
        {"48000_5.1.flac", "flac", 48000, 6},
        {"48000_stereo.opus", "libopus", 48000, 2},
        {"44100_stereo_aac.m4a", "aac", 44100, 2},
        {"22050_mono_alac.m4a", "alac", 22050, 1},
        {"44100_stereo.wv", "wavpack", 44100, 2},
    };
    for (const auto& f : ffmpegs) {
        if (!zel::test::HasFfmpegEncoder(f.encoder)) {
            std::fprintf(stderr, "zel_fuzz_seeds: no %s encoder, no seed %s\n", f.encoder, f.name);
            continue;
        }
        ffmpeg.push_back({f.name, seeds.encode(f.name, [&](const std::string& path) {
            const std::string source = path + ".wav";
            zel::test::WriteWave16(source, Tone(f.rateHz, f.channels), f.rateHz, f.channels);
            if (!zel::test::FfmpegEncode(source, path, f.encoder)) {
                throw std::runtime_error(path + ": ffmpeg failed");
            }
        })});
    }
    for (const Encoded& file : ffmpeg) seeds.add("fuzz_ffmpeg_decoder", file.name, file.bytes);

    for (const auto* set : {&mpeg, &wave, &ogg, &ffmpeg}) {
        for (const Encoded& file : *set) {
            seeds.add("fuzz_probe", file.name, file.bytes);
            seeds.add("fuzz_analysis", file.name, file.bytes);
        }
    }
    for (const Encoded& file : mpeg) seeds.add("fuzz_stream_mpeg", file.name, file.bytes);
    // The WAVE stream target writes the RIFF header itself and fuzzes what follows it.
    for (const Encoded& file : wave) {
        seeds.add("fuzz_stream_wave", file.name, Bytes(file.bytes.begin() + 12, file.bytes.end()));
    }
    for (const Encoded& file : ogg) {
        seeds.add("fuzz_ogg_source", "whole_blocks_" + file.name, WithReadSchedule({4096}, file.bytes));
        seeds.add("fuzz_ogg_source", "odd_lengths_" + file.name,
                  WithReadSchedule({1, 4095, 0, 4097, 3, 12288, 2, 4096}, file.bytes));
    }

    // FF FB 90 00: MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo.
    seeds.add("fuzz_mpeg_header", "mpeg1_layer3", HeaderArgs(0xFFFB9000, 4000000, 0, 0, 0));
    seeds.add("fuzz_mpeg_header", "mpeg1_layer3_xing", HeaderArgs(0xFFFB9000, 4000000, 44100, 10000, 4000000));
    seeds.add("fuzz_mpeg_header", "mpeg2_layer3_mono", HeaderArgs(0xFFF390C0, 100000, 0, 0, 0));
    seeds.add("fuzz_mpeg_header", "mpeg25_layer3_xing", HeaderArgs(0xFFE39800, 100000, 8000, 300, 9000));
    seeds.add("fuzz_mpeg_header", "mpeg1_layer1", HeaderArgs(0xFFFF9000, 50000, 0, 0, 0));
    seeds.add("fuzz_mpeg_header", "free_format_xing", HeaderArgs(0xFFFB0000, 50000, 44100, 100, 41700));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zel_fuzz_seeds DIR\n", stderr);
        return 2;
    }
    try {
        WriteSeeds(SeedWriter(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zel_fuzz_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}
