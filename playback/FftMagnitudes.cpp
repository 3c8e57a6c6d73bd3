// FFTW-based magnitudes: one shared plan, per-object aligned work arrays.
#include "playback/FftMagnitudes.h"

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

namespace zel::playback {

namespace {

constexpr size_t kFrames = FftMagnitudes::kFrames;
constexpr size_t kComplexBins = kFrames / 2 + 1;
// Every bin below the Nyquist frequency.
static_assert(kSpectrumBins == kFrames / 2);

struct FftwFree {
    void operator()(void* memory) const { fftwf_free(memory); }
};
using RealArray = std::unique_ptr<float, FftwFree>;
using ComplexArray = std::unique_ptr<fftwf_complex, FftwFree>;

RealArray AllocateReal() { return RealArray(fftwf_alloc_real(kFrames)); }
ComplexArray AllocateComplex() { return ComplexArray(fftwf_alloc_complex(kComplexBins)); }

// The planner is not thread-safe, so the single plan is made once, by the
// thread-safe initialisation of a function-local static. Executing it with
// fftwf_execute_dft_r2c on other arrays is safe from any thread as long as
// they are fftwf_malloc-aligned like these. FFTW_MEASURE would find no
// faster transform at this size and costs tens of milliseconds at start-up.
class SharedPlan {
public:
    static fftwf_plan get() {
        static SharedPlan plan;
        return plan.m_plan;
    }

    ~SharedPlan() { fftwf_destroy_plan(m_plan); }

private:
    SharedPlan() : m_in(AllocateReal()), m_out(AllocateComplex()) {
        m_plan = fftwf_plan_dft_r2c_1d(static_cast<int>(kFrames), m_in.get(), m_out.get(),
                                       FFTW_ESTIMATE);
    }

    RealArray m_in;
    ComplexArray m_out;
    fftwf_plan m_plan = nullptr;
};

// Periodic Hann window; its coefficients sum to kFrames / 2, so a sine of
// amplitude A at a bin centre has an FFT magnitude of A * kFrames / 4.
const std::array<float, kFrames>& HannWindow() {
    static const std::array<float, kFrames> window = [] {
        std::array<float, kFrames> w{};
        const double pi = std::acos(-1.0);
        for (size_t n = 0; n < kFrames; ++n) {
            w[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * n / kFrames));
        }
        return w;
    }();
    return window;
}

constexpr float kScale = 4.0f / kFrames;

}  // namespace

struct FftMagnitudes::Buffers {
    RealArray in = AllocateReal();
    ComplexArray out = AllocateComplex();
    fftwf_plan plan = SharedPlan::get();
    const std::array<float, kFrames>& window = HannWindow();
};

FftMagnitudes::FftMagnitudes() : m_buffers(std::make_unique<Buffers>()) {}

FftMagnitudes::~FftMagnitudes() = default;

void FftMagnitudes::compute(const float* mono, float* magnitudes) {
    Buffers& b = *m_buffers;
    if (!b.plan || !b.in || !b.out) {
        std::fill(magnitudes, magnitudes + kSpectrumBins, 0.0f);
        return;
    }
    float* in = b.in.get();
    for (size_t n = 0; n < kFrames; ++n) in[n] = mono[n] * b.window[n];
    fftwf_execute_dft_r2c(b.plan, in, b.out.get());
    const fftwf_complex* out = b.out.get();
    for (size_t k = 0; k < kSpectrumBins; ++k) {
        // hypot's care against overflow is wasted on values bounded by kFrames.
        const float re = out[k][0];
        const float im = out[k][1];
        magnitudes[k] = std::sqrt(re * re + im * im) * kScale;
    }
}

}  // namespace zel::playback
