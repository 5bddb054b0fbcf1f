#pragma once
// The rendered output's level: its peak, how much of it lies beyond full scale (and so is clipped
// by an integer file), and the gain that --gain or --normalize applies before it is written.
#include <cstddef>
#include <string>
#include <vector>

namespace murmex::render {

struct OutputLevel {
    float peak = 0.0f;                    // largest |sample| over every channel, 1 = full scale
    size_t samplesBeyondFullScale = 0;    // samples with |sample| > 1, counted per channel
};

OutputLevel measureLevel(const std::vector<std::vector<float>>& channels);

// 20·log10(linear); minus infinity for 0.
double levelDbfs(double linear);

// The gain in dB that takes a peak of peakLinear to targetDbfs (0 for a silent output).
double normalizingGainDb(float peakLinear, double targetDbfs);

void applyGainDb(std::vector<std::vector<float>>& channels, double gainDb);

// A level as people read it in messages: "+8.1 dBFS", "-1.0 dBFS", "-inf dBFS".
std::string formatDbfs(double dbfs);

} // namespace murmex::render
