#include "engine/VocoderEngine.h"
#include "engine/VoiceManager.h"

namespace murmex {

VocoderEngine::VocoderEngine() : voiceManager(new VoiceManager()) {}
VocoderEngine::~VocoderEngine() { delete voiceManager; }

void VocoderEngine::initialize(float) { overload.store(false, std::memory_order_relaxed); ledHold.store(200, std::memory_order_relaxed); }

void VocoderEngine::attachProgramBank(float* const* programValues, int numPrograms) noexcept
{
    programs = programValues;
    programCount = numPrograms;
}

void VocoderEngine::setCurrentProgram(int index) noexcept { current = index; }
int VocoderEngine::currentProgram() const noexcept { return current; }

void VocoderEngine::setParameter(int index, float value) noexcept
{
    if (index < 0 || index >= kNumParameters) return;
    if (programs != nullptr && current >= 0 && current < programCount) programs[current][index] = value;
    if (index == 19) inputModeOn = value > 0.0f;
}

void VocoderEngine::process(float* a, float* b) noexcept
{
    const float out = 0.5f * (*a + *b) * volumeGain;
    *a = out;
    *b = out;
}

VoiceManager& VocoderEngine::voices() noexcept { return *voiceManager; }
bool VocoderEngine::inputMode() const noexcept { return inputModeOn; }

} // namespace murmex
