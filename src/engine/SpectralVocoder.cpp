#include "engine/SpectralVocoder.h"

#include "engine/VectorIntrinsics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// The same estimate eight bins wide with a fused multiply-add, as the AVX2 path computes it.
MURMEX_TARGET_AVX2 inline __m256 magnitudeEstimate8(__m256 re, __m256 im) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 a = _mm256_and_ps(re, absMask), b = _mm256_and_ps(im, absMask);
    return _mm256_fmadd_ps(_mm256_set1_ps(SpectralVocoder::kMagnitudeAlpha), _mm256_max_ps(a, b),
                           _mm256_mul_ps(_mm256_set1_ps(SpectralVocoder::kMagnitudeBeta), _mm256_min_ps(a, b)));
}

inline float horizontalSum(__m128 v) noexcept
{
    const __m128 pairs = _mm_add_ps(v, _mm_movehl_ps(v, v));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 1, 1, 1))));
}

} // namespace

float SpectralVocoder::magnitudeEstimate(float re, float im) noexcept
{
    const float a = std::fabs(re);
    const float b = std::fabs(im);
    return kMagnitudeAlpha * std::max(a, b) + kMagnitudeBeta * std::min(a, b);
}

SpectralVocoder::SpectralVocoder(SimdPath path)
    : referenceSpectra(size_t(6 * kFrameSize), 0.0f), referenceTransformBuffer(size_t(2 * kFrameSize), 0.0)
{
    setSimdPath(path);
    prepare(44100.0f);
}

void SpectralVocoder::setSimdPath(SimdPath path) noexcept
{
    simd = simdPathSupported(path) ? path : SimdPath::sse2;
    halfTransform.setSimdPath(simd);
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
    outputRe.fill(0.0f);
    outputIm.fill(0.0f);
    std::fill(referenceSpectra.begin(), referenceSpectra.end(), 0.0f);
    writePosition = kRefillPosition;
    hopStart = kRefillPosition;
    bandBank.prepare(sampleRate);

    levelWeights.fill(0.0f);
    int offset = 0;
    for (int k = 0; k < BandBank::kNumBands - 1; ++k) {
        const int first = bandBank.edge(k);
        const int last = bandBank.edge(k + 1);
        levelWeightOffset[size_t(k)] = offset;
        for (int b = first; b <= last; ++b) {
            // below the smallest normal float the contribution is far under the rounding of the sum
            const int exponent = last - b + 1;
            levelWeights[size_t(offset + b - first)] = exponent < 126 ? std::ldexp(1.0f, -exponent) : 0.0f;
        }
        offset += (last - first + 1 + 7) & ~7;
    }
    levelWeightOffset[size_t(BandBank::kNumBands - 1)] = offset;
}

// Each real frame goes through a half-size complex transform (even samples real, odd samples
// imaginary) and is completed by one butterfly pass, so the modulator and the carrier stay
// exactly separate (a silent modulator gives an exactly silent spectrum). The one-sided output
// spectrum returns through a half-size complex inverse. Band 11 has weight 0: its modulator level
// and its output are always 0, so its bins are neither measured nor synthesised.
void SpectralVocoder::transformFrame(const float* ring, float* zr, float* zi) noexcept
{
    const float* quarters[4];
    frameQuarters(ring, quarters);
    halfTransform.forwardPackedReal(quarters, packWindow.data(), zr, zi);
    zr[kHalfSize] = zr[0];
    zi[kHalfSize] = zi[0];
}

