#include "engine/SpectralVocoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace murmex {

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;
constexpr float kPackScale = 1.0f / 1024.0f;  // exact power of two: scaling changes no rounding

inline __m128 reversed(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

inline __m128 magnitudeEstimate4(__m128 re, __m128 im) noexcept
{
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 a = _mm_and_ps(re, absMask);
    const __m128 b = _mm_and_ps(im, absMask);
    return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(SpectralVocoder::kMagnitudeAlpha), _mm_max_ps(a, b)),
                      _mm_mul_ps(_mm_set1_ps(SpectralVocoder::kMagnitudeBeta), _mm_min_ps(a, b)));
}

} // namespace

float SpectralVocoder::magnitudeEstimate(float re, float im) noexcept
{
    const float a = std::fabs(re);
    const float b = std::fabs(im);
    return kMagnitudeAlpha * std::max(a, b) + kMagnitudeBeta * std::min(a, b);
}

SpectralVocoder::SpectralVocoder()
    : referenceSpectra(size_t(6 * kFrameSize), 0.0f), referenceTransformBuffer(size_t(2 * kFrameSize), 0.0)
{
    prepare(44100.0f);
}

void SpectralVocoder::prepare(float sampleRate) noexcept
{
    rate = sampleRate;
    for (int j = 0; j < kFrameSize; ++j) {
        const float w = kWindowPeak * 0.5f * (1.0f - std::cos(float(kTwoPi) * float(j) / float(kFrameSize)));
        window[size_t(j)] = w;
        packWindow[size_t(j)] = w * kPackScale;
        overlapWindow[size_t(j)] = w * kPackScale;
    }
    for (int k = 0; k < kHalfSize + kPad; ++k) {
        const double angle = kTwoPi * double(k) / double(kFrameSize);
        rotationCos[size_t(k)] = float(std::cos(angle));
        rotationSin[size_t(k)] = float(std::sin(angle));
    }
    modulatorInput.fill(0.0f);
    carrierInput.fill(0.0f);
    outputBuffer.fill(0.0f);
    accumulator.fill(0.0f);
    std::fill(referenceSpectra.begin(), referenceSpectra.end(), 0.0f);
    writePosition = kRefillPosition;
    bandBank.prepare(sampleRate);
}

