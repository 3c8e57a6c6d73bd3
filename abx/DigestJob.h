// The hashes of the test's files, made on a thread of their own: a file of
// gigabytes takes seconds to hash, which the window must not wait out.
#pragma once

#include "abx/Sha256.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zel::abx {

// DigestFile, or a stand-in that tests hold back; it returns soon after
// *cancel is set.
using DigestFunction = FileDigest (*)(const std::string& path, const std::atomic<bool>* cancel);

class DigestJob {
public:
    // Starts hashing the files in order. The listener runs on the job's
    // thread once every digest is in, and not at all after a cancel.
    DigestJob(std::vector<std::string> paths, DigestFunction digest, std::function<void()> listener);
    // Cancels the hashing and waits for the thread, which ends within one
    // read block of the file it is at.
    ~DigestJob();
    DigestJob(const DigestJob&) = delete;
    DigestJob& operator=(const DigestJob&) = delete;

    // The digests in the order of the paths once all are in; may be called
    // from any thread.
    std::optional<std::vector<FileDigest>> result() const;

private:
    void run(const std::vector<std::string>& paths, DigestFunction digest, const std::function<void()>& listener);

    std::atomic<bool> m_cancel{false};
    mutable std::mutex m_mutex;
    std::optional<std::vector<FileDigest>> m_result;  // guarded by m_mutex
    std::thread m_thread;  // last, so that it starts with everything above ready
};

}  // namespace zel::abx
