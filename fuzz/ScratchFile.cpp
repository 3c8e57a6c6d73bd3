// The per-process scratch file of the fuzz targets.
#include "fuzz/ScratchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zel::fuzz {

namespace {

// Owns the folder for as long as the object lives: the constructor makes it or ends the run, the
// destructor removes it with everything inside.
class ScratchFolder {
public:
    ScratchFolder() {
        const bool shm = ::access("/dev/shm", W_OK) == 0;
        std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/zel-fuzz-XXXXXX";
        // mkdtemp replaces the Xs in place, so pattern holds the real name only after this call.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        m_folder = pattern;
        m_file = m_folder + "/input";
    }
    ~ScratchFolder() {
        // With an error code remove_all reports failure without throwing, which in a destructor
        // would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // A copy's destructor would remove the folder while the other object still names it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& file() const { return m_file; }

private:
    std::string m_folder;
    std::string m_file;
};

// A failed write would fuzz a different file than the input says, so it ends the run.
void WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            std::perror("write scratch file");
            std::abort();
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
}

}  // namespace

const std::string& WriteScratchFile(const uint8_t* data, size_t size) {
    // Made on the first call and kept for later ones, so the returned reference stays valid
    // between inputs.
    static const ScratchFolder folder;
    // O_TRUNC matters: without it a short input would keep the tail of a longer one before it.
    const int fd = ::open(folder.file().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("open scratch file");
        std::abort();
    }
    WriteAll(fd, data, size);
    ::close(fd);
    return folder.file();
}

}  // namespace zel::fuzz