void SpectralVocoder::splitSpectrum(const float* zr, const float* zi, float* re, float* im, float* magnitude,
                                    int binCount) noexcept
{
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

// The same passes eight bins wide with fused multiply-adds.
void SpectralVocoder::splitSpectrumAvx2(const float* zr, const float* zi, float* re, float* im, float* magnitude,
                                        int binCount) noexcept
{
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int k = 0; k < std::min(binCount, kHalfSize); k += 8) {
        const __m256 ar = _mm256_loadu_ps(zr + k), ai = _mm256_loadu_ps(zi + k);
        const __m256 br = _mm256_permutevar8x32_ps(_mm256_loadu_ps(zr + kHalfSize - k - 7), reverse);
        const __m256 bi = _mm256_permutevar8x32_ps(_mm256_loadu_ps(zi + kHalfSize - k - 7), reverse);
        const __m256 sr = _mm256_add_ps(ar, br), si = _mm256_sub_ps(ai, bi);
        const __m256 tr = _mm256_add_ps(ai, bi), ti = _mm256_sub_ps(br, ar);
        const __m256 c = _mm256_loadu_ps(rotationCos.data() + k), s = _mm256_loadu_ps(rotationSin.data() + k);
        const __m256 xr = _mm256_add_ps(sr, _mm256_fmadd_ps(c, tr, _mm256_mul_ps(s, ti)));
        const __m256 xi = _mm256_add_ps(si, _mm256_fmsub_ps(c, ti, _mm256_mul_ps(s, tr)));
        _mm256_storeu_ps(re + k, xr);
        _mm256_storeu_ps(im + k, xi);
        _mm256_storeu_ps(magnitude + k, magnitudeEstimate8(xr, xi));
    }
    if (binCount > kHalfSize) {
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
    // Both transforms before either split: the split reads its transform's output mirrored, in
    // vectors that straddle the transform's last stores, which must have reached the cache first.
    transformFrame(modulatorInput.data(), modulatorPackedRe.data(), modulatorPackedIm.data());
    transformFrame(carrierInput.data(), carrierPackedRe.data(), carrierPackedIm.data());
    if (simd == SimdPath::avx2) {
        splitSpectrumAvx2(modulatorPackedRe.data(), modulatorPackedIm.data(), modulatorRe.data(), modulatorIm.data(),
                          modulatorMagnitude.data(), binCount);
        splitSpectrumAvx2(carrierPackedRe.data(), carrierPackedIm.data(), carrierRe.data(), carrierIm.data(),
                          carrierMagnitude.data(), binCount);
    } else {
        splitSpectrum(modulatorPackedRe.data(), modulatorPackedIm.data(), modulatorRe.data(), modulatorIm.data(),
                      modulatorMagnitude.data(), binCount);
        splitSpectrum(carrierPackedRe.data(), carrierPackedIm.data(), carrierRe.data(), carrierIm.data(),
                      carrierMagnitude.data(), binCount);
    }
    if (simd == SimdPath::avx2)
        applyBandsAvx2(silentFrom);
    else
        applyBands(silentFrom);
    inverseAndOverlapAdd();
}

// An esser band's bins from b to last one at a time (those no whole vector covered): the carrier
// changed in place and the output bin; then the next band measures the shared edge bin as changed
// here.
void SpectralVocoder::esserBinsFrom(int b, int last, float carrierKeep, float mix, float q) noexcept
{
    float* cRe = carrierRe.data();
    float* cIm = carrierIm.data();
    for (; b <= last; ++b) {
        const float cr = cRe[b] * carrierKeep + modulatorRe[size_t(b)] * mix;
        const float ci = cIm[b] * carrierKeep + modulatorIm[size_t(b)] * mix;
        cRe[b] = cr;
        cIm[b] = ci;
        outputRe[size_t(b)] = cr * q;
        outputIm[size_t(b)] = ci * q;
    }
    carrierMagnitude[size_t(last)] = magnitudeEstimate(cRe[last], cIm[last]);
}

// The silent bins from band 11's first on, then bins 0 and 256 doubled for the half-size inverse,
// with no imaginary part. prepare() clears the output spectrum and a frame writes no further than
// seven bins past silentFrom (a lower band's whole vectors, when the bands above it are narrow), so
// one vector of eight clears what the frame wrote there.
void SpectralVocoder::finishOutputSpectrum(int silentFrom) noexcept
{
    for (int b = silentFrom; b < silentFrom + 8; b += 4) {
        _mm_storeu_ps(outputRe.data() + b, _mm_setzero_ps());
        _mm_storeu_ps(outputIm.data() + b, _mm_setzero_ps());
    }
    outputRe[0] *= 2.0f;
    outputIm[0] = 0.0f;
    outputRe[kHalfSize] *= 2.0f;
    outputIm[kHalfSize] = 0.0f;
}

// Band levels, followers and the output spectrum. The bands are independent except that the esser
// bands change the carrier in place: the edge bin two of them share is changed twice, and the upper
// band measures it after the lower band's change.
void SpectralVocoder::applyBands(int silentFrom) noexcept
{
    const float esser = bandBank.esserAmount();
    const float esserMix = kEsserGainScale * esser;
    const float carrierKeep = 0.2f + 0.8f * (1.0f - esser);
    float* cRe = carrierRe.data();
    float* cIm = carrierIm.data();
    const float* mRe = modulatorRe.data();
    const float* mIm = modulatorIm.data();
    for (int k = 0; k < BandBank::kNumBands - 1; ++k) {
        const int first = bandBank.edge(k);
        const int last = bandBank.edge(k + 1);
        const float weight = BandBank::kWeights[size_t(k)];
        const float* w = levelWeights.data() + levelWeightOffset[size_t(k)];
        const int paddedCount = levelWeightOffset[size_t(k + 1)] - levelWeightOffset[size_t(k)];
        // the zero-padded weights read up to seven bins past the band; their magnitudes are finite
        __m128 modulatorSum = _mm_setzero_ps(), carrierSum = _mm_setzero_ps();
        for (int i = 0; i < paddedCount; i += 4) {
            const __m128 wv = _mm_load_ps(w + i);
            modulatorSum = _mm_add_ps(modulatorSum, _mm_mul_ps(wv, _mm_loadu_ps(modulatorMagnitude.data() + first + i)));
            carrierSum = _mm_add_ps(carrierSum, _mm_mul_ps(wv, _mm_loadu_ps(carrierMagnitude.data() + first + i)));
        }
        const float modulatorLevel = horizontalSum(modulatorSum) * (weight * bandBank.bandGain(k));
        const float carrierLevel = horizontalSum(carrierSum);
        const float q = bandBank.modulatorFollower(k).update(modulatorLevel) * weight;
        EnvelopeFollower& carrierFollower = bandBank.carrierFollower(k);
        const __m128 qv = _mm_set1_ps(q);
        int b = first;
        if (k >= BandBank::kFirstEsserBand) {
            const float mix = esserMix * std::min(1.0f, carrierFollower.envelope());
            const __m128 keepv = _mm_set1_ps(carrierKeep), mixv = _mm_set1_ps(mix);
            for (; b + 4 <= last + 1; b += 4) {
                const __m128 cr = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(cRe + b), keepv), _mm_mul_ps(_mm_loadu_ps(mRe + b), mixv));
                const __m128 ci = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(cIm + b), keepv), _mm_mul_ps(_mm_loadu_ps(mIm + b), mixv));
                _mm_storeu_ps(cRe + b, cr);
                _mm_storeu_ps(cIm + b, ci);
                _mm_storeu_ps(outputRe.data() + b, _mm_mul_ps(cr, qv));
                _mm_storeu_ps(outputIm.data() + b, _mm_mul_ps(ci, qv));
            }
            esserBinsFrom(b, last, carrierKeep, mix, q);
        } else {
            // Whole vectors, up to three bins past the band: those belong to the bands above, which
            // are written later, or to the silent bins, which are cleared below (bins past 256 are
            // padding nobody reads).
            for (; b <= last; b += 4) {
                _mm_storeu_ps(outputRe.data() + b, _mm_mul_ps(_mm_loadu_ps(cRe + b), qv));
                _mm_storeu_ps(outputIm.data() + b, _mm_mul_ps(_mm_loadu_ps(cIm + b), qv));
            }
        }
        carrierFollower.update(carrierLevel);
    }
    finishOutputSpectrum(silentFrom);
}

