#include "engine/VocoderEngine.h"

#include "engine/VectorIntrinsics.h"

#include "engine/EffectLanes.h"
#include "engine/Inline.h"

// The input steps are templates shared by every width, instantiated outside the AVX functions and
// always inlined into them: no eight-wide vector crosses a call, so the compiler's note that such a
// call would pass it differently without AVX does not apply (it comes at the end of the file,
// where a narrower suppression does not reach).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include <algorithm>
#include <cmath>
#include <limits>

namespace murmex {

namespace {

// The operations the input steps below are written in, for one frame (float), four (SSE2) and
// eight (AVX, without fused multiply-adds): the same operations on each lane at every width.
// FrameOps<Width>: Width frames at a time; OpsFor<T> those of a float or a vector type.
template <int Width>
struct FrameOps;
template <typename Frames>
using OpsFor = FrameOps<int(sizeof(Frames) / sizeof(float))>;

template <>
struct FrameOps<1> {
    using Frames = float;
    using Mask = int; // 1 where the test holds: a count the stretch loops can add up as they vectorise
    static constexpr int kWidth = 1;
    static float load(const float* p) noexcept { return *p; }
    static void store(float* p, float x) noexcept { *p = x; }
    static float broadcast(float x) noexcept { return x; }
    static float add(float x, float y) noexcept { return x + y; }
    static float mul(float x, float y) noexcept { return x * y; }
    // maxss/minss without branches, operands in the order that lets a NaN pass through unchanged.
    static float min(float x, float y) noexcept { return _mm_cvtss_f32(_mm_min_ss(_mm_set_ss(x), _mm_set_ss(y))); }
    static float max(float x, float y) noexcept { return _mm_cvtss_f32(_mm_max_ss(_mm_set_ss(x), _mm_set_ss(y))); }
    static float finite(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }
    static int magnitudeAbove(float x, float limit) noexcept { return std::fabs(x) > limit ? 1 : 0; }
    static int none() noexcept { return 0; }
    static int either(int x, int y) noexcept { return x | y; }
    static bool any(int x) noexcept { return x != 0; }
};

template <>
struct FrameOps<4> {
    using Frames = __m128;
    using Mask = __m128;
    static constexpr int kWidth = 4;
    static __m128 load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void store(float* p, __m128 x) noexcept { _mm_storeu_ps(p, x); }
    static __m128 broadcast(float x) noexcept { return _mm_set1_ps(x); }
    static __m128 add(__m128 x, __m128 y) noexcept { return _mm_add_ps(x, y); }
    static __m128 mul(__m128 x, __m128 y) noexcept { return _mm_mul_ps(x, y); }
    static __m128 min(__m128 x, __m128 y) noexcept { return _mm_min_ps(x, y); }
    static __m128 max(__m128 x, __m128 y) noexcept { return _mm_max_ps(x, y); }
    static __m128 abs(__m128 x) noexcept { return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff))); }
    // |x| < infinity is false for infinities and NaN: those lanes become 0
    static __m128 finite(__m128 x) noexcept
    {
        return _mm_and_ps(x, _mm_cmplt_ps(abs(x), _mm_set1_ps(std::numeric_limits<float>::infinity())));
    }
    static __m128 magnitudeAbove(__m128 x, float limit) noexcept { return _mm_cmpgt_ps(abs(x), _mm_set1_ps(limit)); }
    static __m128 none() noexcept { return _mm_setzero_ps(); }
    static __m128 either(__m128 x, __m128 y) noexcept { return _mm_or_ps(x, y); }
    static bool any(__m128 x) noexcept { return _mm_movemask_ps(x) != 0; }
};

