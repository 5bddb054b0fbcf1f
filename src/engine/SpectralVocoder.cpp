#include "engine/SpectralVocoder.h"

#include "engine/VectorIntrinsics.h"

#include "engine/Inline.h"

// The band pass's steps are templates shared by the four- and eight-wide passes, instantiated
// outside the AVX2 functions and always inlined into them: no eight-wide vector crosses a call, so
// the compiler's note that such a call would pass it differently without AVX does not apply (it
// comes at the end of the file, where a narrower suppression does not reach).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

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

// a * b + c and a * b for one bin, four and eight: the eight-wide path fuses the multiply-add.
inline float mulAdd(float a, float b, float c) noexcept { return a * b + c; }
inline __m128 mulAdd(__m128 a, __m128 b, __m128 c) noexcept { return _mm_add_ps(_mm_mul_ps(a, b), c); }
MURMEX_TARGET_AVX2 inline __m256 mulAdd(__m256 a, __m256 b, __m256 c) noexcept { return _mm256_fmadd_ps(a, b, c); }
inline float mul(float a, float b) noexcept { return a * b; }
inline __m128 mul(__m128 a, __m128 b) noexcept { return _mm_mul_ps(a, b); }
MURMEX_TARGET_AVX2 inline __m256 mul(__m256 a, __m256 b) noexcept { return _mm256_mul_ps(a, b); }

// One bin of an esser band (or a vector of them): the carrier kept at keep, the modulator's bin,
// the voice's own hiss, added at mix. Always inlined (see the note on -Wpsabi at the top).
template <typename Bins>
MURMEX_ALWAYS_INLINE Bins esserBin(Bins carrier, Bins modulator, Bins keep, Bins mix) noexcept
{
    return mulAdd(carrier, keep, mul(modulator, mix));
}

// Loads, stores and broadcasts of four and eight bins.
inline __m128 loadBins(const float* p, __m128) noexcept { return _mm_loadu_ps(p); }
MURMEX_TARGET_AVX2 inline __m256 loadBins(const float* p, __m256) noexcept { return _mm256_loadu_ps(p); }
inline void storeBins(float* p, __m128 x) noexcept { _mm_storeu_ps(p, x); }
MURMEX_TARGET_AVX2 inline void storeBins(float* p, __m256 x) noexcept { _mm256_storeu_ps(p, x); }

// An esser band's bins from b on in whole vectors of Bins (as many as fit up to last): the carrier
// changed in place and the output bins. Returns the first bin left over.
template <typename Bins>
MURMEX_ALWAYS_INLINE int esserWholeVectors(float* cRe, float* cIm, const float* mRe, const float* mIm, float* oRe,
                                           float* oIm, int b, int last, Bins keep, Bins mix, Bins q) noexcept
{
    constexpr int kWidth = int(sizeof(Bins) / sizeof(float));
    for (; b + kWidth <= last + 1; b += kWidth) {
        const Bins cr = esserBin(loadBins(cRe + b, keep), loadBins(mRe + b, keep), keep, mix);
        const Bins ci = esserBin(loadBins(cIm + b, keep), loadBins(mIm + b, keep), keep, mix);
        storeBins(cRe + b, cr);
        storeBins(cIm + b, ci);
        storeBins(oRe + b, mul(cr, q));
        storeBins(oIm + b, mul(ci, q));
    }
    return b;
}

} // namespace

float SpectralVocoder::magnitudeEstimate(float re, float im) noexcept
{
    const float a = std::fabs(re);
    const float b = std::fabs(im);
    return kMagnitudeAlpha * std::max(a, b) + kMagnitudeBeta * std::min(a, b);
}

SpectralVocoder::SpectralVocoder(SimdPath path)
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

