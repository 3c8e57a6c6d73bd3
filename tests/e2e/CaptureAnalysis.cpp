// Reading what the program played.
#include "tests/e2e/CaptureAnalysis.h"

#include "tests/e2e/ComparisonSignal.h"
#include "tests/support/Fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace zel::e2e {
namespace {

// Turns captured samples into facts a test can check: which tone was heard when, where the short
// silences fell, and whether they line up with planned ones. The left channel is judged two ways,
// in 10 ms windows for the dominant tone and in 1 ms blocks for quiet runs, and both use one
// loudness threshold, so silence means the same to each. Gap centres drawn from the quiet runs
// feed the offset search and the in-step check. Placing a stretch in a recording chains these
// steps, then refines the answer by correlation.
constexpr size_t kWindowFrames = kSignalRateHz / 100;  // 10 ms: each tone falls on a bin
// Integer division gives 44 frames at 44.1 kHz, slightly under 1 ms, so frame positions must be
// computed from this constant and not from milliseconds.
constexpr size_t kBlockFrames = kSignalRateHz / 1000;  // 1 ms for gap edges
constexpr double kToneRms = kToneAmplitude / 1.4142135623730951;
constexpr double kSilentRms = 0.15 * kToneRms;
constexpr double kDominantShare = 0.9;  // of the three tones' power
// Both limits are inclusive: 10 to 30 blocks are 440 to 1320 frames at 44.1 kHz.
constexpr size_t kShortestGapBlocks = 10;
constexpr size_t kLongestGapBlocks = 30;

// The count must not be zero, because the mean divides by it.
double Rms(const float* samples, size_t count) {
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / count);
}

// Power of one frequency over a window (Goertzel).
double TonePower(const float* samples, size_t count, double frequencyHz) {
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * frequencyHz / kSignalRateHz);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double current = samples[i] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    // The result is a squared magnitude that grows with the window length, so it is only good for
    // comparing tones over windows of equal size.
    return previous * previous + beforePrevious * beforePrevious -
           coefficient * previous * beforePrevious;
}

// The slot whose tone dominates a window, or 0.
int DominantSlot(const float* window) {
    // Silence has to be ruled out first: in an all-zero window every power is 0, and the test 0 >=
    // 0.9 * 0 below would name slot 1.
    if (Rms(window, kWindowFrames) < kSilentRms) return 0;
    double power[3];
    for (int i = 0; i < 3; ++i) power[i] = TonePower(window, kWindowFrames, kToneHz[i]);
    const double total = power[0] + power[1] + power[2];
    for (int i = 0; i < 3; ++i) {
        // With a share above one half, at most one tone can pass, so the order of the loop does
        // not matter.
        if (power[i] >= kDominantShare * total) return i + 1;
    }
    return 0;
}

// A run of quiet 1 ms blocks; closed when sound came back after it.
struct QuietRun {
    size_t firstBlock;
    size_t blocks;
    bool closed;
};

std::vector<QuietRun> QuietRuns(const std::vector<float>& samples) {
    std::vector<QuietRun> runs;
    size_t quietBlocks = 0;
    const size_t blocks = samples.size() / kBlockFrames;
    for (size_t block = 0; block < blocks; ++block) {
        if (Rms(samples.data() + block * kBlockFrames, kBlockFrames) < kSilentRms) {
            ++quietBlocks;
        } else if (quietBlocks > 0) {
            // The current block is the first loud one after the run: at block 50 with 20 quiet
            // blocks counted, the run began at block 30.
            runs.push_back({block - quietBlocks, quietBlocks, true});
            quietBlocks = 0;
        }
    }
    // A run still open at the end of the samples is kept but marked, so that callers can tell it
    // from a silence between sounds.
    if (quietBlocks > 0) runs.push_back({blocks - quietBlocks, quietBlocks, false});
    return runs;
}

}  // namespace

