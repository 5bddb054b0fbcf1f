/*
 * Passes a host frame's requests on to the one processor it refers to, checking indices, values
 * and byte counts on the way. Parameter reads and writes go through the parameter objects looked
 * up by index, so a write takes the same setValue() path as automation. Besides the processor
 * reference, the state kept here is the program number last reported.
 */
#include "core/ProcessorForFrames.h"

#include <climits>
#include <cmath>

namespace murmex {

// Starting from the current program keeps the first takeProgramChangeNotice() quiet unless the
// program has changed since construction.
ProcessorForFrames::ProcessorForFrames(ZelCore& processorToUse) noexcept
    : processor(processorToUse), programAnnounced(processorToUse.getCurrentProgram())
{
}

float ProcessorForFrames::hostDefaultValue(int index) const noexcept
{
    if (index < 0 || index >= kParameterCount)
        return 0.0f;
    return processor.getProgram(0).values[index];
}

float ProcessorForFrames::parameterValue(int index) const noexcept
{
    const auto* parameter = processor.params->byIndex(index);
    return parameter != nullptr ? parameter->getValue() : 0.0f;
}

void ProcessorForFrames::setParameterValue(int index, float value) noexcept
{
    auto* parameter = processor.params->byIndex(index);
    // NaN has to stop here: both comparisons of the clamp below are false for it, so it would pass
    // through unchanged.
    if (parameter == nullptr || std::isnan(value))
        return;
    const float clamped = value < kMinimumValue ? kMinimumValue : value > kMaximumValue ? kMaximumValue : value;
    // setValue() calls the observer even for an equal value, so a repeated one is dropped here.
    if (parameter->getValue() != clamped)
        parameter->setValue(clamped);
}

void ProcessorForFrames::saveState(juce::MemoryBlock& bytes) const
{
    bytes.reset();
    processor.getStateInformation(bytes);
}

bool ProcessorForFrames::loadState(const void* data, std::size_t sizeInBytes)
{
    if (data == nullptr || sizeInBytes == 0 || sizeInBytes > static_cast<std::size_t>(INT_MAX))
        return false;
    return processor.loadStateInformation(data, static_cast<int>(sizeInBytes));
}

void ProcessorForFrames::selectProgram(int index)
{
    if (index >= 0 && index < processor.getNumPrograms())
        processor.setCurrentProgram(index);
}

bool ProcessorForFrames::takeProgramChangeNotice() noexcept
{
    const int program = processor.getCurrentProgram();
    if (program == programAnnounced)
        return false;
    programAnnounced = program;
    return true;
}

} // namespace murmex
