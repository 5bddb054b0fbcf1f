// State loads and program switches on the host's main thread while another thread processes
// blocks with notes. Run under ThreadSanitizer by the test script; without it, it still checks
// that every load is complete and visible at once and that processing carries on.

#include "CoreTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using coretest::load;
using coretest::saved;

constexpr int kBlockSamples = 64;

class AudioThread {
public:
    // With programChanges, every seventh block also carries a MIDI program change (0..9 in turn).
    explicit AudioThread(ZelCore& c, bool programChanges = false)
        : core(c), withProgramChanges(programChanges), thread([this] { run(); })
    {
    }
    ~AudioThread() { stopAndJoin(); }

    void stopAndJoin()
    {
        stop.store(true);
        if (thread.joinable()) thread.join();
    }
    // Waits, yielding, until the thread has finished at least `count` more blocks.
    void waitForBlocks(int count) const
    {
        const int target = blocks.load() + count;
        while (blocks.load() < target) std::this_thread::yield();
    }
    int blocksDone() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(4, kBlockSamples);
        juce::MidiBuffer midi;
        int block = 0;
        while (!stop.load()) {
            for (int channel = 0; channel < 4; ++channel)
                for (int j = 0; j < kBlockSamples; ++j)
                    buffer.setSample(channel, j, 0.25f * std::sin(0.05f * static_cast<float>(block * kBlockSamples + j + channel)));
            midi.clear();
            const int note = 48 + block % 24;
            midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), block % kBlockSamples);
            midi.addEvent(juce::MidiMessage::pitchWheel(1, (block * 611) % 16384), 7);
            midi.addEvent(juce::MidiMessage::noteOff(1, note - 3), (block * 5) % kBlockSamples);
            if (block % 50 == 0) midi.addEvent(juce::MidiMessage::allNotesOff(1), 30);
            if (withProgramChanges && block % 7 == 3) midi.addEvent(juce::MidiMessage::programChange(1, (block / 7) % 10), 20);
            core.processBlock(buffer, midi);
            ++block;
            blocks.store(block);
        }
    }

    ZelCore& core;
    const bool withProgramChanges;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

TEST(ProcessorConcurrency, StateLoadsAndProgramSwitchesAgainstProcessingWithNotes)
{
    juce::ScopedJuceInitialiser_GUI framework;

    // Two whole banks that differ in every program's values, names and mode switches.
    juce::MemoryBlock factoryBank, editedBank;
    {
        ZelCore source;
        source.setCurrentProgram(2);
        factoryBank = saved(source);
        for (int slot = 0; slot < 10; ++slot) {
            source.setCurrentProgram(slot);
            source.changeProgramName(slot, "Edited " + juce::String(slot));
            source.params->byId(paramPolyMode)->setValueNotifyingHost(slot % 2 == 0 ? 0.0f : 1.0f);
            source.params->byId(paramVolume)->setValueNotifyingHost(0.05f * static_cast<float>(slot));
            source.params->byId(paramInputMode)->setValueNotifyingHost(slot % 3 == 0 ? 1.0f : 0.0f);
            source.params->byId(paramSideChain)->setValueNotifyingHost(slot % 4 == 0 ? 1.0f : 0.0f);
        }
        source.setCurrentProgram(7);
        editedBank = saved(source);
    }
    ASSERT_NE(factoryBank, editedBank);

    ZelCore core;
    // Each round starts the audio thread at a new rate, so its first block re-initialises the
    // engine while the loads below are already running.
    for (const double rate : { 48000.0, 44100.0, 96000.0 }) {
        SCOPED_TRACE(rate);
        core.setRateAndBufferSizeDetails(rate, kBlockSamples);
        AudioThread audio(core);
        for (int i = 0; i < 60; ++i) {
            const auto& bank = i % 2 == 0 ? editedBank : factoryBank;
            load(core, bank);
            // Saving reads the bank without excluding the audio thread, like a host's save during
            // host automation; it is checked once the re-initialising first block is over.
            if (i > 0) {
                ASSERT_EQ(saved(core), bank) << "load " << i << " not visible at once";
            }
            core.setCurrentProgram((i * 3) % 10);
            EXPECT_EQ(core.getCurrentProgram(), (i * 3) % 10);
            audio.waitForBlocks(1);
        }
        audio.stopAndJoin();
        EXPECT_GE(audio.blocksDone(), 60);
        EXPECT_EQ(core.getEngineSampleRate(), static_cast<float>(rate));
    }
}

TEST(ProcessorConcurrency, MidiProgramChangesAreToldFromTheMainThreadWhileBlocksRun)
{
    juce::ScopedJuceInitialiser_GUI framework;
    ZelCore core;
    core.setRateAndBufferSizeDetails(48000.0, kBlockSamples);
    core.prepareToPlay(48000.0, kBlockSamples);

    struct Listener : juce::AudioProcessorListener, juce::ChangeListener {
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override { programNotices += details.programChanged ? 1 : 0; }
        void audioProcessorParameterChanged(juce::AudioProcessor* processor, int, float) override
        {
            ++values;
            editsHeard += dynamic_cast<ZelCore*>(processor)->isRestoringProgramValues() ? 0 : 1;
        }
        void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changeMessages; }
        int programNotices = 0;
        int values = 0;
        int editsHeard = 0;
        int changeMessages = 0;
    } listener;
    core.addListener(&listener);
    core.addChangeListener(&listener);

    AudioThread audio(core, true);
    // The frame's main-thread timer, against the audio thread's program changes.
    for (int tick = 0; tick < 200; ++tick) {
        core.deliverPendingNotices();
        core.dispatchPendingMessages();
        audio.waitForBlocks(1);
    }
    audio.stopAndJoin();
    core.deliverPendingNotices();
    core.dispatchPendingMessages();

    EXPECT_GT(listener.programNotices, 0);
    EXPECT_EQ(listener.values, listener.programNotices * murmex::kNumParameters);
    EXPECT_EQ(listener.editsHeard, 0);
    EXPECT_GT(listener.changeMessages, 0);
    for (int i = 0; i < murmex::kNumParameters; ++i)
        EXPECT_EQ(core.params->byIndex(i)->getValue(), core.getProgram(core.getCurrentProgram()).values[i]) << "parameter " << i;
    core.removeListener(&listener);
    core.removeChangeListener(&listener);
}

} // namespace
