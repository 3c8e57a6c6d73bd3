// Coarse FFT correlation of decimated openings, then a direct search at full rate.
#include "matching/Alignment.h"

#include "matching/Lanes.h"
#include "playback/FftMagnitudes.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <mutex>

namespace zel::matching {

namespace {

// Box average of each kDecimation samples: a crude low-pass, enough to find
// the lag to within a few decimated samples.
std::vector<float> Decimate(const std::vector<float>& signal) {
    std::vector<float> out(signal.size() / kDecimation);
    for (size_t i = 0; i < out.size(); ++i) {
        float sum = 0.0f;
        for (int k = 0; k < kDecimation; ++k) sum += signal[i * kDecimation + static_cast<size_t>(k)];
        out[i] = sum / kDecimation;
    }
    return out;
}

// Running sums of squares: the energy of any stretch in constant time.
std::vector<double> SquareSums(const std::vector<float>& signal) {
    std::vector<double> sums(signal.size() + 1, 0.0);
    for (size_t i = 0; i < signal.size(); ++i) sums[i + 1] = sums[i] + double{signal[i]} * signal[i];
    return sums;
}

// The stretch of reference indices n for which other[n + lag] exists.
struct Overlap {
    int64_t begin;
    int64_t end;
    int64_t size() const { return std::max<int64_t>(0, end - begin); }
};

Overlap OverlapAt(int64_t lag, size_t referenceSize, size_t otherSize) {
    return {std::max<int64_t>(0, -lag),
            std::min<int64_t>(static_cast<int64_t>(referenceSize), static_cast<int64_t>(otherSize) - lag)};
}

double Normalised(double product, double energyA, double energyB) {
    const double scale = std::sqrt(energyA * energyB);
    return scale > 1e-12 ? product / scale : 0.0;
}

struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
};

// FFTW's planner may run on one thread at a time. The analyser's FFT plans
// once, on its first use: making sure that has happened before taking this
// lock keeps every planner call behind one lock or the other.
std::mutex g_plannerMutex;

struct Transforms {
    explicit Transforms(size_t size) : n(size), bins(size / 2 + 1) {
        const playback::FftMagnitudes planned;
        real.reset(fftwf_alloc_real(n));
        spectrumA.reset(fftwf_alloc_complex(bins));
        spectrumB.reset(fftwf_alloc_complex(bins));
        if (!real || !spectrumA || !spectrumB) return;
        const std::lock_guard lock(g_plannerMutex);
        forward = fftwf_plan_dft_r2c_1d(static_cast<int>(n), real.get(), spectrumA.get(), FFTW_ESTIMATE);
        inverse = fftwf_plan_dft_c2r_1d(static_cast<int>(n), spectrumA.get(), real.get(), FFTW_ESTIMATE);
    }
    ~Transforms() {
        const std::lock_guard lock(g_plannerMutex);
        if (forward) fftwf_destroy_plan(forward);
        if (inverse) fftwf_destroy_plan(inverse);
    }
    Transforms(const Transforms&) = delete;
    Transforms& operator=(const Transforms&) = delete;

    bool ok() const { return forward && inverse; }

    void spectrum(const std::vector<float>& signal, fftwf_complex* out) {
        std::fill(real.get(), real.get() + n, 0.0f);
        std::copy(signal.begin(), signal.end(), real.get());
        fftwf_execute_dft_r2c(forward, real.get(), out);
    }

