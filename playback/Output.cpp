// The output library's functions over one engine and one device.
#include "playback/output.h"

#include "playback/Device.h"
#include "playback/Engine.h"
#include "playback/FileDecoder.h"
#include "playback/Resampler.h"
#include "playback/UserStreamDecoder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

using zel::playback::Device;
using zel::playback::Engine;

namespace {

// Both bounds are accepted by BASS_Init: 8000 and 192000 open an output, 7999 and 192001 return 0.
constexpr uint32_t kMinRateHz = 8000;
constexpr uint32_t kMaxRateHz = 192000;
constexpr uint32_t kFailed = 0xFFFFFFFF;
constexpr uint32_t kActivePlaying = 1;

// Lasts the run: an output opened again at another rate plays where the
// one before it did.
const std::shared_ptr<zel::playback::OutputChoice>& OutputDeviceChoice() {
    // Made on first use and reached without g_outputMutex, so devices can be listed and chosen
    // before BASS_Init and after BASS_Free.
    static const auto choice = std::make_shared<zel::playback::OutputChoice>();
    return choice;
}

// The engine reads the device's frames through its output clock as they are.
static_assert(zel::playback::Engine::kNoLead == zel::playback::Device::kNoLead);

// Engine and device call each other through lambdas that capture this, so an Output must stay at
// one address; g_output holds it by pointer. The wake lambda looks up device when it runs, not
// when it is made, so the engine must not call it before the device is constructed.
struct Output {
    Output(uint32_t rateHz, bool noSound)
        : engine(rateHz, [this] { device->wake(); }),
          device(noSound ? zel::playback::OpenNoSoundDevice([this](float* out, size_t frames, uint64_t* first) {
                               // BASS_Render reaches this on the caller's own thread, with first
                               // null, because the no-sound device's pull runs the callback
                               // directly.
                               return engine.mixWhenReady(out, frames, first);
                           })
                         : zel::playback::OpenDefaultDevice(
                               [this](float* out, size_t frames, uint64_t* first) {
                                   return engine.mix(out, frames, first);
                               },
                               rateHz, OutputDeviceChoice())) {
        // Set in the body because both members must exist before the engine can ask the device for
        // its position.
        engine.setOutputClock({[this] { return device->heardFrame(); },
                               [this] { return device->replaceableFrame(); }});
    }

    // Declared after the engine, the device that pulls from it is destroyed
    // (and so stopped) first.
    Engine engine;
    std::unique_ptr<Device> device;
    // Belongs to the Output, so the device of a later BASS_Init gets its own first start.
    std::once_flag deviceStarted;
};

// Shared by every call, exclusive for BASS_Init and BASS_Free.
std::shared_mutex g_outputMutex;
// Null until BASS_Init and again after BASS_Free; touch it only with g_outputMutex held.
std::unique_ptr<Output> g_output;
// Handles count up across the whole run, so none is ever reused.
std::atomic<uint32_t> g_lastHandle{0};

// The shared lock is held until call returns, so BASS_Free cannot destroy the Output under it. It
// does not keep calls apart from each other, and nothing inside call may use BASS_Init or
// BASS_Free, which lock the same mutex exclusively. Result is deduced from failure: a plain 0
// makes it int, so 64-bit results must name their type or they would be narrowed.
template <typename Result, typename Call>
Result WithOutput(Result failure, Call call) {
    std::shared_lock lock(g_outputMutex);
    if (!g_output) return failure;
    return call(*g_output);
}

// Returns 0 when no decoder at the engine's rate comes out. The number already drawn for the
// handle is then skipped: if 5 fails, the next stream is 6.
HSTREAM AddStream(Output& output, HSTREAM handle, std::unique_ptr<zel::playback::Decoder> decoder) {
    decoder = zel::playback::ResampleTo(std::move(decoder), output.engine.rateHz());
    if (!decoder) return 0;
    output.engine.addStream(handle, std::move(decoder));
    return handle;
}

}  // namespace

int BASS_Init(int device, uint32_t freq, uint32_t /*flags*/, void* /*window*/) {
    // -1 opens the default device and 0 the no-sound device.
    if (device != -1 && device != 0) return 0;
    if (freq < kMinRateHz || freq > kMaxRateHz) return 0;
    std::unique_lock lock(g_outputMutex);
    // A second BASS_Init fails and leaves the current output, with its rate and streams, as it is.
    if (g_output) return 0;
    g_output = std::make_unique<Output>(freq, device == 0);
    return 1;
}

