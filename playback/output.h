// The audio output library: devices, file and user streams, links, volume and
// spectrum data, called by the comparison window. Every function may be
// called from any thread while the device plays.
//
// Terms: a frame is one sample for each channel; the mix is interleaved
// stereo float at the rate given to BASS_Init. Handles are unsigned 32-bit,
// 0 means none or failure, and a handle is never reused within a run.
#pragma once

#include <cstddef>
#include <cstdint>

using HSTREAM = uint32_t;

namespace zel {
// Samples in each frame of the mix: left, then right.
constexpr size_t kMixChannels = 2;
// Floats that a BASS_DATA_FFT512 request writes, bin 0 (DC) first.
constexpr size_t kSpectrumBins = 256;
}  // namespace zel

// A user stream's procedure: fill buffer with up to length bytes of 16-bit
// signed interleaved PCM and return how many were written; a short count ends
// the stream once everything delivered has played. Runs on the library's
// decoding thread, never on the device thread. It must not call BASS_Free.
using STREAMPROC = uint32_t(HSTREAM handle, void* buffer, uint32_t length, uint32_t user);

// Flags of BASS_StreamCreate.
constexpr uint32_t BASS_SAMPLE_MONO = 2;
// Request of BASS_ChannelGetData: zel::kSpectrumBins FFT magnitudes as floats.
constexpr uint32_t BASS_DATA_FFT512 = 0x80000000;

// device -1: the desktop's default output, opened in the background (the mix
// runs silently in real time whenever there is none, and moves to it as soon
// as it plays); device 0: the no-sound device, driven by BASS_Render. Neither
// BASS_Init nor BASS_Free waits on the sound server.
int BASS_Init(int device, uint32_t freq, uint32_t flags, void* window);
int BASS_Start();
int BASS_Pause();
int BASS_Stop();
void BASS_Free();

HSTREAM BASS_StreamCreateFile(int mem, const void* file, uint32_t offset, uint32_t length, uint32_t flags);
HSTREAM BASS_StreamCreate(uint32_t freq, uint32_t flags, STREAMPROC* proc, uint32_t user);
int BASS_StreamFree(HSTREAM handle);
int BASS_StreamPlay(HSTREAM handle, int flush, uint32_t flags);

int BASS_ChannelStop(uint32_t handle);
int BASS_ChannelSetLink(uint32_t handle, uint32_t chan);
int BASS_ChannelRemoveLink(uint32_t handle, uint32_t chan);
// freq and pan are ignored; volume 0..100, -1 leaves it alone.
int BASS_ChannelSetAttributes(uint32_t handle, int freq, int volume, int pan);
uint32_t BASS_ChannelIsActive(uint32_t handle);
uint32_t BASS_ChannelGetData(uint32_t handle, void* buffer, uint32_t length);

// Our addition for the no-sound device: mixes the next frames (interleaved
// stereo) on the caller's thread and returns how many were written.
uint32_t BASS_Render(float* out, uint32_t frames);

// Our addition: how many blocks the whole output stood still because a
// playing stream's decoded data ran short before its end.
uint32_t BASS_GetStallCount();

// Our addition: where the mix goes now. Silent means the mix runs in real
// time but nobody hears it (no device, a device lost, a sound server gone)
// while the library keeps trying to open the default device again.
constexpr uint32_t BASS_OUTPUT_NONE = 0;    // not initialised
constexpr uint32_t BASS_OUTPUT_HEARD = 1;   // on a sound device
constexpr uint32_t BASS_OUTPUT_SILENT = 2;  // on the silent real-time output
constexpr uint32_t BASS_OUTPUT_RENDER = 3;  // the no-sound device, pulled by BASS_Render
uint32_t BASS_GetOutputState();

// Our additions for finding a passage and for fair comparisons. Frames here
// are frames of the mix rate; a group is a stream and the streams linked to
// it. Every change of what is heard ramps: 5 ms out, 5 ms in.

// Moves the group so that every stream in it is at content frame `frame`; a
// frame past the master's end goes to its end (which ends the group unless it
// loops). Works while playing, paused and stopped.
int BASS_ChannelSeekFrame(uint32_t handle, uint64_t frame);
// The content frame of the stream that the device plays now (after its
// alignment shift), and the stream's length in frames (0 while unknown).
uint64_t BASS_ChannelGetFrame(uint32_t handle);
uint64_t BASS_ChannelGetLengthFrames(uint32_t handle);
// The group's loop: play wraps from endFrame to startFrame forever and the
// master's end stops nothing while it is on. 0, 0 switches it off; a region
// shorter than 50 ms is refused.
int BASS_ChannelSetLoop(uint32_t handle, uint64_t startFrame, uint64_t endFrame);
// Level-matching trim (linear gain, at most 1 for attenuation), applied with
// the volume but kept apart from it: volume ramps never touch it.
int BASS_ChannelSetTrim(uint32_t handle, float gain);
// Alignment: shiftFrames > 0 skips that many leading frames of the stream,
// < 0 plays that much silence first; invert flips the polarity (ramped).
// Set before play, it applies from content frame 0 and returns once the
// stream is decoded there; on a playing stream the shift applies from the
// next seek or loop wrap. Kept through seeks and loops (content frame f is
// the stream's own frame f + shiftFrames).
int BASS_ChannelSetAlignment(uint32_t handle, int64_t shiftFrames, int invert);
// The group ends at this content frame (the shortest aligned slot); 0 ends it
// at the master's end.
int BASS_ChannelSetEndFrame(uint32_t handle, uint64_t frame);
// A user stream's seek: moves it to `frame` of its own rate; nonzero on
// success. Runs on the decoding thread, as the STREAMPROC does.
using SEEKPROC = int(HSTREAM handle, uint64_t frame, uint32_t user);
int BASS_StreamSetSeekProc(HSTREAM handle, SEEKPROC* proc);

// Our additions for choosing the output device by the name the sound system
// lists it under. The choice lasts the run, across BASS_Free and BASS_Init.
//
// The outputs listed when the library last reached the sound system, each
// name followed by '\n', written 0-terminated into buffer (cut to fit
// length bytes); returns the bytes the whole list needs with its 0. Never
// waits on the sound server.
uint32_t BASS_GetDeviceNames(char* buffer, uint32_t length);
// Moves the default device's output (device -1 of BASS_Init) to the named
// one at once; null or "" for the desktop's default. The position goes on
// in real time while it moves. An output that cannot be opened gives way to
// the desktop's default, and BASS_GetOutputDeviceFallbacks counts that.
int BASS_SetOutputDevice(const char* name);
// How often, in this run, a chosen output could not be opened.
uint32_t BASS_GetOutputDeviceFallbacks();
