// Writing the ABX log: its lines, its digest, its folder and its file name.
#include "abx/AbxLog.h"

#include "abx/Binomial.h"
#include "abx/Sha256.h"
#include "analysis/DisplayName.h"
#include "zel/Version.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace zel::abx {

namespace {

// Bounds the search for a free name in WriteAbxLog. The bare name counts as the first try, so the
// last one ends in -1000.
constexpr int kMaxNameTries = 1000;

// Numbers in the C locale's form, whatever locale the window has set.
std::string Fixed(double value, int decimals) {
    char text[64];
    const auto result =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::string Shortest(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The stream's locale is the classic one whatever the window's C locale is.
std::string LocalTime(std::time_t when, const char* format) {
    std::tm local{};
    localtime_r(&when, &local);
    std::ostringstream text;
    text << std::put_time(&local, format);
    return text.str();
}

// ISO 8601 wants the offset as +hh:mm; strftime's %z gives +hhmm.
std::string IsoDate(std::time_t when) {
    std::string date = LocalTime(when, "%Y-%m-%dT%H:%M:%S%z");
    // Two characters from the end lies between the hours and the minutes: "+0200" becomes
    // "+02:00".
    date.insert(date.size() - 2, ":");
    return date;
}

// Builds keys such as "a.path" and "a.sha256", which CheckFile looks up when a log is verified, so
// a key changed here must change there too. The path is escaped because a raw line break in it
// would split the value over two lines.
void AppendFile(std::string& text, char side, const AbxFile& file) {
    const std::string key = std::string(1, side) + ".";
    text += key + "path: " + analysis::EscapeForTerminal(file.path) + "\n";
    text += key + "size: " + std::to_string(file.sizeBytes) + "\n";
    text += key + "sha256: " + file.sha256 + "\n";
    text += key + "gain: " + Fixed(file.gainDb, 2) + "\n";
    text += key + "shift: " + std::to_string(file.shiftFrames) + "\n";
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC takes this branch: 0xE0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2C give the bytes E2 82
        // AC.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // UnescapeLogValue does not get this far, since its four hex digits reach at most 0xFFFF.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The value of `digits` hex digits at `at`, or -1 when they are not all there.
long HexAt(std::string_view text, size_t at, size_t digits) {
    if (at + digits > text.size())
        return -1;
    unsigned long value = 0;
    const char* begin = text.data() + at;
    const auto result = std::from_chars(begin, begin + digits, value, 16);
    // from_chars stops at the first character that is no hex digit, so "1g" ends short of the
    // expected end and is refused rather than read as 1.
    return result.ptr == begin + digits ? static_cast<long>(value) : -1;
}

// mkdir -p, each folder it creates private to the user.
int MakeFolders(const std::string& folder) {
    // Starting at 1 keeps the leading slash of an absolute path from giving an empty prefix:
    // "/a/b" is made as "/a", then "/a/b".
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string prefix = folder.substr(0, at);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    // mkdir reports EEXIST for a plain file of that name too, so the whole path is looked at once
    // more and must be a folder.
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

// write may take only part of the text, so each round goes on from what is done, and a call
// interrupted by a signal is repeated. After a false return errno still holds the reason, which
// WriteAbxLog reads.
bool WriteAll(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

}  // namespace

// Unseal accepts a log only if it begins with the program line and ends with the digest line, so
// new lines belong between the two. Value takes the first line with a given key, so keys should
// stay unique.
std::string AbxLogText(const AbxSetup& setup, const AbxOutcome& outcome, std::time_t when) {
    std::string text;
    text += std::string(kProgramPrefix) + kVersion + "\n";
    text += "date: " + IsoDate(when) + "\n";
    text += "device: " + analysis::EscapeForTerminal(setup.device) + "\n";
    text += "rate: " + std::to_string(setup.rateHz) + "\n";
    AppendFile(text, 'a', setup.a);
    AppendFile(text, 'b', setup.b);
    text += "ramp: " + Shortest(setup.rampMs) + "\n";
    text += "loop: " +
            (setup.loop ? Fixed(setup.loop->startSeconds, 3) + " " + Fixed(setup.loop->endSeconds, 3)
                        : std::string("none")) +
            "\n";
    for (size_t i = 0; i < outcome.trials.size(); ++i) {
        const AbxTrial& trial = outcome.trials[i];
        text += TrialText(static_cast<int>(i + 1), trial) + " " + Fixed(trial.seconds, 1) + " s\n";
    }
    const std::string of = std::to_string(outcome.trialCount);
    // A p-value exists only when every trial was answered; a stopped test logs how far it got and
    // leaves the score out.
    if (const std::optional<double> p = outcome.pValue()) {
        text += "result: " + std::to_string(outcome.correctCount()) + "/" + of + " correct\n";
        text += "p-value: " + FormatPValue(*p) + "\n";
    } else {
        text += "result: stopped after " + std::to_string(outcome.trials.size()) + " of " + of + "\n";
    }
    // The right-hand side is worked out before anything is appended, so the hash covers the text
    // up to the previous line break and not the digest key. Unseal cuts the body at the same
    // place.
    text += std::string(kDigestKey) + Sha256Hex(text) + "\n";
    return text;
}

std::string UnescapeLogValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t at = 0; at < value.size(); ++at) {
        // A backslash that ends the value has nothing to escape and is copied as it stands.
        if (value[at] != '\\' || at + 1 == value.size()) {
            out += value[at];
            continue;
        }
        const char kind = value[at + 1];
        long code = -1;
        size_t length = 2;  // of the whole escape
        switch (kind) {
        case '\\': code = '\\'; break;
        case 't': code = '\t'; break;
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 'x': code = HexAt(value, at + 2, 2), length = 4; break;
        case 'u': code = HexAt(value, at + 2, 4), length = 6; break;
        default: break;
        }
        // Only the backslash is copied here; the characters after it go through the loop as
        // ordinary text, so "\q" comes out unchanged. Zero is a valid code, which is why failure
        // is marked by -1.
        if (code < 0) {
            out += value[at];
            continue;
        }
        // \xNN stands for the byte itself, valid UTF-8 or not.
        if (kind == 'u')
            AppendUtf8(out, static_cast<char32_t>(code));
        else
            out += static_cast<char>(code);
        // The loop's own step adds the last character: for "\x1b" the length is 4, so this moves 3
        // and the loop 1.
        at += length - 1;
    }
    return out;
}

std::string AbxLogFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return std::string(dataHome) + "/zel/abx";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return std::string();
    return std::string(home) + "/.local/share/zel/abx";
}

LogWriteResult WriteAbxLog(const std::string& folder, const AbxSetup& setup,
                           const AbxOutcome& outcome, std::time_t when) {
    if (folder.empty())
        return {"", "no folder for the ABX log: neither XDG_DATA_HOME nor HOME is set"};
    if (const int error = MakeFolders(folder))
        return {"", "cannot create the folder " + analysis::EscapeForTerminal(folder) + ": " +
                        std::strerror(error)};
    const std::string text = AbxLogText(setup, outcome, when);
    const std::string stem = folder + "/abx-" + LocalTime(when, "%Y%m%d-%H%M%S");
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const std::string path = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt";
        // O_EXCL makes the check for an existing file and the creation one step, so two logs
        // written in the same second cannot take the same name.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        const std::string shown = analysis::EscapeForTerminal(path);
        if (fd < 0)
            return {"", "cannot create " + shown + ": " + std::strerror(errno)};
        const bool written = WriteAll(fd, text);
        // Saved at once because close may change errno before the message is made.
        const int writeError = errno;
        // close comes first in the test so that the descriptor is released even after a failed
        // write. It can also be the call that reports a write error, so its failure counts as one,
        // and the incomplete file is removed.
        if (close(fd) != 0 || !written) {
            const int error = written ? errno : writeError;
            unlink(path.c_str());
            return {"", "cannot write " + shown + ": " + std::strerror(error)};
        }
        return {path, ""};
    }
    return {"", "no free name for the ABX log in " + analysis::EscapeForTerminal(folder)};
}

}  // namespace zel::abx
