// The playing time and average bit rate of an Ogg Vorbis file, found from
// its first audio page and its last pages instead of libvorbisfile's full open.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <optional>

namespace zel {

struct VorbisLength {
    double seconds;      // what ov_time_total(file, -1) reports
    long bitsPerSecond;  // what ov_bitrate(file, -1) reports
};

// `file` holds a stream that ov_test read the headers of from the regular
// file `fd` of `sizeBytes` bytes. Returns the two values that completing the
// open would give, reading only the first audio page and the last few KiB, or
// nothing whenever the file is not plainly one logical stream (chained or
// multiplexed, audio on a header page, no audio, a last page without a
// granule position, a read error): the caller then completes the open with
// ov_test_open. The reads are positioned, so the stream's place in the file
// is kept for that.
//
// The one way to get a value the library would not: a file crafted to hide a
// checksum-valid page inside another page's body near its end, which a search
// for the last page may or may not fall on depending on where it starts.
std::optional<VorbisLength> QuickVorbisLength(const OggVorbis_File& file, int fd, uint64_t sizeBytes);

}  // namespace zel
