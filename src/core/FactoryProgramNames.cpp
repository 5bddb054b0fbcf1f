/*
 * Parses the bank text afresh on each call and reads names only from a leading programs element,
 * otherwise returning none.
 */
#include "core/FactoryBank.h"
#include "core/StateXml.h"
#include "core/ZelCore.h"

#include <juce_core/juce_core.h>

namespace murmex {

std::vector<std::string> factoryProgramNames()
{
    std::vector<std::string> names;
    const auto bank = juce::parseXML(juce::String::fromUTF8(kFactoryBankXml));
    if (bank == nullptr)
        return names;
    const auto* programs = bank->getFirstChildElement();
    if (programs == nullptr || !programs->getTagName().equalsIgnoreCase(statexml::kProgramsTag))
        return names;
    for (const auto* program : programs->getChildIterator()) {
        // Programs past the slot count are dropped; a shorter bank gives a shorter list, without
        // padding.
        if (static_cast<int>(names.size()) == ZelCore::numPrograms)
            break;
        names.push_back(program->getStringAttribute(statexml::kProgramNameAttribute, statexml::kUnnamedProgram).toStdString());
    }
    return names;
}

} // namespace murmex
