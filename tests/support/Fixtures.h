// Test fixtures made on the spot: synthetic signals, and WAVE, MP3 and Ogg
// Vorbis files written from them (byte-built WAVE, libmp3lame, libvorbisenc).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel::test {

// A folder under /tmp that is removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Little-endian appenders for byte-built headers.
void PutLe16(std::vector<uint8_t>& out, uint16_t value);
void PutLe32(std::vector<uint8_t>& out, uint32_t value);
void PutTag(std::vector<uint8_t>& out, const char (&fourCc)[5]);

// Interleaved 16-bit PCM: a sine of the given amplitude (0..1 of full scale)
// on every channel.
std::vector<int16_t> Sine(double frequencyHz, double amplitude, uint32_t rateHz,
                          uint32_t frames, int channels);

// Silence with one full-scale single-sample click on every channel at clickFrame.
std::vector<int16_t> Click(uint32_t frames, uint32_t clickFrame, int channels);

// A canonical 16-bit PCM WAVE file: "RIFF", a 16-byte fmt chunk, then data.
void WriteWave16(const std::string& path, const std::vector<int16_t>& samples,
                 uint32_t rateHz, int channels);

// An MP3 with a LAME/Info tag (so decoders can trim encoder delay and
// padding), or without one, when the decoder keeps both.
void WriteMp3(const std::string& path, const std::vector<int16_t>& samples,
              uint32_t rateHz, int channels, int bitrateKbps, bool lameTag = true);

// An Ogg Vorbis file (VBR at the given quality, -0.1..1.0). When vendor is not
// empty, the comment header is written by hand to carry that vendor string.
void WriteOgg(const std::string& path, const std::vector<int16_t>& samples,
              uint32_t rateHz, int channels, float quality = 0.4f,
              const std::string& vendor = std::string());

}  // namespace zel::test
