#include "engine/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Plain O(N^2) DFT in double precision with the engine's conventions.
std::vector<std::complex<double>> dft(const std::vector<float>& re, const std::vector<float>& im, int direction)
{
    const size_t n = re.size();
    std::vector<std::complex<double>> out(n);
    for (size_t k = 0; k < n; ++k) {
        std::complex<double> sum = 0.0;
        for (size_t t = 0; t < n; ++t) {
            const double angle = -double(direction) * 2.0 * M_PI * double((k * t) % n) / double(n);
            sum += std::complex<double>(re[t], im[t]) * std::polar(1.0, angle);
        }
        out[k] = direction == 1 ? sum / double(n) : sum;
    }
    return out;
}

// Largest error relative to the largest magnitude of the exact result.
double relativeError(const std::vector<std::complex<double>>& exact, const std::vector<float>& re,
                     const std::vector<float>& im)
{
    double peak = 0.0, err = 0.0;
    for (size_t k = 0; k < exact.size(); ++k) {
        peak = std::max(peak, std::abs(exact[k]));
        err = std::max(err, std::abs(exact[k] - std::complex<double>(re[k], im[k])));
    }
    return err / peak;
}

struct Signal {
    std::vector<float> re, im;
};

Signal randomSignal(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    Signal s { std::vector<float>(size_t(n)), std::vector<float>(size_t(n)) };
    for (int i = 0; i < n; ++i) {
        s.re[size_t(i)] = dist(rng);
        s.im[size_t(i)] = dist(rng);
    }
    return s;
}

} // namespace

// Every order the engine may use, both directions, the fast path with each instruction set the
// processor offers and the reference paths against the DFT.
TEST(Fft, MatchesPlainDftForEveryOrderAndDirection)
{
    for (int order = murmex::Fft::kMinOrder; order <= 10; ++order) {
        const int n = 1 << order;
        murmex::Fft fft(order);
        ASSERT_EQ(fft.size(), n);
        for (int direction : { 1, -1 }) {
            const Signal in = randomSignal(n, unsigned(order * 10 + direction + 5));
            const auto exact = dft(in.re, in.im, direction);

            for (murmex::SimdPath path : { murmex::SimdPath::sse2, murmex::SimdPath::avx2 }) {
                if (!murmex::simdPathSupported(path)) continue;
                fft.setSimdPath(path);
                ASSERT_EQ(fft.simdPath(), path);
                Signal fast = in;
                if (direction == 1)
                    fft.forward(fast.re.data(), fast.im.data());
                else
                    fft.inverse(fast.re.data(), fast.im.data());
                EXPECT_LT(relativeError(exact, fast.re, fast.im), 2e-6)
                    << "fast " << murmex::simdPathName(path) << ", order " << order << " dir " << direction;
            }

            // The reference's single-precision twiddle recurrence drifts with the length; the
            // engine uses it at order 9 only.
            {
                std::vector<double> re(in.re.begin(), in.re.end()), im(in.im.begin(), in.im.end());
                murmex::Fft::referenceTransform(re.data(), im.data(), order, direction);
                double err = 0.0, peak = 0.0;
                for (size_t k = 0; k < re.size(); ++k) {
                    err = std::max(err, std::abs(exact[k] - std::complex<double>(re[k], im[k])));
                    peak = std::max(peak, std::abs(exact[k]));
                }
                EXPECT_LT(err / peak, 1e-12) << "double reference, order " << order;
            }
            if (order <= 9) {
                Signal ref = in;
                murmex::Fft::referenceTransform(ref.re.data(), ref.im.data(), order, direction);
                EXPECT_LT(relativeError(exact, ref.re, ref.im), 1e-5) << "reference, order " << order << " dir " << direction;
            }
        }
    }
}

