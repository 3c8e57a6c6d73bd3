// The engine's streams, its decoding thread and the mix.
#include "playback/Engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace zel::playback {

namespace {

// Each stream is decoded up to this far ahead of the frame heard. A device
// may hold up to a second mixed ahead (the sound server's buffer while
// nothing plays), and what it holds stays in the ring until it is heard,
// so the ring holds that and half as much again to decode into.
constexpr uint32_t kRingMs = 1500;
// Frames a decoding pass adds to one stream before it turns to the next.
constexpr size_t kDecodeChunkFrames = 4096;
// Frames decoded before a new stream is handed out.
constexpr size_t kPrefillFrames = 8192;
// How long the decoding thread sleeps when it found nothing to decode: the
// least while a ring that the mix drains is down to half or less, else the
// most. A ring that falls to half has the mix wake the thread, and every
// call that makes the mix drain a ring asks for a pass, so the long sleep
// only bounds a wake-up that was missed.
constexpr auto kDecodeIdleLeast = std::chrono::milliseconds(20);
constexpr auto kDecodeIdleMost = std::chrono::seconds(1);
// How long a new stream or a waiting mix gives a decoder before going on.
constexpr auto kDecodeWait = std::chrono::seconds(2);
// The longest one wait for a decoding pass lasts. A pass takes milliseconds,
// but a stream procedure may hold one up for long: a caller then looks at
// its own condition and deadline again at least this often.
constexpr auto kDecodePassWait = std::chrono::milliseconds(100);
constexpr uint32_t kRampMs = 5;
// A block to be heard sooner than this is mixed at once, even short of data.
constexpr uint32_t kEarMarginMs = 20;
// Frames of each stream decoded after a seek before its group goes on.
constexpr size_t kSeekPrefillFrames = kDecodeChunkFrames;
// The shortest loop, so that its fades leave something to hear.
constexpr uint32_t kMinLoopMs = 50;

// Calls mixBlock(out, frames) for consecutive pieces of at most
// Engine::kMaxBlockFrames.
template <typename MixBlock>
void ForEachBlock(float* out, size_t frames, MixBlock mixBlock) {
    while (frames > 0) {
        const size_t block = std::min(frames, Engine::kMaxBlockFrames);
        mixBlock(out, block);
        out += block * kMixChannels;
        frames -= block;
    }
}

void Start(EngineStream& stream) {
    if (stream.ended) return;
    stream.playing = true;
    stream.decodeHalted = false;
}

void Halt(EngineStream& stream) {
    stream.playing = false;
    stream.decodeHalted = true;
}

bool AnyStream(const EngineStream&) { return true; }

// Orders the engine's streams by handle.
bool HandleBelow(const std::shared_ptr<EngineStream>& stream, uint32_t handle) {
    return stream->handle < handle;
}

// Inserts item at index `at` without allocating when items or room, reserved
// beforehand, has space for it; the items move into room's storage when only
// room has, and room is left with the storage they had. False when neither
// has space.
template <typename T>
bool InsertWithoutAllocating(std::vector<T>& items, size_t at, T item, std::vector<T>& room) {
    if (items.size() == items.capacity()) {
        if (items.size() >= room.capacity()) return false;
        room.assign(items.begin(), items.end());
        items.swap(room);
    }
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return true;
}

// Picks the master and the streams linked to it.
auto InGroup(const EngineStream& master) {
    return [&master](const EngineStream& stream) {
        const auto& links = master.links;
        return &stream == &master ||
               std::find(links.begin(), links.end(), stream.handle) != links.end();
    };
}

}  // namespace

Engine::Engine(uint32_t rateHz, std::function<void()> onAudible)
    : m_rateHz(rateHz),
      m_ringFrames(size_t{rateHz} * kRingMs / 1000),
      m_rampFrames(rateHz * kRampMs / 1000),
      m_onAudible(std::move(onAudible)),
      m_tail(m_rampFrames),
      m_fadeBuffer(size_t{m_rampFrames} * kMixChannels),
      m_decodeThread(&Engine::decodeLoop, this) {}

