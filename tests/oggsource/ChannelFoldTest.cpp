// Folding Vorbis channel layouts to stereo and mono: the weights of every
// layout, that a fold cannot clip, and the fold of planar samples.
#include "oggsource/ChannelFold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zel::test {
namespace {

using oggsource::ChannelFold;

const double kA = 1.0 / std::sqrt(2.0);  // -3 dB

struct FoldCase {
    const char* name;
    int channels;
    // Stereo weights before they are scaled to add up to 1, per channel.
    std::vector<double> left;
    std::vector<double> right;
};

class Layouts : public testing::TestWithParam<FoldCase> {};

TEST_P(Layouts, StereoWeightsFollowTheVorbisOrderAndCannotClip) {
    const FoldCase& c = GetParam();
    const ChannelFold fold(c.channels, 2);
    ASSERT_EQ(fold.outChannels(), 2);
    double leftSum = 0.0;
    double rightSum = 0.0;
    for (int in = 0; in < c.channels; ++in) {
        leftSum += c.left[in];
        rightSum += c.right[in];
    }
    leftSum = std::max(leftSum, 1.0);
    rightSum = std::max(rightSum, 1.0);
    for (int in = 0; in < c.channels; ++in) {
        EXPECT_NEAR(fold.weight(0, in), c.left[in] / leftSum, 1e-6) << "channel " << in;
        EXPECT_NEAR(fold.weight(1, in), c.right[in] / rightSum, 1e-6) << "channel " << in;
    }
    // Full scale on every channel at once stays within full scale.
    std::vector<std::vector<float>> planar(c.channels, std::vector<float>(1, 1.0f));
    std::vector<const float*> pointers;
    for (const auto& channel : planar) pointers.push_back(channel.data());
    float out[2];
    fold.apply(pointers.data(), 0, 1, out);
    EXPECT_LE(out[0], 1.0f + 1e-6f);
    EXPECT_LE(out[1], 1.0f + 1e-6f);
}

// Vorbis I: 3 L C R; 4 FL FR RL RR; 5 FL C FR RL RR; 6 adds LFE; 7 FL C FR
// SL SR RC LFE; 8 FL C FR SL SR RL RR LFE. Beyond 8 the order is the
// application's: the first two play as the front pair.
INSTANTIATE_TEST_SUITE_P(
    , Layouts,
    testing::Values(
        FoldCase{"Mono", 1, {1}, {1}},
        FoldCase{"Stereo", 2, {1, 0}, {0, 1}},
        FoldCase{"Three", 3, {1, kA, 0}, {0, kA, 1}},
        FoldCase{"Quad", 4, {1, 0, kA, 0}, {0, 1, 0, kA}},
        FoldCase{"Five", 5, {1, kA, 0, kA, 0}, {0, kA, 1, 0, kA}},
        FoldCase{"FivePointOne", 6, {1, kA, 0, kA, 0, 0}, {0, kA, 1, 0, kA, 0}},
        FoldCase{"SixPointOne", 7, {1, kA, 0, kA, 0, kA, 0}, {0, kA, 1, 0, kA, kA, 0}},
        FoldCase{"SevenPointOne", 8, {1, kA, 0, kA, 0, kA, 0, 0}, {0, kA, 1, 0, kA, 0, kA, 0}},
        FoldCase{"Ten", 10, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ChannelFold, AppliesTheWeightsFrameByFrame) {
    const ChannelFold fold(6, 2);
    // Two frames: only FL, then only LFE and RR.
    const float fl[] = {0.0f, 0.5f, 0.0f};
    const float c[] = {0.0f, 0.0f, 0.0f};
    const float fr[] = {0.0f, 0.0f, 0.0f};
    const float rl[] = {0.0f, 0.0f, 0.0f};
    const float rr[] = {0.0f, 0.0f, 0.8f};
    const float lfe[] = {0.0f, 0.0f, 0.9f};
    const float* planar[] = {fl, c, fr, rl, rr, lfe};
    float out[4] = {};
    fold.apply(planar, 1, 2, out);
    const double sum = 1.0 + 2.0 * kA;
    EXPECT_NEAR(out[0], 0.5 / sum, 1e-6);
    EXPECT_NEAR(out[1], 0.0, 1e-6);
    EXPECT_NEAR(out[2], 0.0, 1e-6);
    EXPECT_NEAR(out[3], 0.8 * kA / sum, 1e-6);
}

// A mono output takes the average of the stereo fold, a stereo output of a
// mono input plays it on both sides unchanged.
TEST(ChannelFold, MonoOutputAveragesAndMonoInputDuplicates) {
    const ChannelFold stereoToMono(2, 1);
    EXPECT_EQ(stereoToMono.outChannels(), 1);
    EXPECT_FLOAT_EQ(stereoToMono.weight(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(stereoToMono.weight(0, 1), 0.5f);

    const ChannelFold sixToMono(6, 1);
    const double sum = 1.0 + 2.0 * kA;
    EXPECT_NEAR(sixToMono.weight(0, 0), 0.5 / sum, 1e-6);
    EXPECT_NEAR(sixToMono.weight(0, 1), kA / sum, 1e-6);
    EXPECT_NEAR(sixToMono.weight(0, 5), 0.0, 1e-6);

    const ChannelFold monoToStereo(1, 2);
    const float mono[] = {0.25f, -1.0f};
    const float* planar[] = {mono};
    float out[4];
    monoToStereo.apply(planar, 0, 2, out);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.25f);
    EXPECT_EQ(out[2], -1.0f);
    EXPECT_EQ(out[3], -1.0f);

    const ChannelFold same(1, 1);
    EXPECT_EQ(same.weight(0, 0), 1.0f);
}

}  // namespace
}  // namespace zel::test
