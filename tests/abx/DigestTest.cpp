// Hashing the test's files: on a thread of its own, and stopped on request.
#include "abx/DigestJob.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zel::abx {
namespace {

// The callback runs on the job's thread, so `calls` is touched only under the mutex and the test
// sleeps on the condition variable. "gone" is never created: its entry comes back marked missing,
// in second place, beside the finished hash of "abc".
TEST(DigestJob, HashesTheFilesInOrderThenTellsItsListenerOnce) {
    test::TempDir dir;
    test::WriteBytes(dir.file("abc"), {'a', 'b', 'c'});
    std::mutex mutex;
    std::condition_variable done;
    int calls = 0;
    DigestJob job({dir.file("abc"), dir.file("gone")}, &DigestFile, [&] {
        std::lock_guard lock(mutex);
        ++calls;
        done.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a job that finished before this wait began, whose notification
        // nobody heard. After 20 seconds the test fails instead of hanging.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(20), [&] { return calls > 0; }));
    }
    const auto digests = job.result();
    ASSERT_TRUE(digests);
    ASSERT_EQ(digests->size(), 2u);
    EXPECT_EQ((*digests)[0].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ((*digests)[0].sizeBytes, 3u);
    EXPECT_TRUE((*digests)[1].missing);
    std::lock_guard lock(mutex);
    EXPECT_EQ(calls, 1);
}

TEST(DigestFile, StopsBeforeTheNextBlockOnceCancelled) {
    test::TempDir dir;
    test::WriteBytes(dir.file("file"), std::vector<uint8_t>(1 << 20, 7));
    // The flag is already set when hashing starts, so a megabyte of readable data must still give
    // the cancelled error and no partial hash.
    const std::atomic<bool> cancel{true};
    const FileDigest digest = DigestFile(dir.file("file"), &cancel);
    EXPECT_EQ(digest.error, kDigestCancelled);
    EXPECT_TRUE(digest.sha256.empty());
}

}  // namespace
}  // namespace zel::abx