// Each real frame goes through a half-size complex transform (even samples real, odd samples
// imaginary) and is completed by one butterfly pass, so the modulator and the carrier stay
// exactly separate (a silent modulator gives an exactly silent spectrum). The one-sided output
// spectrum returns through a half-size complex inverse. Band 11 has weight 0: its modulator level
// and its output are always 0, so its bins are neither measured nor synthesised.
void SpectralVocoder::forwardReal(const float* input, float* re, float* im, float* magnitude, int binCount) noexcept
{
    float* zr = packedRe.data();
    float* zi = packedIm.data();
    for (int r = 0; r < kHalfSize; r += 4) {
        const int i = 2 * r;
        const __m128 lo = _mm_mul_ps(_mm_load_ps(input + i), _mm_load_ps(packWindow.data() + i));
        const __m128 hi = _mm_mul_ps(_mm_load_ps(input + i + 4), _mm_load_ps(packWindow.data() + i + 4));
        _mm_store_ps(zr + r, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        _mm_store_ps(zi + r, _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    halfTransform.forwardUnscaled(zr, zi);
    zr[kHalfSize] = zr[0];
    zi[kHalfSize] = zi[0];
    // X[k] = (Z[k] + conj Z[M-k]) + e^(-j 2 pi k / N) (Z[k] - conj Z[M-k]) / j, M = N / 2; the
    // window already carries the 1/N of the forward transform and the 1/2 of both halves.
    for (int k = 0; k < std::min(binCount, kHalfSize); k += 4) {
        const __m128 ar = _mm_load_ps(zr + k), ai = _mm_load_ps(zi + k);
        const __m128 br = reversed(_mm_loadu_ps(zr + kHalfSize - k - 3));
        const __m128 bi = reversed(_mm_loadu_ps(zi + kHalfSize - k - 3));
        const __m128 sr = _mm_add_ps(ar, br), si = _mm_sub_ps(ai, bi);
        const __m128 tr = _mm_add_ps(ai, bi), ti = _mm_sub_ps(br, ar);
        const __m128 c = _mm_load_ps(rotationCos.data() + k), s = _mm_load_ps(rotationSin.data() + k);
        const __m128 xr = _mm_add_ps(sr, _mm_add_ps(_mm_mul_ps(c, tr), _mm_mul_ps(s, ti)));
        const __m128 xi = _mm_add_ps(si, _mm_sub_ps(_mm_mul_ps(c, ti), _mm_mul_ps(s, tr)));
        _mm_store_ps(re + k, xr);
        _mm_store_ps(im + k, xi);
        _mm_store_ps(magnitude + k, magnitudeEstimate4(xr, xi));
    }
    if (binCount > kHalfSize) {
        // bin N/2: the even samples' sum minus the odd samples' sum
        re[kHalfSize] = 2.0f * (zr[0] - zi[0]);
        im[kHalfSize] = 0.0f;
        magnitude[kHalfSize] = magnitudeEstimate(re[kHalfSize], 0.0f);
    }
}

void SpectralVocoder::runFrame() noexcept
{
    const int silentFrom = bandBank.edge(BandBank::kNumBands - 1); // first bin of band 11
    // bins 0..silentFrom, in whole vectors below bin 256, plus bin 256 itself when band 11 starts there
    const int binCount = silentFrom >= kHalfSize ? kHalfSize + 1 : std::min(kHalfSize, (silentFrom + 4) & ~3);
    forwardReal(modulatorInput.data(), modulatorRe.data(), modulatorIm.data(), modulatorMagnitude.data(), binCount);
    forwardReal(carrierInput.data(), carrierRe.data(), carrierIm.data(), carrierMagnitude.data(), binCount);

    const float esser = bandBank.esserAmount();
    const float esserMix = kEsserGainScale * esser;
    const float carrierKeep = 0.2f + 0.8f * (1.0f - esser);
    for (int k = 0; k < BandBank::kNumBands - 1; ++k) {
        const int first = bandBank.edge(k);
        const int last = bandBank.edge(k + 1);
        const float weight = BandBank::kWeights[size_t(k)];
        const float weightedGain = weight * bandBank.bandGain(k);
        const bool esserBand = k >= BandBank::kFirstEsserBand;
        float modulatorLevel = 0.0f;
        float carrierLevel = 0.0f;
        if (esserBand) {
            for (int b = first; b <= last; ++b)
                modulatorLevel = (modulatorLevel + modulatorMagnitude[size_t(b)] * weightedGain) * 0.5f;
        } else {
            for (int b = first; b <= last; ++b) {
                modulatorLevel = (modulatorLevel + modulatorMagnitude[size_t(b)] * weightedGain) * 0.5f;
                carrierLevel = (carrierLevel + carrierMagnitude[size_t(b)]) * 0.5f;
            }
        }
        const float q = bandBank.modulatorFollower(k).update(modulatorLevel) * weight;
        EnvelopeFollower& carrierFollower = bandBank.carrierFollower(k);
        if (esserBand) {
            // The esser bands change the carrier in place, bin by bin: the edge bin they share
            // is changed twice, and the upper band measures it after the lower band's change.
            const float mix = esserMix * std::min(1.0f, carrierFollower.envelope());
            for (int b = first; b <= last; ++b) {
                carrierLevel = (carrierLevel + magnitudeEstimate(carrierRe[size_t(b)], carrierIm[size_t(b)])) * 0.5f;
                const float cr = carrierRe[size_t(b)] * carrierKeep + modulatorRe[size_t(b)] * mix;
                const float ci = carrierIm[size_t(b)] * carrierKeep + modulatorIm[size_t(b)] * mix;
                carrierRe[size_t(b)] = cr;
                carrierIm[size_t(b)] = ci;
                outputRe[size_t(b)] = cr * q;
                outputIm[size_t(b)] = ci * q;
            }
        } else {
            for (int b = first; b <= last; ++b) {
                outputRe[size_t(b)] = carrierRe[size_t(b)] * q;
                outputIm[size_t(b)] = carrierIm[size_t(b)] * q;
            }
        }
        carrierFollower.update(carrierLevel);
    }
    for (int b = silentFrom; b <= kHalfSize; ++b) {
        outputRe[size_t(b)] = 0.0f;
        outputIm[size_t(b)] = 0.0f;
    }

    // Real part of the inverse of the one-sided spectrum X = real inverse of the Hermitian
    // spectrum Y (Y[k] = X[k] / 2 for 0 < k < 256, Re X at 0 and 256), computed on 2Y through a
    // 256-point complex inverse: Z[k] = E + jO with E = Y[k] + conj(Y[256-k]),
    // O = (Y[k] - conj(Y[256-k])) e^(j 2 pi k / 512); even samples are Re z, odd samples Im z.
    outputRe[0] *= 2.0f;
    outputIm[0] = 0.0f;
    outputRe[kHalfSize] *= 2.0f;
    outputIm[kHalfSize] = 0.0f;
    for (int k = 0; k < kHalfSize; k += 4) {
        const __m128 ar = _mm_load_ps(outputRe.data() + k), ai = _mm_load_ps(outputIm.data() + k);
        const __m128 cr = reversed(_mm_loadu_ps(outputRe.data() + kHalfSize - k - 3));
        const __m128 ci = reversed(_mm_loadu_ps(outputIm.data() + kHalfSize - k - 3));
        const __m128 er = _mm_add_ps(ar, cr), ei = _mm_sub_ps(ai, ci);
        const __m128 dr = _mm_sub_ps(ar, cr), di = _mm_add_ps(ai, ci);
        const __m128 tc = _mm_load_ps(rotationCos.data() + k), ts = _mm_load_ps(rotationSin.data() + k);
        const __m128 orr = _mm_sub_ps(_mm_mul_ps(dr, tc), _mm_mul_ps(di, ts));
        const __m128 oi = _mm_add_ps(_mm_mul_ps(dr, ts), _mm_mul_ps(di, tc));
        _mm_store_ps(halfRe.data() + k, _mm_sub_ps(er, oi));
        _mm_store_ps(halfIm.data() + k, _mm_add_ps(ei, orr));
    }
    halfTransform.inverse(halfRe.data(), halfIm.data());

    // Overlap-add of 2x the output (even samples from the real parts, odd from the imaginary).
    float* acc = accumulator.data();
    for (int r = 0; r < kHalfSize; r += 4) {
        const __m128 re = _mm_load_ps(halfRe.data() + r), im = _mm_load_ps(halfIm.data() + r);
        const int i = 2 * r;
        _mm_store_ps(acc + i, _mm_add_ps(_mm_load_ps(acc + i),
                                         _mm_mul_ps(_mm_load_ps(overlapWindow.data() + i), _mm_unpacklo_ps(re, im))));
        _mm_store_ps(acc + i + 4, _mm_add_ps(_mm_load_ps(acc + i + 4), _mm_mul_ps(_mm_load_ps(overlapWindow.data() + i + 4),
                                                                                 _mm_unpackhi_ps(re, im))));
    }
    finishFrame();
}

void SpectralVocoder::finishFrame() noexcept
{
    std::memcpy(outputBuffer.data(), accumulator.data(), sizeof(float) * kHopSamples);
    std::memmove(accumulator.data(), accumulator.data() + kHopSamples, sizeof(float) * kFrameSize);
    std::memmove(modulatorInput.data(), modulatorInput.data() + kHopSamples, sizeof(float) * kRefillPosition);
    std::memmove(carrierInput.data(), carrierInput.data() + kHopSamples, sizeof(float) * kRefillPosition);
}

// The frame exactly as described: window, two full forward transforms, band analysis and
// synthesis bin by bin, a full inverse, overlap-add.
void SpectralVocoder::runReferenceFrame() noexcept
{
    float* mRe = referenceSpectra.data();
    float* mIm = mRe + kFrameSize;
    float* cRe = mIm + kFrameSize;
    float* cIm = cRe + kFrameSize;
    float* oRe = cIm + kFrameSize;
    float* oIm = oRe + kFrameSize;
    double* xr = referenceTransformBuffer.data();
    double* xi = xr + kFrameSize;
    auto forwardOf = [&](const float* input, float* re, float* im) {
        for (int i = 0; i < kFrameSize; ++i) {
            xr[i] = double(input[i] * window[size_t(i)]);
            xi[i] = 0.0;
        }
        Fft::referenceTransform(xr, xi, kOrder, 1);
        for (int i = 0; i < kFrameSize; ++i) {
            re[i] = float(xr[i]);
            im[i] = float(xi[i]);
        }
    };
    forwardOf(modulatorInput.data(), mRe, mIm);
    forwardOf(carrierInput.data(), cRe, cIm);

    float levels[BandBank::kNumBands] = {};
    for (int k = 0; k < BandBank::kNumBands; ++k) {
        const float a = BandBank::kWeights[size_t(k)];
        const float g = bandBank.bandGain(k);
        for (int b = bandBank.edge(k); b <= bandBank.edge(k + 1); ++b)
            levels[k] = (levels[k] + magnitudeEstimate(mRe[b], mIm[b]) * a * g) * 0.5f;
        bandBank.modulatorFollower(k).update(levels[k]);
    }
    const float esser = bandBank.esserAmount();
    for (int k = 0; k < BandBank::kNumBands; ++k) {
        const float q = bandBank.modulatorFollower(k).envelope() * BandBank::kWeights[size_t(k)];
        const float u = std::min(1.0f, bandBank.carrierFollower(k).envelope());
        const float x = kEsserGainScale * esser;
        const float gKeep = 0.2f + 0.8f * (1.0f - esser);
        float carrierLevel = 0.0f;
        for (int b = bandBank.edge(k); b <= bandBank.edge(k + 1); ++b) {
            carrierLevel = (carrierLevel + magnitudeEstimate(cRe[b], cIm[b])) * 0.5f;
            if (k >= BandBank::kFirstEsserBand) {
                cRe[b] = cRe[b] * gKeep + mRe[b] * x * u;
                cIm[b] = cIm[b] * gKeep + mIm[b] * x * u;
            }
            oRe[b] = cRe[b] * q;
            oIm[b] = cIm[b] * q;
        }
        bandBank.carrierFollower(k).update(carrierLevel);
    }
    for (int b = kHalfSize + 1; b < kFrameSize; ++b) {
        oRe[b] = 0.0f;
        oIm[b] = 0.0f;
    }
    for (int i = 0; i < kFrameSize; ++i) {
        xr[i] = double(oRe[i]);
        xi[i] = double(oIm[i]);
    }
    Fft::referenceTransform(xr, xi, kOrder, -1);
    const float overlapScale = float(kOverlapFactor * kHalfSize);
    for (int i = 0; i < kFrameSize; ++i) accumulator[size_t(i)] += 2.0f * window[size_t(i)] * float(xr[i]) / overlapScale;
    finishFrame();
}

} // namespace murmex
