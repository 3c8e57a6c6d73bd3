// MPEG audio frames: the header tables, one frame's size and length, the VBRI
// header, and the count of a variable-bit-rate file's frames.
#pragma once

#include "analysis/InputFile.h"

#include <cstdint>
#include <optional>

namespace zel {

// kbit/s by bit-rate index. Columns: MPEG-1 Layer I, II, III; MPEG-2/2.5
// Layer I; MPEG-2/2.5 Layers II and III (ISO/IEC 11172-3 and 13818-3).
// Index 0 (free format) and 15 (forbidden) have no rate.
inline constexpr uint16_t kMpegBitrateKbps[16][5] = {
    {0, 0, 0, 0, 0},
    {32, 32, 32, 32, 8},
    {64, 48, 40, 48, 16},
    {96, 56, 48, 56, 24},
    {128, 64, 56, 64, 32},
    {160, 80, 64, 80, 40},
    {192, 96, 80, 96, 48},
    {224, 112, 96, 112, 56},
    {256, 128, 112, 128, 64},
    {288, 160, 128, 144, 80},
    {320, 192, 160, 160, 96},
    {352, 224, 192, 176, 112},
    {384, 256, 224, 192, 128},
    {416, 320, 256, 224, 144},
    {448, 384, 320, 256, 160},
    {0, 0, 0, 0, 0},
};

// Hz by sample-rate index; columns MPEG-1, MPEG-2, MPEG-2.5.
inline constexpr uint16_t kMpegSampleRateHz[4][3] = {
    {44100, 22050, 11025},
    {48000, 24000, 12000},
    {32000, 16000, 8000},
    {0, 0, 0},
};

// Version field values (header bits 20-19) and layer field values (18-17).
inline constexpr uint32_t kMpegVersion1 = 3;
inline constexpr uint32_t kMpegVersion2 = 2;
inline constexpr uint32_t kMpegVersion25 = 0;
inline constexpr uint32_t kMpegLayerBitsI = 3;
inline constexpr uint32_t kMpegLayerBitsIII = 1;

// Column of kMpegSampleRateHz for a version field value, -1 for the reserved one.
int MpegSampleRateColumn(uint32_t versionBits);

// Column of kMpegBitrateKbps for the version and layer field values, -1 when
// either is reserved.
int MpegBitrateColumn(uint32_t versionBits, uint32_t layerBits);

// What one frame header says about its frame.
struct MpegFrame {
    uint32_t bytes;    // the whole frame, header and padding included
    uint32_t samples;  // per channel
    uint32_t rateHz;
    uint32_t kbps;
};

// The frame a header word begins, or nothing when the word is no usable
// header: no sync, a reserved version, layer or sample rate, or a free-format
// or forbidden bit rate (whose frame length the header does not give).
std::optional<MpegFrame> ParseMpegFrame(uint32_t header);

// How many frames a file holds and how many bytes they take.
struct MpegTotals {
    uint64_t frames;
    uint64_t bytes;
};

// The counts of the VBRI header that Fraunhofer's encoders put 32 bytes after
// the first frame's header, or nothing when there is none (or it counts no
// frames or no bytes).
std::optional<MpegTotals> ReadVbriTotals(InputFile& file, uint64_t frameStart);

// Counts the frames from the first frame (at frameStart, with header word
// `first`) to the end of the file when their bit rates vary. Nothing when the
// frames of the first 256 KiB all share the first's bit rate (a
// constant-bit-rate file), or when the frames there do not follow one another.
// Only the headers are read, in blocks of 260 KiB; beyond 256 MiB the rest of
// the file is counted at the average frame size so far, so that the work
// stays bounded however long the file is.
std::optional<MpegTotals> CountVariableFrames(InputFile& file, uint64_t frameStart, uint32_t first);

// Playing time and average bit rate of a file's frames, all of them like the
// first in samples and rate.
struct MpegTiming {
    uint64_t seconds;        // truncated
    uint64_t bitsPerSecond;  // truncated
};
MpegTiming TimingOf(const MpegFrame& first, const MpegTotals& totals);

}  // namespace zel