Engine::~Engine() {
    {
        std::lock_guard lock(m_signalMutex);
        m_quit = true;
    }
    m_decodeWanted.notify_all();
    m_decodeThread.join();
}

void Engine::addStream(uint32_t handle, std::unique_ptr<Decoder> decoder) {
    auto stream = std::make_shared<EngineStream>(handle, std::move(decoder), m_ringFrames);
    // Handles are never reused, so the stream always goes in; the storage
    // that room ends up with is freed after the lock.
    std::vector<StreamPtr> room;
    for (;;) {
        size_t needed = 0;
        {
            std::lock_guard lock(m_mixMutex);
            const auto at = std::lower_bound(m_streams.begin(), m_streams.end(), handle, HandleBelow);
            if (InsertWithoutAllocating(m_streams, at - m_streams.begin(), stream, room)) break;
            needed = 2 * m_streams.size() + 1;
        }
        room.reserve(needed);
    }
    // A stream procedure may have freed its stream already.
    awaitDecoding([&] { return stream->ready(kPrefillFrames) || !has(handle); });
}

bool Engine::freeStream(uint32_t handle) {
    // The stream is freed after the lock.
    StreamPtr removed;
    {
        std::lock_guard lock(m_mixMutex);
        const auto found = std::lower_bound(m_streams.begin(), m_streams.end(), handle, HandleBelow);
        if (found == m_streams.end() || (*found)->handle != handle) return false;
        rewindLocked();
        removed = std::move(*found);
        m_streams.erase(found);
        for (const StreamPtr& other : m_streams) {
            auto& links = other->links;
            links.erase(std::remove(links.begin(), links.end(), handle), links.end());
        }
    }
    awaitDecoderIdle();
    return true;
}

bool Engine::play(uint32_t handle) {
    bool started = false;
    {
        std::lock_guard lock(m_mixMutex);
        EngineStream* master = findLocked(handle);
        if (!master) return false;
        rewindLocked();
        forGroupLocked(*master, Start);
        started = !master->ended;
    }
    requestDecodePass();
    if (started && m_onAudible) m_onAudible();
    return started;
}

bool Engine::stop(uint32_t handle) {
    {
        std::lock_guard lock(m_mixMutex);
        EngineStream* master = findLocked(handle);
        if (!master) return false;
        rewindLocked();
        stopLocked(InGroup(*master));
    }
    awaitDecoderIdle();
    return true;
}

bool Engine::link(uint32_t handle, uint32_t linked) {
    // Room for a longer list is allocated with the lock released, and the
    // list it replaces is freed after the lock.
    std::vector<uint32_t> room;
    for (;;) {
        size_t needed = 0;
        {
            std::lock_guard lock(m_mixMutex);
            EngineStream* master = findLocked(handle);
            if (!master || handle == linked || !findLocked(linked)) return false;
            auto& links = master->links;
            if (std::find(links.begin(), links.end(), linked) != links.end()) return true;
            if (InsertWithoutAllocating(links, links.size(), linked, room)) return true;
            needed = 2 * links.size() + 1;
        }
        room.reserve(needed);
    }
}

bool Engine::unlink(uint32_t handle, uint32_t linked) {
    std::lock_guard lock(m_mixMutex);
    EngineStream* master = findLocked(handle);
    if (!master) return false;
    auto& links = master->links;
    const auto found = std::find(links.begin(), links.end(), linked);
    if (found == links.end()) return false;
    links.erase(found);
    return true;
}

bool Engine::has(uint32_t handle) const {
    std::lock_guard lock(m_mixMutex);
    return findLocked(handle) != nullptr;
}

bool Engine::setGain(uint32_t handle, float gain) {
    std::lock_guard lock(m_mixMutex);
    EngineStream* stream = findLocked(handle);
    if (!stream) return false;
    rewindLocked();
    stream->setGain(gain);
    return true;
}

bool Engine::isActive(uint32_t handle) const {
    std::lock_guard lock(m_mixMutex);
    const EngineStream* stream = findLocked(handle);
    if (!stream) return false;
    return stream->playing || (stream->ended && stream->endedAt > heardLocked());
}