// Windowed real samples packed as complex points and read from four quarters at scattered
// addresses (as from a ring of hops, oldest quarter not first in memory): the same spectrum as the
// unscaled transform of the packed points, for the fused 256-point path and every other order.
TEST(Fft, PackedRealForwardFromQuartersMatchesTheDft)
{
    for (int order = murmex::Fft::kMinOrder; order <= 10; ++order) {
        const int n = 1 << order;
        const int quarterSamples = n / 2;
        std::mt19937 rng { unsigned(order) };
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> ring(size_t(4 * quarterSamples + 3)), window(size_t(2 * n));
        for (auto& x : ring) x = dist(rng);
        for (auto& w : window) w = 0.5f + 0.5f * dist(rng);
        // quarter k of the signal lies at ring slot (k + 2) mod 4, one float past the slot's start
        const float* quarters[4];
        for (int k = 0; k < 4; ++k) quarters[k] = ring.data() + 1 + ((k + 2) % 4) * quarterSamples;
        std::vector<float> packedRe(static_cast<size_t>(n)), packedIm(static_cast<size_t>(n));
        for (int point = 0; point < n; ++point) {
            const float* q = quarters[point / (n / 4)] + 2 * (point % (n / 4));
            packedRe[size_t(point)] = q[0] * window[size_t(2 * point)];
            packedIm[size_t(point)] = q[1] * window[size_t(2 * point + 1)];
        }
        auto exact = dft(packedRe, packedIm, 1);
        for (auto& x : exact) x *= double(n);
        murmex::Fft fft(order);
        for (murmex::SimdPath path : { murmex::SimdPath::sse2, murmex::SimdPath::avx2 }) {
            if (!murmex::simdPathSupported(path)) continue;
            fft.setSimdPath(path);
            std::vector<float> re(size_t(n), 99.0f), im(size_t(n), 99.0f);
            fft.forwardPackedReal(quarters, window.data(), re.data(), im.data());
            EXPECT_LT(relativeError(exact, re, im), 2e-6) << murmex::simdPathName(path) << ", order " << order;
        }
    }
}

// The real inverse from a one-sided spectrum, windowed and added in the layout the overlap-add
// uses: the first quarter to a separate buffer, the others one quarter down the buffer they are
// added from. Against the real signal summed in double precision from the mirrored spectrum.
TEST(Fft, RealInverseWindowedAddMatchesTheMirroredSpectrumSum)
{
    for (int order = murmex::Fft::kMinOrder; order <= 10; ++order) {
        const int n = 1 << order;
        const int samples = 2 * n;
        const int quarter = samples / 4;
        std::mt19937 rng { unsigned(order + 100) };
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> xRe(static_cast<size_t>(n + 8)), xIm(static_cast<size_t>(n + 8)), window(static_cast<size_t>(samples));
        std::vector<float> accumulator(static_cast<size_t>(samples));
        for (int k = 0; k <= n; ++k) {
            xRe[size_t(k)] = dist(rng);
            xIm[size_t(k)] = (k == 0 || k == n) ? 0.0f : dist(rng);
        }
        for (auto& w : window) w = dist(rng);
        for (auto& a : accumulator) a = dist(rng);
        std::vector<double> expected(static_cast<size_t>(samples));
        double peak = 0.0;
        for (int t = 0; t < samples; ++t) {
            std::complex<double> sum = 0.0;
            for (int k = 0; k < samples; ++k) {
                const std::complex<double> bin = k <= n ? std::complex<double>(xRe[size_t(k)], xIm[size_t(k)])
                                                        : std::conj(std::complex<double>(xRe[size_t(samples - k)], xIm[size_t(samples - k)]));
                sum += bin * std::polar(1.0, 2.0 * M_PI * double((k * t) % samples) / double(samples));
            }
            expected[size_t(t)] = double(accumulator[size_t(t)]) + double(window[size_t(t)]) * sum.real();
            peak = std::max(peak, std::abs(double(window[size_t(t)]) * sum.real()));
        }
        murmex::Fft fft(order);
        for (murmex::SimdPath path : { murmex::SimdPath::sse2, murmex::SimdPath::avx2 }) {
            if (!murmex::simdPathSupported(path)) continue;
            fft.setSimdPath(path);
            std::vector<float> acc = accumulator, first(static_cast<size_t>(quarter), 99.0f);
            const float* add[4] = { acc.data(), acc.data() + quarter, acc.data() + 2 * quarter, acc.data() + 3 * quarter };
            float* out[4] = { first.data(), acc.data(), acc.data() + quarter, acc.data() + 2 * quarter };
            fft.inverseRealWindowedAdd(xRe.data(), xIm.data(), window.data(), add, out);
            double err = 0.0;
            for (int t = 0; t < samples; ++t) {
                const float got = t < quarter ? first[size_t(t)] : acc[size_t(t - quarter)];
                err = std::max(err, std::abs(double(got) - expected[size_t(t)]));
            }
            EXPECT_LT(err / peak, 2e-6) << murmex::simdPathName(path) << ", order " << order;
        }
    }
}

