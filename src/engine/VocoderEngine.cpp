#include "engine/VocoderEngine.h"

namespace murmex {

namespace {

inline float clampUnit(float x) noexcept { return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x); }

// A faulty upstream plug-in may send NaN or infinity; one such sample would poison the filter
// and follower states for good, so it enters as silence.
inline float finiteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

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

void VocoderEngine::processSynthesiserBlock(float* a, float* b, int numFrames) noexcept
{
    // process() frame by frame, reordered: the six voices render the carrier for a stretch of
    // frames one voice at a time, the harmonics and the chorus run as loops of their own, and only
    // the modulator and the spectral vocoder go frame by frame in between.
    const float gain = volume.get();
    const bool harmonicsOn = harmonics.getAmount() > 0.0f;
    const bool chorusOn = chorus.isOn();
    bool overloaded = false;
    // a local copy, so that the stores to the buffers cannot force the filter state out every frame
    auto modulatorEmphasis = preEmphasis;
    alignas(16) float carrier[kSynthesiserStretchFrames];
    alignas(16) float modulator[kSynthesiserStretchFrames];
    for (int start = 0; start < numFrames; start += kSynthesiserStretchFrames) {
        const int count = numFrames - start < kSynthesiserStretchFrames ? numFrames - start : kSynthesiserStretchFrames;
        float* const runA = a + start;
        float* const runB = b + start;
        // the per-frame work that needs no state, in loops the compiler vectorises
        int overloads = 0;
        for (int j = 0; j < count; ++j) {
            modulator[j] = (finiteOrZero(runA[j]) + finiteOrZero(runB[j])) / 2.0f;
            overloads += std::fabs(modulator[j]) > 1.0f ? 1 : 0;
        }
        overloaded |= overloads > 0;
        voiceManager.renderBlock(carrier, count);
        for (int j = 0; j < count; ++j) carrier[j] = clampUnit(carrier[j]);
        if (harmonicsOn) harmonics.processBlock(carrier, count);
        for (int j = 0; j < count; ++j) modulator[j] = clampUnit(modulatorEmphasis.process(modulator[j]));
        for (int j = 0; j < count; ++j) {
            const float o = spectral.push(2.0f * modulator[j], 2.0f * carrier[j]) * gain;
            runA[j] = o;
            runB[j] = o;
        }
        if (chorusOn) chorus.processBlock(runA, runB, count);
    }
    preEmphasis = modulatorEmphasis;
    if (overloaded) overload.store(true, std::memory_order_relaxed);
}

void VocoderEngine::processBlock(float* a, float* b, int numFrames) noexcept
{
    if (!inputModeOn.get()) {
        processSynthesiserBlock(a, b, numFrames);
        return;
    }
    if (!inputModeOn.get() || harmonics.getAmount() > 0.0f || chorus.isOn()) {
        for (int j = 0; j < numFrames; ++j) process(a + j, b + j);
        return;
    }
    // Input mode without harmonics or chorus, the common effect setting: the per-frame checks and
    // the member loads the output stores would otherwise force are done once here.
    voiceManager.applyPendingRequests();
    const float gain = volume.get();
    bool overloaded = false;
    for (int j = 0; j < numFrames; ++j) {
        const float inA = finiteOrZero(a[j]);
        const float inB = finiteOrZero(b[j]);
        overloaded |= std::fabs((inA + inB) / 2.0f) > 1.0f;
        const float m = clampUnit(preEmphasis.process(inB));
        const float y = spectral.push(2.0f * m, 2.0f * clampUnit(inA));
        const float o = y * gain;
        a[j] = o;
        b[j] = o;
    }
    if (overloaded) overload.store(true, std::memory_order_relaxed);
}

VoiceManager& VocoderEngine::voices() noexcept { return voiceManager; }
bool VocoderEngine::inputMode() const noexcept { return inputModeOn; }

} // namespace murmex
