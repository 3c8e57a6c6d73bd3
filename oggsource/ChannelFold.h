// Folding a Vorbis stream's channels onto the one or two that are played.
#pragma once

#include <cstddef>

namespace zel::oggsource {

// A fixed mix of inChannels (in Vorbis order) onto outChannels (1 or 2).
// More than two channels fold to stereo the way a home receiver does it:
// the front pair as it is, centre and surrounds at -3 dB to both sides or
// to their own side, LFE dropped; each output's weights then add up to 1,
// so the fold cannot clip. A mono output takes the average of that stereo
// pair, a stereo output of a mono input plays it on both sides.
class ChannelFold {
public:
    static constexpr int kMaxOutChannels = 2;

    ChannelFold(int inChannels, int outChannels);

    int inChannels() const { return m_inChannels; }
    int outChannels() const { return m_outChannels; }
    // The weight of input channel in on output channel out.
    float weight(int out, int in) const;

    // Folds frames [first, first + frames) of the planar input (one array
    // per input channel) into interleaved output frames.
    void apply(const float* const* planar, size_t first, size_t frames, float* out) const;

private:
    // Stereo weights of one input channel of a Vorbis layout.
    void setStereoWeights(int in, float left, float right);

    int m_inChannels;
    int m_outChannels;
    // Up to 255 input channels, the most a Vorbis stream has.
    float m_weights[kMaxOutChannels][255] = {};
};

}  // namespace zel::oggsource