// A spectrum whose bins from n/2 on are +0 (the vocoder's from 44.1 kHz up) may be inverted without
// reading them: bit for bit the same output (compared as bits, so signed zeros count), on both
// paths. One spectrum is random with some bins at -0, the other -0 throughout its lower half.
TEST(Fft, RealInverseOfAnUpperHalfSilentSpectrumIsTheFullInverseBitForBit)
{
    for (int order : { 7, 8, 9 }) {
        const int n = 1 << order;
        const int samples = 2 * n;
        const int quarter = samples / 4;
        std::mt19937 rng { unsigned(order + 300) };
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> window(static_cast<size_t>(samples)), accumulator(static_cast<size_t>(samples));
        for (auto& w : window) w = dist(rng);
        for (auto& a : accumulator) a = dist(rng) < -0.5f ? -0.0f : 0.0f;
        for (bool silence : { false, true }) {
            std::vector<float> xRe(static_cast<size_t>(n + 8), 0.0f), xIm(static_cast<size_t>(n + 8), 0.0f);
            for (int k = 0; k < n / 2; ++k) {
                xRe[size_t(k)] = silence || k % 7 == 3 ? -0.0f : dist(rng);
                xIm[size_t(k)] = silence || k % 5 == 1 || k == 0 ? -0.0f : dist(rng);
            }
            murmex::Fft fft(order);
            for (murmex::SimdPath path : { murmex::SimdPath::sse2, murmex::SimdPath::avx2 }) {
                if (!murmex::simdPathSupported(path)) continue;
                fft.setSimdPath(path);
                std::vector<float> results[2];
                for (bool flagged : { false, true }) {
                    std::vector<float> acc = accumulator, first(static_cast<size_t>(quarter), 99.0f);
                    const float* add[4] = { acc.data(), acc.data() + quarter, acc.data() + 2 * quarter, acc.data() + 3 * quarter };
                    float* out[4] = { first.data(), acc.data(), acc.data() + quarter, acc.data() + 2 * quarter };
                    fft.inverseRealWindowedAdd(xRe.data(), xIm.data(), window.data(), add, out, flagged);
                    first.insert(first.end(), acc.begin(), acc.end() - quarter);
                    results[flagged ? 1 : 0] = first;
                }
                ASSERT_EQ(results[0].size(), results[1].size());
                int differing = 0;
                for (size_t t = 0; t < results[0].size(); ++t)
                    differing += std::memcmp(&results[0][t], &results[1][t], sizeof(float)) != 0 ? 1 : 0;
                EXPECT_EQ(differing, 0) << murmex::simdPathName(path) << ", order " << order << (silence ? ", silence" : "");
            }
        }
    }
}

TEST(Fft, ForwardScalesByOneOverNAndInverseRestoresTheSignal)
{
    murmex::Fft fft(9);
    // A constant 1 transforms to exactly 1 in bin 0 and 0 elsewhere.
    std::vector<float> re(512, 1.0f), im(512, 0.0f);
    fft.forward(re.data(), im.data());
    EXPECT_FLOAT_EQ(re[0], 1.0f);
    for (int k = 1; k < 512; ++k) {
        EXPECT_NEAR(re[size_t(k)], 0.0f, 1e-7f);
        EXPECT_NEAR(im[size_t(k)], 0.0f, 1e-7f);
    }
    // A cosine at bin 5 lands half in bin 5 and half in bin 507.
    for (int t = 0; t < 512; ++t) {
        re[size_t(t)] = float(std::cos(2.0 * M_PI * 5.0 * t / 512.0));
        im[size_t(t)] = 0.0f;
    }
    fft.forward(re.data(), im.data());
    EXPECT_NEAR(re[5], 0.5f, 1e-6f);
    EXPECT_NEAR(re[507], 0.5f, 1e-6f);
    fft.inverse(re.data(), im.data());
    for (int t = 0; t < 512; ++t)
        EXPECT_NEAR(re[size_t(t)], std::cos(2.0 * M_PI * 5.0 * t / 512.0), 1e-6);
}
