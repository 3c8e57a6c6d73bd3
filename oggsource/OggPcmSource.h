// Decodes one Ogg Vorbis file into 16-bit PCM for a user stream of the output library.
#pragma once

#include "playback/Decoder.h"
#include "playback/output.h"

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>
#include <memory>

// The rates an Ogg Vorbis file plays at: strictly between 100 and 100000 Hz,
// those the window gives a user stream. Beyond them a conversion ratio would
// be absurd (a hostile header can claim 1 Hz).
constexpr bool IsPlayableOggRate(uint32_t rateHz) { return rateHz > 100 && rateHz < 100000; }

// One slot's Ogg Vorbis decoder. Read hands out the file's PCM (16-bit signed
// little-endian, channels interleaved, at m_nRate) as one continuous byte
// stream, so a request may end inside a sample or a frame. Read runs on the
// output library's decoding thread; Open, Close and Rewind only while no
// stream reads from this source. Read takes no lock.
//
// What Read delivers has one format for the whole file, the first link's
// rate and channel count, with more than two channels folded to stereo
// (m_nRate and m_nChannels say which). A file that needs no conversion is
// read straight from ov_read and Read allocates nothing. Otherwise every
// link is converted on its own: its channels folded or duplicated, its rate
// converted to m_nRate, so that each link plays at its own pitch and length;
// a link's converter is set up when the link begins.
class COggPcmSource {
public:
    static constexpr uint32_t kBlockBytes = 4096;  // the most one ov_read returns

    COggPcmSource();
    // Closes a file that is still open, so that nothing leaks if the owner
    // did not close it.
    virtual ~COggPcmSource();
    COggPcmSource(const COggPcmSource&) = delete;
    COggPcmSource& operator=(const COggPcmSource&) = delete;

    // Zeroes the read counters, empties the carry buffer, forgets that the
    // stream ended and clears m_bOpen; touches neither the file nor the decoder.
    void Reset();

    // Opens path (any length) and its decoder; 1 on success, 0 on failure,
    // which leaves the source closed and holding no file.
    int32_t Open(const char* path);

    // Releases the decoder and its file; the source is closed afterwards.
    void Close();

    // Back to the start of the file, carry dropped; nothing if closed.
    void Rewind();

    // Moves the decoder to a whole second; 1 if it moved, else 0. PCM held
    // in the carry buffer belongs to the old position and is dropped, and a
    // source that had ended reads on from there (unless its decoder broke).
    int32_t Seek(uint32_t seconds);

    // Moves the decoder to `frame` of what Read delivers (exact for a file
    // of one link; a chained file counts each link's frames at its own
    // rate), carry dropped and the link converter restarted; 1 if it
    // moved, else 0.
    int32_t SeekFrame(uint64_t frame);

    // Writes up to length bytes into buffer and returns how many: exactly
    // length while the stream lasts, fewer (possibly 0) from the call that
    // meets its end, and 0 after that.
    uint32_t Read(void* buffer, uint32_t length);

    int32_t m_bOpen;                // 1 while a file is open and its decoder ready
    uint32_t m_nRate;               // Hz, of what Read delivers: the first link's
    int32_t m_nChannels;            // of what Read delivers: 1 or 2
    vorbis_info m_vorbisInfo;       // taken by Open; codec_setup cleared, it is the decoder's
    OggVorbis_File m_vorbisFile;    // all zero until the first Open
    std::FILE* m_pFile;             // owned by the decoder once ov_open succeeded
    int m_nSection;                 // logical bitstream that ov_read reports; unused
    uint32_t m_nDelivered;          // bytes written to the caller's buffer in this Read
    uint32_t m_nLastRead;           // bytes of the latest ov_read; at the end, Read's result
    uint32_t m_nLeftover;           // decoded bytes that did not fit the latest request
    char m_decodeBuf[kBlockBytes];  // where ov_read writes
    // Bytes held over to the next Read, right-aligned: the last at index 4095.
    char m_carryBuf[kBlockBytes];
    uint32_t m_nDecodePos;  // next byte of m_decodeBuf to copy
    uint32_t m_nCarryPos;   // next byte of m_carryBuf to hand out; 0: carry empty

private:
    class LinkReader;

    // One block as ov_read_float returned it, handed out to link readers.
    struct FloatBlock {
        float** pcm = nullptr;  // the decoder's, valid until its next call
        long frames = 0;
        long used = 0;
        int link = 0;  // the logical bitstream it came from
        uint32_t rateHz = 0;
        int channels = 0;
    };

    void DeliverCarry(char* out, uint32_t length);
    void DeliverDecoded(char* out, uint32_t length);
    // Fills m_decodeBuf like one ov_read, through the converter; returns
    // the bytes, 0 at the end of the stream (or where the decoder broke).
    long DecodeConverted();
    // Frames of output-format floats, fewer only at the end of the stream.
    size_t ReadConverted(float* out, size_t frames);
    // Makes sure m_block has frames left; false at the end of the stream.
    bool FetchBlock();
    void DropConversion();
    // What every seek does after the library's call: ends the stream for good on a
    // decoder fault, else drops what was decoded before the seek.
    int32_t FinishSeek(int seekResult);

    // A Read came back short. Every later one returns 0, whatever the
    // decoder would still say after errors, until Reset or a seek.
    bool m_bEnded = false;
    // The decoder reported a broken link or a fault; it is not called again
    // until Close. libvorbisfile 1.3.7 sets the decoder up at the first
    // ov_read or ov_time_seek; when that fails (a codebook whose code lengths
    // are no prefix code) it returns OV_EBADLINK and keeps the half-made
    // setup, and the next call decodes with it and divides by zero.
    bool m_bBroken = false;

    bool m_bConvert = false;  // the file needs the converter (see the class)
    FloatBlock m_block;
    // The current link's reader, folded and resampled to what Read delivers;
    // none before the first block and after a link has ended.
    std::unique_ptr<zel::playback::Decoder> m_pLink;
    float m_convertBuf[kBlockBytes / 2];  // converted samples of one block
};

// The sources of slots 1, 2 and 3, set once by the dialog before any stream
// exists; the stream procedures below read through them.
extern COggPcmSource* g_pOggSource1;
extern COggPcmSource* g_pOggSource2;
extern COggPcmSource* g_pOggSource3;

// Stream procedures of slots 1, 2 and 3: Read on that slot's source; the
// handle and the user value are not used. No source set gives 0.
uint32_t OggStreamProc1(HSTREAM handle, void* buffer, uint32_t length, uint32_t user);
uint32_t OggStreamProc2(HSTREAM handle, void* buffer, uint32_t length, uint32_t user);
uint32_t OggStreamProc3(HSTREAM handle, void* buffer, uint32_t length, uint32_t user);

// Seek procedures of slots 1, 2 and 3: SeekFrame on that slot's source.
int OggSeekProc1(HSTREAM handle, uint64_t frame, uint32_t user);
int OggSeekProc2(HSTREAM handle, uint64_t frame, uint32_t user);
int OggSeekProc3(HSTREAM handle, uint64_t frame, uint32_t user);