// The band pass four bins wide (SSE2).
struct SpectralVocoder::FourBins {
    // A band's modulator and carrier levels: the magnitudes summed with the band's weights, which
    // are zero-padded to whole vectors and so read up to seven bins past the band (their
    // magnitudes are finite).
    static MURMEX_ALWAYS_INLINE void levels(const SpectralVocoder& s, int k, int first, float& modulator,
                                            float& carrier) noexcept
    {
        const float* w = s.levelWeights.data() + s.levelWeightOffset[size_t(k)];
        const int paddedCount = s.levelWeightOffset[size_t(k + 1)] - s.levelWeightOffset[size_t(k)];
        __m128 modulatorSum = _mm_setzero_ps(), carrierSum = _mm_setzero_ps();
        for (int i = 0; i < paddedCount; i += 4) {
            const __m128 wv = _mm_load_ps(w + i);
            modulatorSum = _mm_add_ps(modulatorSum, _mm_mul_ps(wv, _mm_loadu_ps(s.modulatorMagnitude.data() + first + i)));
            carrierSum = _mm_add_ps(carrierSum, _mm_mul_ps(wv, _mm_loadu_ps(s.carrierMagnitude.data() + first + i)));
        }
        modulator = horizontalSum(modulatorSum);
        carrier = horizontalSum(carrierSum);
    }

    // Bins first..last of an esser band: whole vectors, then the bins left one at a time; the
    // carrier's magnitude at last, the bin the band above shares, as the band above will read it.
    static MURMEX_ALWAYS_INLINE void esserBand(SpectralVocoder& s, int first, int last, float keep, float mix,
                                               float q) noexcept
    {
        int b = esserWholeVectors(s.carrierRe.data(), s.carrierIm.data(), s.modulatorRe.data(), s.modulatorIm.data(),
                                  s.outputRe.data(), s.outputIm.data(), first, last, _mm_set1_ps(keep),
                                  _mm_set1_ps(mix), _mm_set1_ps(q));
        for (; b <= last; ++b) {
            const float cr = esserBin(s.carrierRe[size_t(b)], s.modulatorRe[size_t(b)], keep, mix);
            const float ci = esserBin(s.carrierIm[size_t(b)], s.modulatorIm[size_t(b)], keep, mix);
            s.carrierRe[size_t(b)] = cr;
            s.carrierIm[size_t(b)] = ci;
            s.outputRe[size_t(b)] = cr * q;
            s.outputIm[size_t(b)] = ci * q;
        }
        s.carrierMagnitude[size_t(last)] = SpectralVocoder::magnitudeEstimate(s.carrierRe[size_t(last)], s.carrierIm[size_t(last)]);
    }

    // Bins first..last of a band below the esser's: the carrier scaled by q, in whole vectors up to
    // three bins past the band. Those belong to the bands above, which are written later, or to the
    // silent bins, which are cleared after the pass (bins past 256 are padding nobody reads).
    static MURMEX_ALWAYS_INLINE void scaledBand(SpectralVocoder& s, int first, int last, float q) noexcept
    {
        const __m128 qv = _mm_set1_ps(q);
        for (int b = first; b <= last; b += 4) {
            _mm_storeu_ps(s.outputRe.data() + b, _mm_mul_ps(_mm_loadu_ps(s.carrierRe.data() + b), qv));
            _mm_storeu_ps(s.outputIm.data() + b, _mm_mul_ps(_mm_loadu_ps(s.carrierIm.data() + b), qv));
        }
    }
};