bool Engine::spectrum(uint32_t handle, float* magnitudes) {
    std::array<float, SpectrumTap::kFrames> mono;
    {
        std::lock_guard lock(m_mixMutex);
        const EngineStream* stream = findLocked(handle);
        if (!stream) return false;
        const uint64_t heard = heardLocked();
        if (heard < m_outFrame) stream->spectrumFramesAt(heard, mono.data());
        else stream->tap.snapshot(mono.data());
    }
    static_assert(SpectrumTap::kFrames == FftMagnitudes::kFrames);
    std::lock_guard lock(m_fftMutex);
    m_fft.compute(mono.data(), magnitudes);
    return true;
}

bool Engine::seek(uint32_t handle, uint64_t frame) {
    {
        std::lock_guard lock(m_mixMutex);
        EngineStream* master = findLocked(handle);
        if (!master) return false;
        rewindLocked();
        const uint64_t length = master->lengthFrames();
        if (length > 0) {
            const int64_t contentLength = std::max<int64_t>(0, static_cast<int64_t>(length) - master->shift);
            frame = std::min(frame, static_cast<uint64_t>(contentLength));
        }
        seekGroupLocked(*master, frame);
    }
    requestDecodePass();
    return true;
}

uint64_t Engine::contentFrame(uint32_t handle) const {
    std::lock_guard lock(m_mixMutex);
    EngineStream* stream = findLocked(handle);
    if (!stream) return 0;
    const uint64_t heard = heardLocked();
    return heard < m_outFrame ? stream->contentFrameAtLocked(heard) : stream->contentFrameLocked();
}

uint64_t Engine::lengthFrames(uint32_t handle) const {
    std::lock_guard lock(m_mixMutex);
    const EngineStream* stream = findLocked(handle);
    return stream ? stream->lengthFrames() : 0;
}

bool Engine::setLoop(uint32_t handle, uint64_t startFrame, uint64_t endFrame) {
    const bool off = startFrame == 0 && endFrame == 0;
    const uint64_t shortest = uint64_t{m_rateHz} * kMinLoopMs / 1000;
    if (!off && (endFrame <= startFrame || endFrame - startFrame < shortest)) return false;
    return changePlan(handle, [=](PlayPlan& plan) {
        plan.loopStart = startFrame;
        plan.loopEnd = endFrame;
    });
}

bool Engine::setEndFrame(uint32_t handle, uint64_t frame) {
    return changePlan(handle, [frame](PlayPlan& plan) { plan.endFrame = frame; });
}

bool Engine::setTrim(uint32_t handle, float trim) {
    if (!(trim >= 0.0f && trim <= 1.0f)) return false;
    std::lock_guard lock(m_mixMutex);
    EngineStream* stream = findLocked(handle);
    if (!stream) return false;
    rewindLocked();
    stream->setTrim(trim, stream->inverted());
    return true;
}

bool Engine::setAlignment(uint32_t handle, int64_t shiftFrames, bool inverted) {
    {
        std::lock_guard lock(m_mixMutex);
        EngineStream* stream = findLocked(handle);
        if (!stream) return false;
        rewindLocked();
        stream->setTrim(stream->trim(), inverted);
        if (stream->shift == shiftFrames) return true;
        stream->shift = shiftFrames;
        if (stream->playing) return true;
        requestSeekLocked(*stream, stream->contentFrameLocked(), ++m_seekRequests, false);
    }
    awaitDecoding([&] {
        std::lock_guard lock(m_mixMutex);
        const EngineStream* stream = findLocked(handle);
        return !stream || !stream->awaitingSeek;
    });
    return true;
}

template <typename Done>
void Engine::awaitDecoding(Done done) {
    const auto deadline = Clock::now() + kDecodeWait;
    while (!done() && Clock::now() < deadline) awaitDecodePass(deadline);
}

template <typename Visit>
void Engine::forGroupLocked(EngineStream& master, Visit visit) {
    const auto inGroup = InGroup(master);
    for (const StreamPtr& stream : m_streams) {
        if (inGroup(*stream)) visit(*stream);
    }
}

