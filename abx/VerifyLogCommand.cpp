// Reading an ABX log back and checking what it claims.
#include "abx/VerifyLogCommand.h"

#include "abx/AbxLog.h"
#include "abx/Sha256.h"
#include "analysis/DisplayName.h"
#include "analysis/InputFile.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zel::abx {

namespace {

constexpr size_t kSha256HexDigits = 64;

// The ABX logs ZEL writes are a few kilobytes; anything far larger is not one.
constexpr uint64_t kMaxLogBytes = 1 << 20;

bool IsSha256Hex(std::string_view text) {
    return text.size() == kSha256HexDigits &&
           text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The log's bytes, or why they cannot be had.
struct LogBytes {
    std::string text;
    std::string error;
};

LogBytes ReadLog(const std::string& path) {
    InputFile file;
    if (!file.open(path))
        return {"", file.openError() != 0 ? std::strerror(file.openError()) : "not a regular file"};
    if (file.SizeBytes() > kMaxLogBytes)
        return {"", "not a ZEL ABX log"};
    std::string text(file.SizeBytes(), '\0');
    if (file.readAt(0, text.data(), text.size()) != text.size())
        return {"", std::strerror(EIO)};
    return {text, ""};
}

// The log without its digest line, and the digest that line records;
// nothing when the text does not have the shape of a ZEL ABX log.
struct SealedLog {
    std::string_view body;
    std::string_view digest;
};

std::optional<SealedLog> Unseal(std::string_view text) {
    if (text.substr(0, kProgramPrefix.size()) != kProgramPrefix || text.empty() ||
        text.back() != '\n')
        return std::nullopt;
    const size_t lastLine = text.rfind('\n', text.size() - 2) + 1;  // 0 when there is one line
    std::string_view line = text.substr(lastLine, text.size() - 1 - lastLine);
    if (line.substr(0, kDigestKey.size()) != kDigestKey)
        return std::nullopt;
    line.remove_prefix(kDigestKey.size());
    if (!IsSha256Hex(line))
        return std::nullopt;
    return SealedLog{text.substr(0, lastLine), line};
}

// The value of the first `key: value` line with that key.
std::optional<std::string_view> Value(std::string_view body, std::string_view key) {
    for (size_t at = 0; at < body.size();) {
        size_t end = body.find('\n', at);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view line = body.substr(at, end - at);
        if (line.size() > key.size() + 1 && line.substr(0, key.size()) == key &&
            line.substr(key.size(), 2) == ": ")
            return line.substr(key.size() + 2);
        at = end + 1;
    }
    return std::nullopt;
}

// One line on A's or B's file; true when it is where the log says and unchanged.
bool CheckFile(std::string_view body, char side, std::ostream& out) {
    const std::string prefix(1, side);
    const std::optional<std::string_view> path = Value(body, prefix + ".path");
    const std::optional<std::string_view> logged = Value(body, prefix + ".sha256");
    out << prefix << ": ";
    if (!path || !logged) {
        out << "not recorded in the log\n";
        return false;
    }
    // The path is shown as the log holds it: escaped to one line.
    const std::string shown(*path);
    const FileDigest now = DigestFile(UnescapeLogValue(*path));
    if (now.missing) {
        out << "missing: " << shown << "\n";
        return false;
    }
    if (!now.error.empty()) {
        out << "cannot be read: " << shown << ": " << now.error << "\n";
        return false;
    }
    if (now.sha256 != *logged) {
        out << "changed: " << shown << " (sha256 " << now.sha256 << ", the log has " << *logged
            << ")\n";
        return false;
    }
    out << "matches: " << shown << "\n";
    return true;
}

}  // namespace

int RunVerifyLogCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc != 1) {
        err << "Usage: zel --verify-log FILE\n";
        return 2;
    }
    const std::string path = argv[0];
    const std::string shown = analysis::EscapeForTerminal(path);
    const LogBytes log = ReadLog(path);
    if (!log.error.empty()) {
        err << "zel: " << shown << ": " << log.error << "\n";
        return 2;
    }
    const std::optional<SealedLog> sealed = Unseal(log.text);
    if (!sealed) {
        err << "zel: " << shown << ": not a ZEL ABX log\n";
        return 2;
    }
    const bool digestMatches = Sha256Hex(sealed->body) == sealed->digest;
    out << (digestMatches ? "digest: matches\n"
                          : "digest: does not match: the log was changed after it was written\n");
    const bool aMatches = CheckFile(sealed->body, 'a', out);
    const bool bMatches = CheckFile(sealed->body, 'b', out);
    if (!out.flush())
        return 2;
    return digestMatches && aMatches && bMatches ? 0 : 1;
}

}  // namespace zel::abx