std::vector<float> ReadCaptureLeft(const std::string& path) {
    const std::vector<uint8_t> bytes = test::ReadBytes(path);
    const size_t frames = bytes.size() / kCaptureFrameBytes;
    std::vector<float> left(frames);
    for (size_t i = 0; i < frames; ++i) {
        // The left sample comes first in each interleaved frame; copying its bytes avoids reading
        // a float through a byte pointer.
        std::memcpy(&left[i], bytes.data() + i * kCaptureFrameBytes, sizeof(float));
    }
    return left;
}

int64_t CapturedFrames(const std::string& path) {
    struct stat info{};
    // A file that cannot be examined counts as 0 frames, so a wait may start before the capture
    // exists.
    return stat(path.c_str(), &info) == 0 ? info.st_size / int64_t(kCaptureFrameBytes) : 0;
}

void WaitForCapturedFrames(const std::string& path, int64_t frames) {
    using namespace std::chrono;
    const int64_t target = CapturedFrames(path) + frames;
    // One limit covers the whole wait and growth does not extend it: 66150 frames at 44.1 kHz give
    // 3 * (1 + 1) = 6 seconds.
    const auto deadline = steady_clock::now() + 3 * seconds(frames / kSignalRateHz + 1);
    while (CapturedFrames(path) < target) {
        if (steady_clock::now() > deadline) throw std::runtime_error("the capture of " + path + " stopped growing");
        std::this_thread::sleep_for(milliseconds(10));
    }
}

std::vector<HeardSegment> HeardSegments(const std::vector<float>& samples) {
    std::vector<HeardSegment> segments;
    // Windows do not overlap, so segment edges are multiples of 10 ms, and a tail shorter than a
    // window is ignored.
    for (size_t first = 0; first + kWindowFrames <= samples.size(); first += kWindowFrames) {
        const int slot = DominantSlot(samples.data() + first);
        // Skipping leaves the last segment open, so the same slot heard again after a gap extends
        // it across the skipped windows.
        if (slot == 0) continue;
        const auto start = static_cast<int64_t>(first);
        const auto end = static_cast<int64_t>(first + kWindowFrames);
        if (segments.empty() || segments.back().slot != slot) {
            segments.push_back({slot, start, end});
        } else {
            segments.back().lastFrame = end;
        }
    }
    return segments;
}

std::vector<int64_t> FoundGapCentres(const std::vector<float>& samples) {
    std::vector<int64_t> centres;
    // A gap lies between sounds: the quiet runs at the capture's ends are
    // the program starting and stopping (or a recorder attached midway).
    for (const QuietRun& run : QuietRuns(samples)) {
        // Length alone cannot exclude the quiet ends, since 20 ms of silence there is within the
        // limits; hence the checks on the first block and on closure.
        if (run.firstBlock > 0 && run.closed && run.blocks >= kShortestGapBlocks && run.blocks <= kLongestGapBlocks) {
            // Halving comes last so that an odd block count keeps its half block: 21 blocks from
            // block 100 give 221 * 44 / 2 = 4862.
            centres.push_back(static_cast<int64_t>((2 * run.firstBlock + run.blocks) * kBlockFrames / 2));
        }
    }
    return centres;
}

int64_t LongestQuietFrames(const std::vector<float>& samples, int64_t firstFrame, int64_t lastFrame) {
    int64_t longest = 0;
    for (const QuietRun& run : QuietRuns(samples)) {
        // Each run is clipped to the range asked for. Quiet frames 4400 to 5720 seen from 5000 to
        // 6000 count as 720, and a run outside the range gives a negative length that the maximum
        // discards.
        const auto first = std::max(static_cast<int64_t>(run.firstBlock * kBlockFrames), firstFrame);
        const auto last = std::min(static_cast<int64_t>((run.firstBlock + run.blocks) * kBlockFrames), lastFrame);
        longest = std::max(longest, last - first);
    }
    return longest;
}

int64_t FirstSoundFrame(const std::vector<float>& samples) {
    const auto loud = std::find_if(samples.begin(), samples.end(),
                                   [](float s) { return std::fabs(s) > 1e-3f; });
    return loud == samples.end() ? -1 : std::distance(samples.begin(), loud);
}

