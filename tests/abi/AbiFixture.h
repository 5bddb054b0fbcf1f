#pragma once
// Shared helpers of the ABI tests: the loaded modules, captured standard streams, and the probe's
// record (the fixture processor reports what it saw as its saved state).
#include "host/CapturedStream.h"
#include "host/PluginInstance.h"
#include "host/Streams.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace murmex::abi {

using host::EventList;
using host::MemoryInputStream;
using host::MemoryOutputStream;
using host::Offer;
using host::PluginInstance;
using host::PluginLibrary;
using host::TestHost;

// Each module is loaded once per test process, as a DAW keeps a plug-in's library open.
inline PluginLibrary& library(const char* path)
{
    auto& lib = host::loadedOnce(path);
    if (!lib.isLoaded())
        ADD_FAILURE() << "cannot load " << path << ": " << lib.error();
    return lib;
}
inline PluginLibrary& murmex() { return library(MURMEX_CLAP_PATH); }
inline PluginLibrary& probe() { return library(MURMEX_PROBE_PATH); }

using host::CapturedStream;

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Saves the instance's state through the ABI and returns it as text.
inline std::string savedState(const PluginInstance& instance)
{
    const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
    if (state == nullptr)
        return {};
    MemoryOutputStream out;
    EXPECT_TRUE(state->save(instance.plugin(), out.stream()));
    return std::string(out.bytes.begin(), out.bytes.end());
}

// Loads the given bytes into the instance through the ABI.
inline bool loadState(const PluginInstance& instance, const std::string& bytes)
{
    const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
    MemoryInputStream in(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return state != nullptr && state->load(instance.plugin(), in.stream());
}

// The probe's record lines that start with the prefix.
inline std::vector<std::string> probeRecord(const PluginInstance& instance, const std::string& prefix)
{
    std::vector<std::string> found;
    for (const auto& line : lines(savedState(instance)))
        if (line.rfind(prefix, 0) == 0)
            found.push_back(line);
    return found;
}

// Value of "key=value" inside a record line ("" when absent).
inline std::string field(const std::string& line, const std::string& key)
{
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    const auto start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

} // namespace murmex::abi
