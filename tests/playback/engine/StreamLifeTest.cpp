// The life of the output and its streams: init and free, handles, activity,
// and the guarantee that no stream procedure runs after free or stop.
#include "tests/playback/engine/NoSoundOutput.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace zel::test {
namespace {

using StreamLife = NoSoundOutput;

// A plain TEST, since the fixture's SetUp would already have initialised the output.
TEST(OutputInit, RefusesASecondInitAndStartsAgainAfterFree) {
    EXPECT_EQ(BASS_Start(), 0);
    EXPECT_EQ(BASS_StreamCreate(44100, 0, nullptr, 0), 0u);
    EXPECT_EQ(BASS_Init(0, 44100, 0, nullptr), 1);
    EXPECT_EQ(BASS_Init(0, 44100, 0, nullptr), 0);
    // Asking for another device makes no difference while the output is initialised.
    EXPECT_EQ(BASS_Init(-1, 44100, 32, nullptr), 0);
    BASS_Free();
    EXPECT_EQ(BASS_Init(0, 48000, 0, nullptr), 1);
    EXPECT_EQ(BASS_Start(), 1);
    BASS_Free();
    // Freeing twice must do no harm; the fixture's TearDown relies on it after tests that free the
    // output themselves.
    BASS_Free();
}

// No init succeeds here, so there is nothing to free.
TEST(OutputInit, RefusesUnknownDevicesAndRates) {
    EXPECT_EQ(BASS_Init(7, 44100, 0, nullptr), 0);
    EXPECT_EQ(BASS_Init(0, 0, 0, nullptr), 0);
    EXPECT_EQ(BASS_Init(0, 1'000'000, 0, nullptr), 0);
}

TEST_F(StreamLife, HandlesAreNeverReused) {
    const auto samples = Noise(2000);
    const HSTREAM first = WaveStream("a.wav", samples);
    ASSERT_EQ(BASS_StreamFree(first), 1);
    const HSTREAM second = WaveStream("a.wav", samples);
    // Frees the whole output while the second stream is still open. The third handle must differ
    // from both, so the numbering has to carry on across a new init; otherwise an old handle could
    // reach a new stream.
    BASS_Free();
    ASSERT_EQ(BASS_Init(0, kRateHz, 0, nullptr), 1);
    const HSTREAM third = WaveStream("a.wav", samples);
    EXPECT_NE(second, first);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
}

TEST_F(StreamLife, CallsOnHandleZeroOrAFreedHandleFailAndChangeNothing) {
    const HSTREAM live = WaveStream("a.wav", Noise(20000));
    const HSTREAM freed = WaveStream("b.wav", Noise(20000));
    ASSERT_EQ(BASS_StreamFree(freed), 1);
    for (HSTREAM handle : {HSTREAM{0}, freed}) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(BASS_StreamFree(handle), 0);
        EXPECT_EQ(BASS_StreamPlay(handle, 1, 0), 0);
        EXPECT_EQ(BASS_ChannelStop(handle), 0);
        EXPECT_EQ(BASS_ChannelSetLink(handle, live), 0);
        // A link needs two live streams, so the bad handle is tried on either side.
        EXPECT_EQ(BASS_ChannelSetLink(live, handle), 0);
        EXPECT_EQ(BASS_ChannelRemoveLink(handle, live), 0);
        EXPECT_EQ(BASS_ChannelSetAttributes(handle, -1, 50, -1), 0);
        EXPECT_EQ(BASS_ChannelIsActive(handle), 0u);
        float buffer[zel::kSpectrumBins];
        // A known pattern in every byte shows whether the failing call wrote to the buffer. It is
        // compared as bits, through memcpy, since reading a float through an integer pointer is
        // undefined.
        std::memset(buffer, 0x5a, sizeof buffer);
        EXPECT_EQ(BASS_ChannelGetData(handle, buffer, BASS_DATA_FFT512), 0xFFFFFFFFu);
        for (float value : buffer) {
            uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            ASSERT_EQ(bits, 0x5a5a5a5au);
        }
    }
    EXPECT_EQ(BASS_ChannelSetLink(live, live), 0);
    EXPECT_EQ(BASS_ChannelIsActive(live), 0u);  // never started
}

