#include "engine/PreEmphasis.h"
#include "engine/SimdPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using murmex::PreEmphasis;

namespace {

constexpr float kCoefficient = 0.679f;
constexpr float kAntiDenormal = 2.3283064e-10f;

// Speech-like test input: noise, a step and a loud burst, so the state swings widely.
std::vector<float> input(int samples)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(samples));
    for (int n = 0; n < samples; ++n) {
        x[size_t(n)] = 0.3f * dist(rng) + (n >= 500 && n < 900 ? 0.6f : 0.0f);
        if (n >= 2000 && n < 2100) x[size_t(n)] *= 3.0f;
    }
    return x;
}

// The run form with the state in registers, eight and four samples at a time in the given
// pattern of step sizes (repeated), then the remaining samples one at a time.
MURMEX_TARGET_AVX std::vector<float> fusedRun(const std::vector<float>& x, const std::vector<int>& pattern)
{
    PreEmphasis filter(kCoefficient, kAntiDenormal);
    std::vector<float> y = x;
    size_t at = 0;
    {
        PreEmphasis::Run run(filter);
        for (size_t k = 0; at + size_t(pattern[k]) <= y.size(); k = (k + 1) % pattern.size()) {
            if (pattern[k] == 8)
                _mm256_storeu_ps(y.data() + at, run.step8(_mm256_loadu_ps(y.data() + at)));
            else
                _mm_storeu_ps(y.data() + at, run.step(_mm_loadu_ps(y.data() + at)));
            at += size_t(pattern[k]);
        }
        run.finish(filter);
    }
    for (; at < y.size(); ++at) y[at] = filter.process(y[at]);
    return y;
}

} // namespace

// The four-samples-ahead evaluation is the plain one-pole high-pass to within float rounding.
TEST(PreEmphasis, IsTheOnePoleHighPassWithinRounding)
{
    const auto x = input(8000);
    PreEmphasis filter(kCoefficient, kAntiDenormal);
    double y1 = 0.0, x1 = 0.0, worst = 0.0, peak = 0.0;
    for (float v : x) {
        const double exact = double(kCoefficient) * y1 + (double(v) - x1);
        y1 = exact;
        x1 = double(v) + double(kAntiDenormal);
        worst = std::max(worst, std::fabs(double(filter.process(v)) - exact));
        peak = std::max(peak, std::fabs(exact));
    }
    ASSERT_GT(peak, 1.0);
    EXPECT_LT(worst / peak, 1e-6);
}

// Runs of any length give the same bits as one sample at a time, whatever the split.
TEST(PreEmphasis, RunsEqualSampleBySampleForAnySplit)
{
    const auto x = input(3000);
    PreEmphasis single(kCoefficient, kAntiDenormal);
    std::vector<float> expected(x.size());
    for (size_t n = 0; n < x.size(); ++n) expected[n] = single.process(x[n]);

    const int splits[][4] = { { 1, 1, 1, 1 }, { 3, 5, 2, 7 }, { 4, 4, 4, 4 }, { 128, 1, 127, 9 }, { 600, 13, 2, 1 } };
    for (const auto& split : splits) {
        PreEmphasis runs(kCoefficient, kAntiDenormal);
        std::vector<float> y = x;
        size_t at = 0;
        for (int k = 0; at < y.size(); k = (k + 1) % 4) {
            const int count = int(std::min<size_t>(size_t(split[k]), y.size() - at));
            runs.processRun(y.data() + at, count);
            at += size_t(count);
        }
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_EQ(y[n], expected[n]) << "split " << split[0] << "," << split[1] << "," << split[2] << "," << split[3]
                                         << " at sample " << n;
    }
}

// The vector form, eight or four samples at a time in any order, gives the same bits as sample by sample.
TEST(PreEmphasis, RunsOfEightAndFourSamplesEqualSampleBySample)
{
    if (!murmex::simdPathSupported(murmex::SimdPath::avx2)) GTEST_SKIP() << "no AVX on this processor";
    const auto x = input(3003);
    PreEmphasis single(kCoefficient, kAntiDenormal);
    std::vector<float> expected(x.size());
    for (size_t n = 0; n < x.size(); ++n) expected[n] = single.process(x[n]);
    const std::vector<int> patterns[] = { { 8 }, { 4 }, { 8, 4 }, { 4, 8, 8 } };
    for (const auto& pattern : patterns) {
        const auto y = fusedRun(x, pattern);
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_EQ(y[n], expected[n]) << "pattern starting " << pattern[0] << " of " << pattern.size() << ", sample " << n;
    }
}
