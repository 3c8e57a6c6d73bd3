// The mixing engine: streams, the decoding thread that keeps them ahead, and
// the mix that a device pulls. It knows nothing of devices.
//
// Fades. Sound never starts or ends in a step where the output halts, runs
// again or streams stop. Halting fades the output out over the next 5 ms
// that the device mixes and halts it after them; running again fades in
// from wherever that fade is, with the frame after the last one mixed.
// Stopping streams, which may be freed as soon as it returns, mixes their
// next 5 ms at once, fading to silence, and queues them on the tail that
// the device plays on top of what it mixes next.
//
// Threads. Every public function may be called from any thread. One
// decoding thread of the engine's own runs every user stream procedure, and
// the file decoders too, unless a caller of mixWhenReady, which would wait
// for them, runs them itself. mix() runs on a device's real-time thread: it
// only mixes what is decoded, and never allocates, opens a file or waits for
// a decoder.
// m_mixMutex guards all state the mix reads apart from the rings, and the
// device thread waits for it, so it is held for microseconds only: the mix
// holds it for one block of at most kMaxBlockFrames; the API for a few
// assignments, one walk over the streams, the 5 ms fade of stopping streams,
// or the copy of one stream's spectrum tap (the transform runs after it).
// Nothing allocates or frees memory while it is held: room is made before
// it is taken, and what is dropped is freed after it is released.
// m_decodeMutex is held by the decoding thread through each decoding pass,
// so taking it waits until no decoder runs.
#pragma once

#include "playback/Decoder.h"
#include "playback/EngineRamp.h"
#include "playback/EngineStream.h"
#include "playback/EngineTail.h"
#include "playback/FftMagnitudes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zel::playback {

class Engine {
public:
    // Frames mixed under one hold of the mix lock; longer requests are
    // mixed in pieces, so that no caller waits long for the lock.
    static constexpr size_t kMaxBlockFrames = 1024;

