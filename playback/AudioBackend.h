// What the default device needs from a sound system: its default output,
// one at a time, opened and closed again as often as the system comes and
// goes. SDL provides it in the program; tests put a fake in its place.
#pragma once

#include "playback/Device.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zel::playback {

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // Connects to the sound system and starts its default output at rateHz,
    // interleaved stereo float, asking onBlock for blocks of blockFrames on a
    // thread of the system's own. False when there is no output to open. May
    // block for as long as the sound server does not answer.
    virtual bool open(uint32_t rateHz, size_t blockFrames, RenderFn onBlock) = 0;

    // Whether the open output still plays; false once the sound system has
    // lost it (a device unplugged, a server gone).
    virtual bool playing() = 0;

    // Ends the open output and the connection; onBlock is not called once it
    // has returned. May block for as long as the sound server does not answer.
    virtual void close() = 0;
};

// The desktop's default output through SDL's audio subsystem.
std::shared_ptr<AudioBackend> MakeSdlBackend();

// The default device (OpenDefaultDevice) on another sound system.
std::unique_ptr<Device> OpenDefaultDevice(RenderFn render, uint32_t rateHz,
                                          std::shared_ptr<AudioBackend> backend);

}  // namespace zel::playback
