#include "engine/VoiceManager.h"

namespace murmex {

void VoiceManager::noteOn(int) noexcept {}
void VoiceManager::noteOff(int) noexcept {}
void VoiceManager::allNotesOff() noexcept {}
void VoiceManager::setPitchBend(float value) noexcept { pitchBendValue = value; }

} // namespace murmex
