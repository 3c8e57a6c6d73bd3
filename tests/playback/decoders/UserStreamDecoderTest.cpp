// User streams: 16-bit PCM bytes from a stream procedure become float frames.
#include "playback/UserStreamDecoder.h"
#include "tests/playback/decoders/DecoderTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace zel::test {
namespace {

using playback::MakeUserStreamDecoder;

// What the procedure hands out: a byte stream that stops after `bytes.size()`
// bytes, with every call recorded.
struct ByteSource {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    std::vector<uint32_t> asked;
    HSTREAM lastHandle = 0;
    uint32_t lastUser = 0;
};
ByteSource* g_source = nullptr;

uint32_t Proc(HSTREAM handle, void* buffer, uint32_t length, uint32_t user) {
    g_source->asked.push_back(length);
    g_source->lastHandle = handle;
    g_source->lastUser = user;
    const size_t n = std::min<size_t>(length, g_source->bytes.size() - g_source->pos);
    std::copy_n(g_source->bytes.begin() + g_source->pos, n, static_cast<uint8_t*>(buffer));
    g_source->pos += n;
    return static_cast<uint32_t>(n);
}

uint32_t NeverCalled(HSTREAM, void*, uint32_t, uint32_t) {
    ADD_FAILURE() << "procedure called";
    return 0;
}

class UserStream : public testing::Test {
protected:
    void SetUp() override { g_source = &source; }
    void TearDown() override { g_source = nullptr; }
    ByteSource source;
};

TEST_F(UserStream, ConvertsLittleEndianSamplesAcrossReadsOfAnyLength) {
    std::vector<int16_t> values;
    for (int i = 0; i < 5000; ++i) values.push_back(static_cast<int16_t>(i * 37 - 90000 / 2));
    values[0] = -32768;
    values[1] = 32767;
    for (int16_t v : values) {
        source.bytes.push_back(static_cast<uint8_t>(v & 0xFF));
        source.bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    auto decoder = MakeUserStreamDecoder(8000, 2, &Proc, 42, 9);
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->rateHz(), 8000u);
    EXPECT_EQ(decoder->channels(), 2);

    std::vector<float> all;
    std::vector<float> chunk(2 * 5000);
    for (size_t frames : {1u, 3u, 4100u, 7u, 5000u}) {
        const size_t got = decoder->read(chunk.data(), frames);
        all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * got);
    }
    EXPECT_EQ(all, ToFloat(values));
    EXPECT_EQ(all[0], -1.0f);
    EXPECT_EQ(source.lastHandle, 42u);
    EXPECT_EQ(source.lastUser, 9u);
    for (uint32_t length : source.asked) EXPECT_EQ(length % 4, 0u) << "asked " << length;
}

// A short count ends the stream after the whole frames it brought; a
// trailing partial frame cannot be played and is dropped.
TEST_F(UserStream, ShortCountEndsTheStreamAfterItsWholeFrames) {
    source.bytes.assign(4 * 10 + 3, 0x10);  // stereo: ten frames and three odd bytes
    auto decoder = MakeUserStreamDecoder(44100, 2, &Proc, 1, 0);
    ASSERT_TRUE(decoder);
    std::vector<float> out(2 * 64);
    EXPECT_EQ(decoder->read(out.data(), 64), 10u);
    EXPECT_FLOAT_EQ(out[19], 0x1010 / 32768.0f);
    const size_t callsAtEnd = source.asked.size();
    EXPECT_EQ(decoder->read(out.data(), 64), 0u);
    EXPECT_EQ(source.asked.size(), callsAtEnd) << "procedure called after the end";
}

TEST_F(UserStream, MonoStreamAndEmptyStream) {
    source.bytes = {0x00, 0x40, 0x00, 0xC0, 0x01};  // 0.5, -0.5, one odd byte
    auto mono = MakeUserStreamDecoder(22050, 1, &Proc, 1, 0);
    ASSERT_TRUE(mono);
    float out[8];
    EXPECT_EQ(mono->read(out, 8), 2u);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[1], -0.5f);

    source = ByteSource{};
    auto empty = MakeUserStreamDecoder(22050, 1, &Proc, 1, 0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->read(out, 8), 0u);
}

TEST(UserStreamArguments, RefusesBadRateChannelsOrProcedure) {
    EXPECT_FALSE(MakeUserStreamDecoder(0, 2, &NeverCalled, 1, 0));
    EXPECT_FALSE(MakeUserStreamDecoder(44100, 0, &NeverCalled, 1, 0));
    EXPECT_FALSE(MakeUserStreamDecoder(44100, 3, &NeverCalled, 1, 0));
    EXPECT_FALSE(MakeUserStreamDecoder(44100, 2, nullptr, 1, 0));
    EXPECT_TRUE(MakeUserStreamDecoder(44100, 1, &NeverCalled, 1, 0));
}

}  // namespace
}  // namespace zel::test