template <>
struct FrameOps<8> {
    using Frames = __m256;
    using Mask = __m256;
    static constexpr int kWidth = 8;
    static MURMEX_TARGET_AVX __m256 load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static MURMEX_TARGET_AVX void store(float* p, __m256 x) noexcept { _mm256_storeu_ps(p, x); }
    static MURMEX_TARGET_AVX __m256 broadcast(float x) noexcept { return _mm256_set1_ps(x); }
    static MURMEX_TARGET_AVX __m256 add(__m256 x, __m256 y) noexcept { return _mm256_add_ps(x, y); }
    static MURMEX_TARGET_AVX __m256 mul(__m256 x, __m256 y) noexcept { return _mm256_mul_ps(x, y); }
    static MURMEX_TARGET_AVX __m256 min(__m256 x, __m256 y) noexcept { return _mm256_min_ps(x, y); }
    static MURMEX_TARGET_AVX __m256 max(__m256 x, __m256 y) noexcept { return _mm256_max_ps(x, y); }
    static MURMEX_TARGET_AVX __m256 abs(__m256 x) noexcept
    {
        return _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    }
    static MURMEX_TARGET_AVX __m256 finite(__m256 x) noexcept
    {
        return _mm256_and_ps(x, _mm256_cmp_ps(abs(x), _mm256_set1_ps(std::numeric_limits<float>::infinity()), _CMP_LT_OQ));
    }
    static MURMEX_TARGET_AVX __m256 magnitudeAbove(__m256 x, float limit) noexcept
    {
        return _mm256_cmp_ps(abs(x), _mm256_set1_ps(limit), _CMP_GT_OQ);
    }
    static MURMEX_TARGET_AVX __m256 none() noexcept { return _mm256_setzero_ps(); }
    static MURMEX_TARGET_AVX __m256 either(__m256 x, __m256 y) noexcept { return _mm256_or_ps(x, y); }
    static MURMEX_TARGET_AVX bool any(__m256 x) noexcept { return _mm256_movemask_ps(x) != 0; }
};

// The pre-emphasis one frame at a time on the filter, or four or eight at a time in its run form.
inline float emphasise(PreEmphasis& filter, float x) noexcept { return filter.process(x); }
inline __m128 emphasise(PreEmphasis::Run& run, __m128 x) noexcept { return run.step(x); }
MURMEX_TARGET_AVX inline __m256 emphasise(PreEmphasis::Run& run, __m256 x) noexcept { return run.step8(x); }

// scale * x clamped to -1..1: the vocoder's inputs are clamped to full scale, and doubled on their
// way in.
template <typename Frames>
MURMEX_ALWAYS_INLINE Frames scaledClamp(Frames scale, Frames x) noexcept
{
    using Ops = OpsFor<Frames>;
    return Ops::mul(scale, Ops::min(Ops::broadcast(1.0f), Ops::max(Ops::broadcast(-1.0f), x)));
}

inline float clampUnit(float x) noexcept { return scaledClamp(1.0f, x); }

// An input pair as the engine takes it, for one frame or a vector of frames. A faulty upstream
// plug-in may send NaN or infinity; one such sample would poison the filter and follower states
// for good, so it enters as silence. The overload LED lights when the pair's mean passes full scale.
template <int Width>
struct InputPair {
    typename FrameOps<Width>::Frames a, b, mean;
    typename FrameOps<Width>::Mask overloaded;
};
template <typename Frames, int Width = int(sizeof(Frames) / sizeof(float))>
MURMEX_ALWAYS_INLINE InputPair<Width> inputPair(Frames a, Frames b) noexcept
{
    using Ops = FrameOps<Width>;
    a = Ops::finite(a);
    b = Ops::finite(b);
    const Frames mean = Ops::mul(Ops::add(a, b), Ops::broadcast(0.5f));
    return { a, b, mean, Ops::magnitudeAbove(mean, 1.0f) };
}

// out[j] = scale * clampUnit(in[j]) for j < count (out may be in): Frames at a time, then the frames
// left one by one.
template <int Width>
MURMEX_ALWAYS_INLINE void scaledClampRun(const float* in, float scale, float* out, int count) noexcept
{
    using Ops = FrameOps<Width>;
    const typename Ops::Frames scaleFrames = Ops::broadcast(scale);
    int j = 0;
    for (; j + Ops::kWidth <= count; j += Ops::kWidth) Ops::store(out + j, scaledClamp(scaleFrames, Ops::load(in + j)));
    for (; j < count; ++j) out[j] = scaledClamp(scale, in[j]);
}
inline void scaledClampRun(const float* in, float scale, float* out, int count) noexcept
{
    scaledClampRun<4>(in, scale, out, count);
}
// Eight at a time where the processor has AVX, then four.
MURMEX_TARGET_AVX inline void scaledClampRunAvx(const float* in, float scale, float* out, int count) noexcept
{
    const int wide = count & ~7;
    scaledClampRun<8>(in, scale, out, wide);
    scaledClampRun<4>(in + wide, scale, out + wide, count - wide);
}

