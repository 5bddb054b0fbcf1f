#pragma once
// Modulated delay line: a triangle LFO (0.5 Hz) sweeps the delay between 0.7 and 4.9 ms; the
// fractional read is an all-pass interpolation, optionally followed by a gentle one-pole low-pass.

#include "engine/Inline.h"

#include <cmath>
#include <vector>

namespace murmex {

class Chorus {
public:
    static constexpr float kBaseDelayMs = 7.0f;
    static constexpr float kLfoRateHz = 0.5f;
    static constexpr float kDepth = 0.3f;
    static constexpr float kCentre = 0.4f;
    static constexpr float kLowPassInput = 0.24872541f;
    static constexpr float kLowPassFeedback = 0.75127459f;
    static constexpr float kAntiDenormal = 2.3283064e-10f; // 2^-32
    static constexpr float kMaxPreparedRateHz = 192000.0f;  // storage reserved up front for rates up to this

    // [main-thread] Reserves storage for the longest line this owner will ask for.
    explicit Chorus(int maxLengthSamples);
    Chorus(const Chorus&) = delete;
    Chorus& operator=(const Chorus&) = delete;

    // [main-thread or audio-thread at a rate change] Zeroed line of the given length; allocates only
    // if it exceeds the reserved storage.
    void prepare(float sampleRate, float lfoStart, int lengthSamples);

    // [audio-thread] One tick with the low-pass output stage; *in is read, not changed.
    MURMEX_ALWAYS_INLINE float process(const float* in) noexcept
    {
        const float a = tick(*in);
        output = kLowPassInput * a + kLowPassFeedback * lowPassState + kAntiDenormal;
        lowPassState = output;
        return output;
    }

    // [audio-thread] The same tick without the low-pass stage.
    MURMEX_ALWAYS_INLINE float processUnfiltered(float x) noexcept
    {
        output = tick(x);
        return output;
    }

    float delaySamples() const noexcept { return currentDelay; }
    float lfoValue() const noexcept { return lfo; }
    int length() const noexcept { return int(buffer.size()); }

private:
    MURMEX_ALWAYS_INLINE float tick(float x) noexcept
    {
        if (lfo >= 1.0f)
            direction = -1.0f;
        else if (lfo <= -1.0f)
            direction = 1.0f;
        lfo += direction * lfoIncrement;
        currentDelay = (lfo * kDepth + kCentre) * delayScale;
        // The delay is never negative, so truncation is the floor (and, unlike floor() on an
        // SSE2-only target, needs no library call).
        const int n = int(currentDelay);
        const float whole = float(n);
        const int size = lineLength;
        int readA = writePosition - n;
        if (readA < 0) readA += size;
        int readB = readA - 1;
        if (readB < 0) readB += size;
        const float f = currentDelay - whole;
        const float a = (1.0f - f) * line[readA] + line[readB] - (1.0f - f) * interpolationState;
        interpolationState = a;
        line[writePosition] = x;
        if (++writePosition >= size) writePosition = 0;
        return a;
    }

    std::vector<float> buffer;
    float* line = nullptr; // buffer.data(), kept at hand for the per-sample path
    int lineLength = 0;
    int writePosition = 0;
    float delayScale = 0.0f; // samples per unit of the sweep: 7 ms at the rate
    float rate = 44100.0f;
    float lfoIncrement = 0.0f;
    float lfo = 1.0f;
    float direction = 1.0f;
    float currentDelay = 0.0f;
    float interpolationState = 0.0f;
    float lowPassState = 0.0f;
    float output = 0.0f;
};

} // namespace murmex
