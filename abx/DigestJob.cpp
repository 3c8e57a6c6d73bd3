/*
 * Hashes a list of files on a separate thread and publishes the digests together under a mutex, so
 * a reader gets the full list or nothing.
 */
#include "abx/DigestJob.h"

namespace zel::abx {

DigestJob::DigestJob(std::vector<std::string> paths, DigestFunction digest, std::function<void()> listener)
    : m_thread([this, paths = std::move(paths), digest, listener = std::move(listener)] {
          run(paths, digest, listener);
      }) {}

DigestJob::~DigestJob() {
    // The flag must be set before the join, or the destructor would wait for all remaining files.
    m_cancel = true;
    m_thread.join();
}

std::optional<std::vector<FileDigest>> DigestJob::result() const {
    std::lock_guard lock(m_mutex);
    return m_result;
}

void DigestJob::run(const std::vector<std::string>& paths, DigestFunction digest,
                    const std::function<void()>& listener) {
    std::vector<FileDigest> digests;
    for (const std::string& path : paths) {
        digests.push_back(digest(path, &m_cancel));
        if (m_cancel)
            return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_result = std::move(digests);
    }
    // Called after the lock is released, so the listener can call result() without deadlock.
    if (listener)
        listener();
}

}  // namespace zel::abx
