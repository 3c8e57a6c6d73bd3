// Encodes made on the spot by the ffmpeg command-line tool, for the formats
// ZEL reads through FFmpeg, and ffprobe's view of a file to check against.
#pragma once

#include <string>

namespace zel::test {

// Whether this ffmpeg has the named encoder ("flac", "libopus", "aac", "alac",
// "wavpack").
bool HasFfmpegEncoder(const std::string& encoder);

// Encodes the file at source into target with the encoder and any further
// output options; the container follows target's extension. False when
// ffmpeg fails.
bool FfmpegEncode(const std::string& source, const std::string& target,
                  const std::string& encoder, const std::string& options = std::string());

// Output options that write a tag of any name into an MP4 as a metadata
// key, which libavformat reads back under that name as it reads iTunes'
// own freeform tags.
std::string Mp4TagOptions(const std::string& key, const std::string& value);

// One value ffprobe prints for the file: a stream entry of the first audio
// stream ("bit_rate", "channel_layout") or, as "format=NAME", a format entry.
std::string FfprobeValue(const std::string& path, const std::string& entry);

}  // namespace zel::test
