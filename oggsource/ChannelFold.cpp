// The downmix weights of the Vorbis channel layouts.
#include "oggsource/ChannelFold.h"

#include <algorithm>
#include <cmath>

namespace zel::oggsource {

namespace {

// -3 dB: a channel shared by both sides keeps its power, and a surround
// sits back behind the front pair.
const float kMinus3Db = static_cast<float>(1.0 / std::sqrt(2.0));

enum class Role { Left, Right, Centre, LeftSurround, RightSurround, Lfe };

// The Vorbis I order for three to eight channels. A rear centre is a
// centre for the fold; rear and side surrounds fold alike.
const Role* Layout(int channels) {
    using R = Role;
    static const Role three[] = {R::Left, R::Centre, R::Right};
    static const Role four[] = {R::Left, R::Right, R::LeftSurround, R::RightSurround};
    static const Role five[] = {R::Left, R::Centre, R::Right, R::LeftSurround, R::RightSurround};
    static const Role six[] = {R::Left,         R::Centre,        R::Right,
                               R::LeftSurround, R::RightSurround, R::Lfe};
    static const Role seven[] = {R::Left,          R::Centre, R::Right, R::LeftSurround,
                                 R::RightSurround, R::Centre, R::Lfe};
    static const Role eight[] = {R::Left,         R::Centre,        R::Right,
                                 R::LeftSurround, R::RightSurround, R::LeftSurround,
                                 R::RightSurround, R::Lfe};
    static const Role* const layouts[] = {three, four, five, six, seven, eight};
    return channels >= 3 && channels <= 8 ? layouts[channels - 3] : nullptr;
}

}  // namespace

ChannelFold::ChannelFold(int inChannels, int outChannels)
    : m_inChannels(std::clamp(inChannels, 1, 255)),
      m_outChannels(std::clamp(outChannels, 1, kMaxOutChannels)) {
    if (m_inChannels == 1) {
        setStereoWeights(0, 1.0f, 1.0f);
    } else if (const Role* layout = Layout(m_inChannels)) {
        for (int in = 0; in < m_inChannels; ++in) {
            switch (layout[in]) {
            case Role::Left: setStereoWeights(in, 1.0f, 0.0f); break;
            case Role::Right: setStereoWeights(in, 0.0f, 1.0f); break;
            case Role::Centre: setStereoWeights(in, kMinus3Db, kMinus3Db); break;
            case Role::LeftSurround: setStereoWeights(in, kMinus3Db, 0.0f); break;
            case Role::RightSurround: setStereoWeights(in, 0.0f, kMinus3Db); break;
            case Role::Lfe: break;
            }
        }
    } else {
        // Stereo, and layouts beyond eight channels, which Vorbis leaves to
        // the application: the first two channels are the front pair.
        setStereoWeights(0, 1.0f, 0.0f);
        setStereoWeights(1, 0.0f, 1.0f);
    }
    for (auto& row : m_weights) {
        float sum = 0.0f;
        for (int in = 0; in < m_inChannels; ++in) sum += row[in];
        if (sum > 1.0f) {
            for (int in = 0; in < m_inChannels; ++in) row[in] /= sum;
        }
    }
    if (m_outChannels == 1) {
        for (int in = 0; in < m_inChannels; ++in) {
            m_weights[0][in] = 0.5f * (m_weights[0][in] + m_weights[1][in]);
        }
    }
}

void ChannelFold::setStereoWeights(int in, float left, float right) {
    m_weights[0][in] = left;
    m_weights[1][in] = right;
}

float ChannelFold::weight(int out, int in) const {
    if (out < 0 || out >= m_outChannels || in < 0 || in >= m_inChannels) return 0.0f;
    return m_weights[out][in];
}

void ChannelFold::apply(const float* const* planar, size_t first, size_t frames,
                        float* out) const {
    for (size_t frame = first; frame < first + frames; ++frame) {
        for (int o = 0; o < m_outChannels; ++o) {
            float sum = 0.0f;
            for (int in = 0; in < m_inChannels; ++in) {
                if (m_weights[o][in] != 0.0f) sum += m_weights[o][in] * planar[in][frame];
            }
            *out++ = sum;
        }
    }
}

}  // namespace zel::oggsource
