#include "engine/VocoderEngine.h"

#include "engine/EffectLanes.h"
#include "engine/VectorIntrinsics.h"

#include <algorithm>
#include <limits>

namespace murmex {

namespace {

// maxss/minss without branches, operands in the order that lets a NaN pass through unchanged
// (the same as x > 1 ? 1 : (x < -1 ? -1 : x)).
inline float clampUnit(float x) noexcept
{
    return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(1.0f), _mm_max_ss(_mm_set_ss(-1.0f), _mm_set_ss(x))));
}

// out[j] = scale * clampUnit(in[j]) for j < count, four at a time (the same operations per sample;
// out may be in).
inline void scaledClampRun(const float* in, float scale, float* out, int count) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f), scaleVector = _mm_set1_ps(scale);
    int j = 0;
    for (; j + 4 <= count; j += 4)
        _mm_storeu_ps(out + j, _mm_mul_ps(scaleVector, _mm_min_ps(one, _mm_max_ps(minusOne, _mm_loadu_ps(in + j)))));
    for (; j < count; ++j) out[j] = scale * clampUnit(in[j]);
}

// scale * clampUnit(x) for eight samples (the same operations per sample).
MURMEX_TARGET_AVX inline __m256 scaledClampUnit8(__m256 scale, __m256 x) noexcept
{
    return _mm256_mul_ps(scale, _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_set1_ps(-1.0f), x)));
}

// scaledClampRun eight at a time where the processor has AVX.
MURMEX_TARGET_AVX inline void scaledClampRunAvx(const float* in, float scale, float* out, int count) noexcept
{
    const __m256 scaleVector = _mm256_set1_ps(scale);
    int j = 0;
    for (; j + 8 <= count; j += 8)
        _mm256_storeu_ps(out + j, scaledClampUnit8(scaleVector, _mm256_loadu_ps(in + j)));
    scaledClampRun(in + j, scale, out + j, count - j);
}

// A faulty upstream plug-in may send NaN or infinity; one such sample would poison the filter
// and follower states for good, so it enters as silence.
inline float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

// Input mode's samples for the vocoder, four at a time (count a multiple of four): each input pair
// made finite (infinities and NaN become 0), the carrier from a, the pre-emphasised modulator from
// b, both clamped and doubled; the output due, scaled by gain, goes back to a and b. Returns
// whether any pair's mean passed full scale.
inline bool inputModeRun(PreEmphasis::Run& emphasisState, float* a, float* b, float* carrier, float* modulator,
                         const float* y, float gain, int count) noexcept
{
    // a local copy: stores through the float pointers could otherwise reach the caller's filter
    // state, which would then travel through memory at every step
    PreEmphasis::Run emphasis = emphasisState;
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
    const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
    const __m128 two = _mm_set1_ps(2.0f), gainVector = _mm_set1_ps(gain);
    __m128 overloadedLanes = _mm_setzero_ps();
    for (int j = 0; j < count; j += 4) {
        __m128 inA = _mm_loadu_ps(a + j);
        __m128 inB = _mm_loadu_ps(b + j);
        // |x| < infinity is false for infinities and NaN: those lanes become 0
        inA = _mm_and_ps(inA, _mm_cmplt_ps(_mm_and_ps(inA, absMask), infinity));
        inB = _mm_and_ps(inB, _mm_cmplt_ps(_mm_and_ps(inB, absMask), infinity));
        const __m128 mean = _mm_mul_ps(_mm_add_ps(inA, inB), half);
        overloadedLanes = _mm_or_ps(overloadedLanes, _mm_cmpgt_ps(_mm_and_ps(mean, absMask), one));
        _mm_storeu_ps(carrier + j, _mm_mul_ps(two, _mm_min_ps(one, _mm_max_ps(minusOne, inA))));
        const __m128 m = emphasis.step(inB);
        _mm_storeu_ps(modulator + j, _mm_mul_ps(two, _mm_min_ps(one, _mm_max_ps(minusOne, m))));
        const __m128 o = _mm_mul_ps(_mm_loadu_ps(y + j), gainVector);
        _mm_storeu_ps(a + j, o);
        _mm_storeu_ps(b + j, o);
    }
    emphasisState = emphasis;
    return _mm_movemask_ps(overloadedLanes) != 0;
}