int64_t InStepOffset(const std::vector<int64_t>& found, const std::vector<int64_t>& planned,
                     int64_t toleranceFrames) {
    // Each pairing of a found gap with a planned one proposes an offset;
    // planned is sorted, so each proposal is scored by binary search.
    const auto matches = [&](int64_t offset) {
        return std::count_if(found.begin(), found.end(), [&](int64_t centre) {
            // The first planned gap not below the tolerance band decides the match: if it lies
            // above the band, no other can be inside. Two found gaps may match the same planned
            // one.
            const auto next = std::lower_bound(planned.begin(), planned.end(), centre - offset - toleranceFrames);
            return next != planned.end() && *next <= centre - offset + toleranceFrames;
        });
    };
    int64_t best = 0;
    // Starting below zero lets the first pairing win even without matches; later ones must score
    // strictly higher, so ties keep the earliest. If either list is empty the offset stays 0.
    std::ptrdiff_t bestMatches = -1;
    for (int64_t centre : found) {
        for (int64_t p : planned) {
            const std::ptrdiff_t count = matches(centre - p);
            if (count > bestMatches) {
                bestMatches = count;
                best = centre - p;
            }
        }
    }
    return best;
}

std::vector<std::string> GapsOutOfStep(const std::vector<int64_t>& found, int64_t offsetFrames,
                                       const std::vector<int64_t>& planned, int64_t toleranceFrames) {
    std::vector<std::string> faults;
    for (int64_t centre : found) {
        const int64_t position = centre - offsetFrames;
        // With no planned gaps this start value remains, so every found gap is reported.
        int64_t nearest = INT64_MAX;
        for (int64_t p : planned) {
            if (std::llabs(p - position) < std::llabs(nearest)) nearest = p - position;
        }
        if (std::llabs(nearest) > toleranceFrames) {
            // The sign is turned so that positive means late: position 5200 against a planned 5000
            // reads as 200.
            faults.push_back("gap at capture frame " + std::to_string(centre) + " is " +
                             std::to_string(-nearest) + " frames from the nearest planned gap");
        }
    }
    return faults;
}

std::optional<Placement> PlaceInRecording(const std::vector<float>& samples, int64_t first, int64_t last,
                                          const std::vector<float>& recordingLeft,
                                          const std::vector<int64_t>& plannedGaps) {
    // The caller must keep 0 <= first <= last <= samples.size(). From here on, positions count
    // from the start of the stretch.
    const std::vector<float> stretch(samples.begin() + first, samples.begin() + last);
    const std::vector<int64_t> found = FoundGapCentres(stretch);
    if (found.size() < 3) return std::nullopt;
    const int64_t byGaps = InStepOffset(found, plannedGaps, kInStepToleranceFrames);
    if (!GapsOutOfStep(found, byGaps, plannedGaps, kInStepToleranceFrames).empty()) return std::nullopt;
    // The gaps place it to a few ms, well within the tones' common period
    // of 441 frames, so the best match nearby is the one place.
    const double stretchPower = std::inner_product(stretch.begin(), stretch.end(), stretch.begin(), 0.0);
    std::optional<Placement> best;
    for (int64_t offset = byGaps - 2 * kInStepToleranceFrames; offset <= byGaps + 2 * kInStepToleranceFrames; ++offset) {
        // Only a stretch wholly inside the recording is placed.
        if (offset > 0 || int64_t(stretch.size()) - offset > int64_t(recordingLeft.size())) continue;
        const float* recording = recordingLeft.data() - offset;
        double product = 0.0;
        double recordingPower = 0.0;
        for (size_t i = 0; i < stretch.size(); ++i) {
            product += double(stretch[i]) * recording[i];
            recordingPower += double(recording[i]) * recording[i];
        }
        const double correlation = product / std::sqrt(stretchPower * recordingPower);
        // Adding first turns the offset back into capture frames: a stretch from 50000 with offset
        // -30000 puts the recording's frame 0 at 20000.
        if (!best || correlation > best->correlation) best = Placement{first + offset, correlation};
    }
    return best;
}

}  // namespace zel::e2e
