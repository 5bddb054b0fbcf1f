#pragma once
// One slot of the program bank: a name, one value per parameter index and a controller map.
// A plain record; the processor and the engine read and write its fields directly.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

#include "core/ParameterTable.h"

struct Program {
    static constexpr int kNumControllers = 255; // MIDI controller numbers 0..254

    Program()
    {
        // A fresh program holds the parameter defaults.
        for (int i = 0; i < murmex::kNumParameters; ++i)
            values[i] = murmex::kParameterTable[static_cast<std::size_t>(i)].defaultValue;
    }

    juce::String name { "default" };
    // Indexed like the parameter table; the engine is handed this array and stores every value
    // it applies into the current program's.
    float values[murmex::kNumParameters];
    // Parameter assigned to each controller number, 0 meaning none. Stored and restored only.
    std::array<std::int32_t, kNumControllers> controllerMap {};
};
