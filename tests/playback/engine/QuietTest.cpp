// The engine tells its device when the mix has gone quiet for good (silence
// that lasts until a call wakes it), so that the device may queue silence
// ahead. A quiet report that is wrong loses sound; one that never comes
// keeps the device busy for nothing.
#include "playback/Engine.h"
#include "tests/playback/decoders/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace zel::test {
namespace {

constexpr uint32_t kRateHz = 44100;
constexpr size_t kBlockFrames = 512;
constexpr uint32_t kStreamSeconds = 20;

class Quiet : public ::testing::Test {
protected:
    Quiet() {
        for (uint32_t handle : {1u, 2u}) {
            std::vector<float> tone(size_t{kRateHz} * kStreamSeconds * 2, 0.25f * handle);
            engine.addStream(handle, std::make_unique<MemoryDecoder>(std::move(tone), kRateHz, 2));
        }
        engine.link(1, 2);
    }

    // Mixes the next block: whether it was reported quiet, and whether it
    // held any sound.
    struct Block {
        bool quiet;
        bool sound;
    };
    Block mix() {
        std::vector<float> out(kBlockFrames * 2, 1.0f);
        const bool quiet = engine.mix(out.data(), kBlockFrames);
        return {quiet, std::any_of(out.begin(), out.end(), [](float s) { return s != 0.0f; })};
    }

    std::atomic<int> wakes{0};
    playback::Engine engine{kRateHz, [this] { ++wakes; }};
};

// What each call does to the report: a block with sound in it, or a fade
// still to play, is never quiet; the block after a fade has ended is.
TEST_F(Quiet, IsReportedOnlyOnceTheLastFadeHasPlayed) {
    struct Case {
        const char* name;
        void (*act)(playback::Engine&);
        std::vector<bool> quietAfter;  // the reports of the blocks that follow
    };
    const Case cases[] = {
        {"still playing", [](playback::Engine&) {}, {false, false}},
        {"output halted", [](playback::Engine& e) { e.setRunning(false); }, {false, true, true}},
        {"stream stopped", [](playback::Engine& e) { e.stop(1); }, {false, true, true}},
        {"every stream stopped", [](playback::Engine& e) { e.stopAll(); }, {false, true, true}},
        {"sought while playing", [](playback::Engine& e) { e.seek(1, kRateHz); }, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.setRunning(true);
        ASSERT_TRUE(engine.play(1));
        for (int i = 0; i < 3; ++i) EXPECT_FALSE(mix().quiet);
        c.act(engine);
        for (bool expected : c.quietAfter) EXPECT_EQ(mix().quiet, expected);
        engine.stopAll();
        for (int i = 0; i < 2; ++i) mix();
    }
}

TEST_F(Quiet, HoldsBeforeAnythingPlaysAndWhilePlayingOnAHaltedOutput) {
    EXPECT_TRUE(mix().quiet);
    engine.setRunning(true);
    EXPECT_TRUE(mix().quiet);
    engine.setRunning(false);
    engine.play(1);
    EXPECT_TRUE(mix().quiet);
    engine.setRunning(true);
    EXPECT_FALSE(mix().quiet);
}

// Random calls between blocks: no block reported quiet holds sound, and
// after one, nothing sounds until the engine has called for a wake.
TEST_F(Quiet, NothingSoundsAfterAQuietReportUntilAWake) {
    std::mt19937 random(7);
    bool quietSinceWake = false;
    int lastWakes = wakes;
    int quietReports = 0;
    for (int step = 0; step < 600; ++step) {
        switch (random() % 8) {
            case 0: engine.play(1 + random() % 2); break;
            case 1: engine.stop(1 + random() % 2); break;
            case 2: engine.setRunning(true); break;
            case 3: engine.setRunning(false); break;
            case 4: engine.seek(1, random() % (kRateHz * 10)); break;
            case 5: engine.setGain(1 + random() % 2, (random() % 3) * 0.5f); break;
            default: break;
        }
        if (wakes != lastWakes) {
            lastWakes = wakes;
            quietSinceWake = false;
        }
        const Block block = mix();
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_FALSE(block.quiet && block.sound) << "a quiet block with sound in it";
        ASSERT_FALSE(quietSinceWake && block.sound) << "sound with no wake after a quiet block";
        quietSinceWake = quietSinceWake || block.quiet;
        quietReports += block.quiet;
    }
    EXPECT_GT(quietReports, 50) << "the mix hardly ever said it was quiet";
}

}  // namespace
}  // namespace zel::test