void Engine::seekGroupLocked(EngineStream& master, uint64_t frame) {
    bool playing = false;
    forGroupLocked(master, [&playing](EngineStream& stream) { playing = playing || stream.playing; });
    fadeOutLocked(InGroup(master));
    if (frame == kNoFrame) frame = master.contentFrameLocked();
    const uint64_t group = ++m_seekRequests;
    forGroupLocked(master, [&](EngineStream& stream) { requestSeekLocked(stream, frame, group, playing); });
}

void Engine::requestSeekLocked(EngineStream& stream, uint64_t frame, uint64_t group, bool playing) {
    stream.seekRequest = group;
    stream.seekTarget = frame;
    stream.seekGroup = group;
    stream.awaitingSeek = true;
    // A stream that had ended or was stopped decodes again from there.
    stream.ended = false;
    stream.decodeHalted = false;
    stream.playing = playing;
}

template <typename Change>
bool Engine::changePlan(uint32_t handle, Change change) {
    {
        std::lock_guard lock(m_mixMutex);
        EngineStream* master = findLocked(handle);
        if (!master) return false;
        rewindLocked();
        PlayPlan plan = master->plan;
        change(plan);
        bool agrees = true;
        forGroupLocked(*master, [&](EngineStream& stream) {
            agrees = stream.decodedAgreesLocked(plan) && agrees;
            stream.plan = plan;
        });
        if (!agrees) seekGroupLocked(*master, kNoFrame);
    }
    requestDecodePass();
    return true;
}

void Engine::releaseSeeksLocked() {
    for (const StreamPtr& stream : m_streams) {
        if (!stream->awaitingSeek) continue;
        const uint64_t group = stream->seekGroup;
        auto inSeek = [group](const auto& entry) {
            return entry->awaitingSeek && entry->seekGroup == group;
        };
        const bool decoded = std::all_of(m_streams.begin(), m_streams.end(), [&](const auto& entry) {
            return !inSeek(entry) || entry->seekDecoded(kSeekPrefillFrames);
        });
        if (!decoded) continue;
        for (auto& entry : m_streams) {
            if (inSeek(entry)) entry->awaitingSeek = false;
        }
    }
}

bool Engine::seekAwaitedLocked() const {
    return m_running && std::any_of(m_streams.begin(), m_streams.end(), [](const auto& entry) {
        return entry->playing && entry->awaitingSeek;
    });
}

void Engine::setRunning(bool running) {
    applyRunning(running);
    if (!running) return;
    requestDecodePass();
    if (m_onAudible) m_onAudible();
}

void Engine::applyRunning(bool running) {
    std::lock_guard lock(m_mixMutex);
    const float target = running ? 1.0f : 0.0f;
    if (m_running == running && m_outputGain.target() == target) return;
    rewindLocked();
    const bool anyPlaying = std::any_of(m_streams.begin(), m_streams.end(),
                                        [](const auto& entry) { return entry->playing; });
    // Silence needs no fade, and a stream started later starts as it is.
    if (!anyPlaying) {
        m_running = running;
        m_outputGain.jumpTo(target);
        return;
    }
    m_running = true;
    // A fade-out ends on the silence after its last frame, so that every
    // frame mixed is heard; a fade either way starts where the last one is.
    m_outputGain.rampTo(target, running ? m_rampFrames : m_rampFrames + 1);
}

void Engine::stopAll() {
    {
        std::lock_guard lock(m_mixMutex);
        rewindLocked();
        stopLocked(AnyStream);
    }
    awaitDecoderIdle();
}

void Engine::setOutputClock(OutputClock clock) {
    std::lock_guard lock(m_mixMutex);
    m_clock = std::move(clock);
}

bool Engine::mix(float* out, size_t frames, uint64_t* firstFrame) {
    return mixBlocks(out, frames, firstFrame, false);
}

bool Engine::mixWhenReady(float* out, size_t frames, uint64_t* firstFrame) {
    return mixBlocks(out, frames, firstFrame, true);
}

