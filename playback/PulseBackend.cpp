// The desktop's outputs through a PulseAudio server (PipeWire's included),
// spoken to directly: the stream asks for half a block at a time into a
// target buffer of two blocks, where SDL's asks for a quarter of one block.
// What is heard stays as close behind the mix (the server splits the target
// between its own buffer and the stream's), while this process wakes half
// as often and renders straight into the server's memory.
//
// While the mix is lasting silence (nothing plays), the stream asks for a
// long buffer instead, which it fills with that silence, so that neither
// this process nor the server wakes for every block. A wake flushes the
// silence queued (the server rewinds its sink to what is being heard) and
// goes back to the short buffer with the first block that sounds.
#include "playback/AudioBackend.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zel::playback {

namespace {

constexpr size_t kFrameBytes = kMixChannels * sizeof(float);
constexpr size_t kBlocksBuffered = 2;
// Lasting silence for this long turns to the long buffer. By then whatever
// sounded before it has been heard on any sink, so the flush at the next
// wake drops nothing but silence.
constexpr uint32_t kIdleAfterMs = 250;
// The long buffer, and how much of it empties before the server asks again.
// The server gives its sink half of what the buffer leaves beyond two
// requests, so that the sink too wakes only every 100 ms.
constexpr uint32_t kIdleBufferMs = 400;
constexpr uint32_t kIdleRequestMs = 100;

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
        m_idleBlocks.assign(bytesOf(kIdleBufferMs) / sizeof(float), 0.0f);
        m_quietBytes = 0;
        m_idle = false;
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

    void close() override {
        if (m_loop) {
            pa_threaded_mainloop_lock(m_loop);
            if (m_wakeEvent) pa_threaded_mainloop_get_api(m_loop)->io_free(m_wakeEvent);
            if (m_stream) {
                pa_stream_set_write_callback(m_stream, nullptr, nullptr);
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
        const pa_buffer_attr attr = playingBuffer();
        const char* sink = m_sinkName.empty() ? nullptr : m_sinkName.c_str();
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY |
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

    pa_buffer_attr playingBuffer() const { return bufferOf(kBlocksBuffered * m_blockBytes, m_blockBytes / 2); }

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
        if (self->m_idle) self->writeIdle(bytes);
        else self->writePlaying(bytes);
    }

    // Renders the room in blocks straight into the server's memory.
    void writePlaying(size_t bytes) {
        while (bytes >= kFrameBytes) {
            void* data = nullptr;
            size_t room = std::min(bytes, m_blockBytes);
            if (pa_stream_begin_write(m_stream, &data, &room) < 0 || !data) return;
            room = std::min(room, m_blockBytes) / kFrameBytes * kFrameBytes;
            if (room == 0) {
                pa_stream_cancel_write(m_stream);
                return;
            }
            const bool quiet = m_onBlock(static_cast<float*>(data), room / kFrameBytes);
            if (pa_stream_write(m_stream, data, room, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= room;
            m_quietBytes = quiet ? m_quietBytes + room : 0;
            if (m_wakeEvent && m_quietBytes >= bytesOf(kIdleAfterMs)) {
                m_idle = true;
                requestBuffer(bufferOf(bytesOf(kIdleBufferMs), bytesOf(kIdleRequestMs)));
                writeIdle(bytes);
                return;
            }
        }
    }

    // Renders the room block by block into a buffer of its own, so that the
    // first block that sounds can follow a flush, and hands the silence over
    // in one piece: the server answers each piece once it has played it.
    void writeIdle(size_t bytes) {
        while (bytes >= kFrameBytes) {
            const size_t room = std::min(bytes, m_idleBlocks.size() * sizeof(float)) / kFrameBytes * kFrameBytes;
            for (size_t done = 0; done < room; done += m_blockBytes) {
                float* block = m_idleBlocks.data() + done / sizeof(float);
                const size_t piece = std::min(room - done, m_blockBytes);
                if (!m_onBlock(block, piece / kFrameBytes)) {
                    leaveIdle(block, piece);
                    return;
                }
            }
            if (pa_stream_write(m_stream, m_idleBlocks.data(), room, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
            bytes -= room;
        }
    }

    // Drops the silence queued and plays on from the `rendered` bytes at
    // `block` (none when woken before a block sounded), topped up to the
    // short buffer at once rather than after the server's next request.
    void leaveIdle(const float* block, size_t rendered) {
        m_idle = false;
        m_quietBytes = 0;
        requestBuffer(playingBuffer());
        if (pa_operation* operation = pa_stream_flush(m_stream, nullptr, nullptr)) pa_operation_unref(operation);
        if (rendered > 0 && pa_stream_write(m_stream, block, rendered, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        writePlaying(kBlocksBuffered * m_blockBytes - rendered);
    }

    static void woken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* userdata) {
        auto* self = static_cast<PulseBackend*>(userdata);
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
        if (self->m_idle) self->leaveIdle(nullptr, 0);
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
    std::vector<float> m_idleBlocks;  // the silence of one request while idle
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
