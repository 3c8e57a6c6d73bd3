// The runner: parallel analyses, progress, cancellation by a new file or an
// emptied slot, and the plan once everything is analysed.
#include "matching/MatchRunner.h"
#include "tests/matching/MatchTestSupport.h"

#include <atomic>

namespace zel::test {
namespace {

using matching::MatchRunner;

// Runs the runner on real files written to a temporary folder. A test loads files into slots, may
// replace, empty or re-rate them while analyses are still under way, then calls wait() before it
// reads states, analyses and the plan. Ten-minute files keep an analysis busy long enough to be
// interrupted. Each folder is declared before its runner, so the files outlive the analyses that
// read them.
constexpr uint32_t kRate = 44100;

TEST(MatchRunner, AnalysesThreeFilesAndPlansThem) {
    const TempDir dir;
    const auto music = MusicLike(30 * kRate, kRate, 2, 1);
    auto quieter = Delayed(music, 2, 1088);
    // Half the amplitude is 20 log10(0.5) = -6.02 dB, the gain expected of slot 1 below.
    for (auto& s : quieter) s = static_cast<int16_t>(s / 2);
    WriteWave16(dir.file("a.wav"), music, kRate, 2);
    WriteWave16(dir.file("b.wav"), quieter, kRate, 2);
    // A negative delay cuts the first two seconds, so this file holds 28 s.
    WriteOgg(dir.file("c.ogg"), Delayed(music, 2, -2 * int64_t{kRate}), kRate, 2);

    // Atomic because the callback may run on the runner's own threads, and declared before the
    // runner so that it outlives it.
    std::atomic<int> calls{0};
    MatchRunner runner(kRate, [&calls] { ++calls; });
    runner.load(0, Probed(dir.file("a.wav")));
    runner.load(1, Probed(dir.file("b.wav")));
    runner.load(2, Probed(dir.file("c.ogg")));
    runner.wait();
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(runner.state(s).phase, MatchRunner::Phase::Done);
        EXPECT_EQ(runner.state(s).progress, 1.0);
    }
    // More than one call per loaded file, so progress is reported along the way.
    EXPECT_GT(calls.load(), 3);
    const auto plan = runner.plan();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->allAligned());
    EXPECT_NEAR(plan->slots[0]->gainDb, -6.02, 0.05);
    EXPECT_EQ(plan->slots[1]->gainDb, 0.0);
    EXPECT_EQ(plan->slots[1]->shiftFrames, 1088);
    EXPECT_EQ(plan->slots[2]->shiftFrames, -2 * int64_t{kRate});
    // The Ogg file begins two seconds into the music, so it ends first.
    EXPECT_EQ(plan->commonFrames, 30u * kRate);
}

TEST(MatchRunner, ANewFileCancelsTheSlotsAnalysis) {
    const TempDir dir;
    WriteWave16(dir.file("long.wav"), MusicLike(600 * kRate, kRate, 2, 1), kRate, 2);
    WriteWave16(dir.file("short.wav"), MusicLike(3 * kRate, kRate, 2, 2), kRate, 2);
    MatchRunner runner(kRate);
    runner.load(0, Probed(dir.file("long.wav")));
    // Loaded without waiting, so the long file's analysis is normally still running. Whichever
    // finishes first, the slot has to show the 3 s file and not the 600 s one.
    runner.load(0, Probed(dir.file("short.wav")));
    runner.wait();
    ASSERT_TRUE(runner.analysis(0));
    EXPECT_EQ(runner.analysis(0)->frames, 3u * kRate);
    ASSERT_TRUE(runner.plan());
    EXPECT_TRUE(runner.plan()->slots[0]);
}

// A new output rate restarts every analysis there: frame counts from the old
// one never reach the plan.
TEST(MatchRunner, ANewRateAnalysesEveryFileAgainThere) {
    const TempDir dir;
    const auto music = MusicLike(10 * kRate, kRate, 2, 1);
    WriteWave16(dir.file("a.wav"), music, kRate, 2);
    WriteWave16(dir.file("b.wav"), Delayed(music, 2, 1000), kRate, 2);
    MatchRunner runner(kRate);
    runner.load(0, Probed(dir.file("a.wav")));
    runner.load(1, Probed(dir.file("b.wav")));
    // Comes before wait(), while results at the old rate may be pending or already there.
    runner.setRate(48000);
    runner.wait();
    const auto plan = runner.plan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->rateHz, 48000u);
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(runner.analysis(s));
        EXPECT_EQ(runner.analysis(s)->rateHz, 48000u);
    }
    // 1000 frames at 44100 Hz are about 1088.4 at 48000 Hz, hence the tolerance of one frame.
    EXPECT_NEAR(static_cast<double>(plan->slots[1]->shiftFrames), 1000.0 * 48000 / kRate, 1.0);
    EXPECT_NEAR(static_cast<double>(plan->commonFrames), 10.0 * 48000, 1.0);
}

TEST(MatchRunner, EmptyingASlotEndsItsAnalysisAndReplans) {
    const TempDir dir;
    WriteWave16(dir.file("a.wav"), MusicLike(5 * kRate, kRate, 2, 1), kRate, 2);
    WriteWave16(dir.file("long.wav"), MusicLike(600 * kRate, kRate, 2, 1), kRate, 2);
    MatchRunner runner(kRate);
    runner.load(0, Probed(dir.file("a.wav")));
    runner.load(1, Probed(dir.file("long.wav")));
    // The slot is emptied mid-analysis, and wait() must not leave it Done with a late result.
    runner.clear(1);
    runner.wait();
    EXPECT_EQ(runner.state(1).phase, MatchRunner::Phase::Empty);
    ASSERT_TRUE(runner.plan());
    EXPECT_TRUE(runner.plan()->slots[0]);
    EXPECT_FALSE(runner.plan()->slots[1]);

    runner.clear(0);
    runner.wait();
    // With no file left there is no plan at all, rather than one with three empty slots.
    EXPECT_FALSE(runner.plan());
}

TEST(MatchRunner, AnUndecodableFileFailsAndCountsAsEmpty) {
    const TempDir dir;
    WriteWave16(dir.file("a.wav"), MusicLike(5 * kRate, kRate, 2, 1), kRate, 2);
    CAudioFileInfo gone = Probed(dir.file("a.wav"));
    // The record was probed from a file that exists and only then pointed at a missing one, so the
    // failure comes up in the analysis and not in the probe.
    gone.m_strPath = dir.file("gone.wav");
    MatchRunner runner(kRate);
    runner.load(0, Probed(dir.file("a.wav")));
    runner.load(1, gone);
    runner.wait();
    EXPECT_EQ(runner.state(1).phase, MatchRunner::Phase::Failed);
    // The failed slot does not hold back the plan for the other one.
    ASSERT_TRUE(runner.plan());
    EXPECT_FALSE(runner.plan()->slots[1]);
}

// Without wait(), each runner is destroyed with up to three long analyses running. There is
// nothing to compare: the test passes if the destructor returns without a crash or a hang, three
// times over.
TEST(MatchRunner, DestroyingItWhileAnalysingEndsCleanly) {
    const TempDir dir;
    WriteWave16(dir.file("long.wav"), MusicLike(600 * kRate, kRate, 2, 1), kRate, 2);
    for (int i = 0; i < 3; ++i) {
        MatchRunner runner(kRate);
        for (int s = 0; s < 3; ++s) runner.load(s, Probed(dir.file("long.wav")));
    }
}

}  // namespace
}  // namespace zel::test