bool Engine::mixBlocks(float* out, size_t frames, uint64_t* firstFrame, bool callerWaits) {
    bool low = false;
    bool quiet = true;
    ForEachBlock(out, frames, [&](float* block, size_t blockFrames) {
        std::optional<Clock::time_point> deadline;
        for (;;) {
            if (callerWaits) decodeOnCaller();
            {
                std::lock_guard lock(m_mixMutex);
                if (firstFrame && block == out) *firstFrame = m_outFrame;
                if (!deadline) deadline = Clock::now() + (callerWaits ? kDecodeWait : waitAheadOfTheEarLocked());
                const bool late = Clock::now() >= *deadline;
                quiet = quiet && quietLocked();
                if ((late || !seekAwaitedLocked()) && tryMixLocked(block, blockFrames)) {
                    low = ringLowLocked(callerWaits);
                    return;
                }
                if (late) {
                    stallLocked(block, blockFrames);
                    low = ringLowLocked(callerWaits);
                    return;
                }
            }
            if (!awaitDecodePass(*deadline)) deadline = Clock::now();
        }
    });
    wakeDecoderIfLow(low);
    return quiet;
}

// A block that will be heard only later than the margin may wait that long
// for the decoding thread, which a device far ahead of the ear can outrun
// (it mixes a whole buffer at once when it replaces what it holds).
Engine::Clock::duration Engine::waitAheadOfTheEarLocked() const {
    const uint64_t heard = heardLocked();
    const uint64_t margin = uint64_t{m_rateHz} * kEarMarginMs / 1000;
    if (m_outFrame <= heard + margin) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(m_outFrame - heard - margin) / m_rateHz));
}

EngineStream* Engine::findLocked(uint32_t handle) const {
    const auto found = std::lower_bound(m_streams.begin(), m_streams.end(), handle, HandleBelow);
    return found == m_streams.end() || (*found)->handle != handle ? nullptr : found->get();
}

bool Engine::playingReadyLocked(size_t frames) const {
    return std::all_of(m_streams.begin(), m_streams.end(), [frames](const auto& entry) {
        const EngineStream& stream = *entry;
        return !stream.playing || stream.awaitingSeek || stream.ready(frames);
    });
}

bool Engine::quietLocked() const {
    // Only play() and setRunning(true) can make a stream sound while the
    // output runs, and the lock keeps them out for the block that follows.
    return m_tail.empty() && (!m_running || std::none_of(m_streams.begin(), m_streams.end(),
                                                          [](const auto& entry) { return entry->playing; }));
}

size_t Engine::framesToMixLocked(size_t frames) const {
    if (!m_running) return 0;
    if (!halting()) return frames;
    return std::min(frames, m_outputGain.framesLeft() - 1);
}

bool Engine::tryMixLocked(float* out, size_t frames) {
    followLostLeadLocked();
    const size_t mixed = framesToMixLocked(frames);
    if (mixed > 0 && !playingReadyLocked(mixed)) return false;
    const bool steady = steadyLocked();
    beginBlockLocked();
    std::fill(out, out + frames * kMixChannels, 0.0f);
    for (const StreamPtr& stream : m_streams) {
        if (mixed > 0 && stream->playing && !stream->awaitingSeek) {
            stream->mixInto(out, mixed, m_rampFrames);
            if (stream->ended) stream->endedAt = m_outFrame + mixed;
        }
    }
    m_outputGain.scale(out, mixed);
    // Halted on the silence that the fade-out led to.
    if (halting() && m_outputGain.framesLeft() == 1) {
        m_running = false;
        m_outputGain.jumpTo(0.0f);
    }
    m_tail.playInto(out, frames);
    endBlockLocked(frames, steady);
    return true;
}

void Engine::stallLocked(float* out, size_t frames) {
    followLostLeadLocked();
    std::fill(out, out + frames * kMixChannels, 0.0f);
    m_stalls.fetch_add(1, std::memory_order_relaxed);
    beginBlockLocked();
    endBlockLocked(frames, false);
}

bool Engine::steadyLocked() const {
    if (m_outputGain.ramping() || halting() || !m_tail.empty()) return false;
    // Halted, no stream moves, and a ramp waits for the output to run again.
    if (!m_running) return true;
    return std::none_of(m_streams.begin(), m_streams.end(), [](const auto& entry) {
        return entry->playing && (entry->awaitingSeek || !entry->gainSettled());
    });
}