TEST_F(StreamLife, ActiveFromPlayUntilStopOrTheLastFramePlayed) {
    // Noise counts samples, so 2 * 3000 makes 3000 stereo frames; the linked stream has 8000 and
    // outlasts it.
    const HSTREAM a = WaveStream("a.wav", Noise(2 * 3000));
    const HSTREAM b = WaveStream("b.wav", Noise(2 * 8000));
    ASSERT_EQ(BASS_ChannelSetLink(a, b), 1);
    BASS_StreamPlay(a, 1, 0);
    EXPECT_NE(BASS_ChannelIsActive(a), 0u);
    EXPECT_NE(BASS_ChannelIsActive(b), 0u);
    // One frame short of the end the stream is still active; the single frame after it must end
    // it, neither sooner nor later.
    Render(2999);
    EXPECT_NE(BASS_ChannelIsActive(a), 0u);
    Render(1);
    EXPECT_EQ(BASS_ChannelIsActive(a), 0u);
    EXPECT_NE(BASS_ChannelIsActive(b), 0u);
    // Stopping a stream that has ended still succeeds, and still stops the one linked to it.
    EXPECT_EQ(BASS_ChannelStop(a), 1);
    EXPECT_EQ(BASS_ChannelIsActive(b), 0u);
    // An ended stream cannot be played again.
    EXPECT_EQ(BASS_StreamPlay(a, 1, 0), 0);
}

TEST_F(StreamLife, UnlinkedStreamsNoLongerFollow) {
    const HSTREAM a = WaveStream("a.wav", Noise(2 * 8000));
    const HSTREAM b = WaveStream("b.wav", Noise(2 * 8000));
    BASS_ChannelSetLink(a, b);
    EXPECT_EQ(BASS_ChannelRemoveLink(a, b), 1);
    // The link is already gone, so a second removal reports failure.
    EXPECT_EQ(BASS_ChannelRemoveLink(a, b), 0);
    BASS_StreamPlay(a, 1, 0);
    EXPECT_EQ(BASS_ChannelIsActive(b), 0u);
}

// A user stream of endless silence that counts its calls and notes the
// thread they come from.
struct ProcLog {
    // Atomic, because the procedure writes them on another thread while the test reads them.
    std::atomic<int> calls{0};
    std::atomic<bool> onCallersThread{false};
    // Taken when the log is built, which makes the test's own thread the caller.
    std::thread::id caller = std::this_thread::get_id();
};
ProcLog* g_log = nullptr;

uint32_t EndlessSilence(HSTREAM, void* buffer, uint32_t length, uint32_t) {
    g_log->calls.fetch_add(1);
    if (std::this_thread::get_id() == g_log->caller) g_log->onCallersThread = true;
    std::memset(buffer, 0, length);
    return length;
}

enum class Ending { FreeStream, StopChannel, StopOutput, FreeOutput };

std::string EndingName(const ::testing::TestParamInfo<Ending>& ending) {
    switch (ending.param) {
        case Ending::FreeStream: return "StreamFree";
        case Ending::StopChannel: return "ChannelStop";
        case Ending::StopOutput: return "Stop";
        case Ending::FreeOutput: return "Free";
    }
    // The switch covers each enumerator; this return serves a value outside them, which the
    // language allows an enum to hold.
    return "";
}

// Adds only the parameter interface, because NoSoundOutput already derives from Test;
// TestWithParam would bring in a second Test base.
class ProcedureEnd : public NoSoundOutput, public ::testing::WithParamInterface<Ending> {};

TEST_P(ProcedureEnd, NoProcedureRunsAfterTheCallReturns) {
    ProcLog log;
    g_log = &log;
    const HSTREAM stream = BASS_StreamCreate(22050, BASS_SAMPLE_MONO, &EndlessSilence, 0);
    ASSERT_NE(stream, 0u);
    BASS_StreamPlay(stream, 1, 0);
    // 20 * 4096 = 81920 frames, nearly two seconds of output, so the procedure has to be called
    // for more data while the stream plays.
    for (int i = 0; i < 20; ++i) Render(4096);
    switch (GetParam()) {
        case Ending::FreeStream: EXPECT_EQ(BASS_StreamFree(stream), 1); break;
        case Ending::StopChannel: EXPECT_EQ(BASS_ChannelStop(stream), 1); break;
        case Ending::StopOutput: EXPECT_EQ(BASS_Stop(), 1); break;
        case Ending::FreeOutput: BASS_Free(); break;
    }
    // Read as soon as the ending call returns. A procedure that was still running or came late
    // would raise the count during the sleep that follows.
    const int callsAtReturn = log.calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Without at least one call, the equal counts below would prove nothing.
    EXPECT_GT(callsAtReturn, 0);
    EXPECT_EQ(log.calls.load(), callsAtReturn);
    // Render runs on this thread, so this also shows that mixing doesn't call the procedure
    // itself.
    EXPECT_FALSE(log.onCallersThread.load());
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    // The log is a local, so the pointer must not outlive it. After a mere stop the stream still
    // exists here, and clearing the pointer rests on the very rule just tested.
    g_log = nullptr;
}

