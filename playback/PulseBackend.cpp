// The desktop's outputs through a PulseAudio server (PipeWire's included),
// spoken to directly. The stream keeps a long buffer, so that neither this
// process nor the server wakes for every block, and each block is written
// at the output frame it begins on, those that follow one another in one
// write. When a call changes what is heard, the engine goes back to the
// first frame the server can still replace (a little after the one being
// heard, which the server's timing reports tell) and wakes the stream,
// which writes what the engine mixes from there over what the server
// holds: the server rewinds its sink for it, and the change is heard at
// once although the buffer is long.
//
// While the mix is lasting silence (nothing plays), the stream asks for a
// longer buffer still, which it fills with that silence.
#include "playback/AudioBackend.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zel::playback {

namespace {

constexpr size_t kFrameBytes = kMixChannels * sizeof(float);
// The buffer while playing, and how much of it empties before the server
// asks again; its sink then wakes every 90 ms or so. The engine keeps what
// it mixed this far ahead to go back to.
constexpr uint32_t kPlayingBufferMs = 300;
constexpr uint32_t kPlayingRequestMs = 60;
// How far after the frame being heard a replacing block may begin: the
// server must still hold it, and the sink be able to rewind to it.
constexpr uint32_t kReplaceMarginMs = 10;
// A block the output did not number (an output given up on) follows the
// one before it.
constexpr uint64_t kFollows = UINT64_MAX;
// Lasting silence for this long turns to the longer buffer.
constexpr uint32_t kIdleAfterMs = 250;
// The longer buffer, and how much of it empties before the server asks
// again. The server gives its sink half of what the buffer leaves beyond
// two requests, so that the sink too wakes only every 250 ms.
constexpr uint32_t kIdleBufferMs = 1000;
constexpr uint32_t kIdleRequestMs = 250;

double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class PulseBackend final : public AudioBackend {
public:
    PulseBackend() : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~PulseBackend() override {
        close();
        if (m_wakeFd >= 0) ::close(m_wakeFd);
    }

    bool open(const std::string& name, uint32_t rateHz, size_t blockFrames, RenderFn onBlock) override {
        m_onBlock = std::move(onBlock);
        m_blockBytes = blockFrames * kFrameBytes;
        m_rateHz = rateHz;
        m_run.assign(bytesOf(kIdleBufferMs) / sizeof(float), 0.0f);
        m_quietBytes = 0;
        m_idle = false;
        m_numbered = false;
        m_timed.store(false, std::memory_order_relaxed);
        m_lastHeard.store(Device::kNoLead, std::memory_order_relaxed);
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            close();
            return false;
        }
        pa_threaded_mainloop_lock(m_loop);
        const bool opened = connectLocked() && (name.empty() || findSinkLocked(name)) &&
                            startStreamLocked(rateHz);
        if (opened) listSinksLocked();
        pa_threaded_mainloop_unlock(m_loop);
        if (!opened) close();
        return opened;
    }

    // The names of the last listing; a new one is asked for in the
    // background, so that reading them never waits for the server.
    std::vector<std::string> outputNames() override {
        if (m_loop) {
            pa_threaded_mainloop_lock(m_loop);
            listSinksLocked();
            pa_threaded_mainloop_unlock(m_loop);
        }
        std::lock_guard lock(m_namesMutex);
        return m_names;
    }

    bool playing() override {
        if (!m_loop) return false;
        pa_threaded_mainloop_lock(m_loop);
        const bool good = pa_context_get_state(m_context) == PA_CONTEXT_READY &&
                          pa_stream_get_state(m_stream) == PA_STREAM_READY;
        pa_threaded_mainloop_unlock(m_loop);
        return good;
    }

