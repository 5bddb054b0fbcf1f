// The processor's audio thread neither allocates, frees, takes a mutex, waits nor throws while the
// main thread switches programs, loads states and makes editor-style edits at the same time: the
// block is skipped rather than waited for (the processor's block exclusion), never locked. Program
// changes arriving as MIDI are applied on the audio thread under the same count.
#include "AudioThreadCounter.h"
#include "core/ZelCore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace murmex::reliability {
namespace {

constexpr double kSampleRateHz = 48000.0;
constexpr int kBlockFrames = 256;

TEST(CoreRealTimeSafety, ProgramChangesFromTheMainThreadLeaveTheAudioThreadFreeOfAllocationsAndLocks)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    ZelCore core;
    core.setRateAndBufferSizeDetails(kSampleRateHz, kBlockFrames);
    juce::AudioBuffer<float> buffer(4, kBlockFrames);

    // Every block's MIDI is built here, before the audio thread starts.
    constexpr int kMidiPatterns = 32;
    std::vector<juce::MidiBuffer> midi(kMidiPatterns);
    for (int i = 0; i < kMidiPatterns; ++i) {
        midi[i].addEvent(juce::MidiMessage::noteOn(1 + i % 16, 40 + i, 0.8f), (i * 37) % kBlockFrames);
        midi[i].addEvent(juce::MidiMessage::noteOff(1 + (i + 5) % 16, 40 + (i + 5) % kMidiPatterns), (i * 53) % kBlockFrames);
        midi[i].addEvent(juce::MidiMessage::pitchWheel(1, (i * 517) % 16384), 5);
        if (i % 8 == 7)
            midi[i].addEvent(juce::MidiMessage::allNotesOff(1), 200);
        if (i % 4 == 1) // a program change from MIDI, now and then out of range (10, 11)
            midi[i].addEvent(juce::MidiMessage::programChange(1 + i % 16, i % 12), 100 + i);
    }
    juce::MemoryBlock savedState;
    core.getStateInformation(savedState);
    auto& parameters = core.getParameters();
    const int inputModeIndex = 19;
    const int chorusIndex = 20;
    const int harmonicsIndex = 2;

    auto runBlock = [&](int block) {
        for (int ch = 0; ch < 4; ++ch)
            for (int i = 0; i < kBlockFrames; ++i)
                buffer.setSample(ch, i, 0.5f * std::sin(0.01f * static_cast<float>((block * kBlockFrames + i) * (ch + 1))));
        // Host automation arrives on the audio thread.
        parameters[(block * 7) % parameters.size()]->setValue(static_cast<float>((block * 13) % 100) / 99.0f);
        parameters[inputModeIndex]->setValue(static_cast<float>((block / 9) % 2));
        parameters[chorusIndex]->setValue(static_cast<float>((block / 5) % 2));
        parameters[harmonicsIndex]->setValue(static_cast<float>((block / 3) % 2) * 0.7f);
        core.processBlock(buffer, midi[static_cast<size_t>(block % kMidiPatterns)]);
    };
    for (int block = 0; block < 32; ++block) // warm-up: the first block at the new rate initialises
        runBlock(block);

    constexpr int kMeasuredBlocks = 1600;
    std::atomic<bool> audioDone{false};
    // Every kChangeEveryBlocks blocks the audio thread asks for a change and spins (no lock, no
    // allocation) until the main thread has begun it, so that changes and blocks really overlap.
    constexpr int kChangeEveryBlocks = 8;
    std::atomic<int> changeRequested{-1};
    std::atomic<int> changeStarted{-1};
    int soundingBlocks = 0;
    resetCounts();
    std::thread audio([&] {
        markCountedThread(true);
        for (int block = 0; block < kMeasuredBlocks; ++block) {
            if (block % kChangeEveryBlocks == 0) {
                changeRequested.store(block, std::memory_order_release);
                while (changeStarted.load(std::memory_order_acquire) < block) {
                }
            }
            runBlock(block);
            if (buffer.getMagnitude(0, 0, kBlockFrames) > 0.0f)
                ++soundingBlocks;
        }
        markCountedThread(false);
        audioDone = true;
    });
    std::mt19937 rng(7);
    int mainThreadChanges = 0;
    int lastHandled = -1;
    while (!audioDone) {
        const int requested = changeRequested.load(std::memory_order_acquire);
        if (requested == lastHandled) {
            std::this_thread::yield();
            continue;
        }
        lastHandled = requested;
        changeStarted.store(requested, std::memory_order_release);
        switch (rng() % 3) {
        case 0: core.setCurrentProgram(static_cast<int>(rng() % ZelCore::numPrograms)); break;
        case 1: core.setStateInformation(savedState.getData(), static_cast<int>(savedState.getSize())); break;
        default: { // an editor edit: gesture, value with host notification, end of gesture
            auto* param = parameters[static_cast<int>(rng() % parameters.size())];
            param->beginChangeGesture();
            param->setValueNotifyingHost(static_cast<float>(rng() % 1000) / 999.0f);
            param->endChangeGesture();
        }
        }
        ++mainThreadChanges;
    }
    audio.join();
    const auto counts = countsSoFar();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.lockAcquisitions, 0u);
    EXPECT_EQ(counts.blockingWaits, 0u);
    EXPECT_EQ(counts.throws, 0u);
    EXPECT_EQ(mainThreadChanges, kMeasuredBlocks / kChangeEveryBlocks);
    // Most blocks ran the engine (a block overlapping a change is skipped and stays silent).
    EXPECT_GT(soundingBlocks, kMeasuredBlocks / 2);
    std::printf("audio thread: %llu allocations, %llu frees, %llu mutex locks over %d blocks (%d sounding), "
                "%d main-thread changes\n",
                static_cast<unsigned long long>(counts.allocations), static_cast<unsigned long long>(counts.frees),
                static_cast<unsigned long long>(counts.lockAcquisitions), kMeasuredBlocks, soundingBlocks,
                mainThreadChanges);
}

} // namespace
} // namespace murmex::reliability