INSTANTIATE_TEST_SUITE_P(EveryEnding, ProcedureEnd,
                         ::testing::Values(Ending::FreeStream, Ending::StopChannel,
                                           Ending::StopOutput, Ending::FreeOutput),
                         EndingName);

// A user stream that delivers a fixed number of frames and then a short count.
uint32_t g_framesLeft = 0;
uint32_t ShortStream(HSTREAM, void* buffer, uint32_t length, uint32_t) {
    // A frame is 4 bytes: two channels of 16 bits. With 5000 frames left, a request for 16384
    // bytes is met in full and leaves 904 frames, so the next such request gets only 3616 bytes,
    // the short count that ends the stream.
    const uint32_t bytes = std::min(length, g_framesLeft * 4);
    std::memset(buffer, 0, bytes);
    g_framesLeft -= bytes / 4;
    return bytes;
}

TEST_F(StreamLife, UserStreamEndsOnceWhatItDeliveredHasPlayed) {
    g_framesLeft = 5000;
    const HSTREAM stream = BASS_StreamCreate(kRateHz, 0, &ShortStream, 0);
    BASS_StreamPlay(stream, 1, 0);
    // The procedure may have run dry long before this; the stream must stay active until its
    // 5000th frame has been rendered.
    Render(4999);
    EXPECT_NE(BASS_ChannelIsActive(stream), 0u);
    Render(1);
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
}

uint32_t FreesItself(HSTREAM handle, void* buffer, uint32_t length, uint32_t) {
    // The stream is freed before the buffer is filled, so the buffer must stay valid until the
    // procedure returns.
    BASS_StreamFree(handle);
    std::memset(buffer, 0, length);
    return length;
}

TEST_F(StreamLife, ProcedureMayFreeItsOwnStream) {
    const HSTREAM stream = BASS_StreamCreate(kRateHz, 0, &FreesItself, 0);
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    // Play can only fail if the procedure has run and freed the stream by now, though nothing has
    // been rendered.
    EXPECT_EQ(BASS_StreamPlay(stream, 1, 0), 0);
}

TEST_F(StreamLife, StopAndPauseRenderSilenceAndAdvanceNothing) {
    const auto samples = Noise(2 * 8000);
    const HSTREAM stream = WaveStream("a.wav", samples);
    BASS_StreamPlay(stream, 1, 0);
    Render(100);
    ASSERT_EQ(BASS_Stop(), 1);
    // The stop's fade-out has the next frames; nothing moves after it.
    const auto stopped = Render(1000);
    // The fade takes 44100 * 5 / 1000 = 220 frames, so silence begins at sample 440 of the
    // interleaved mix.
    for (size_t i = 2 * kFadeFrames; i < stopped.size(); ++i) ASSERT_EQ(stopped[i], 0.0f);
    EXPECT_EQ(BASS_ChannelIsActive(stream), 0u);
    ASSERT_EQ(BASS_Start(), 1);
    // Starting the output doesn't revive the stopped stream; it has to be played again, and goes
    // on from where it stood.
    ASSERT_EQ(BASS_StreamPlay(stream, 1, 0), 1);
    const auto resumed = Render(10);
    // 100 frames were played and 220 more went into the fade, so the next is frame 320, whose left
    // sample is number 640. Dividing by 32768 maps 16-bit samples to the mix's range of -1 to 1.
    EXPECT_FLOAT_EQ(resumed[0], samples[2 * (100 + kFadeFrames)] / 32768.0f);
}

}  // namespace
}  // namespace zel::test