    // onAudible is called, outside every lock of the engine's, after each
    // call that may end a lasting silence that mix() reported, and under the
    // mix lock whenever the mix goes back (see OutputClock): it only wakes
    // the device, never blocks and never calls the engine.
    explicit Engine(uint32_t rateHz, std::function<void()> onAudible = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    uint32_t rateHz() const { return m_rateHz; }

    // What a device that holds mixed frames ahead of the ear tells of them,
    // in output frames (counted from 0 as mix() hands them out): the first
    // not yet heard, and the first it can still replace with frames mixed
    // again. Each call that changes what is heard takes effect from the
    // first block that can be replaced and lasts: the mix goes back there
    // and mixes again from it, and reports the frame it went back to with
    // its next block. The position, the spectrum and whether a stream is
    // active follow the frame heard. Without a clock both are where the
    // next block begins. Set before the device starts.
    // replaceableFrame answers kNoLead while the device holds nothing ahead;
    // heardFrame then answers the frame last heard before it stopped
    // holding any (its output closed), or kNoLead.
    static constexpr uint64_t kNoLead = UINT64_MAX;
    struct OutputClock {
        std::function<uint64_t()> heardFrame;
        std::function<uint64_t()> replaceableFrame;
    };
    void setOutputClock(OutputClock clock);

    // Takes a decoder already at rateHz() and returns once it is decoded
    // some way ahead, so that playing it starts without a gap.
    void addStream(uint32_t handle, std::unique_ptr<Decoder> decoder);
    // False for an unknown handle. No decoder of the stream runs after it.
    bool freeStream(uint32_t handle);

    // Starts the stream and its links on the same frame.
    bool play(uint32_t handle);
    // Fades out the stream and its links and stops them; no decoder of
    // theirs runs after it.
    bool stop(uint32_t handle);
    bool link(uint32_t handle, uint32_t linked);
    bool unlink(uint32_t handle, uint32_t linked);
    bool has(uint32_t handle) const;
    bool setGain(uint32_t handle, float gain);
    bool isActive(uint32_t handle) const;
    // Writes kSpectrumBins magnitudes of the last frames of the
    // stream that were mixed, before its gain. False for an unknown handle.
    bool spectrum(uint32_t handle, float* magnitudes);

    // Content frames are the frames of what a stream plays, after its shift;
    // a group is a stream and the streams linked to it. Each call below
    // that changes what is heard fades it: 5 ms out, 5 ms in.
    //
    // Moves the group to content frame `frame` (past the stream's end: to
    // its end). The decoding thread refills the rings; until all of the
    // group's are refilled, the group is silent, then it goes on together.
    bool seek(uint32_t handle, uint64_t frame);
    // The content frame that the mixer plays next; 0 for an unknown handle.
    uint64_t contentFrame(uint32_t handle) const;
    uint64_t lengthFrames(uint32_t handle) const;
    // The group's loop (0, 0: none), and the content frame where it ends.
    bool setLoop(uint32_t handle, uint64_t startFrame, uint64_t endFrame);
    bool setEndFrame(uint32_t handle, uint64_t frame);
    bool setTrim(uint32_t handle, float trim);
    // A stream that is not playing takes a new shift at once, and this
    // returns once it is decoded there; a playing one at its next seek or wrap.
    bool setAlignment(uint32_t handle, int64_t shiftFrames, bool inverted);

    // Whether the output runs; once it has faded out, the mix is silence
    // and nothing advances.
    void setRunning(bool running);
    // Fades out and stops every stream; no decoder runs after it.
    void stopAll();

    // Device thread: the next frames, interleaved stereo. When a playing
    // stream is short of data before its end the whole block is silence,
    // nothing advances, and the stall is counted. True when the block was
    // silence that lasts until play() or setRunning(true) is called: nothing
    // plays, or the output has halted, and no fade is left to play.
    // firstFrame, when given, is set to the output frame the block begins on.
    // A block that a device far ahead of the ear (see OutputClock) will hear
    // only later waits for the decoding thread instead, as long as it can.
    bool mix(float* out, size_t frames, uint64_t* firstFrame = nullptr);
    // The same for a caller that may wait: it decodes the streams whose
    // decoders run anywhere itself, and gives the decoding thread time to
    // catch up on the others before it would stall.
    bool mixWhenReady(float* out, size_t frames, uint64_t* firstFrame = nullptr);
    uint32_t stallCount() const { return m_stalls.load(std::memory_order_relaxed); }

private:
    using StreamPtr = std::shared_ptr<EngineStream>;
    using Clock = std::chrono::steady_clock;

    bool mixBlocks(float* out, size_t frames, uint64_t* firstFrame, bool callerWaits);
    // Mix lock: how long the next block may wait for decoding before the
    // device's ear would reach it.
    Clock::duration waitAheadOfTheEarLocked() const;

    // Mix lock held.
    EngineStream* findLocked(uint32_t handle) const;
    bool playingReadyLocked(size_t frames) const;
    // Mixes one block (silence while the output does not run), unless a
    // playing stream is short of data: then it returns false and does nothing.
    bool tryMixLocked(float* out, size_t frames);
    // How many of the next `frames` the streams play: all of them while the
    // output runs, the rest of its fade while it halts, none once halted.
    size_t framesToMixLocked(size_t frames) const;
    bool halting() const { return m_running && m_outputGain.target() == 0.0f; }
    // The mix is silence until play() or setRunning(true).
    bool quietLocked() const;
    bool seekAwaitedLocked() const;
    // Calls visit(stream) for the stream and each stream linked to it.
    template <typename Visit>
    void forGroupLocked(EngineStream& master, Visit visit);
    // Fades the group out and has it move to `frame`, or where the master
    // stands after the fade when `frame` is kNoFrame.
    void seekGroupLocked(EngineStream& master, uint64_t frame);
    void requestSeekLocked(EngineStream& stream, uint64_t frame, uint64_t group, bool playing);
    // Changes the group's plan with change(plan), moving it to where it
    // stands when what is decoded ahead follows another plan.
    template <typename Change>
    bool changePlan(uint32_t handle, Change change);
    // Lets each group whose seek is decoded far enough go on.
    void releaseSeeksLocked();
    void stallLocked(float* out, size_t frames);
    // Whether a block mixed from the state the mix is in now can be mixed
    // again later from its mark to the same frames: no fade or ramp runs or
    // is about to, and no playing stream waits for a seek.
    bool steadyLocked() const;
    // Marks where every stream stands as a block begins.
    void beginBlockLocked();
    // Counts the block's frames out; releases what can no longer be
    // replaced or heard.
    void endBlockLocked(size_t frames, bool steady);
    // Goes back to the first block that the device can replace and that
    // was mixed steadily, so that what follows is mixed again from there.
    void rewindLocked();
    // The same from output frame `frame` on.
    void rewindToLocked(uint64_t frame);
    // A device that stops holding blocks ahead (its output closed) has lost
    // what it held: the mix goes back to the frame last heard there.
    void followLostLeadLocked();
    bool leadLocked() const;
    uint64_t heardLocked() const;
    uint64_t replaceableLocked() const;
    // Fades out the streams that picks(stream) names and halts them.
    template <typename Picks>
    void stopLocked(Picks picks);
    // Mixes the next frames of the playing streams that picks(stream)
    // names, fading to silence, and queues them on the tail; none while the
    // output is halted.
    template <typename Picks>
    void fadeOutLocked(Picks picks);

    void applyRunning(bool running);
    // A decoding pass on the engine's decoding thread decodes every stream;
    // one on a caller's only those whose decoders run anywhere.
    enum class Pass { Own, Caller };
    void decodeLoop();
    // How long the decoding thread may sleep after a pass that decoded nothing.
    Clock::duration idleWait() const;
    // Mix lock: a ring that the mix drains is down to half or less; with
    // `ownOnly`, a ring of a stream that only the decoding thread decodes.
    bool ringLowLocked(bool ownOnly = false) const;
    // Device thread: wakes the decoding thread once when a ring is low.
    void wakeDecoderIfLow(bool low);
    bool decodePass(std::vector<StreamPtr>& work, Pass pass);
    // Fills work with the streams of the pass that have room to decode into.
    void collectDecodeWork(std::vector<StreamPtr>& work, Pass pass);
    // Tops up the rings of the streams whose decoders run anywhere, and
    // takes their seeks, on the calling thread, once one is down to half.
    void decodeOnCaller();
    bool callerDecodeDueLocked() const;
    // Asks for a decoding pass and waits for one to end, until the deadline
    // at the latest; false once the engine quits.
    bool awaitDecodePass(Clock::time_point deadline);
    // Waits for decoding passes until done() holds, or kDecodeWait at most.
    template <typename Done>
    void awaitDecoding(Done done);
    void requestDecodePass();
    // Returns once any decoding pass running now has ended.
    void awaitDecoderIdle();

    const uint32_t m_rateHz;
    // Each stream's ring; a ring down to half of it is refilled.
    const size_t m_ringFrames;
    const uint32_t m_rampFrames;
    const std::function<void()> m_onAudible;

    mutable std::mutex m_mixMutex;
    // Mix lock: by handle, a flat array that the mix walks in one run.
    std::vector<StreamPtr> m_streams;
    bool m_running = false;                   // mix lock: the output advances
    GainRamp m_outputGain{0.0f};              // mix lock: heads for 0 while halting
    FadeTail m_tail;                          // mix lock
    std::vector<float> m_fadeBuffer;          // mix lock: one fade, stereo
    uint64_t m_seekRequests = 0;              // mix lock: seeks asked for so far
    OutputClock m_clock;                      // set before the device starts
    uint64_t m_outFrame = 0;                  // mix lock: output frames mixed
    uint64_t m_steadyFrom = 0;                // mix lock: no rewind goes before it
    MarkLog m_blocks{m_ringFrames};           // mix lock: where the blocks began
    uint64_t m_leadHeard = 0;                 // mix lock: the frame last heard ahead of the mix
    std::atomic<uint32_t> m_stalls{0};

    std::mutex m_decodeMutex;
    std::vector<StreamPtr> m_callerWork;  // decode lock: a caller's pass
    std::mutex m_signalMutex;
    std::condition_variable m_decodeWanted;  // wakes the decoding thread
    std::condition_variable m_passEnded;
    bool m_quit = false;          // signal lock
    bool m_passRequested = false; // signal lock
    std::atomic<bool> m_refillWanted{false};  // set by the mix, cleared by each pass
    uint64_t m_passes = 0;        // signal lock
    std::thread m_decodeThread;

    std::mutex m_fftMutex;
    FftMagnitudes m_fft;  // fft lock
};

}  // namespace zel::playback