void Engine::beginBlockLocked() {
    m_blocks.push({m_outFrame, 0});
    for (const StreamPtr& stream : m_streams) stream->markBlock(m_outFrame);
}

void Engine::endBlockLocked(size_t frames, bool steady) {
    m_outFrame += frames;
    if (!steady) m_steadyFrom = m_outFrame;
    const uint64_t heard = heardLocked();
    m_leadHeard = leadLocked() ? heard : m_outFrame;
    for (const StreamPtr& stream : m_streams) stream->releaseBefore(heard);
    m_blocks.dropBefore(heard);
}

void Engine::rewindLocked() { rewindToLocked(replaceableLocked()); }

void Engine::rewindToLocked(uint64_t frame) {
    // Within a steady block every stream moves evenly, so the mix can go
    // back to any of its frames.
    const uint64_t from = std::max(frame, m_steadyFrom);
    if (from >= m_outFrame || !m_blocks.atOrBefore(from)) return;
    for (const StreamPtr& stream : m_streams) stream->rewindTo(from);
    m_blocks.dropFrom(from);
    m_outFrame = from;
    // The device takes what is mixed again at once.
    if (m_onAudible) m_onAudible();
}

void Engine::followLostLeadLocked() {
    if (leadLocked() || m_leadHeard >= m_outFrame) return;
    const uint64_t lastHeard = m_clock.heardFrame ? m_clock.heardFrame() : kNoLead;
    rewindToLocked(lastHeard != kNoLead ? std::min(lastHeard, m_outFrame) : m_leadHeard);
}

bool Engine::leadLocked() const {
    return m_clock.replaceableFrame && m_clock.replaceableFrame() != kNoLead;
}

uint64_t Engine::heardLocked() const {
    return leadLocked() ? std::min(m_clock.heardFrame(), m_outFrame) : m_outFrame;
}

uint64_t Engine::replaceableLocked() const {
    return leadLocked() ? std::min(m_clock.replaceableFrame(), m_outFrame) : m_outFrame;
}

template <typename Picks>
void Engine::stopLocked(Picks picks) {
    fadeOutLocked(picks);
    for (const StreamPtr& stream : m_streams) {
        if (picks(*stream)) Halt(*stream);
    }
}

template <typename Picks>
void Engine::fadeOutLocked(Picks picks) {
    auto fades = [&picks](const EngineStream& stream) {
        return stream.playing && !stream.awaitingSeek && picks(stream);
    };
    // Every stream fades over the same frames, so that linked ones stay in
    // step: as many as all of them have decoded, and no more than the
    // output's own fade-out has left.
    size_t frames = framesToMixLocked(m_tail.capacityFrames());
    for (const StreamPtr& stream : m_streams) {
        if (fades(*stream) && !stream->decodeEnded()) {
            frames = std::min(frames, stream->ring.availableFrames());
        }
    }
    if (frames == 0) return;
    float* faded = m_fadeBuffer.data();
    std::fill_n(faded, frames * kMixChannels, 0.0f);
    for (const StreamPtr& stream : m_streams) {
        if (fades(*stream)) stream->mixInto(faded, frames, m_rampFrames);
    }
    // Ends on the silence after the last frame, as the output's own does.
    GainRamp fade(m_outputGain.gain());
    fade.rampTo(0.0f, frames + 1);
    fade.scale(faded, frames);
    m_tail.add(faded, frames);
}

void Engine::decodeLoop() {
    std::vector<StreamPtr> work;
    for (;;) {
        m_refillWanted.store(false, std::memory_order_relaxed);
        bool decoded = false;
        {
            std::lock_guard decodeLock(m_decodeMutex);
            decoded = decodePass(work, Pass::Own);
        }
        std::unique_lock lock(m_signalMutex);
        ++m_passes;
        m_passEnded.notify_all();
        if (m_quit) return;
        if (!decoded && !m_passRequested) {
            lock.unlock();
            const auto idle = idleWait();
            lock.lock();
            m_decodeWanted.wait_for(lock, idle, [this] {
                return m_quit || m_passRequested || m_refillWanted.load(std::memory_order_relaxed);
            });
        }
        m_passRequested = false;
    }
}