// The same eight bins wide with fused multiply-adds (the sums in another order: not the same bits
// as the SSE2 pass).
void SpectralVocoder::applyBandsAvx2(int silentFrom) noexcept
{
    const float esser = bandBank.esserAmount();
    const float esserMix = kEsserGainScale * esser;
    const float carrierKeep = 0.2f + 0.8f * (1.0f - esser);
    float* cRe = carrierRe.data();
    float* cIm = carrierIm.data();
    const float* mRe = modulatorRe.data();
    const float* mIm = modulatorIm.data();
    for (int k = 0; k < BandBank::kNumBands - 1; ++k) {
        const int first = bandBank.edge(k);
        const int last = bandBank.edge(k + 1);
        const float weight = BandBank::kWeights[size_t(k)];
        const float* w = levelWeights.data() + levelWeightOffset[size_t(k)];
        const int paddedCount = levelWeightOffset[size_t(k + 1)] - levelWeightOffset[size_t(k)];
        __m256 modulatorSum = _mm256_setzero_ps(), carrierSum = _mm256_setzero_ps();
        for (int i = 0; i < paddedCount; i += 8) {
            const __m256 wv = _mm256_load_ps(w + i);
            modulatorSum = _mm256_fmadd_ps(wv, _mm256_loadu_ps(modulatorMagnitude.data() + first + i), modulatorSum);
            carrierSum = _mm256_fmadd_ps(wv, _mm256_loadu_ps(carrierMagnitude.data() + first + i), carrierSum);
        }
        const float modulatorLevel = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(modulatorSum), _mm256_extractf128_ps(modulatorSum, 1)))
                                     * (weight * bandBank.bandGain(k));
        const float carrierLevel = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(carrierSum), _mm256_extractf128_ps(carrierSum, 1)));
        const float q = bandBank.modulatorFollower(k).update(modulatorLevel) * weight;
        EnvelopeFollower& carrierFollower = bandBank.carrierFollower(k);
        const __m256 qv = _mm256_set1_ps(q);
        int b = first;
        if (k >= BandBank::kFirstEsserBand) {
            const float mix = esserMix * std::min(1.0f, carrierFollower.envelope());
            const __m256 keepv = _mm256_set1_ps(carrierKeep), mixv = _mm256_set1_ps(mix);
            for (; b + 8 <= last + 1; b += 8) {
                const __m256 cr = _mm256_fmadd_ps(_mm256_loadu_ps(cRe + b), keepv, _mm256_mul_ps(_mm256_loadu_ps(mRe + b), mixv));
                const __m256 ci = _mm256_fmadd_ps(_mm256_loadu_ps(cIm + b), keepv, _mm256_mul_ps(_mm256_loadu_ps(mIm + b), mixv));
                _mm256_storeu_ps(cRe + b, cr);
                _mm256_storeu_ps(cIm + b, ci);
                _mm256_storeu_ps(outputRe.data() + b, _mm256_mul_ps(cr, qv));
                _mm256_storeu_ps(outputIm.data() + b, _mm256_mul_ps(ci, qv));
            }
            // The last one to seven bins in one vector: the carrier bins past the band belong to the
            // band above, which mixes them itself, so the carrier is stored only up to last; the output
            // bins past it are written again by the band above or cleared below.
            if (b <= last) {
                const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
                const __m256i inBand = _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1 - b), lanes);
                const __m256 cr = _mm256_fmadd_ps(_mm256_loadu_ps(cRe + b), keepv, _mm256_mul_ps(_mm256_loadu_ps(mRe + b), mixv));
                const __m256 ci = _mm256_fmadd_ps(_mm256_loadu_ps(cIm + b), keepv, _mm256_mul_ps(_mm256_loadu_ps(mIm + b), mixv));
                _mm256_maskstore_ps(cRe + b, inBand, cr);
                _mm256_maskstore_ps(cIm + b, inBand, ci);
                _mm256_storeu_ps(outputRe.data() + b, _mm256_mul_ps(cr, qv));
                _mm256_storeu_ps(outputIm.data() + b, _mm256_mul_ps(ci, qv));
            }
            // the band above measures the shared edge bin as changed here, its magnitude as the
            // split computes the others on this path
            carrierMagnitude[size_t(last)] =
                _mm256_cvtss_f32(magnitudeEstimate8(_mm256_set1_ps(cRe[last]), _mm256_set1_ps(cIm[last])));
        } else {
            // up to seven bins past the band, written again by the bands above or cleared below
            for (; b <= last; b += 8) {
                _mm256_storeu_ps(outputRe.data() + b, _mm256_mul_ps(_mm256_loadu_ps(cRe + b), qv));
                _mm256_storeu_ps(outputIm.data() + b, _mm256_mul_ps(_mm256_loadu_ps(cIm + b), qv));
            }
        }
        carrierFollower.update(carrierLevel);
    }
    finishOutputSpectrum(silentFrom);
}

