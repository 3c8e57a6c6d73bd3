// The stream's length worked out as libvorbisfile 1.3 works it out when it
// opens a seekable file, from the same pages, with smaller reads.
#include "analysis/VorbisLength.h"

#include <ogg/ogg.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace zel {
namespace {

// The first audio page follows the headers, and is a few KiB long.
constexpr size_t kHeadReadBytes = 4096;
// Enough for the last page of most files; the tail grows while it holds no page.
constexpr uint64_t kFirstTailBytes = 8 * 1024;
// The library searches back from the end in steps of this size, so a tail
// this long is the very region it searches first.
constexpr uint64_t kLibraryTailBytes = 64 * 1024;

// The pages of [offset, end) of a file in order, each with the offset it
// starts at. Bytes that are no page are skipped, as the library skips them.
class PageReader {
public:
    PageReader(int fd, uint64_t offset, uint64_t end, size_t readBytes)
        : m_fd(fd), m_offset(offset), m_readAt(offset), m_end(end), m_readBytes(readBytes) {
        ogg_sync_init(&m_sync);
    }
    ~PageReader() { ogg_sync_clear(&m_sync); }
    PageReader(const PageReader&) = delete;
    PageReader& operator=(const PageReader&) = delete;

    // The next whole page; false at the end of the range and on a read error.
    bool next(ogg_page& page, uint64_t& pageOffset) {
        for (;;) {
            const long seek = ogg_sync_pageseek(&m_sync, &page);
            if (seek > 0) {
                pageOffset = m_offset;
                m_offset += static_cast<uint64_t>(seek);
                return true;
            }
            if (seek < 0) {
                m_offset += static_cast<uint64_t>(-seek);
            } else if (!read()) {
                return false;
            }
        }
    }

    bool failed() const { return m_failed; }

private:
    bool read() {
        if (m_readAt >= m_end) return false;
        const size_t bytes = static_cast<size_t>(std::min<uint64_t>(m_readBytes, m_end - m_readAt));
        char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(bytes));
        const ssize_t got = buffer ? ::pread(m_fd, buffer, bytes, static_cast<off_t>(m_readAt)) : -1;
        if (got <= 0 || ogg_sync_wrote(&m_sync, static_cast<long>(got)) != 0) {
            m_failed = true;
            return false;
        }
        m_readAt += static_cast<uint64_t>(got);
        return true;
    }

    ogg_sync_state m_sync;
    int m_fd;
    uint64_t m_offset;  // of the first byte the sync layer has not given out
    uint64_t m_readAt;
    uint64_t m_end;
    size_t m_readBytes;
    bool m_failed = false;
};

// The granule position of the stream's first sample: the first page with a
// granule position, less the samples that its packets (and any pages before
// it) complete. Each packet after the first completes a quarter of its own
// block and a quarter of the one before; packets that are no audio count for
// nothing, and a negative result (samples trimmed off the start) is 0.
std::optional<int64_t> InitialPcmOffset(int fd, uint64_t sizeBytes, uint64_t dataOffset, vorbis_info* info,
                                        int serial) {
    PageReader reader(fd, dataOffset, sizeBytes, kHeadReadBytes);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);
    int64_t accumulated = 0;
    long lastBlock = -1;
    ogg_page page;
    uint64_t offset = 0;
    while (reader.next(page, offset) && !ogg_page_bos(&page)) {
        if (ogg_page_serialno(&page) != serial) continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        for (int result; (result = ogg_stream_packetout(&stream, &packet)) != 0;) {
            const long block = result > 0 ? vorbis_packet_blocksize(info, &packet) : -1;
            if (block < 0) continue;
            if (lastBlock != -1) accumulated += (lastBlock + block) >> 2;
            lastBlock = block;
        }
        if (ogg_page_granulepos(&page) != -1) {
            accumulated = ogg_page_granulepos(&page) - accumulated;
            break;
        }
    }
    ogg_stream_clear(&stream);
    if (reader.failed()) return std::nullopt;
    return std::max<int64_t>(accumulated, 0);
}

struct LastPage {
    uint64_t offset;
    int64_t granule;
};

// The file's last whole page. Nothing when a page of another stream lies in
// the tail searched (a chain or a multiplexed file, which the library
// follows link by link), when the library's first step holds no page, or on
// a read error.
std::optional<LastPage> FindLastPage(int fd, uint64_t sizeBytes, int serial) {
    for (uint64_t tail = kFirstTailBytes;; tail = std::min(2 * tail, kLibraryTailBytes)) {
        const uint64_t begin = sizeBytes > tail ? sizeBytes - tail : 0;
        PageReader reader(fd, begin, sizeBytes, static_cast<size_t>(sizeBytes - begin));
        std::optional<LastPage> last;
        ogg_page page;
        uint64_t offset = 0;
        while (reader.next(page, offset)) {
            if (ogg_page_serialno(&page) != serial) return std::nullopt;
            last = LastPage{offset, ogg_page_granulepos(&page)};
        }
        if (reader.failed()) return std::nullopt;
        if (last || begin == 0 || tail == kLibraryTailBytes) return last;
    }
}

// Whether the header pages hold one stream, which ended exactly with its
// third header: audio that shares a header page is counted differently.
bool HeadersStandAlone(const OggVorbis_File& file) {
    return file.seekable && file.serialnos && file.serialnos[1] == 1 && file.vi && file.dataoffsets &&
           file.os.lacing_fill == file.os.lacing_returned;
}

}  // namespace

std::optional<VorbisLength> QuickVorbisLength(const OggVorbis_File& file, int fd, uint64_t sizeBytes) {
    if (!HeadersStandAlone(file)) return std::nullopt;
    const int serial = file.os.serialno;
    const uint64_t dataOffset = static_cast<uint64_t>(file.dataoffsets[0]);
    const std::optional<int64_t> pcmOffset = InitialPcmOffset(fd, sizeBytes, dataOffset, file.vi, serial);
    if (!pcmOffset) return std::nullopt;
    const std::optional<LastPage> last = FindLastPage(fd, sizeBytes, serial);
    if (!last) return std::nullopt;

    // A stream with no length leaves the library's bit rate a division by zero.
    const int64_t samples = std::max<int64_t>(last->granule, 0) - *pcmOffset;
    if (samples <= 0) return std::nullopt;
    const double seconds = static_cast<double>(samples) / static_cast<double>(file.vi->rate);
    // The library's bytes run from the end of the headers to the start of the
    // last page, and it keeps their rate in single precision before rounding.
    const int64_t bits = (static_cast<int64_t>(last->offset) - static_cast<int64_t>(dataOffset)) * 8;
    const float bitsPerSecond = static_cast<float>(static_cast<double>(bits) / seconds);
    return VorbisLength{seconds, static_cast<long>(std::rint(static_cast<double>(bitsPerSecond)))};
}

}  // namespace zel
