// Fixture writers; they throw std::runtime_error when a file cannot be made,
// which fails the test that asked for it.
#include "tests/support/Fixtures.h"

#include <lame/lame.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace zel::test {

namespace {

// Closes the file on every way out, also when Write throws. unique_ptr skips its deleter for null,
// so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenForWriting(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot create " + path);
    return file;
}

void Write(std::FILE* file, const void* data, size_t bytes) {
    // Zero bytes skip the call, as the data pointer of an empty vector may be null.
    if (bytes != 0 && std::fwrite(data, 1, bytes, file) != bytes) {
        throw std::runtime_error("short write");
    }
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = "/tmp/zel-test-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real folder name only after this
    // call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal without throwing; an exception leaving the
    // destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // istreambuf_iterator hands over raw characters, where istream_iterator would skip whitespace
    // bytes.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    FilePtr file = OpenForWriting(path);
    Write(file.get(), bytes.data(), bytes.size());
}

void PutLe16(std::vector<uint8_t>& out, uint16_t value) {
    // Shifts rather than a memory copy fix the order on any host: 0x1234 is stored as 34 12.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(std::vector<uint8_t>& out, uint32_t value) {
    PutLe16(out, static_cast<uint16_t>(value));
    PutLe16(out, static_cast<uint16_t>(value >> 16));
}

// The array type takes four-character literals, as a shorter or longer one does not compile; the
// closing zero is not copied.
void PutTag(std::vector<uint8_t>& out, const char (&fourCc)[5]) {
    out.insert(out.end(), fourCc, fourCc + 4);
}

std::vector<int16_t> Sine(double frequencyHz, double amplitude, uint32_t rateHz,
                          uint32_t frames, int channels) {
    std::vector<int16_t> samples;
    samples.reserve(static_cast<size_t>(frames) * channels);
    const double step = 2.0 * M_PI * frequencyHz / rateHz;
    for (uint32_t i = 0; i < frames; ++i) {
        // The phase comes from i rather than a running sum, so rounding errors do not build up.
        // Amplitude must stay within 1, where the peak is 32767, to fit 16 bits.
        const auto value = static_cast<int16_t>(std::lround(32767.0 * amplitude * std::sin(step * i)));
        samples.insert(samples.end(), channels, value);
    }
    return samples;
}

std::vector<int16_t> Click(uint32_t frames, uint32_t clickFrame, int channels) {
    std::vector<int16_t> samples(static_cast<size_t>(frames) * channels, 0);
    // clickFrame must be below frames, as the index is not checked. Frame 3 in stereo sets samples
    // 6 and 7.
    for (int c = 0; c < channels; ++c) samples[static_cast<size_t>(clickFrame) * channels + c] = 32767;
    return samples;
}

void WriteWave16(const std::string& path, const std::vector<int16_t>& samples,
                 uint32_t rateHz, int channels) {
    const auto dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> head;
    PutTag(head, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk and
    // 8 for the data header make 36.
    PutLe32(head, 36 + dataBytes);
    PutTag(head, "WAVE");
    PutTag(head, "fmt ");
    PutLe32(head, 16);
    PutLe16(head, 1);                                          // PCM
    PutLe16(head, static_cast<uint16_t>(channels));
    PutLe32(head, rateHz);
    PutLe32(head, rateHz * channels * 2);                      // byte rate
    PutLe16(head, static_cast<uint16_t>(channels * 2));        // block align
    PutLe16(head, 16);                                         // bits per sample
    PutTag(head, "data");
    PutLe32(head, dataBytes);
    // The cast keeps the two's complement bits, so -2 becomes 0xFFFE and is stored as FE FF.
    for (int16_t s : samples) PutLe16(head, static_cast<uint16_t>(s));
    WriteBytes(path, head);
}

void WriteMp3(const std::string& path, const std::vector<int16_t>& samples,
              uint32_t rateHz, int channels, int bitrateKbps, bool lameTag) {
    std::unique_ptr<lame_global_flags, decltype(&lame_close)> lame(lame_init(), &lame_close);
    if (!lame) throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(lame.get(), static_cast<int>(rateHz));
    // Left unset, the output rate is LAME's choice and may drop at low bitrates, which would
    // resample the signal.
    lame_set_out_samplerate(lame.get(), static_cast<int>(rateHz));
    lame_set_num_channels(lame.get(), channels);
    lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame.get(), bitrateKbps);
    lame_set_bWriteVbrTag(lame.get(), lameTag ? 1 : 0);
    lame_set_quality(lame.get(), 5);
    // Must follow all the setters and precede encoding, since it fixes the settings.
    if (lame_init_params(lame.get()) < 0) throw std::runtime_error("lame_init_params failed");

    const int frames = static_cast<int>(samples.size() / channels);
    // LAME's worst case for one encode call is 1.25 times the frames plus 7200 bytes; the extra
    // 16384 leave room for the flush. 44100 frames give 78709 bytes.
    std::vector<unsigned char> out(static_cast<size_t>(1.25 * frames + 7200) + 16384);
    std::vector<int16_t> pcm = samples;  // lame's API takes non-const buffers
    // The interleaved call expects stereo pairs, so mono uses the planar one with the same buffer
    // for both sides.
    int bytes = channels == 1
        ? lame_encode_buffer(lame.get(), pcm.data(), pcm.data(), frames, out.data(), static_cast<int>(out.size()))
        : lame_encode_buffer_interleaved(lame.get(), pcm.data(), frames, out.data(), static_cast<int>(out.size()));
    if (bytes < 0) throw std::runtime_error("lame_encode_buffer failed");
    // LAME holds back samples until it can fill a frame; the flush pads and appends them behind
    // what is already encoded.
    const int tail = lame_encode_flush(lame.get(), out.data() + bytes, static_cast<int>(out.size()) - bytes);
    if (tail < 0) throw std::runtime_error("lame_encode_flush failed");
    bytes += tail;

    // The first frame is a placeholder for the LAME/Info tag, filled in now
    // that the totals are known.
    unsigned char tag[2880];
    const size_t tagBytes = lame_get_lametag_frame(lame.get(), tag, sizeof tag);
    // Patched in memory before the file is opened, so the file is written once from front to back.
    if (lameTag && tagBytes > 0 && tagBytes <= static_cast<size_t>(bytes)) std::copy(tag, tag + tagBytes, out.begin());

    FilePtr file = OpenForWriting(path);
    Write(file.get(), out.data(), static_cast<size_t>(bytes));
}

