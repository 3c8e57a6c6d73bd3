// The reasons and messages the window shows for files that
// cannot be loaded or played.
#include "app/FileProblem.h"

#include "analysis/DisplayName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zel::app {

namespace {

// EACCES and EPERM share one wording; errors without a case here take the C library's own text.
std::string ErrnoText(int error) {
    switch (error) {
    case ENOENT:
        return "no such file";
    case EACCES:
    case EPERM:
        return "permission denied";
    default:
        return std::strerror(error);
    }
}

// Cuts after the last slash, then neutralises, so "/music/a.ogg" shows as "a.ogg"; a path without
// a slash is used whole.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return zel::analysis::NeutraliseForLabel(slash == std::string::npos ? path
                                                                        : path.substr(slash + 1));
}

// An empty problem means that the file opened, so only then is the caller's own reason used.
std::string OrElse(std::string problem, const char* otherwise) {
    return problem.empty() ? otherwise : problem;
}

}  // namespace

std::string OpenProblem(const std::string& path) {
    // O_NONBLOCK: opening a FIFO that has no writer would wait for one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ErrnoText(errno);
    struct stat st {};
    const int statResult = ::fstat(fd, &st);
    // Saved before close(), which may overwrite errno.
    const int statError = errno;
    ::close(fd);
    if (statResult != 0)
        return ErrnoText(statError);
    // Opening a folder read-only succeeds, so only its mode tells it from a file.
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    return std::string();
}

// Opens the file afresh, so a file deleted since the analysis is reported as missing rather than
// as unsupported.
std::string WhyNotAudio(const std::string& path) {
    return OrElse(OpenProblem(path), "not a supported audio file");
}

std::string WhyUndecodable(const std::string& path) {
    return OrElse(OpenProblem(path), "its audio data cannot be decoded");
}

std::string WhyChanged(const std::string& path) {
    return OrElse(OpenProblem(path), "it has changed since it was loaded and cannot be decoded");
}

// The reason comes without a full stop, as one is added here; the path's line has no newline after
// it.
std::string RefusedFileMessage(const std::string& path, const std::string& why) {
    return FileName(path) + " was not loaded: " + why + ".\n" +
           zel::analysis::NeutraliseForLabel(path);
}

std::string UnplayableSlotMessage(int slot, const std::string& path, const std::string& why) {
    return "Slot " + std::to_string(slot) + " cannot play " + FileName(path) + ": " + why +
           ". The other slots play on.\n";
}

}  // namespace zel::app