// Input mode's frames for the vocoder, Frames at a time (count a multiple of their width): each
// input pair taken as inputPair takes it, the carrier from a, the pre-emphasised modulator from b,
// both clamped and doubled; the output due, scaled by gain, goes back to a and b. Returns whether
// any pair's mean passed full scale.
template <int Width, typename Emphasis>
MURMEX_ALWAYS_INLINE bool inputModeFrames(Emphasis& emphasisState, float* a, float* b, float* carrier, float* modulator,
                                          const float* y, float gain, int count) noexcept
{
    using Ops = FrameOps<Width>;
    using Frames = typename Ops::Frames;
    // a local copy: stores through the float pointers could otherwise reach the caller's filter
    // state, which would then travel through memory at every step
    Emphasis emphasis = emphasisState;
    const Frames two = Ops::broadcast(2.0f), gainFrames = Ops::broadcast(gain);
    auto overloaded = Ops::none();
    for (int j = 0; j < count; j += Ops::kWidth) {
        const InputPair<Width> in = inputPair(Ops::load(a + j), Ops::load(b + j));
        overloaded = Ops::either(overloaded, in.overloaded);
        Ops::store(carrier + j, scaledClamp(two, in.a));
        Ops::store(modulator + j, scaledClamp(two, emphasise(emphasis, in.b)));
        const Frames o = Ops::mul(Ops::load(y + j), gainFrames);
        Ops::store(a + j, o);
        Ops::store(b + j, o);
    }
    emphasisState = emphasis;
    return Ops::any(overloaded);
}

inline bool inputModeRun(PreEmphasis::Run& emphasis, float* a, float* b, float* carrier, float* modulator,
                         const float* y, float gain, int count) noexcept
{
    return inputModeFrames<4>(emphasis, a, b, carrier, modulator, y, gain, count);
}

// Eight frames at a time where the processor has AVX, then four; compiled without fused
// multiply-adds, so the bits are those of the four-wide form.
MURMEX_TARGET_AVX bool inputModeRunAvx(PreEmphasis::Run& emphasis, float* a, float* b, float* carrier,
                                        float* modulator, const float* y, float gain, int count) noexcept
{
    const int wide = count & ~7;
    const bool overloaded = inputModeFrames<8>(emphasis, a, b, carrier, modulator, y, gain, wide);
    return (wide < count ? inputModeRun(emphasis, a + wide, b + wide, carrier + wide, modulator + wide, y + wide, gain,
                                        count - wide)
                         : false)
           || overloaded;
}

// A stretch's vocoder inputs with harmonics or chorus on, eight frames at a time where the
// processor has AVX (count a multiple of eight), as the stretch loops compute them: each input pair
// taken as inputPair takes it; the modulator (the pair's mean, in input mode b) pre-emphasised but
// not clamped; in input mode the carrier from a. Returns whether any pair's mean passed full scale.
template <bool InputMode>
MURMEX_TARGET_AVX bool stretchInputsAvx(PreEmphasis::Run& emphasisState, const float* a, const float* b, float* carrier,
                                        float* modulator, int count) noexcept
{
    using Ops = FrameOps<8>;
    PreEmphasis::Run emphasis = emphasisState;
    __m256 overloadedLanes = Ops::none();
    for (int j = 0; j < count; j += 8) {
        const InputPair<8> in = inputPair(Ops::load(a + j), Ops::load(b + j));
        overloadedLanes = Ops::either(overloadedLanes, in.overloaded);
        if (InputMode) Ops::store(carrier + j, in.a);
        Ops::store(modulator + j, emphasise(emphasis, InputMode ? in.b : in.mean));
    }
    emphasisState = emphasis;
    return Ops::any(overloadedLanes);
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
    const InputPair<1> in = inputPair(*a, *b);
    if (in.overloaded != 0) overload.store(true, std::memory_order_relaxed);
    float modulator;
    float carrier;
    if (inputModeOn.get()) {
        voiceManager.applyPendingRequests();
        carrier = in.a;
        modulator = in.b;
    } else {
        modulator = in.mean;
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
        for (int j = done; j < count; ++j) {
            const InputPair<1> in = inputPair(runA[j], runB[j]);
            if (InputMode) carrier[j] = in.a;
            modulator[j] = InputMode ? in.b : in.mean;
            overloads += in.overloaded;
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
        if (vectorCount < count)
            overloaded |= inputModeFrames<1>(preEmphasis, a + vectorCount, b + vectorCount, carrier + vectorCount,
                                                 modulator + vectorCount, y + vectorCount, gain, count - vectorCount);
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