namespace {

// The Vorbis comment header with our own vendor string and no comments.
std::vector<uint8_t> CommentPacket(const std::string& vendor) {
    std::vector<uint8_t> packet = {0x03, 'v', 'o', 'r', 'b', 'i', 's'};
    PutLe32(packet, static_cast<uint32_t>(vendor.size()));
    packet.insert(packet.end(), vendor.begin(), vendor.end());
    PutLe32(packet, 0);      // user comment count
    packet.push_back(0x01);  // framing bit
    return packet;
}

// Writes out the pages the stream can give. Without flush a page comes out only once enough data
// has gathered; with it, a part-filled page is forced out too. Page pointers refer to the stream's
// own memory, so each page is written before the next is asked for.
void WritePages(std::FILE* file, ogg_stream_state* stream, bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(stream, &page) : ogg_stream_pageout(stream, &page)) {
        Write(file, page.header, static_cast<size_t>(page.header_len));
        Write(file, page.body, static_cast<size_t>(page.body_len));
    }
}

}  // namespace

// Samples pass from the analysis buffer to blocks, from blocks to packets and from packets to Ogg
// pages, each stage being drained before the next chunk goes in.
void WriteOgg(const std::string& path, const std::vector<int16_t>& samples,
              uint32_t rateHz, int channels, float quality, const std::string& vendor) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, static_cast<long>(rateHz), quality) != 0) {
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The number is the stream's serial; any value does, as the file holds a single logical
    // stream.
    ogg_stream_init(&stream, 1);

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &codebooks);
    std::vector<uint8_t> ownComments;
    if (!vendor.empty()) {
        ownComments = CommentPacket(vendor);
        // Only the packet's pointer and length are swapped. ownComments is declared outside the
        // branch because its bytes must live until ogg_stream_packetin copies them.
        comments.packet = ownComments.data();
        comments.bytes = static_cast<long>(ownComments.size());
    }
    // Vorbis decoders require the three headers in exactly this order, ahead of any audio.
    ogg_stream_packetin(&stream, &identification);
    ogg_stream_packetin(&stream, &comments);
    ogg_stream_packetin(&stream, &codebooks);

    FilePtr file = OpenForWriting(path);
    // Flushing here makes the audio start on a fresh page, as Vorbis in Ogg demands.
    WritePages(file.get(), &stream, true);

    const size_t frames = samples.size() / channels;
    size_t done = 0;
    constexpr size_t kChunk = 1024;
    for (;;) {
        // 2500 frames go in as 1024, 1024 and 452, then a last round with 0.
        const size_t count = std::min(kChunk, frames - done);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        for (size_t i = 0; i < count; ++i) {
            // libvorbis wants one float array per channel, so the interleaved samples are split;
            // -32768 maps to -1.0.
            for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + c] / 32768.0f;
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));  // 0 marks the end
        done += count;
        // A chunk may complete no block or several, because blocks vary in size and overlap.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // No packet is taken here, since the bitrate manager below delivers them.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                WritePages(file.get(), &stream, false);
            }
        }
        // Tested after the inner loop, so that the blocks released by the end mark are still
        // encoded.
        if (count == 0) break;
    }
    WritePages(file.get(), &stream, true);

    // Torn down in reverse order of setup, as the block refers to dsp and dsp to info.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
}

}  // namespace zel::test