    // Only an eventfd write, so that any thread may wake the loop without
    // its lock; the loop takes the wake up whenever it next looks.
    void wake() override {
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        }
    }

    uint64_t heardFrame() const override {
        if (!m_timed.load(std::memory_order_acquire)) return m_lastHeard.load(std::memory_order_acquire);
        // A stream the server does not play yet (starting, or run short)
        // stands where it was seen; one that plays moves on in real time.
        double heard = m_heardStill.load(std::memory_order_acquire);
        if (heard < 0.0) heard = SteadySeconds() * m_rateHz + m_heardOffset.load(std::memory_order_acquire);
        const uint64_t written = m_writtenEnd.load(std::memory_order_acquire);
        return heard <= 0.0 ? 0 : std::min(static_cast<uint64_t>(heard), written);
    }

    uint64_t replaceableFrame() const override {
        if (!m_timed.load(std::memory_order_acquire)) return Device::kNoLead;
        return heardFrame() + uint64_t{m_rateHz} * kReplaceMarginMs / 1000;
    }

    // What was held ahead is lost with the stream; the frame heard last
    // tells the engine where to go on from.
    void close() override {
        if (m_timed.load(std::memory_order_acquire)) {
            m_lastHeard.store(heardFrame(), std::memory_order_release);
            m_timed.store(false, std::memory_order_release);
        }
        if (m_loop) {
            pa_threaded_mainloop_lock(m_loop);
            if (m_wakeEvent) pa_threaded_mainloop_get_api(m_loop)->io_free(m_wakeEvent);
            if (m_stream) {
                pa_stream_set_write_callback(m_stream, nullptr, nullptr);
                pa_stream_set_latency_update_callback(m_stream, nullptr, nullptr);
                pa_stream_disconnect(m_stream);
                pa_stream_unref(m_stream);
            }
            if (m_context) {
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
            }
            pa_threaded_mainloop_unlock(m_loop);
            // Ends the loop's thread: no callback runs once this returns.
            pa_threaded_mainloop_stop(m_loop);
            pa_threaded_mainloop_free(m_loop);
        }
        m_loop = nullptr;
        m_wakeEvent = nullptr;
        m_stream = nullptr;
        m_context = nullptr;
        m_sinkName.clear();
        m_onBlock = nullptr;
    }

