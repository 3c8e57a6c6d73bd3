// Reading what the program played: the device samples that SDL's disk
// driver wrote, which slot's tone was heard when, and where the gaps fell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zel::e2e {

constexpr int kCaptureChannels = 2;  // the device plays interleaved stereo float
constexpr size_t kCaptureFrameBytes = kCaptureChannels * sizeof(float);

// The left channel of a capture file; a partly written last frame is dropped.
std::vector<float> ReadCaptureLeft(const std::string& path);

// The whole frames in a capture file that is being written.
int64_t CapturedFrames(const std::string& path);

// Waits until the capture has grown by the given number of frames; a
// capture written in real time makes this the program's own clock. Throws
// when it stops growing.
void WaitForCapturedFrames(const std::string& path, int64_t frames);

// A stretch of the capture in which one slot's tone dominates.
struct HeardSegment {
    int slot;            // 1, 2, 3
    int64_t firstFrame;  // the segment's first 10 ms window
    int64_t lastFrame;   // one past its last window
};

// The slots heard, in order. Silent windows (gaps, before playback) and
// windows where no tone clearly dominates (a switch's ramp) belong to no
// segment and do not split one.
std::vector<HeardSegment> HeardSegments(const std::vector<float>& samples);

// The centres of the silent gaps of the test signal found in the capture.
std::vector<int64_t> FoundGapCentres(const std::vector<float>& samples);

// The longest quiet stretch, in frames, between two capture frames: a drop-out
// longer than the recordings' own gaps was not in them.
int64_t LongestQuietFrames(const std::vector<float>& samples, int64_t firstFrame, int64_t lastFrame);

// The first frame louder than silence, or -1.
int64_t FirstSoundFrame(const std::vector<float>& samples);

// How far a gap may be found from where the recordings put it: the edges
// are found to 1 ms, and a codec blurs them a little.
constexpr int64_t kInStepToleranceFrames = 132;  // 3 ms

// The playback offset (the capture frame of the recording's frame 0) that
// puts the most found gaps within toleranceFrames of planned ones: where a
// capture began with the recording already under way.
int64_t InStepOffset(const std::vector<int64_t>& found, const std::vector<int64_t>& planned,
                     int64_t toleranceFrames);

// Gaps found in the capture that are more than toleranceFrames away from
// every planned gap once the playback offset (the capture frame of the
// recording's frame 0) is taken off, described one per entry.
std::vector<std::string> GapsOutOfStep(const std::vector<int64_t>& found, int64_t offsetFrames,
                                       const std::vector<int64_t>& planned, int64_t toleranceFrames);

// Where a stretch of the capture plays a recording: the capture frame of
// the recording's frame 0, and how closely the stretch then matches it
// (normalised correlation, 1 when it is the recording at some gain).
struct Placement {
    int64_t offsetFrames;
    double correlation;
};

// The stretch [first, last) of the capture placed by its gaps (three or
// more, all where the recording has them) and then to the frame by its
// waveform; nothing when its gaps are too few or fit no one place.
std::optional<Placement> PlaceInRecording(const std::vector<float>& samples, int64_t first, int64_t last,
                                          const std::vector<float>& recordingLeft,
                                          const std::vector<int64_t>& plannedGaps);

}  // namespace zel::e2e
