// The analysis record of one audio file: format detection, technical values, information line.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <optional>
#include <string>

// Format type codes held in m_nType.
enum : int32_t {
    kTypeNone = 0,  // not recognised: the file is refused
    kTypeMpeg = 1,  // MPEG audio, layers I to III
    kTypeOgg = 2,   // Ogg Vorbis
    kTypeWave = 4,  // RIFF WAVE
    // FLAC, Ogg Opus, AAC or ALAC in MP4, WavPack: the formats read through
    // FFmpeg, tried only when the three above refuse a file.
    kTypeFfmpeg = 8,
};

// Describes one audio file. Technical values are truncated, never rounded.
// Loading runs Reset, sets m_strPath, then Probe; a type of 0 afterwards
// means the file is refused. No file or library stream stays open between
// calls, so copying a record never duplicates an open resource.
class CAudioFileInfo {
public:
    CAudioFileInfo();
    CAudioFileInfo(const CAudioFileInfo& other);
    virtual ~CAudioFileInfo() = default;

    // Copies every field except the head buffer, which holds nothing between calls.
    CAudioFileInfo& operator=(const CAudioFileInfo& other);

    int32_t GetType() const { return m_nType; }

    // Zeroes every numeric field and empties name, information line and
    // vendor text; the path and the library structures stay.
    void Reset();

    // DetectType(0), UpdateDuration(0), BuildInfoLine(), whatever each finds;
    // a file with an ID3 head that the MPEG analysis refuses is then tried
    // as one of the formats read through FFmpeg.
    void Probe();

    // A preset of 1 to 4 is taken as the type without reading; anything else
    // detects the type from the file's content.
    void DetectType(int32_t preset);

    // Reads up to `count` bytes (at most the head buffer's 128) from `start`
    // (from 0 unless 0 < start < length) into the zero-filled head buffer and
    // sets m_nFileSize. Returns the number of bytes read, 0 when the file
    // cannot be opened.
    int32_t ReadHead(int32_t count, uint32_t start);

    // Sets m_nDuration to the preset if it is not 0, else to Analyze(m_nType).
    void UpdateDuration(uint32_t preset);

    // Runs the analysis of the given type; returns the duration in whole seconds.
    uint32_t Analyze(int32_t type);

    // Decodes a 32-bit MPEG audio frame header (with the Xing tag's samples
    // value and frame and byte counts, all 0 when there is none) into version,
    // layer, bit rate and sample rate; returns the playing time of `lengthBytes`
    // bytes in whole seconds. An unusable header resets the record.
    uint32_t DecodeMpegHeader(uint32_t header, uint32_t lengthBytes, uint32_t xingSamples,
                              uint32_t xingFrames, uint32_t xingBytes);

    // Composes m_strInfo from the record's fields.
    void BuildInfoLine();

    std::string m_strPath;
    std::string m_strName;   // file name without its folder, set by the owner
    std::string m_strInfo;
    int32_t m_nType;
    uint32_t m_nDuration;    // whole seconds
    int32_t m_nChannels;
    int32_t m_nBitrate;      // kbit/s (1000 bit/s)
    uint32_t m_nSampleRate;  // Hz
    uint32_t m_nFileSize;    // bytes; 4294967295 for a file longer than that
    uint32_t m_nVersion;     // MPEG: 1 MPEG-1, 2 MPEG-2, 3 MPEG-2.5; else 0
    uint32_t m_nLayer;       // MPEG layer 1 to 3; else 0
    // MPEG channel mode (0 stereo, 1 joint stereo, 2 dual channel, 3 mono),
    // WAVE format tag, or Ogg Vorbis encoder date as a number.
    int32_t m_nMode;
    // Copies of the library's records. Their pointer fields are cleared when
    // the stream closes, so nothing here points into freed library memory.
    vorbis_info m_vorbisInfo;
    vorbis_comment m_vorbisComment;
    OggVorbis_File m_vorbisFile;  // open only inside DetectType and the Ogg analysis
    // The Vorbis vendor string's last run of exactly 8 digits (the encoder's
    // date), else its last 8 characters.
    std::string m_strVendor;
    // FFmpeg formats: the codec's name ("FLAC") and the channel layout's
    // ("Mono", "Stereo", "5.1(side)").
    std::string m_strFormat;
    std::string m_strLayout;

private:
    // Set by detection, which reads every value at once, so that the
    // analysis right after it takes them instead of opening the file again.
    std::optional<uint64_t> m_ffmpegSeconds;
    std::optional<uint64_t> m_oggSeconds;
    static constexpr int32_t kHeadBytes = 128;

    uint64_t AnalyzeMpeg();
    uint64_t AnalyzeWave();
    uint64_t AnalyzeOgg();
    uint64_t AnalyzeFfmpeg();
    bool DetectOgg();
    bool DetectFfmpeg();
    // Opens the file through libvorbisfile and sets every value of its
    // information line; the seconds, or nothing when the file is refused.
    std::optional<uint64_t> ReadOgg();
    // Opens the file through FFmpeg and sets every value of its information
    // line; the seconds, or nothing when the file is refused.
    std::optional<uint64_t> ReadFfmpeg();
    // Text after "Ogg Vorbis " in the information line; stores the vendor
    // date in m_nMode.
    std::string ReleaseName();

    uint8_t m_head[kHeadBytes];
};