// Eight input pairs made finite (infinities and NaN become 0), their means, and the lanes whose mean
// passed full scale (all ones there).
struct FinitePairs8 {
    __m256 a, b, mean, overloaded;
};
MURMEX_TARGET_AVX inline FinitePairs8 finitePairs8(const float* a, const float* b) noexcept
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 infinity = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    __m256 inA = _mm256_loadu_ps(a);
    __m256 inB = _mm256_loadu_ps(b);
    inA = _mm256_and_ps(inA, _mm256_cmp_ps(_mm256_and_ps(inA, absMask), infinity, _CMP_LT_OQ));
    inB = _mm256_and_ps(inB, _mm256_cmp_ps(_mm256_and_ps(inB, absMask), infinity, _CMP_LT_OQ));
    const __m256 mean = _mm256_mul_ps(_mm256_add_ps(inA, inB), _mm256_set1_ps(0.5f));
    return { inA, inB, mean, _mm256_cmp_ps(_mm256_and_ps(mean, absMask), _mm256_set1_ps(1.0f), _CMP_GT_OQ) };
}

// The same eight samples at a time where the processor has AVX; compiled without fused
// multiply-adds, so the bits are those of the loop above.
MURMEX_TARGET_AVX bool inputModeRunAvx(PreEmphasis::Run& emphasisState, float* a, float* b, float* carrier,
                                        float* modulator, const float* y, float gain, int count) noexcept
{
    PreEmphasis::Run emphasis = emphasisState;
    const __m256 two = _mm256_set1_ps(2.0f), gainVector = _mm256_set1_ps(gain);
    __m256 overloadedLanes = _mm256_setzero_ps();
    int j = 0;
    for (; j + 8 <= count; j += 8) {
        const FinitePairs8 in = finitePairs8(a + j, b + j);
        overloadedLanes = _mm256_or_ps(overloadedLanes, in.overloaded);
        _mm256_storeu_ps(carrier + j, scaledClampUnit8(two, in.a));
        const __m256 m = emphasis.step8(in.b);
        _mm256_storeu_ps(modulator + j, scaledClampUnit8(two, m));
        const __m256 o = _mm256_mul_ps(_mm256_loadu_ps(y + j), gainVector);
        _mm256_storeu_ps(a + j, o);
        _mm256_storeu_ps(b + j, o);
    }
    const bool overloaded = _mm256_movemask_ps(overloadedLanes) != 0;
    emphasisState = emphasis;
    return (j < count ? inputModeRun(emphasisState, a + j, b + j, carrier + j, modulator + j, y + j, gain, count - j) : false)
           || overloaded;
}

// A stretch's vocoder inputs with harmonics or chorus on, eight frames at a time where the
// processor has AVX (count a multiple of eight), as the stretch loops compute them: each input pair
// made finite; the modulator (the pair's mean, in input mode b) pre-emphasised but not clamped;
// in input mode the carrier from a. Returns whether any pair's mean passed full scale.
template <bool InputMode>
MURMEX_TARGET_AVX bool stretchInputsAvx(PreEmphasis::Run& emphasisState, const float* a, const float* b, float* carrier,
                                        float* modulator, int count) noexcept
{
    PreEmphasis::Run emphasis = emphasisState;
    __m256 overloadedLanes = _mm256_setzero_ps();
    for (int j = 0; j < count; j += 8) {
        const FinitePairs8 in = finitePairs8(a + j, b + j);
        overloadedLanes = _mm256_or_ps(overloadedLanes, in.overloaded);
        if (InputMode) _mm256_storeu_ps(carrier + j, in.a);
        _mm256_storeu_ps(modulator + j, emphasis.step8(InputMode ? in.b : in.mean));
    }
    emphasisState = emphasis;
    return _mm256_movemask_ps(overloadedLanes) != 0;
}

} // namespace

VocoderEngine::VocoderEngine() { initialize(float(kDefaultSampleRate)); }
VocoderEngine::~VocoderEngine() = default;