int BASS_Start() {
    return WithOutput(0, [](Output& output) {
        // Calls share the lock, so two threads can be here together; call_once starts the device
        // once, and later calls only set the engine running again.
        std::call_once(output.deviceStarted, [&] { output.device->start(); });
        output.engine.setRunning(true);
        return 1;
    });
}

int BASS_Pause() {
    return WithOutput(0, [](Output& output) {
        // The device stays started, so BASS_Start resumes through the engine alone.
        output.engine.setRunning(false);
        return 1;
    });
}

int BASS_Stop() {
    return WithOutput(0, [](Output& output) {
        output.engine.setRunning(false);
        output.engine.stopAll();
        return 1;
    });
}

void BASS_Free() {
    std::unique_lock lock(g_outputMutex);
    g_output.reset();
}

HSTREAM BASS_StreamCreateFile(int mem, const void* file, uint32_t offset, uint32_t length,
                              uint32_t /*flags*/) {
    // Only whole files named by a path are played.
    if (mem != 0 || file == nullptr || offset != 0 || length != 0) return 0;
    return WithOutput<HSTREAM>(0, [file](Output& output) {
        // The first handle is 1, which keeps 0 free to mean failure.
        const HSTREAM handle = ++g_lastHandle;
        return AddStream(output, handle,
                         zel::playback::OpenFileDecoder(static_cast<const char*>(file)));
    });
}

HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t flags, STREAMPROC* proc, uint32_t user) {
    const int channels = (flags & BASS_SAMPLE_MONO) != 0 ? 1 : 2;
    return WithOutput<HSTREAM>(0, [&](Output& output) {
        // Drawn before the decoder is made, because the decoder is built with its own stream's
        // handle.
        const HSTREAM handle = ++g_lastHandle;
        return AddStream(output, handle,
                         zel::playback::MakeUserStreamDecoder(freq, channels, proc, handle, user));
    });
}

int BASS_StreamFree(HSTREAM handle) {
    // The braces turn the engine's answer into 1 or 0 and refuse to compile if it ever becomes a
    // type wider than int.
    return WithOutput(0, [handle](Output& output) { return int{output.engine.freeStream(handle)}; });
}

int BASS_StreamPlay(HSTREAM handle, int /*flush*/, uint32_t /*flags*/) {
    return WithOutput(0, [handle](Output& output) { return int{output.engine.play(handle)}; });
}

int BASS_ChannelStop(uint32_t handle) {
    return WithOutput(0, [handle](Output& output) { return int{output.engine.stop(handle)}; });
}

int BASS_ChannelSetLink(uint32_t handle, uint32_t chan) {
    return WithOutput(0, [=](Output& output) { return int{output.engine.link(handle, chan)}; });
}

int BASS_ChannelRemoveLink(uint32_t handle, uint32_t chan) {
    return WithOutput(0, [=](Output& output) { return int{output.engine.unlink(handle, chan)}; });
}

int BASS_ChannelSetAttributes(uint32_t handle, int /*freq*/, int volume, int /*pan*/) {
    if (volume < -1 || volume > 100) return 0;
    return WithOutput(0, [=](Output& output) {
        // -1 leaves the gain alone and only reports whether the handle exists.
        if (volume == -1) return int{output.engine.has(handle)};
        // Volume is in hundredths: 35 becomes a gain of 0.35, 100 becomes 1.0.
        return int{output.engine.setGain(handle, static_cast<float>(volume) / 100.0f)};
    });
}

uint32_t BASS_ChannelIsActive(uint32_t handle) {
    return WithOutput<uint32_t>(0, [handle](Output& output) {
        return output.engine.isActive(handle) ? kActivePlaying : 0;
    });
}

uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length) {
    // length is compared as a request code, not used as a size: the buffer must hold kSpectrumBins
    // floats, 256 * 4 = 1024 bytes, which is also the value returned.
    if (length != BASS_DATA_FFT512 || buffer == nullptr) return kFailed;
    return WithOutput(kFailed, [=](Output& output) {
        // Filled locally first, so the caller's buffer is untouched when the engine has no
        // spectrum to give.
        float magnitudes[zel::kSpectrumBins];
        if (!output.engine.spectrum(handle, magnitudes)) return kFailed;
        std::memcpy(buffer, magnitudes, sizeof magnitudes);
        return static_cast<uint32_t>(sizeof magnitudes);
    });
}

uint32_t BASS_Render(float* out, uint32_t frames) {
    if (out == nullptr) return 0;
    return WithOutput<uint32_t>(0, [=](Output& output) {
        return static_cast<uint32_t>(output.device->pull(out, frames));
    });
}

uint32_t BASS_GetStallCount() {
    return WithOutput<uint32_t>(0, [](Output& output) { return output.engine.stallCount(); });
}

uint32_t BASS_GetOutputState() {
    return WithOutput<uint32_t>(BASS_OUTPUT_NONE, [](Output& output) {
        switch (output.device->state()) {
        case Device::State::Heard: return BASS_OUTPUT_HEARD;
        case Device::State::Silent: return BASS_OUTPUT_SILENT;
        case Device::State::Render: return BASS_OUTPUT_RENDER;
        }
        // Reached only if state() returns a value outside the three cases.
        return BASS_OUTPUT_NONE;
    });
}

int BASS_ChannelSeekFrame(uint32_t handle, uint64_t frame) {
    return WithOutput(0, [=](Output& output) { return int{output.engine.seek(handle, frame)}; });
}

uint64_t BASS_ChannelGetFrame(uint32_t handle) {
    return WithOutput<uint64_t>(0, [=](Output& output) { return output.engine.contentFrame(handle); });
}

uint64_t BASS_ChannelGetLengthFrames(uint32_t handle) {
    return WithOutput<uint64_t>(0, [=](Output& output) { return output.engine.lengthFrames(handle); });
}

int BASS_ChannelSetLoop(uint32_t handle, uint64_t startFrame, uint64_t endFrame) {
    return WithOutput(0, [=](Output& output) {
        return int{output.engine.setLoop(handle, startFrame, endFrame)};
    });
}

int BASS_ChannelSetTrim(uint32_t handle, float gain) {
    // Passed on as a plain factor, not in hundredths as the volume is.
    return WithOutput(0, [=](Output& output) { return int{output.engine.setTrim(handle, gain)}; });
}

int BASS_ChannelSetAlignment(uint32_t handle, int64_t shiftFrames, int invert) {
    return WithOutput(0, [=](Output& output) {
        return int{output.engine.setAlignment(handle, shiftFrames, invert != 0)};
    });
}

int BASS_ChannelSetEndFrame(uint32_t handle, uint64_t frame) {
    return WithOutput(0, [=](Output& output) { return int{output.engine.setEndFrame(handle, frame)}; });
}

int BASS_StreamSetSeekProc(HSTREAM handle, SEEKPROC* proc) {
    // Null is refused, so this call can replace a proc but not remove one.
    if (proc == nullptr) return 0;
    return WithOutput(0, [=](Output&) { return int{zel::playback::SetUserStreamSeekProc(handle, proc)}; });
}

// Returns the size the whole list needs, terminator included, however much was copied; a null
// buffer just asks for it. Names "A" and "BC" make "A\nBC\n" and return 6; with length 4 the
// buffer gets "A\nB" and the terminator. A result above length means the list was cut, possibly
// inside a name.
uint32_t BASS_GetDeviceNames(char* buffer, uint32_t length) {
    std::string list;
    for (const std::string& name : OutputDeviceChoice()->names()) list += name + '\n';
    if (buffer != nullptr && length > 0) {
        // length is at least 1 here, so length - 1 cannot wrap round and one byte is left for the
        // terminator.
        const size_t copied = std::min<size_t>(list.size(), length - 1);
        std::memcpy(buffer, list.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<uint32_t>(list.size() + 1);
}

int BASS_SetOutputDevice(const char* name) {
    OutputDeviceChoice()->choose(name != nullptr ? name : "");
    return 1;
}

uint32_t BASS_GetOutputDeviceFallbacks() { return OutputDeviceChoice()->fallbacks(); }
