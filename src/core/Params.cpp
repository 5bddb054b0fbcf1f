#include "core/Params.h"

#include <cmath>

using murmex::DisplayRule;
using murmex::kNumParameters;
using murmex::kParameterTable;

juce::String Params::displayText(DisplayRule rule, float value)
{
    switch (rule) {
    case DisplayRule::semitones:
        // The same truncation the engine applies to the coarse tunes, so the text names the
        // interval actually heard.
        return juce::String(static_cast<float>(static_cast<int>(24.0f * value - 12.0f)));
    case DisplayRule::bipolar:
        return withoutNegativeZero(juce::String(2.0f * value - 1.0f, 2));
    case DisplayRule::twoDecimals:
        break;
    }
    return withoutNegativeZero(juce::String(value, 2));
}

namespace {
// The number the whole text is, whitespace aside: sign, digits with an optional point, optional
// exponent (the form the display shows and a user types); nothing for any other text, "nan" and
// "inf" included. An exponent too long for any float is shortened before the framework reads it:
// its reader would overflow a signed int on the digits.
std::optional<float> readOneNumber(const juce::String& text)
{
    constexpr int kMaxExponentDigits = 3; // 10^999 is far beyond any float either way

    auto p = text.getCharPointer();
    p.incrementToEndOfWhitespace();
    if (*p == '-' || *p == '+') ++p;
    int mantissaDigits = 0;
    while (p.isDigit()) { ++p; ++mantissaDigits; }
    if (*p == '.') {
        ++p;
        while (p.isDigit()) { ++p; ++mantissaDigits; }
    }
    if (mantissaDigits == 0) return std::nullopt;
    auto exponentStart = p;
    int exponentDigits = 0;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '-' || *p == '+') ++p;
        if (!p.isDigit()) return std::nullopt;
        while (*p == '0') ++p;
        exponentStart = p;
        while (p.isDigit()) { ++p; ++exponentDigits; }
    }
    p.incrementToEndOfWhitespace();
    if (!p.isEmpty()) return std::nullopt;
    if (exponentDigits <= kMaxExponentDigits) return text.getFloatValue();
    const auto head = juce::String(text.getCharPointer(), exponentStart);
    return (head + juce::String(std::string(kMaxExponentDigits, '9'))).getFloatValue();
}
} // namespace

juce::String Params::withoutNegativeZero(const juce::String& text)
{
    // A value just below the middle rounds to "-0.00", which reads back as the middle itself.
    return text == "-0.00" ? juce::String("0.00") : text;
}

std::optional<float> Params::valueForText(DisplayRule rule, const juce::String& text)
{
    const auto number = readOneNumber(text);
    if (!number) return std::nullopt;
    const float typed = *number;
    float value = typed;
    switch (rule) {
    case DisplayRule::semitones: {
        // The display truncates 24v - 12 toward zero; take the middle of the values that show
        // this whole number, so rounding cannot tip the result into the neighbouring one.
        if (typed >= 12.0f) return 1.0f;
        if (typed <= -12.0f) return 0.0f;
        const float whole = std::trunc(typed);
        const float middle = whole > 0.0f ? whole + 0.5f : whole < 0.0f ? whole - 0.5f : 0.0f;
        value = (middle + 12.0f) / 24.0f;
        break;
    }
    case DisplayRule::bipolar:
        value = (typed + 1.0f) * 0.5f;
        break;
    case DisplayRule::twoDecimals:
        break;
    }
    return juce::jlimit(0.0f, 1.0f, value);
}

Params::Parameter::Parameter(int index, const murmex::ParameterInfo& info, const juce::AudioParameterFloatAttributes& attributes)
    : juce::AudioParameterFloat(juce::ParameterID { info.id, 1 }, info.name, juce::NormalisableRange<float>(0.0f, 1.0f),
                                info.defaultValue, attributes),
      tableIndex(index)
{
}

std::optional<float> Params::Parameter::valueForTypedText(const juce::String& text) const
{
    return valueForText(murmex::kParameterTable[static_cast<std::size_t>(tableIndex)].display, text);
}

float Params::Parameter::getValueForText(const juce::String& text) const
{
    return valueForTypedText(text).value_or(convertTo0to1(get()));
}

void Params::Parameter::setObserver(Observer newObserver, void* context) noexcept
{
    observerContext = context;
    observer = newObserver;
}

void Params::Parameter::valueChanged(float newValue)
{
    if (observer != nullptr) observer(observerContext, tableIndex, newValue);
}

void Params::setObserver(Parameter::Observer observer, void* context) noexcept
{
    for (auto* parameter : parametersByIndex)
        static_cast<Parameter*>(parameter)->setObserver(observer, context);
}

std::unique_ptr<juce::RangedAudioParameter> Params::setupParam(const murmex::ParameterInfo& info)
{
    const auto rule = info.display;
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withLabel({})
                          .withCategory(juce::AudioProcessorParameter::genericParameter)
                          .withAutomatable(true)
                          .withMeta(false)
                          .withStringFromValueFunction([rule](float value, int) { return displayText(rule, value); });
    return std::make_unique<Parameter>(murmex::parameterIndexOf(info.id), info, attributes);
}

juce::AudioProcessorValueTreeState::ParameterLayout Params::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : kParameterTable) layout.add(setupParam(info));
    return layout;
}

Params::Params(juce::AudioProcessor& processorToUse)
    : processor(processorToUse), valueTreeState(processorToUse, nullptr, "Params", createLayout())
{
    // The framework numbers parameters in the order they were added, which is the table's order.
    for (int i = 0; i < kNumParameters; ++i) {
        auto* parameter = valueTreeState.getParameter(kParameterTable[static_cast<std::size_t>(i)].id);
        jassert(parameter != nullptr && parameter->getParameterIndex() == i);
        parametersByIndex[static_cast<std::size_t>(i)] = parameter;
    }
}

int Params::indexOf(const juce::String& id) const noexcept
{
    // 34 short comparisons without allocation: cheap enough for the audio thread's listener calls.
    for (int i = 0; i < kNumParameters; ++i)
        if (id == kParameterTable[static_cast<std::size_t>(i)].id) return i;
    return -1;
}

juce::RangedAudioParameter* Params::byId(const juce::String& id) const noexcept { return byIndex(indexOf(id)); }

juce::RangedAudioParameter* Params::byIndex(int index) const noexcept
{
    if (index < 0 || index >= kNumParameters) return nullptr;
    return parametersByIndex[static_cast<std::size_t>(index)];
}