void VocoderEngine::initialize(float sampleRate)
{
    if (!(sampleRate > 0.0f)) sampleRate = float(kDefaultSampleRate);
    rate = sampleRate;
    voiceManager.initialize(sampleRate);
    preEmphasis.reset();
    spectral.prepare(sampleRate);
    harmonics.prepare(sampleRate);
    chorus.prepare(sampleRate);
    volume = kInitialVolumeGain;
    inputModeOn = false;
    overload.store(false, std::memory_order_relaxed);
    ledHold.store(kInitialLedHold, std::memory_order_relaxed);
}

bool VocoderEngine::canInitializeInPlace(float sampleRate) const noexcept
{
    if (!(sampleRate > 0.0f)) sampleRate = float(kDefaultSampleRate);
    return harmonics.fitsWithoutAllocating(sampleRate) && chorus.fitsWithoutAllocating(sampleRate);
}

void VocoderEngine::attachProgramBank(float* const* programValues, int numPrograms) noexcept
{
    programs = programValues;
    programCount = numPrograms;
}

void VocoderEngine::setCurrentProgram(int index) noexcept { current = index; }
int VocoderEngine::currentProgram() const noexcept { return current; }

float VocoderEngine::transposeSemitones(float v) noexcept
{
    switch (int(v * kTransposeSteps)) {
    case 0: return -12.0f;
    case 1: return 0.0f;
    case 2: return 12.0f;
    case 3: return 24.0f;
    default: return 0.0f;
    }
}

void VocoderEngine::setParameter(int index, float value) noexcept
{
    if (index < 0 || index >= kNumParameters) return;
    const int program = current;
    if (programs != nullptr && program >= 0 && program < programCount && programs[program] != nullptr)
        __atomic_store(&programs[program][index], &value, __ATOMIC_RELAXED);
    applyParameter(index, value);
}

void VocoderEngine::applyParameter(int index, float v) noexcept
{
    switch (index) {
    case kVolume: volume = lawE2(v); break;
    case kHarmonics: harmonics.setAmount(v); break;
    case kNoiseVolume: {
        const float level = lawE(v);
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setNoiseLevel(level);
        break;
    }
    case kPulseVolume: {
        const float gain = lawE(v);
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).pulseOsc().setVolume(gain);
        break;
    }
    case kSawVolume: {
        const float gain = lawE(v);
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).sawOsc().setVolume(gain);
        break;
    }
    case kSubOscVolume: {
        const float gain = lawE(v);
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).subOsc().setVolume(gain);
        break;
    }
    case kOscTranspose: {
        const float semitones = transposeSemitones(v);
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setTranspose(semitones);
        break;
    }
    case kOscSync:
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) {
            voiceManager.voice(i).pulseOsc().setSync(v > 0.0f);
            voiceManager.voice(i).sawOsc().setSync(v > 0.0f);
        }
        break;
    case kPulseTune:
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setPulseCoarseTune(coarseTuneSemitones(v));
        break;
    case kSawTune:
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setSawCoarseTune(coarseTuneSemitones(v));
        break;
    case kPulseFineTune:
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setPulseFineTune(2.0f * (v - 0.5f));
        break;
    case kSawFineTune:
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setSawFineTune(2.0f * (v - 0.5f));
        break;
    case kEsserIntensity: spectral.bands().setEsser(lawE(v)); break;
    case kPolyMode: voiceManager.requestPolyMode(v > 0.0f); break;
    case kPortamento:
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setGlideAmount(v);
        voiceManager.requestGlideModeRefresh();
        break;
    case kTune:
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) voiceManager.voice(i).setMasterTune(2.0f * (v - 0.5f));
        break;
    case kPanic: voiceManager.requestPanic(); break;
    case kInputMode: inputModeOn = v > 0.0f; break;
    case kChorus: chorus.setOn(v > 0.0f); break;
    case kEnvelopeRelease: spectral.bands().setRelease(0.05f + 0.3f * lawE(v)); break;
    default:
        if (index >= kBand00 && index <= kBand10) spectral.bands().setBandGain(index - kBand00, 2.0f * lawE2(v));
        break; // "unknown", "subOscOctave" and "sidechain" are stored only
    }
}

