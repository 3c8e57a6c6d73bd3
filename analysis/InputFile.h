// A read-only handle on a regular audio file, for the analyses' positioned reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace zel {

// Only regular files open: a directory, a FIFO or a device is treated as a
// file that cannot be opened, so that no read can block or run forever.
class InputFile {
public:
    bool open(const std::string& path);
    bool isOpen() const { return static_cast<bool>(m_file); }
    // The errno of the last Open that the system refused; 0 after one that
    // succeeded or that found no regular file.
    int openError() const { return m_openError; }

    uint64_t SizeBytes() const { return m_sizeBytes; }

    // Copies up to `bytes` bytes from `offset` into `dest`; returns how many
    // were read (fewer at the end of the file or on a read error).
    size_t readAt(uint64_t offset, void* dest, size_t bytes);

    std::FILE* stream() const { return m_file.get(); }
    // Hands the open stream over to a library that closes it itself.
    std::FILE* release() { return m_file.release(); }

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
    uint64_t m_sizeBytes = 0;
    int m_openError = 0;
};

}  // namespace zel
