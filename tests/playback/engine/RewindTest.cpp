// A device that holds mixed frames ahead of the ear has the engine go back
// and mix again from the first frame it can still replace whenever a call
// changes what is heard. What it then plays must be, sample for sample,
// what a device that plays each block at once plays when the same calls
// come at the same frames heard; and the position and whether the stream is
// active must follow the frame heard, not the mix.
#include "playback/Engine.h"
#include "playback/FftMagnitudes.h"
#include "tests/playback/decoders/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <memory>
#include <vector>

namespace zel::test {
namespace {

constexpr uint32_t kRateHz = 44100;
constexpr size_t kBlockFrames = 512;
constexpr uint64_t kStreamFrames = kRateHz * 6;
constexpr size_t kBlocks = 160;
// How far the write-ahead device mixes ahead of the ear: 139 ms.
constexpr uint64_t kLeadFrames = 12 * kBlockFrames;

using Commands = std::map<size_t, std::function<void(playback::Engine&)>>;

// Three linked slots of different tones, the first one heard, playing. The
// waiting mix decodes them itself, so that no fade is ever cut short by a
// decoder that the machine's load held back.
void StartSlots(playback::Engine& engine) {
    for (uint32_t handle : {1u, 2u, 3u}) {
        std::vector<float> tone(kStreamFrames * 2);
        for (size_t i = 0; i < kStreamFrames; ++i) {
            const float value = 0.3f * std::sin(0.01f * static_cast<float>(handle * i));
            tone[2 * i] = value;
            tone[2 * i + 1] = -0.5f * value;
        }
        engine.addStream(handle, std::make_unique<MemoryDecoder>(std::move(tone), kRateHz, 2, true));
    }
    engine.link(1, 2);
    engine.link(1, 3);
    engine.setGain(2, 0.0f);
    engine.setGain(3, 0.0f);
    engine.setRunning(true);
    engine.play(1);
}

// What was heard, block by block: the frames, and the position and the
// activity the engine reported as each block began to be heard.
struct Heard {
    std::vector<float> frames;
    std::vector<uint64_t> positions;
    std::vector<bool> active;
};

void Observe(playback::Engine& engine, Heard& heard) {
    heard.positions.push_back(engine.contentFrame(1));
    heard.active.push_back(engine.isActive(1));
}

// Each block is heard as soon as it is mixed. The blocks follow `offset`
// frames, so that the calls come at those frames past the other device's
// block starts.
Heard PlayedAtOnce(const Commands& commands, size_t offset) {
    playback::Engine engine(kRateHz);
    StartSlots(engine);
    Heard heard;
    heard.frames.resize(offset * 2);
    engine.mixWhenReady(heard.frames.data(), offset);
    std::vector<float> block(kBlockFrames * 2);
    for (size_t k = 0; k < kBlocks; ++k) {
        if (const auto command = commands.find(k); command != commands.end()) command->second(engine);
        Observe(engine, heard);
        engine.mixWhenReady(block.data(), kBlockFrames);
        heard.frames.insert(heard.frames.end(), block.begin(), block.end());
    }
    return heard;
}

// The mix runs kLeadFrames ahead of the ear into a queue that a rewind
// writes over from the frame it went back to, as a sound server's does.
Heard PlayedAhead(const Commands& commands, size_t offset) {
    uint64_t heardFrame = 0;
    playback::Engine engine(kRateHz);
    engine.setOutputClock({[&] { return heardFrame; }, [&] { return heardFrame; }});
    StartSlots(engine);
    Heard heard;
    std::vector<float> queue((offset + kBlocks * kBlockFrames + kLeadFrames + kBlockFrames) * 2);
    std::vector<float> block(kBlockFrames * 2);
    uint64_t queued = 0;
    for (size_t k = 0; k < kBlocks; ++k) {
        heardFrame = offset + k * kBlockFrames;
        if (const auto command = commands.find(k); command != commands.end()) command->second(engine);
        do {
            uint64_t first = 0;
            engine.mixWhenReady(block.data(), kBlockFrames, &first);
            std::copy(block.begin(), block.end(), queue.begin() + static_cast<std::ptrdiff_t>(first * 2));
            queued = first + kBlockFrames;
        } while (queued < heardFrame + kLeadFrames);
        Observe(engine, heard);
    }
    queue.resize((offset + kBlocks * kBlockFrames) * 2);
    heard.frames = std::move(queue);
    return heard;
}

TEST(Rewind, MixingAheadIsHeardAsMixingAtOnce) {
    using E = playback::Engine;
    struct Case {
        const char* name;
        Commands commands;
    };
    const auto switchTo = [](uint32_t from, uint32_t to) {
        return [from, to](E& e) {
            e.setGain(from, 0.0f);
            e.setGain(to, 1.0f);
        };
    };
    const Case cases[] = {
        {"slot switches", {{20, switchTo(1, 2)}, {45, switchTo(2, 3)}, {46, switchTo(3, 1)}}},
        {"pause and resume", {{20, [](E& e) { e.setRunning(false); }}, {50, [](E& e) { e.setRunning(true); }}}},
        {"seeks", {{20, [](E& e) { e.seek(1, kRateHz); }}, {60, [](E& e) { e.seek(1, kRateHz * 4); }}}},
        {"stop and play", {{20, [](E& e) { e.stop(1); }}, {40, [](E& e) { e.play(1); }}}},
        {"loop", {{5, [](E& e) { e.setLoop(1, kRateHz / 5, kRateHz / 2); }}}},
        {"trim and polarity", {{20, [](E& e) { e.setTrim(2, 0.5f); }}, {21, switchTo(1, 2)},
                               {30, [](E& e) { e.setAlignment(2, 0, true); }}}},
        {"the end", {{10, [](E& e) { e.seek(1, kStreamFrames - kRateHz / 4); }}}},
        {"a switch just before the end", {{10, [](E& e) { e.seek(1, kStreamFrames - kRateHz / 4); }},
                                          {28, switchTo(1, 2)}}},
        {"a switch on a pause's fade", {{20, [](E& e) { e.setRunning(false); }}, {21, switchTo(1, 3)},
                                       {40, [](E& e) { e.setRunning(true); }}}},
    };
    // The calls come on the other device's block starts, and between them.
    for (const Case& c : cases) for (size_t offset : {size_t{0}, size_t{100}}) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(offset) + " frames into a block");
        const Heard atOnce = PlayedAtOnce(c.commands, offset);
        const Heard ahead = PlayedAhead(c.commands, offset);
        ASSERT_EQ(ahead.frames.size(), atOnce.frames.size());
        const auto differs = std::mismatch(atOnce.frames.begin(), atOnce.frames.end(), ahead.frames.begin());
        EXPECT_EQ(differs.first, atOnce.frames.end())
            << "first difference at frame " << (differs.first - atOnce.frames.begin()) / 2
           ;
        EXPECT_EQ(ahead.positions, atOnce.positions);
        EXPECT_EQ(ahead.active, atOnce.active);
    }
}

