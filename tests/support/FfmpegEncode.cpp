// The ffmpeg and ffprobe tools run through the shell on paths without quotes
// (those of TempDir), their output read back.
#include "tests/support/FfmpegEncode.h"

#include "tests/support/ProgramRun.h"

#include <cstdlib>

namespace zel::test {

namespace {

std::string Output(const std::string& command) {
    // The tools end their output with a line break, so it is cut here to let callers compare the
    // bare value; no output gives an empty string.
    std::string text = CommandOutput(command);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

bool HasFfmpegEncoder(const std::string& encoder) {
    const std::string list = Output("ffmpeg -hide_banner -encoders 2>/dev/null");
    // The spaces on both sides make this match a whole column, so "opus" is not found in a
    // "libopus" row.
    return list.find(" " + encoder + " ") != std::string::npos;
}

bool FfmpegEncode(const std::string& source, const std::string& target,
                  const std::string& encoder, const std::string& options) {
    // With -nostdin ffmpeg does not read the test's input, and -y overwrites an existing target
    // instead of asking.
    const std::string command = "ffmpeg -nostdin -hide_banner -v error -y -i '" + source + "' " +
                                " -c:a " + encoder + " " + options + " '" + target + "'";
    return std::system(command.c_str()) == 0;
}

std::string Mp4TagOptions(const std::string& key, const std::string& value) {
    return "-movflags use_metadata_tags -metadata " + key + "='" + value + "'";
}

std::string FfprobeValue(const std::string& path, const std::string& entry) {
    const bool format = entry.rfind("format=", 0) == 0;
    // "bit_rate" becomes "stream=bit_rate", while "format=duration" already names its section and
    // passes unchanged.
    const std::string entries = format ? entry : "stream=" + entry;
    return Output("ffprobe -v error -select_streams a:0 -show_entries " + entries +
                  " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
}

}  // namespace zel::test