// The output spectrum back to samples through a half-size complex inverse, windowed and
// overlap-added: the finished hop goes to the output buffer and the rest moves one hop down as it
// is summed. The transform's overlap window carries 2 / (overlap 4 * 256) and the 1/2 of the
// half-size inverse (bins 0 and 256 were doubled for it).
void SpectralVocoder::inverseAndOverlapAdd() noexcept
{
    float* acc = accumulator.data();
    const float* add[4] = { acc, acc + kHopSamples, acc + 2 * kHopSamples, silentHop.data() };
    float* out[4] = { outputBuffer.data(), acc, acc + kHopSamples, acc + 2 * kHopSamples };
    // From 44.1 kHz up band 11 starts at or below bin 128, and the bins from there on stay +0 (prepare()
    // clears them, finishOutputSpectrum() clears what a frame wrote past the edge).
    const bool upperHalfSilent = bandBank.edge(BandBank::kNumBands - 1) <= kHalfSize / 2;
    halfTransform.inverseRealWindowedAdd(outputRe.data(), outputIm.data(), overlapWindow.data(), add, out, upperHalfSilent);
}

void SpectralVocoder::finishFrame() noexcept
{
    std::memcpy(outputBuffer.data(), accumulator.data(), sizeof(float) * kHopSamples);
    std::memmove(accumulator.data(), accumulator.data() + kHopSamples, sizeof(float) * kFrameSize);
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
    auto forwardOf = [&](const float* ring, float* re, float* im) {
        for (int i = 0; i < kFrameSize; ++i) {
            const float sample = ring[(hopStart + kHopSamples + i) % kFrameSize];
            xr[i] = double(sample * window[size_t(i)]);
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