// The band pass eight bins wide with fused multiply-adds (AVX2): the sums in another order, so not
// the same bits as the four-wide pass.
struct SpectralVocoder::EightBins {
    static MURMEX_TARGET_AVX2 inline void levels(const SpectralVocoder& s, int k, int first, float& modulator,
                                                 float& carrier) noexcept
    {
        const float* w = s.levelWeights.data() + s.levelWeightOffset[size_t(k)];
        const int paddedCount = s.levelWeightOffset[size_t(k + 1)] - s.levelWeightOffset[size_t(k)];
        __m256 modulatorSum = _mm256_setzero_ps(), carrierSum = _mm256_setzero_ps();
        for (int i = 0; i < paddedCount; i += 8) {
            const __m256 wv = _mm256_load_ps(w + i);
            modulatorSum = _mm256_fmadd_ps(wv, _mm256_loadu_ps(s.modulatorMagnitude.data() + first + i), modulatorSum);
            carrierSum = _mm256_fmadd_ps(wv, _mm256_loadu_ps(s.carrierMagnitude.data() + first + i), carrierSum);
        }
        modulator = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(modulatorSum), _mm256_extractf128_ps(modulatorSum, 1)));
        carrier = horizontalSum(_mm_add_ps(_mm256_castps256_ps128(carrierSum), _mm256_extractf128_ps(carrierSum, 1)));
    }

    static MURMEX_TARGET_AVX2 inline void esserBand(SpectralVocoder& s, int first, int last, float keep, float mix,
                                                    float q) noexcept
    {
        const __m256 keepv = _mm256_set1_ps(keep), mixv = _mm256_set1_ps(mix), qv = _mm256_set1_ps(q);
        const int b = esserWholeVectors(s.carrierRe.data(), s.carrierIm.data(), s.modulatorRe.data(),
                                        s.modulatorIm.data(), s.outputRe.data(), s.outputIm.data(), first, last, keepv,
                                        mixv, qv);
        // The last one to seven bins in one vector: the carrier bins past the band belong to the
        // band above, which mixes them itself, so the carrier is stored only up to last; the output
        // bins past it are written again by the band above or cleared after the pass.
        if (b <= last) {
            const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i inBand = _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1 - b), lanes);
            const __m256 cr = esserBin(loadBins(s.carrierRe.data() + b, keepv), loadBins(s.modulatorRe.data() + b, keepv),
                                       keepv, mixv);
            const __m256 ci = esserBin(loadBins(s.carrierIm.data() + b, keepv), loadBins(s.modulatorIm.data() + b, keepv),
                                       keepv, mixv);
            _mm256_maskstore_ps(s.carrierRe.data() + b, inBand, cr);
            _mm256_maskstore_ps(s.carrierIm.data() + b, inBand, ci);
            _mm256_storeu_ps(s.outputRe.data() + b, _mm256_mul_ps(cr, qv));
            _mm256_storeu_ps(s.outputIm.data() + b, _mm256_mul_ps(ci, qv));
        }
        // its magnitude as the split computes the others on this path
        s.carrierMagnitude[size_t(last)] = _mm256_cvtss_f32(
            magnitudeEstimate8(_mm256_set1_ps(s.carrierRe[size_t(last)]), _mm256_set1_ps(s.carrierIm[size_t(last)])));
    }

    // up to seven bins past the band, written again by the bands above or cleared after the pass
    static MURMEX_TARGET_AVX2 inline void scaledBand(SpectralVocoder& s, int first, int last, float q) noexcept
    {
        const __m256 qv = _mm256_set1_ps(q);
        for (int b = first; b <= last; b += 8) {
            _mm256_storeu_ps(s.outputRe.data() + b, _mm256_mul_ps(_mm256_loadu_ps(s.carrierRe.data() + b), qv));
            _mm256_storeu_ps(s.outputIm.data() + b, _mm256_mul_ps(_mm256_loadu_ps(s.carrierIm.data() + b), qv));
        }
    }
};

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
template <typename Bins>
MURMEX_ALWAYS_INLINE void SpectralVocoder::applyBandsWith(int silentFrom) noexcept
{
    const float esser = bandBank.esserAmount();
    const float carrierKeep = esserCarrierKeep(esser);
    for (int k = 0; k < BandBank::kNumBands - 1; ++k) {
        const int first = bandBank.edge(k);
        const int last = bandBank.edge(k + 1);
        const float weight = BandBank::kWeights[size_t(k)];
        float modulatorSum = 0.0f, carrierLevel = 0.0f;
        Bins::levels(*this, k, first, modulatorSum, carrierLevel);
        const float modulatorLevel = modulatorSum * (weight * bandBank.bandGain(k));
        const float q = bandBank.modulatorFollower(k).update(modulatorLevel) * weight;
        EnvelopeFollower& carrierFollower = bandBank.carrierFollower(k);
        if (k >= BandBank::kFirstEsserBand)
            Bins::esserBand(*this, first, last, carrierKeep, esserModulatorMix(esser, carrierFollower.envelope()), q);
        else
            Bins::scaledBand(*this, first, last, q);
        carrierFollower.update(carrierLevel);
    }
    finishOutputSpectrum(silentFrom);
}

void SpectralVocoder::applyBands(int silentFrom) noexcept { applyBandsWith<FourBins>(silentFrom); }

void SpectralVocoder::applyBandsAvx2(int silentFrom) noexcept { applyBandsWith<EightBins>(silentFrom); }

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

SpectralVocoder::FrameView SpectralVocoder::frameView() noexcept
{
    return { modulatorInput.data(), carrierInput.data(), (hopStart + kHopSamples) % kFrameSize, window.data(), bandBank,
             accumulator.data(), outputBuffer.data() };
}

} // namespace murmex
