#pragma once
// murmex-render --list-presets: what a CLAP host's preset browser shows of a plug-in, from a crawl
// of its preset-discovery factory.
#include <cstdio>
#include <string>

namespace murmex::render {

// Prints the providers, their locations and their presets (load key, name, flags, plug-in ids) to
// out; problems go to err. 0 when the crawl found presets and reported no error, else 1.
int listPresets(const std::string& pluginPath, std::FILE* out, std::FILE* err);

} // namespace murmex::render