private:
    bool connectLocked() {
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "ZEL");
        if (!m_context) return false;
        pa_context_set_state_callback(m_context, &PulseBackend::signal<pa_context>, m_loop);
        // A desktop without a server is left to the next backend; none is started.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(m_loop);
        }
    }

    // Outputs are named by their descriptions, as the desktop shows them.
    bool findSinkLocked(const std::string& description) {
        m_wantedDescription = description;
        if (!awaitLocked(pa_context_get_sink_info_list(m_context, &PulseBackend::matchSink, this))) return false;
        return !m_sinkName.empty();
    }

    bool startStreamLocked(uint32_t rateHz) {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rateHz, static_cast<uint8_t>(kMixChannels)};
        m_stream = pa_stream_new(m_context, "ZEL", &spec, nullptr);
        if (!m_stream) return false;
        pa_stream_set_state_callback(m_stream, &PulseBackend::signal<pa_stream>, m_loop);
        pa_stream_set_write_callback(m_stream, &PulseBackend::write, this);
        pa_stream_set_latency_update_callback(m_stream, &PulseBackend::timingUpdated, this);
        const pa_buffer_attr attr = playingBuffer();
        const char* sink = m_sinkName.empty() ? nullptr : m_sinkName.c_str();
        // The timing flags let the stream tell the frame being heard
        // without asking the server each time.
        const auto flags = static_cast<pa_stream_flags_t>(
            PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
            (sink ? PA_STREAM_DONT_MOVE : 0));
        if (pa_stream_connect_playback(m_stream, sink, &attr, flags, nullptr, nullptr) < 0) return false;
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (state == PA_STREAM_READY) break;
            if (!PA_STREAM_IS_GOOD(state)) return false;
            pa_threaded_mainloop_wait(m_loop);
        }
        // Without a wake up the stream never idles, and only costs more.
        if (m_wakeFd >= 0) {
            m_wakeEvent = pa_threaded_mainloop_get_api(m_loop)->io_new(
                pa_threaded_mainloop_get_api(m_loop), m_wakeFd, PA_IO_EVENT_INPUT, &PulseBackend::woken, this);
        }
        return true;
    }

    static pa_buffer_attr bufferOf(size_t targetBytes, size_t requestBytes) {
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(targetBytes);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(requestBytes);
        attr.fragsize = static_cast<uint32_t>(-1);
        return attr;
    }

    pa_buffer_attr playingBuffer() const {
        return bufferOf(bytesOf(kPlayingBufferMs), bytesOf(kPlayingRequestMs));
    }

    size_t bytesOf(uint32_t ms) const { return size_t{m_rateHz} * ms / 1000 * kFrameBytes; }

    // Loop's thread: asks for the new buffer. The server takes requests in
    // order, so a flush that follows fills up to the new buffer's target.
    void requestBuffer(const pa_buffer_attr& attr) {
        if (pa_operation* operation = pa_stream_set_buffer_attr(m_stream, &attr, nullptr, nullptr))
            pa_operation_unref(operation);
    }

    void listSinksLocked() {
        if (pa_operation* listing = pa_context_get_sink_info_list(m_context, &PulseBackend::collectSink, this))
            pa_operation_unref(listing);
    }

    // Waits until the operation has ended; false when it could not start or
    // the connection went.
    bool awaitLocked(pa_operation* operation) {
        if (!operation) return false;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context))) break;
            pa_threaded_mainloop_wait(m_loop);
        }
        const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
        pa_operation_unref(operation);
        return done;
    }

    // Wakes open() whenever the context's or the stream's state changes.
    template <typename Object>
    static void signal(Object*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }

    static void matchSink(pa_context*, const pa_sink_info* info, int last, void* userdata) {
        auto* self = static_cast<PulseBackend*>(userdata);
        if (!last && info && info->description && self->m_wantedDescription == info->description &&
            self->m_sinkName.empty())
            self->m_sinkName = info->name;
        if (last) pa_threaded_mainloop_signal(self->m_loop, 0);
    }

    static void collectSink(pa_context*, const pa_sink_info* info, int last, void* userdata) {
        auto* self = static_cast<PulseBackend*>(userdata);
        if (!last && info && info->description) {
            self->m_listing.emplace_back(info->description);
            return;
        }
        std::lock_guard lock(self->m_namesMutex);
        self->m_names.swap(self->m_listing);
        self->m_listing.clear();
    }

    // Runs on the loop's thread whenever the server has room.
    static void write(pa_stream*, size_t bytes, void* userdata) {
        auto* self = static_cast<PulseBackend*>(userdata);
        const bool first = !self->m_numbered;
        self->writeRuns(bytes);
        if (first && self->m_numbered) self->startPlaying();
        self->noteHeard();
    }

    // The server's first request can be smaller than what it waits for
    // before it plays, and it asks for more only once it plays: without a
    // start of its own the stream could wait for a second or more.
    void startPlaying() {
        if (pa_operation* operation = pa_stream_trigger(m_stream, nullptr, nullptr)) pa_operation_unref(operation);
    }

    // Renders a block of up to `bytes` straight into the server's memory
    // and writes it; the bytes rendered, 0 when the server took nothing.
    // After a block that went back it renders on until all that the server
    // held before is replaced: what it holds past the last write would be
    // played.
    size_t writeBlock(size_t bytes) {
        const uint64_t heldEnd = m_writeEnd;
        const size_t rendered = renderBlock(bytes);
        if (rendered > 0) replaceHeld(heldEnd);
        return rendered;
    }

    size_t renderBlock(size_t bytes) {
        void* data = nullptr;
        size_t room = std::min(bytes, m_blockBytes);
        if (pa_stream_begin_write(m_stream, &data, &room) < 0 || !data) return 0;
        room = std::min(room, m_blockBytes) / kFrameBytes * kFrameBytes;
        if (room == 0) {
            pa_stream_cancel_write(m_stream);
            return 0;
        }
        uint64_t first = kFollows;
        m_onBlock(static_cast<float*>(data), room / kFrameBytes, &first);
        return writeAt(data, room, first) ? room : 0;
    }

    // Writes frames at the output frame they begin on: frames that go back
    // replace what the server holds from there on.
    bool writeAt(const void* data, size_t bytes, uint64_t first) {
        if (first == kFollows) first = m_writeEnd;
        if (!m_numbered) {
            m_baseFrame = m_writeEnd = first;
            m_numbered = true;
            // Until the stream's timing comes, nothing of it has been heard.
            m_heardStill.store(static_cast<double>(first), std::memory_order_relaxed);
            m_timed.store(true, std::memory_order_release);
        }
        // Relative to where the last write ended, so that the server
        // counts what it holds as it is and asks for no more than is missing.
        const int64_t offset = (static_cast<int64_t>(first) - static_cast<int64_t>(m_writeEnd)) *
                               static_cast<int64_t>(kFrameBytes);
        if (pa_stream_write(m_stream, data, bytes, nullptr, offset, PA_SEEK_RELATIVE) < 0) return false;
        m_writeEnd = first + bytes / kFrameBytes;
        m_writtenEnd.store(m_writeEnd, std::memory_order_release);
        return true;
    }

    // Renders the room block by block into a buffer of its own and hands
    // the blocks that follow one another over in one write: the server
    // answers each write once it has played it, and each answer wakes this
    // thread. A block that goes back is written on its own after the run
    // before it, and so is one that sounds while idle, which ends the idle
    // and this write.
    void writeRuns(size_t bytes) {
        while (bytes >= kFrameBytes) {
            const size_t taken = writeRun(std::min(bytes, m_run.size() * sizeof(float)) / kFrameBytes * kFrameBytes);
            if (taken == 0) return;
            bytes -= taken;
        }
    }

    // One run of up to `room` bytes; the bytes of the room it took, 0 when
    // the write ends here.
    size_t writeRun(size_t room) {
        uint64_t runFirst = kFollows;
        for (size_t done = 0; done < room;) {
            float* block = m_run.data() + done / sizeof(float);
            const size_t piece = std::min(room - done, m_blockBytes);
            uint64_t first = kFollows;
            const bool quiet = m_onBlock(block, piece / kFrameBytes, &first);
            const bool follows = done == 0 ? !goesBack(first)
                                           : first == kFollows || runFirst == kFollows ||
                                                 first == runFirst + done / kFrameBytes;
            if (!follows || (m_idle && !quiet)) {
                if (done > 0 && !writeAt(m_run.data(), done, runFirst)) return 0;
                const bool wasIdle = m_idle;
                if (wasIdle) leaveIdle();
                const uint64_t heldEnd = m_writeEnd;
                if (!writeAt(block, piece, first)) return 0;
                replaceHeld(heldEnd);
                return wasIdle ? 0 : done + piece;
            }
            if (done == 0) runFirst = first;
            done += piece;
            noteQuiet(quiet, piece);
        }
        return writeAt(m_run.data(), room, runFirst) ? room : 0;
    }

    // A block that begins before the last write ended: the engine went
    // back before the wake up that says so was taken.
    bool goesBack(uint64_t first) const { return m_numbered && first != kFollows && first < m_writeEnd; }

    // Lasting silence turns to the longer buffer.
    void noteQuiet(bool quiet, size_t bytes) {
        if (m_idle) return;
        m_quietBytes = quiet ? m_quietBytes + bytes : 0;
        if (m_wakeEvent && m_quietBytes >= bytesOf(kIdleAfterMs)) {
            m_idle = true;
            requestBuffer(bufferOf(bytesOf(kIdleBufferMs), bytesOf(kIdleRequestMs)));
        }
    }

    void leaveIdle() {
        m_idle = false;
        m_quietBytes = 0;
        requestBuffer(playingBuffer());
    }

    // Renders on until what the server held up to output frame heldEnd is
    // replaced.
    void replaceHeld(uint64_t heldEnd) {
        while (m_writeEnd < heldEnd && renderBlock(m_blockBytes) > 0) {
        }
    }

    // Where the ear is, from the stream's timing: the frame heard now, and
    // the clock it moves with from here on. Of the server's last report,
    // moved on by its age, and the stream's interpolated time, the earlier
    // is taken. The interpolated time follows the rate the server really
    // plays at between reports (from PipeWire's reports alone the ear
    // seemed up to 50 ms ahead), but it runs on while the server has not
    // begun to play the stream and then stands still until the playing
    // catches up. An ear taken early costs only frames mixed again; one
    // taken late makes a change heard late.
    void noteHeard() {
        const pa_timing_info* timing = m_numbered ? pa_stream_get_timing_info(m_stream) : nullptr;
        if (!timing || timing->read_index_corrupt) return;
        // The server read the index a transport's time before the report
        // came; what it read is heard a sink's latency later.
        const double latencyUs = static_cast<double>(timing->sink_usec) -
                                 (timing->playing ? static_cast<double>(timing->transport_usec) : 0.0);
        const double read = static_cast<double>(std::max<int64_t>(timing->read_index, 0)) / kFrameBytes;
        const double reportAge = std::max(static_cast<double>(pa_timeval_age(&timing->timestamp)) / 1e6, 0.0);
        double heard = static_cast<double>(m_baseFrame) + std::max(read - latencyUs * m_rateHz / 1e6, 0.0);
        if (timing->playing) {
            heard += reportAge * m_rateHz;
            pa_usec_t played = 0;
            if (pa_stream_get_time(m_stream, &played) >= 0)
                heard = std::min(heard, static_cast<double>(m_baseFrame) + static_cast<double>(played) * m_rateHz / 1e6);
        }
        m_heardOffset.store(heard - SteadySeconds() * m_rateHz, std::memory_order_release);
        m_heardStill.store(timing->playing ? -1.0 : heard, std::memory_order_release);
        m_timed.store(true, std::memory_order_release);
    }

    // The first update makes the frame being heard known, so that a call
    // that comes soon after the stream starts is heard at once too.
    static void timingUpdated(pa_stream*, void* userdata) {
        static_cast<PulseBackend*>(userdata)->noteHeard();
    }

    static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata) {
        auto* self = static_cast<PulseBackend*>(userdata);
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
        if (self->m_idle) self->leaveIdle();
        // The engine has gone back, or is about to sound: the block it mixes
        // next replaces what the server holds from its frame on.
        self->writeBlock(self->m_blockBytes);
        self->noteHeard();
    }

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;  // loop lock
    pa_stream* m_stream = nullptr;    // loop lock
    RenderFn m_onBlock;               // set before the stream starts, cleared after the loop ended
    size_t m_blockBytes = 0;
    uint32_t m_rateHz = 0;
    const int m_wakeFd;               // -1 when it could not be made: the stream never idles
    pa_io_event* m_wakeEvent = nullptr;  // loop lock
    // Loop's thread.
    uint64_t m_baseFrame = 0;         // the output frame at the stream's first byte
    uint64_t m_writeEnd = 0;          // the output frame after the last one written
    bool m_numbered = false;          // the first block has set m_baseFrame
    // Any thread: where the ear is, as heard frame minus seconds times the
    // rate on the steady clock, valid once timed; the end of what is written.
    std::atomic<double> m_heardOffset{0.0};
    // The frame heard while the server does not play the stream; -1 while it plays.
    std::atomic<double> m_heardStill{-1.0};
    std::atomic<bool> m_timed{false};
    std::atomic<uint64_t> m_lastHeard{Device::kNoLead};  // once closed: the frame heard last
    std::atomic<uint64_t> m_writtenEnd{0};
    std::vector<float> m_run;         // blocks that follow one another, written as one
    size_t m_quietBytes = 0;          // lasting silence written in a row
    bool m_idle = false;              // the long buffer, filled with silence
    std::string m_wantedDescription;  // loop lock
    std::string m_sinkName;           // loop lock: the chosen output's, empty for the default
    std::vector<std::string> m_listing;  // loop's thread: a listing under way
    std::mutex m_namesMutex;
    std::vector<std::string> m_names;  // names mutex
};

}  // namespace

std::shared_ptr<AudioBackend> MakePulseBackend() { return std::make_shared<PulseBackend>(); }

}  // namespace zel::playback
