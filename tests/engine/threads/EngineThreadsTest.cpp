// Parameter changes from the main thread while the audio thread plays notes and processes:
// under ThreadSanitizer this shows that the hand-over of settings and list operations is race-free.

#include "engine/VocoderEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

using murmex::VocoderEngine;

// One thread feeds the engine sample by sample and owns all note calls, while the main thread
// rewrites settings until an atomic flag says the audio side is finished. After the join, the main
// thread takes over the audio role for one call to see a panic request carried out.
TEST(VocoderEngineThreads, MainThreadParametersDuringAudioThreadNotes)
{
    // Two programs of 34 zeroed values. The bank and its row pointers are declared before the
    // engine, so they outlive it.
    std::array<std::array<float, 34>, 2> bank {};
    std::array<float*, 2> rows { bank[0].data(), bank[1].data() };
    VocoderEngine e;
    e.attachProgramBank(rows.data(), 2);
    for (int i = 0; i < 34; ++i) e.setParameter(i, 0.5f);
    // Has to follow the loop, which would otherwise put input mode back to 0.5.
    e.setParameter(VocoderEngine::kInputMode, 0.0f);

    std::atomic<bool> audioDone { false };
    std::thread audio([&] {
        for (int n = 0; n < 200000; ++n) {
            // Keys run from 40 to 69. The note-off for the same key comes later and later: key 41
            // starts at n = 97 and stops at 131, key 42 at 194 and 262, so held notes overlap.
            if (n % 97 == 0) e.voices().noteOn(40 + (n / 97) % 30);
            if (n % 131 == 0) e.voices().noteOff(40 + (n / 131) % 30);
            if (n % 5000 == 0) e.voices().setPitchBend(float((n / 5000) % 3) - 1.0f);
            float a = 0.3f * float(std::sin(0.01 * n)), b = a;
            e.process(&a, &b);
            ASSERT_TRUE(std::isfinite(a));
        }
        audioDone.store(true);
    });
    int round = 0;
    while (!audioDone.load()) {
        // The differing moduli keep shifting the mix of settings, which repeats only after 2310
        // rounds.
        e.setParameter(VocoderEngine::kPolyMode, round % 2 == 0 ? 0.0f : 1.0f);
        e.setParameter(VocoderEngine::kPortamento, float(round % 10) / 10.0f);
        e.setParameter(VocoderEngine::kSawVolume, float(round % 7) / 7.0f);
        e.setParameter(VocoderEngine::kBand00 + round % 11, 0.3f);
        e.setParameter(VocoderEngine::kEnvelopeRelease, float(round % 5) / 5.0f);
        e.setParameter(VocoderEngine::kChorus, float(round % 2));
        if (round % 3 == 0) e.setParameter(VocoderEngine::kPanic, 0.0f);
        e.setCurrentProgram(round % 2);
        ++round;
    }
    audio.join();
    // Zero rounds would mean that nothing ran alongside the audio thread.
    EXPECT_GT(round, 0);

    // The last request is carried out by the audio thread's next call.
    e.setParameter(VocoderEngine::kPanic, 0.0f);
    float a = 0.0f, b = 0.0f;
    e.process(&a, &b);
    for (int v = 0; v < 6; ++v) EXPECT_FALSE(e.voices().voice(v).isGated());
    EXPECT_EQ(e.voices().playingCount(), 0);
}

// The synthesiser's block path reads the voices' and effects' settings once per run while the
// main thread keeps changing them, and takes note events between runs.
TEST(VocoderEngineThreads, MainThreadSettingsDuringAudioThreadBlocks)
{
    VocoderEngine e;
    for (int i = 0; i < 34; ++i) e.setParameter(i, 0.5f);
    e.setParameter(VocoderEngine::kInputMode, 0.0f);

    std::atomic<bool> audioDone { false };
    std::thread audio([&] {
        std::array<float, 150> left {}, right {};
        int n = 0;
        for (int run = 0; run < 2000; ++run) {
            // 37 and 150 share no factor, so 150 successive runs use each length from 1 to 150
            // once: 1, 38, 75, 112, 149, 36 and so on.
            const int length = 1 + (run * 37) % int(left.size());
            if (run % 3 == 0) e.voices().noteOn(40 + run % 30);
            if (run % 4 == 0) e.voices().noteOff(40 + (run + 7) % 30);
            if (run % 50 == 0) e.voices().setPitchBend(float(run % 3) - 1.0f);
            // n carries on across blocks, so the sine has no jump at their edges. The buffers are
            // refilled because processing overwrites them.
            for (int j = 0; j < length; ++j, ++n) left[size_t(j)] = right[size_t(j)] = 0.3f * float(std::sin(0.01 * n));
            e.processBlock(left.data(), right.data(), length);
            for (int j = 0; j < length; ++j) ASSERT_TRUE(std::isfinite(left[size_t(j)]) && std::isfinite(right[size_t(j)]));
        }
        audioDone.store(true);
    });
    int round = 0;
    while (!audioDone.load()) {
        e.setParameter(VocoderEngine::kPolyMode, round % 5 == 0 ? 0.0f : 1.0f);
        e.setParameter(VocoderEngine::kPortamento, float(round % 10) / 10.0f);
        e.setParameter(VocoderEngine::kOscSync, float(round % 2));
        e.setParameter(VocoderEngine::kPulseVolume, float(round % 3) / 3.0f);
        e.setParameter(VocoderEngine::kSawVolume, float(round % 7) / 7.0f);
        e.setParameter(VocoderEngine::kNoiseVolume, float(round % 4) / 4.0f);
        e.setParameter(VocoderEngine::kTune, float(round % 9) / 9.0f);
        e.setParameter(VocoderEngine::kHarmonics, float(round % 6) / 6.0f);
        // Changes every second round, so with oscillator sync alternating each round, four rounds
        // cover all four on/off pairs.
        e.setParameter(VocoderEngine::kChorus, float((round / 2) % 2));
        e.setParameter(VocoderEngine::kVolume, float(round % 8) / 8.0f);
        ++round;
    }
    audio.join();
    EXPECT_GT(round, 0);
}
