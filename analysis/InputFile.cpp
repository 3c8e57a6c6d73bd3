// Read-only regular-file access for the analyses.
#include "analysis/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace zel {

bool InputFile::open(const std::string& path) {
    m_file.reset();
    m_sizeBytes = 0;
    m_openError = 0;
    // O_NONBLOCK keeps the open itself from waiting on a FIFO; it has no
    // effect on the reads of a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_openError = errno;
        return false;
    }
    const auto refuse = [this, fd](int error) {
        m_openError = error;
        ::close(fd);
        return false;
    };
    struct stat status {};
    if (::fstat(fd, &status) != 0) return refuse(errno);
    if (!S_ISREG(status.st_mode)) return refuse(0);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) return refuse(errno);
    m_file.reset(file);
    m_sizeBytes = static_cast<uint64_t>(status.st_size);
    return true;
}

size_t InputFile::readAt(uint64_t offset, void* dest, size_t bytes) {
    if (!m_file || bytes == 0 || offset >= m_sizeBytes) return 0;
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    if (::fseeko(m_file.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
    return std::fread(dest, 1, bytes, m_file.get());
}

}  // namespace zel