void VocoderEngine::process(float* a, float* b) noexcept
{
    const float inA = finiteOrZero(*a);
    const float inB = finiteOrZero(*b);
    float modulator;
    float carrier;
    if (inputModeOn.get()) {
        voiceManager.applyPendingRequests();
        carrier = inA;
        modulator = inB;
        if (std::fabs((inA + inB) / 2.0f) > 1.0f) overload.store(true, std::memory_order_relaxed);
    } else {
        modulator = (inA + inB) / 2.0f;
        if (std::fabs(modulator) > 1.0f) overload.store(true, std::memory_order_relaxed);
        carrier = voiceManager.render();
    }
    const float m = clampUnit(preEmphasis.process(modulator));
    carrier = clampUnit(carrier);
    if (harmonics.getAmount() > 0.0f) carrier = harmonics.process(carrier);
    const float y = spectral.push(2.0f * m, 2.0f * carrier);
    const float o = y * volume.get();
    *a = o;
    *b = o;
    if (chorus.isOn()) chorus.process(a, b);
}

template <bool InputMode>
void VocoderEngine::processStretches(float* a, float* b, int numFrames) noexcept
{
    stretches<InputMode, false>(a, b, numFrames);
}

template <bool InputMode>
void VocoderEngine::processStretchesAvx2(float* a, float* b, int numFrames) noexcept
{
    stretches<InputMode, true>(a, b, numFrames);
}

template <bool InputMode, bool Wide>
MURMEX_ALWAYS_INLINE void VocoderEngine::stretches(float* a, float* b, int numFrames) noexcept
{
    // process() frame by frame, reordered: the carrier for a stretch of frames comes from the
    // input or from the six voices (rendered side by side), the harmonics, the chorus and the
    // pre-emphasis run as loops of their own, and the vocoder takes the samples in stretches up to
    // its next frame.
    const float gain = volume.get();
    const bool harmonicsOn = harmonics.getAmount() > 0.0f;
    const bool chorusOn = chorus.isOn();
    bool overloaded = false;
    // a local copy, so that the stores to the buffers cannot force the filter state out every frame
    auto modulatorEmphasis = preEmphasis;
    alignas(16) float carrier[kStretchFrames];
    alignas(16) float modulator[kStretchFrames];
    for (int start = 0; start < numFrames; start += kStretchFrames) {
        const int count = numFrames - start < kStretchFrames ? numFrames - start : kStretchFrames;
        float* const runA = a + start;
        float* const runB = b + start;
        // the inputs, made finite, and the pre-emphasised modulator: eight frames at a time where
        // the processor has AVX, else (and for the frames left over) in loops the compiler
        // vectorises and the pre-emphasis in its run form
        int done = 0;
        if (Wide) {
            done = count & ~7;
            PreEmphasis::Run emphasis(modulatorEmphasis);
            overloaded |= stretchInputsAvx<InputMode>(emphasis, runA, runB, carrier, modulator, done);
            emphasis.finish(modulatorEmphasis);
        }
        int overloads = 0;
        if (InputMode) {
            for (int j = done; j < count; ++j) {
                const float inA = finiteOrZero(runA[j]);
                const float inB = finiteOrZero(runB[j]);
                carrier[j] = inA;
                modulator[j] = inB;
                overloads += std::fabs((inA + inB) / 2.0f) > 1.0f ? 1 : 0;
            }
        } else {
            for (int j = done; j < count; ++j) {
                modulator[j] = (finiteOrZero(runA[j]) + finiteOrZero(runB[j])) / 2.0f;
                overloads += std::fabs(modulator[j]) > 1.0f ? 1 : 0;
            }
        }
        overloaded |= overloads > 0;
        if (!InputMode) voiceManager.renderBlock(carrier, count);
        if (Wide)
            scaledClampRunAvx(carrier, 1.0f, carrier, count);
        else
            scaledClampRun(carrier, 1.0f, carrier, count);
        // With both effects on, their four lines tick side by side, in stretches up to the
        // vocoder's next frame: the chorus takes the output of the frame before.
        const bool effectLanes = harmonicsOn && chorusOn;
        if (harmonicsOn && !effectLanes) harmonics.processBlock(carrier, count);
        modulatorEmphasis.processRun(modulator + done, count - done);
        // into the vocoder in stretches up to its next frame, as push() would take them
        for (int j = 0; j < count;) {
            const int stretch = std::min(count - j, spectral.samplesUntilFrame());
            float* const modulatorSlot = spectral.modulatorSlot();
            float* const carrierSlot = spectral.carrierSlot();
            const float* const y = spectral.outputSlot();
            if (Wide)
                scaledClampRunAvx(modulator + j, 2.0f, modulatorSlot, stretch);
            else
                scaledClampRun(modulator + j, 2.0f, modulatorSlot, stretch);
            for (int k = 0; k < stretch; ++k) {
                const float o = y[k] * gain;
                runA[j + k] = o;
                runB[j + k] = o;
            }
            if (effectLanes) EffectLanes::process(harmonics, chorus, carrier + j, runA + j, runB + j, stretch, spectral.simdPath());
            for (int k = 0; k < stretch; ++k) carrierSlot[k] = 2.0f * carrier[j + k];
            spectral.advance(stretch);
            j += stretch;
        }
        if (chorusOn && !effectLanes) chorus.processBlock(runA, runB, count);
    }
    preEmphasis = modulatorEmphasis;
    if (overloaded) overload.store(true, std::memory_order_relaxed);
}