// The sound server's idle buffer holds a second ahead of the ear, and the
// first F5 mixes all of it again at once. What the mix has read stays in
// the ring until it is heard, so a ring shorter than that starves the
// decoder (nothing is released while the ear stands) and the mix stalls;
// the mix must wait for the decoding thread instead of mixing silence.
TEST(Rewind, ADeviceASecondAheadOfTheEarMixesItAllWithoutAStall) {
    constexpr uint64_t kAheadFrames = kRateHz;
    std::vector<float> tone(kStreamFrames * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.25f * std::sin(0.003f * static_cast<float>(i));
    playback::Engine engine(kRateHz);
    engine.setOutputClock({[] { return uint64_t{0}; }, [] { return uint64_t{0}; }});
    engine.addStream(1, std::make_unique<MemoryDecoder>(tone, kRateHz, 2));
    engine.setRunning(true);
    engine.play(1);
    std::vector<float> heard(kAheadFrames * 2);
    for (uint64_t frame = 0; frame < kAheadFrames; frame += kBlockFrames) {
        const size_t frames = std::min<uint64_t>(kBlockFrames, kAheadFrames - frame);
        engine.mix(heard.data() + frame * 2, frames);
    }
    EXPECT_EQ(engine.stallCount(), 0u);
    // Past the start's ramp, the stream as it is.
    const size_t ramp = kRateHz / 100;
    EXPECT_TRUE(std::equal(heard.begin() + ramp * 2, heard.end(), tone.begin() + ramp * 2));
}

// The spectrum is that of the channel average of the last 512 frames heard,
// silence standing for those before the stream's first: at the start, and
// where they lie across the end of the stream's 1.5-second ring; with each
// block heard as soon as it is mixed, and with the mix ahead of the ear.
TEST(Rewind, TheSpectrumIsOfTheLast512FramesHeard) {
    constexpr uint64_t kRingFrames = kRateHz * 3 / 2;
    constexpr size_t kWindow = playback::FftMagnitudes::kFrames;
    const std::vector<float> noise = ToFloat(Noise(kStreamFrames, 2));
    playback::FftMagnitudes fft;
    for (const uint64_t lead : {uint64_t{0}, kLeadFrames}) {
        SCOPED_TRACE("mixed " + std::to_string(lead) + " frames ahead");
        uint64_t heardFrame = 0;
        playback::Engine engine(kRateHz);
        if (lead > 0) engine.setOutputClock({[&] { return heardFrame; }, [&] { return heardFrame; }});
        engine.addStream(1, std::make_unique<MemoryDecoder>(noise, kRateHz, 2, true));
        engine.setRunning(true);
        engine.play(1);
        std::vector<float> block(kBlockFrames * 2);
        uint64_t mixed = 0;
        for (const uint64_t heard : {uint64_t{100}, uint64_t{kWindow}, kRingFrames - 1, kRingFrames + 200,
                                     2 * kRingFrames + kWindow - 1}) {
            SCOPED_TRACE("heard " + std::to_string(heard));
            // The ear follows the mix, `lead` frames behind it.
            while (mixed < heard + lead) {
                heardFrame = std::max(mixed, lead) - lead;
                const size_t frames = static_cast<size_t>(std::min<uint64_t>(kBlockFrames, heard + lead - mixed));
                engine.mixWhenReady(block.data(), frames);
                mixed += frames;
            }
            heardFrame = heard;
            std::vector<float> mono(kWindow, 0.0f);
            for (size_t back = 1; back <= kWindow && back <= heard; ++back) {
                const size_t frame = static_cast<size_t>(heard - back);
                mono[kWindow - back] = 0.5f * (noise[2 * frame] + noise[2 * frame + 1]);
            }
            float expected[kSpectrumBins];
            fft.compute(mono.data(), expected);
            float magnitudes[kSpectrumBins];
            ASSERT_TRUE(engine.spectrum(1, magnitudes));
            for (size_t bin = 0; bin < kSpectrumBins; ++bin) ASSERT_FLOAT_EQ(magnitudes[bin], expected[bin]) << bin;
        }
    }
}

// The marks that the mix goes back to must reach as far ahead as the ring
// does at any rate: at 192 kHz a second ahead is 375 blocks.
TEST(Rewind, ADeviceASecondAheadGoesBackAtAnyRate) {
    for (uint32_t rateHz : {44100u, 192000u}) {
        SCOPED_TRACE(std::to_string(rateHz) + " Hz");
        const uint64_t replaceable = rateHz / 100;
        playback::Engine engine(rateHz);
        engine.setOutputClock({[] { return uint64_t{0}; }, [&] { return replaceable; }});
        engine.addStream(1, std::make_unique<MemoryDecoder>(std::vector<float>(rateHz * 4, 0.1f), rateHz, 2, true));
        engine.setRunning(true);
        engine.play(1);
        std::vector<float> block(kBlockFrames * 2);
        for (uint64_t mixed = 0; mixed < rateHz; mixed += kBlockFrames) engine.mixWhenReady(block.data(), kBlockFrames);
        engine.setGain(1, 0.5f);
        uint64_t first = 0;
        engine.mixWhenReady(block.data(), kBlockFrames, &first);
        EXPECT_EQ(first, replaceable);
    }
}

}  // namespace
}  // namespace zel::test
