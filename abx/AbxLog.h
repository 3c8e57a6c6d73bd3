// The record a finished or stopped ABX test leaves: a plain UTF-8 text of
// `key: value` lines, sealed by the SHA-256 of everything before its last line.
#pragma once

#include "abx/AbxSession.h"

#include <ctime>
#include <string>
#include <string_view>

namespace zel::abx {

// The last line's key; its value is the SHA-256 of every byte before the line.
constexpr std::string_view kDigestKey = "digest: ";
// The first line starts with this, the program's version following.
constexpr std::string_view kProgramPrefix = "program: ZEL ";

// The whole log, `when` giving its date in local time with the offset. Paths
// and the device name are escaped to one line as for a terminal (\n, \x1b,
// \\, ...); UnescapeLogValue reads them back.
std::string AbxLogText(const AbxSetup& setup, const AbxOutcome& outcome, std::time_t when);

// The inverse of the escape the log writes values with; a malformed escape
// is kept as it stands.
std::string UnescapeLogValue(std::string_view value);

// $XDG_DATA_HOME/zel/abx, or ~/.local/share/zel/abx when XDG_DATA_HOME is not
// an absolute path; empty when neither it nor HOME tells where.
std::string AbxLogFolder();

// Where a log went, or why it could not be written (a sentence naming the
// file or folder).
struct LogWriteResult {
    std::string path;
    std::string error;
};

// Writes the log into `folder` (created, with the folders above it, mode 0700
// when missing) as abx-YYYYMMDD-HHMMSS.txt, or -2, -3, ... after the name
// when that file exists: a log is never overwritten.
LogWriteResult WriteAbxLog(const std::string& folder, const AbxSetup& setup,
                           const AbxOutcome& outcome, std::time_t when);

}  // namespace zel::abx