void VocoderEngine::processBlock(float* a, float* b, int numFrames) noexcept
{
    const bool wide = spectral.simdPath() == SimdPath::avx2;
    if (!inputModeOn.get()) {
        if (wide)
            processStretchesAvx2<false>(a, b, numFrames);
        else
            processStretches<false>(a, b, numFrames);
        return;
    }
    // Input mode with harmonics or chorus on: the synthesiser's stretches with the input as carrier.
    if (harmonics.getAmount() > 0.0f || chorus.isOn()) {
        voiceManager.applyPendingRequests();
        if (wide)
            processStretchesAvx2<true>(a, b, numFrames);
        else
            processStretches<true>(a, b, numFrames);
        return;
    }
    // Input mode without harmonics or chorus, the common effect setting: the work runs in stretches
    // up to the next spectral frame, each in one vector pass (the pre-emphasis in its
    // four-samples-ahead form, inside the same loop). Each step computes exactly what process()
    // computes.
    voiceManager.applyPendingRequests();
    const float gain = volume.get();
    bool overloaded = false;
    while (numFrames > 0) {
        const int count = std::min(numFrames, spectral.samplesUntilFrame());
        float* modulator = spectral.modulatorSlot();
        float* carrier = spectral.carrierSlot();
        const float* y = spectral.outputSlot();
        const int vectorCount = count & ~3;
        if (vectorCount > 0) {
            PreEmphasis::Run emphasis(preEmphasis);
            overloaded |= wide ? inputModeRunAvx(emphasis, a, b, carrier, modulator, y, gain, vectorCount)
                               : inputModeRun(emphasis, a, b, carrier, modulator, y, gain, vectorCount);
            emphasis.finish(preEmphasis);
        }
        for (int j = vectorCount; j < count; ++j) {
            const float inA = finiteOrZero(a[j]);
            const float inB = finiteOrZero(b[j]);
            overloaded |= std::fabs((inA + inB) / 2.0f) > 1.0f;
            carrier[j] = 2.0f * clampUnit(inA);
            modulator[j] = 2.0f * clampUnit(preEmphasis.process(inB));
            const float o = y[j] * gain;
            a[j] = o;
            b[j] = o;
        }
        spectral.advance(count);
        a += count;
        b += count;
        numFrames -= count;
    }
    if (overloaded) overload.store(true, std::memory_order_relaxed);
}

VoiceManager& VocoderEngine::voices() noexcept { return voiceManager; }
bool VocoderEngine::inputMode() const noexcept { return inputModeOn; }

} // namespace murmex
