// A music-like test signal for alignment and loudness measurements.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace zel::test {

// Events of 0.1 to 0.5 s, each a decaying noise burst through a random
// low-pass or a rising or falling chirp, panned at random. Unlike a steady
// tone, its correlation with itself has one peak; two seeds are unrelated.
inline std::vector<int16_t> MusicLike(uint32_t frames, uint32_t rateHz, int channels, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
    uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;  // 0..1
    };
    const double pi = std::acos(-1.0);
    for (uint32_t start = 0; start < frames;) {
        const auto length = static_cast<uint32_t>((0.1 + 0.4 * next()) * rateHz);
        const double amplitude = 0.05 + 0.25 * next(), pan = next(), decay = 2.0 + 10.0 * next();
        const bool chirp = next() < 0.4;
        const double f0 = 100.0 + 2000.0 * next(), f1 = 100.0 + 4000.0 * next();
        const double smoothing = 0.05 + 0.9 * next();
        double phase = 0.0, filtered = 0.0;
        for (uint32_t i = 0; i < length && start + i < frames; ++i) {
            const double t = static_cast<double>(i) / rateHz;
            const double envelope = amplitude * std::exp(-decay * t);
            double value;
            if (chirp) {
                phase += 2.0 * pi * (f0 + (f1 - f0) * i / length) / rateHz;
                value = std::sin(phase);
            } else {
                filtered += smoothing * ((2.0 * next() - 1.0) - filtered);
                value = 2.0 * filtered;
            }
            for (int c = 0; c < channels; ++c) {
                const double gain = channels == 1 ? 1.0 : (c == 0 ? 1.0 - 0.5 * pan : 0.5 + 0.5 * pan);
                out[(static_cast<size_t>(start) + i) * channels + c] =
                    static_cast<int16_t>(std::lround(32767.0 * envelope * value * gain));
            }
        }
        start += length;
    }
    return out;
}

}  // namespace zel::test
