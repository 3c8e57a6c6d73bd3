// What the default device needs from a sound system: its default output or
// one it names, one at a time, opened and closed again as often as the
// system comes and goes. SDL provides it in the program; tests put a fake in
// its place.
#pragma once

#include "playback/Device.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zel::playback {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Connects to the sound system and starts the output of that name (its
    // default for an empty name) at rateHz, interleaved stereo float, asking
    // onBlock for blocks of blockFrames on a thread of the system's own.
    // False when there is no such output to open. May block for as long as
    // the sound server does not answer.
    virtual bool open(const std::string& name, uint32_t rateHz, size_t blockFrames, RenderFn onBlock) = 0;

    // The names of the outputs the sound system lists now; only while open.
    virtual std::vector<std::string> outputNames() = 0;

    // Whether the open output still plays; false once the sound system has
    // lost it (a device unplugged, a server gone).
    virtual bool playing() = 0;

    // The block that follows may sound after onBlock reported lasting
    // silence, or go back to replace blocks held ahead. Any thread, at any
    // time, also while closed; never blocks.
    virtual void wake() {}

    // As Device::heardFrame and Device::replaceableFrame, for the output
    // open now; Device::kNoLead while none holds blocks ahead.
    virtual uint64_t heardFrame() const { return Device::kNoLead; }
    virtual uint64_t replaceableFrame() const { return Device::kNoLead; }

    // Ends the open output and the connection; onBlock is not called once it
    // has returned. May block for as long as the sound server does not answer.
    virtual void close() = 0;
};

// The desktop's outputs through SDL's audio subsystem.
std::shared_ptr<AudioBackend> MakeSdlBackend();
// The outputs of a PulseAudio server (PipeWire's too); opening fails at once
// when there is no server.
std::shared_ptr<AudioBackend> MakePulseBackend();
// The server's outputs when there is one, else SDL's.
std::shared_ptr<AudioBackend> MakeDesktopBackend();

// The default device (OpenDefaultDevice) on another sound system.
std::unique_ptr<Device> OpenDefaultDevice(RenderFn render, uint32_t rateHz, std::shared_ptr<OutputChoice> choice,
                                          std::shared_ptr<AudioBackend> backend);

}  // namespace zel::playback