bool Engine::decodePass(std::vector<StreamPtr>& work, Pass pass) {
    collectDecodeWork(work, pass);
    bool decoded = false;
    for (const StreamPtr& stream : work) decoded = stream->decodeAhead(kDecodeChunkFrames) || decoded;
    {
        std::lock_guard lock(m_mixMutex);
        releaseSeeksLocked();
    }
    // Dropped under the decode lock, so that a freed stream dies with the
    // thread that freed it once that thread has taken the lock.
    work.clear();
    return decoded;
}

Engine::Clock::duration Engine::idleWait() const {
    std::lock_guard lock(m_mixMutex);
    return ringLowLocked() ? kDecodeIdleLeast : kDecodeIdleMost;
}

bool Engine::ringLowLocked(bool ownOnly) const {
    const size_t refillFrames = m_ringFrames / 2;
    return m_running && std::any_of(m_streams.begin(), m_streams.end(), [ownOnly, refillFrames](const auto& entry) {
        const EngineStream& stream = *entry;
        return stream.playing && !stream.awaitingSeek && !stream.decodeEnded() &&
               !(ownOnly && stream.decodesAnywhere) &&
               stream.ring.availableFrames() <= refillFrames;
    });
}

void Engine::wakeDecoderIfLow(bool low) {
    // No lock on the device thread: a wake-up lost to the race with the
    // thread going to sleep costs at most its short sleep.
    if (low && !m_refillWanted.exchange(true, std::memory_order_relaxed)) m_decodeWanted.notify_one();
}

void Engine::collectDecodeWork(std::vector<StreamPtr>& work, Pass pass) {
    // The list grows only with the lock released.
    for (;;) {
        size_t streams = 0;
        {
            std::lock_guard lock(m_mixMutex);
            streams = m_streams.size();
            if (streams <= work.capacity()) {
                for (const StreamPtr& stream : m_streams) {
                    if (pass == Pass::Caller && !stream->decodesAnywhere) continue;
                    if (!stream->decodeHalted) stream->takeOrdersLocked();
                    if (!stream->decodeHalted && !stream->decodeEnded() &&
                        stream->ring.spaceFrames() >= kDecodeChunkFrames) {
                        work.push_back(stream);
                    }
                }
                return;
            }
        }
        work.reserve(streams);
    }
}

void Engine::decodeOnCaller() {
    {
        std::lock_guard lock(m_mixMutex);
        if (!callerDecodeDueLocked()) return;
    }
    // Chunk by chunk, so that each chunk follows the latest plan.
    std::lock_guard decodeLock(m_decodeMutex);
    while (decodePass(m_callerWork, Pass::Caller)) {
    }
}

bool Engine::callerDecodeDueLocked() const {
    const size_t refillFrames = m_ringFrames / 2;
    return std::any_of(m_streams.begin(), m_streams.end(), [refillFrames](const auto& entry) {
        const EngineStream& stream = *entry;
        return stream.decodesAnywhere && !stream.decodeHalted &&
               (stream.seekWanted() ||
                (!stream.decodeEnded() && stream.ring.spaceFrames() >= refillFrames));
    });
}

bool Engine::awaitDecodePass(Clock::time_point deadline) {
    std::unique_lock lock(m_signalMutex);
    const uint64_t passesBefore = m_passes;
    m_passRequested = true;
    m_decodeWanted.notify_one();
    // A pass that was already running when asked may have missed the
    // request, so wait for the one after it too.
    m_passEnded.wait_until(lock, std::min(deadline, Clock::now() + kDecodePassWait),
                           [&] { return m_quit || m_passes >= passesBefore + 2; });
    return !m_quit;
}

void Engine::requestDecodePass() {
    {
        std::lock_guard lock(m_signalMutex);
        m_passRequested = true;
    }
    m_decodeWanted.notify_one();
}

void Engine::awaitDecoderIdle() {
    // A stream procedure that frees or stops streams runs inside the pass;
    // the pass sees the change when it next looks, after the procedure.
    if (std::this_thread::get_id() == m_decodeThread.get_id()) return;
    std::lock_guard decodeLock(m_decodeMutex);
}

}  // namespace zel::playback
