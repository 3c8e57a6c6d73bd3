// Audio device backends: what pulls mixed blocks out of the engine.
//
// Contract for every backend. The device is made with a render function and
// the mix rate; it calls render(out, frames, first) with blocks of
// interleaved float frames of zel::kMixChannels, never two calls at once.
// render returns whether the block was silence that lasts until wake() is
// called: a device may then queue silence far ahead instead of asking for
// every block, as long as wake() has it mix again within a block's time.
// When `first` is not null it is set to the output frame the block begins
// on, counted from 0 over every block rendered: a device that holds blocks
// ahead of the ear and reports where the ear is (heardFrame) gets blocks
// that go back to replace some of those, and wake() asks it to take them
// at once. start() begins the calls, on threads of the device's own (none
// for the no-sound device, whose blocks are pulled with pull()), and from
// then on the device runs continuously: it never pauses, the engine mixes
// silence while nothing plays. stop() returns within a fraction of a second,
// after the last render call has returned; no call follows it, so what
// render reaches may be freed. It is final, and the destructor does it.
// render runs on a real-time thread: it must not block for more than a few
// assignments, allocate, open files or call back into the program. The one
// exception is a device that holds blocks ahead: there a block the ear
// reaches only later may wait for decoding, until shortly before it is heard.
#pragma once

#include "playback/OutputChoice.h"
#include "playback/output.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zel::playback {

using RenderFn = std::function<bool(float* out, size_t frames, uint64_t* first)>;

// Frames in each block that a real-time device renders: 11.6 ms at 44.1 kHz,
// short enough that a switch is heard at once.
constexpr size_t kDeviceBlockFrames = 512;

class Device {
public:
    virtual ~Device() = default;

    virtual void start() = 0;
    virtual void stop() = 0;

    // Whether what render() mixes is heard right now.
    enum class State { Heard, Silent, Render };
    virtual State state() const = 0;

    // The mix may sound again after render reported lasting silence. Any
    // thread, never blocks.
    virtual void wake() {}

    // Mixes the next frames on the caller's thread; only the no-sound
    // device does this, every other device returns 0 and writes nothing.
    virtual size_t pull(float* /*out*/, size_t /*frames*/) { return 0; }

    // Output frames, counted as render() hands them out: the first that is
    // not yet heard, and the first that the device can still replace.
    // kNoLead for a device that plays each block as it is rendered. Any
    // thread, never blocks.
    static constexpr uint64_t kNoLead = UINT64_MAX;
    virtual uint64_t heardFrame() const { return kNoLead; }
    virtual uint64_t replaceableFrame() const { return kNoLead; }
};

// The desktop's default output through SDL, at rateHz, stereo float, in
// blocks of kDeviceBlockFrames, that never gives up: whenever SDL has no device, or
// loses it, the mix goes on in real time on a silent clock while the device
// is opened again every two seconds, and it moves back to the device as soon
// as that plays, one block after the other, so that nothing is mixed twice
// and the position is kept. A device is lost when SDL reports it stopped or
// asks for no block for four and a half seconds; shorter gaps only hold the
// mix back. Opening, watching and closing happen on a thread of the device's
// own: start() and stop() never wait on the sound server, and a close that
// the server holds up is left to finish by itself. Until the first open has
// ended (a second at most) nothing mixes, so a quick start is heard whole.
// It plays on the output the choice names: a new choice moves it there at
// once, with the silent clock mixing in between, and an output that cannot
// be opened gives way to the default (OutputChoice::fallBack).
std::unique_ptr<Device> OpenDefaultDevice(RenderFn render, uint32_t rateHz, std::shared_ptr<OutputChoice> choice);

// What a silent clock that stands in for another output learns before each
// block: mix it now, mix it after having waited (the deadlines then count
// afresh from now, instead of mixing the blocks missed while waiting at
// once), or end.
enum class ClockTurn { Mix, MixAfterWait, End };
using ClockTurnFn = std::function<ClockTurn()>;

// Silence that advances in real time on its own accurate clock. awaitTurn
// runs on the clock's thread before each block and may block for as long as
// another output mixes, so that the clock costs nothing meanwhile; a wait
// must have ended with End before stop() is called.
std::unique_ptr<Device> OpenSilentDevice(RenderFn render, uint32_t rateHz, ClockTurnFn awaitTurn);

// Nothing plays by itself; pull() renders on the caller's thread.
std::unique_ptr<Device> OpenNoSoundDevice(RenderFn render);

}  // namespace zel::playback