    size_t n;
    size_t bins;
    std::unique_ptr<float, FftwFree> real;
    std::unique_ptr<fftwf_complex, FftwFree> spectrumA;
    std::unique_ptr<fftwf_complex, FftwFree> spectrumB;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// Circular cross-correlation sum_n a[n] b[n + lag], at index lag mod n.
std::vector<float> CrossCorrelate(const std::vector<float>& a, const std::vector<float>& b) {
    size_t n = 1;
    while (n < a.size() + b.size()) n *= 2;
    Transforms fft(n);
    if (!fft.ok()) return {};
    fft.spectrum(a, fft.spectrumA.get());
    fft.spectrum(b, fft.spectrumB.get());
    for (size_t k = 0; k < fft.bins; ++k) {
        const std::complex<float> x(fft.spectrumA.get()[k][0], fft.spectrumA.get()[k][1]);
        const std::complex<float> y(fft.spectrumB.get()[k][0], fft.spectrumB.get()[k][1]);
        const std::complex<float> product = std::conj(x) * y;
        fft.spectrumA.get()[k][0] = product.real();
        fft.spectrumA.get()[k][1] = product.imag();
    }
    fftwf_execute_dft_c2r(fft.inverse, fft.spectrumA.get(), fft.real.get());
    std::vector<float> out(fft.real.get(), fft.real.get() + n);
    for (float& value : out) value /= static_cast<float>(n);
    return out;
}

// Normalised correlation at every lag the search allows; the lag of entry i
// is i - maxLag. Lags that leave less than half the shorter signal
// overlapping are 0: a short overlap correlates by chance.
std::vector<double> CoarseCorrelation(const std::vector<float>& a, const std::vector<float>& b, int64_t maxLag) {
    std::vector<double> result(static_cast<size_t>(2 * maxLag + 1), 0.0);
    const std::vector<float> circular = CrossCorrelate(a, b);
    if (circular.empty()) return result;
    const std::vector<double> sumsA = SquareSums(a), sumsB = SquareSums(b);
    const int64_t minOverlap = static_cast<int64_t>(std::min(a.size(), b.size()) / 2);
    const auto n = static_cast<int64_t>(circular.size());
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        const Overlap overlap = OverlapAt(lag, a.size(), b.size());
        if (overlap.size() < std::max<int64_t>(minOverlap, 1)) continue;
        const double energyA = sumsA[overlap.end] - sumsA[overlap.begin];
        const double energyB = sumsB[overlap.end + lag] - sumsB[overlap.begin + lag];
        result[static_cast<size_t>(lag + maxLag)] =
            Normalised(circular[static_cast<size_t>((lag + n) % n)], energyA, energyB);
    }
    return result;
}

// sum a[i] b[i], four products at a time, each exact in a double; two
// sums, so that each addition need not wait for the one before.
double Dot(const float* a, const float* b, size_t count) {
    Doubles2 even{}, odd{};
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        even += Load2(a + i) * Load2(b + i);
        odd += Load2(a + i + 2) * Load2(b + i + 2);
    }
    const Doubles2 lanes = even + odd;
    double total = lanes[0] + lanes[1];
    for (; i < count; ++i) total += double{a[i]} * b[i];
    return total;
}

// The normalised correlation at one lag, from the signals' square sums.
double FineCorrelation(const std::vector<float>& a, const std::vector<double>& sumsA, const std::vector<float>& b,
                       const std::vector<double>& sumsB, int64_t lag) {
    const Overlap overlap = OverlapAt(lag, a.size(), b.size());
    if (overlap.size() == 0) return 0.0;
    const double product = Dot(a.data() + overlap.begin, b.data() + overlap.begin + lag,
                               static_cast<size_t>(overlap.size()));
    return Normalised(product, sumsA[overlap.end] - sumsA[overlap.begin],
                      sumsB[overlap.end + lag] - sumsB[overlap.begin + lag]);
}

size_t LargestMagnitude(const std::vector<double>& values) {
    size_t best = 0;
    for (size_t i = 1; i < values.size(); ++i) {
        if (std::fabs(values[i]) > std::fabs(values[best])) best = i;
    }
    return best;
}

double LargestAwayFrom(const std::vector<double>& values, size_t peak, size_t width) {
    double largest = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i + width < peak || i > peak + width) largest = std::max(largest, std::fabs(values[i]));
    }
    return largest;
}

}  // namespace

Alignment Align(const std::vector<float>& reference, const std::vector<float>& other, uint32_t rateHz) {
    const std::vector<float> a = Decimate(reference), b = Decimate(other);
    Alignment result;
    if (a.empty() || b.empty()) return result;
    const auto maxLag = static_cast<int64_t>(kMaxOffsetSeconds * rateHz / kDecimation);
    const std::vector<double> coarse = CoarseCorrelation(a, b, maxLag);
    const size_t peak = LargestMagnitude(coarse);
    const double peakValue = std::fabs(coarse[peak]);
    const auto width = static_cast<size_t>(kPeakWidthSeconds * rateHz / kDecimation);
    result.clear = peakValue >= kMinPeak && peakValue >= kPeakRatio * LargestAwayFrom(coarse, peak, width);

    // The decimated peak is within a few decimated samples of the true lag.
    const int64_t centre = (static_cast<int64_t>(peak) - maxLag) * kDecimation;
    const std::vector<double> sumsReference = SquareSums(reference), sumsOther = SquareSums(other);
    double best = 0.0;
    for (int64_t lag = centre - 3 * kDecimation; lag <= centre + 3 * kDecimation; ++lag) {
        const double value = FineCorrelation(reference, sumsReference, other, sumsOther, lag);
        if (std::fabs(value) > std::fabs(best)) {
            best = value;
            result.offsetFrames = lag;
        }
    }
    result.inverted = best < 0.0;
    result.correlation = std::fabs(best);
    return result;
}

}  // namespace zel::matching
