/*
 * Measures and scales float channels in which 1.0 is full scale, and converts linear peaks to
 * decibels; a caller can measure the peak, derive a gain from it and apply that gain in place.
 */
#include "OutputLevel.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace murmex::render {

OutputLevel measureLevel(const std::vector<std::vector<float>>& channels)
{
    OutputLevel level;
    for (const auto& channel : channels)
        for (const float sample : channel) {
            const float magnitude = std::fabs(sample);
            if (magnitude > level.peak)
                level.peak = magnitude;
            // Exactly 1.0 still counts as within full scale.
            if (magnitude > 1.0f)
                ++level.samplesBeyondFullScale;
        }
    return level;
}

double levelDbfs(double linear)
{
    return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

double normalizingGainDb(float peakLinear, double targetDbfs)
{
    // A peak of 0.5 is about -6.02 dBFS, so a target of -1 gives a gain of about 5.02 dB.
    return peakLinear > 0.0f ? targetDbfs - levelDbfs(peakLinear) : 0.0;
}

void applyGainDb(std::vector<std::vector<float>>& channels, double gainDb)
{
    if (gainDb == 0.0)
        return;
    // 20 dB gives a factor of 10, -20 dB a factor of 0.1.
    const double factor = std::pow(10.0, gainDb / 20.0);
    for (auto& channel : channels)
        for (float& sample : channel)
            sample = static_cast<float>(sample * factor);
}

std::string formatDbfs(double dbfs)
{
    if (std::isinf(dbfs) && dbfs < 0.0)
        return "-inf dBFS";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f dBFS", dbfs);
    return text;
}

} // namespace murmex::render
