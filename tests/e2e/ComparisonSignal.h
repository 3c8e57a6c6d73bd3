// The three test recordings of the end-to-end run: one steady tone per slot,
// cut by short silent gaps at the same irregular positions in all three, so
// that the captured output tells which slot was heard (the tone) and whether
// the slots stayed in step across a switch (the gaps).
#pragma once

#include <cstdint>
#include <vector>

namespace zel::e2e {

constexpr uint32_t kSignalRateHz = 44100;
constexpr int kSignalChannels = 2;
constexpr double kToneAmplitude = 0.5;           // of full scale
constexpr double kToneHz[3] = {500.0, 1100.0, 2300.0};  // slots 1, 2, 3
constexpr uint32_t kGapFrames = 882;            // 20 ms

// Centres of the gaps in a recording of the given length, in frames. The
// spacing varies (80 to 320 ms) and repeats only every 2.6 s, so a stream
// that slipped by a few frames or by a whole interval shows it.
std::vector<int64_t> GapCentres(uint32_t frames);

// Centres of gaps in a recording of the given length (up to 44 s) whose
// every three in a row are spaced as no other three are, so that a short
// stretch of it tells where in the recording it lies.
std::vector<int64_t> DistinctGapCentres(uint32_t frames);

// Interleaved stereo 16-bit PCM of slot 1, 2 or 3.
std::vector<int16_t> SlotSignal(int slot, uint32_t frames);
// The same with the gaps centred where given.
std::vector<int16_t> SlotSignal(int slot, uint32_t frames, const std::vector<int64_t>& gapCentres);

// The left channel of a stereo recording, scaled as the capture's samples,
// to place stretches of the capture on.
std::vector<float> RecordingLeft(const std::vector<int16_t>& interleaved);

}  // namespace zel::e2e
