#pragma once
// The benchmark's material and settings, shared by the Google Benchmark program and the fixed-length
// driver used under callgrind.

#include "engine/VocoderEngine.h"

#include <array>
#include <cmath>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace murmex_bench {

using murmex::VocoderEngine;

constexpr float kRate = 44100.0f;
constexpr int kMaterialFrames = 1 << 16;

// Factory program 0 ("A Voice Robot 1"), one value per parameter index.
constexpr std::array<float, 34> kProgramZero { 0.0f, 0.504f, 0.0f, 0.0f, 0.0f, 0.976f, 0.556f, 0.4f, 0.0f, 0.0f,
                                               0.508f, 0.54f, 0.524f, 0.52f, 0.588f, 1.0f, 0.0f, 0.508f, 0.0f, 0.0f,
                                               0.0f, 0.392f, 0.468f, 0.472f, 0.464f, 0.448f, 0.448f, 0.464f,
                                               0.476f, 0.492f, 0.488f, 0.464f, 0.48f, 0.0f };

struct Material {
    std::vector<float> left, right;
    Material() : left(kMaterialFrames), right(kMaterialFrames)
    {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        double phase = 0.0;
        for (int n = 0; n < kMaterialFrames; ++n) {
            phase += 110.0 / kRate;
            phase -= std::floor(phase);
            const float gate = (n / 6000) % 2 == 0 ? 0.5f : 0.1f;
            left[size_t(n)] = 0.5f * float(phase - 0.5);                                    // carrier
            right[size_t(n)] = gate * dist(rng) + 0.2f * float(std::sin(2.0 * M_PI * 200.0 * n / kRate)); // voice
        }
    }
};

enum class Setting { InputMode, ProgramZeroSixNotes, ProgramZeroSixNotesHarmonicsChorus };

inline void enableFlushToZero()
{
#if defined(__SSE__)
    // the processor's audio thread runs with flush-to-zero and denormals-are-zero
    _mm_setcsr(_mm_getcsr() | 0x8040);
#elif defined(__aarch64__)
    // the same on 64-bit ARM: FPCR.FZ
    unsigned long mode = 0;
    asm volatile("mrs %0, fpcr" : "=r"(mode));
    asm volatile("msr fpcr, %0" : : "r"(mode | (1ul << 24)));
#endif
}

inline void setUp(VocoderEngine& engine, Setting setting)
{
    for (int i = 0; i < 34; ++i) engine.setParameter(i, kProgramZero[size_t(i)]);
    if (setting == Setting::InputMode) {
        engine.setParameter(VocoderEngine::kInputMode, 1.0f);
        return;
    }
    for (int note : { 48, 52, 55, 59, 62, 66 }) engine.voices().noteOn(note);
    if (setting == Setting::ProgramZeroSixNotesHarmonicsChorus) {
        engine.setParameter(VocoderEngine::kHarmonics, 1.0f);
        engine.setParameter(VocoderEngine::kChorus, 1.0f);
    }
}

} // namespace murmex_bench
