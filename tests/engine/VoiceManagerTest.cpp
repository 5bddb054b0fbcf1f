#include "engine/VoiceManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

using murmex::SynthVoice;
using murmex::VoiceManager;

namespace {

std::vector<int> playingList(const VoiceManager& vm)
{
    std::vector<int> list;
    for (int i = 0; i < vm.playingCount(); ++i) list.push_back(vm.playingVoice(i));
    return list;
}

std::vector<int> noteStack(const VoiceManager& vm)
{
    std::vector<int> stack;
    for (int i = 0; i < vm.noteStackSize(); ++i) stack.push_back(vm.noteStackAt(i));
    return stack;
}

struct Step {
    bool on;
    int note;
    std::vector<int> expectedList;        // poly: playing list front first; mono: note stack
    std::vector<int> expectedNotes;       // note of each voice (poly) or of voice 0 (mono)
    std::vector<bool> expectedGates;
};

} // namespace

TEST(VoiceManager, PolyAllocationAndStealing)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    vm.requestPolyMode(true);
    const std::vector<Step> steps = {
        { true, 60, { 0 }, { 60, 60, 60, 60, 60, 60 }, { 1, 0, 0, 0, 0, 0 } },
        { true, 62, { 1, 0 }, { 60, 62, 60, 60, 60, 60 }, { 1, 1, 0, 0, 0, 0 } },
        { true, 64, { 2, 1, 0 }, { 60, 62, 64, 60, 60, 60 }, { 1, 1, 1, 0, 0, 0 } },
        { false, 62, { 2, 1, 0 }, { 60, 62, 64, 60, 60, 60 }, { 1, 0, 1, 0, 0, 0 } },
        // the released voice leaves the list at the next note-on and is the first free voice
        { true, 65, { 1, 2, 0 }, { 60, 65, 64, 60, 60, 60 }, { 1, 1, 1, 0, 0, 0 } },
        { true, 67, { 3, 1, 2, 0 }, { 60, 65, 64, 67, 60, 60 }, { 1, 1, 1, 1, 0, 0 } },
        { true, 69, { 4, 3, 1, 2, 0 }, { 60, 65, 64, 67, 69, 60 }, { 1, 1, 1, 1, 1, 0 } },
        { true, 71, { 5, 4, 3, 1, 2, 0 }, { 60, 65, 64, 67, 69, 71 }, { 1, 1, 1, 1, 1, 1 } },
        // seventh note: the longest-allocated voice still held (voice 0) is stolen, keeps its place
        { true, 72, { 5, 4, 3, 1, 2, 0 }, { 72, 65, 64, 67, 69, 71 }, { 1, 1, 1, 1, 1, 1 } },
        // the same note again retriggers the voice that has it
        { true, 64, { 5, 4, 3, 1, 2, 0 }, { 72, 65, 64, 67, 69, 71 }, { 1, 1, 1, 1, 1, 1 } },
        { false, 72, { 5, 4, 3, 1, 2, 0 }, { 72, 65, 64, 67, 69, 71 }, { 0, 1, 1, 1, 1, 1 } },
        { false, 50, { 5, 4, 3, 1, 2, 0 }, { 72, 65, 64, 67, 69, 71 }, { 0, 1, 1, 1, 1, 1 } },
    };
    int index = 0;
    for (const auto& s : steps) {
        if (s.on)
            vm.noteOn(s.note);
        else
            vm.noteOff(s.note);
        EXPECT_EQ(playingList(vm), s.expectedList) << "step " << index;
        for (int v = 0; v < VoiceManager::kNumVoices; ++v) {
            EXPECT_EQ(vm.voice(v).currentNote(), s.expectedNotes[size_t(v)]) << "step " << index << " voice " << v;
            EXPECT_EQ(vm.voice(v).isGated(), s.expectedGates[size_t(v)]) << "step " << index << " voice " << v;
        }
        ++index;
    }
}

TEST(VoiceManager, RetriggeringAHeldNoteDoesNotRestartItsOscillators)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    vm.noteOn(60);
    for (int i = 0; i < 50; ++i) vm.render();
    const float phase = vm.voice(0).sawOsc().sawGenerator().phase();
    vm.noteOn(60);
    EXPECT_EQ(vm.voice(0).sawOsc().sawGenerator().phase(), phase);
    EXPECT_EQ(vm.playingCount(), 1);
}

TEST(VoiceManager, MonoNoteStackWithLegatoGlide)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    vm.requestPolyMode(false);
    for (int i = 0; i < VoiceManager::kNumVoices; ++i) vm.voice(i).setGlideAmount(0.5f);
    const std::vector<Step> steps = {
        { true, 60, { 60 }, { 60 }, { 1 } },          // C
        { true, 64, { 64, 60 }, { 64 }, { 1 } },      // E: legato, glides up
        { false, 64, { 60 }, { 60 }, { 1 } },         // release E: back to C, still gated
        { true, 67, { 67, 60 }, { 67 }, { 1 } },
        { false, 62, { 67, 60 }, { 67 }, { 1 } },     // not held: nothing changes
        { false, 60, { 67 }, { 67 }, { 1 } },
        { false, 67, {}, { 67 }, { 0 } },             // last note released: gate off
    };
    int index = 0;
    for (const auto& s : steps) {
        if (s.on)
            vm.noteOn(s.note);
        else
            vm.noteOff(s.note);
        EXPECT_EQ(noteStack(vm), s.expectedList) << "step " << index;
        EXPECT_EQ(vm.voice(0).currentNote(), s.expectedNotes[0]) << "step " << index;
        EXPECT_EQ(vm.voice(0).isGated(), s.expectedGates[0]) << "step " << index;
        for (int v = 1; v < VoiceManager::kNumVoices; ++v) EXPECT_FALSE(vm.voice(v).isGated());
        ++index;
    }

    // The glide itself: C held, E pressed: the pitch moves up gradually; E released: it returns
    // without restarting the oscillators.
    VoiceManager g;
    g.initialize(44100.0f);
    g.requestPolyMode(false);
    for (int i = 0; i < VoiceManager::kNumVoices; ++i) g.voice(i).setGlideAmount(0.5f);
    g.noteOn(60);
    g.render();
    EXPECT_EQ(g.voice(0).glidePosition(), 60.0f);
    g.noteOn(64);
    for (int i = 0; i < 1000; ++i) g.render();
    const float risen = g.voice(0).glidePosition();
    EXPECT_NEAR(risen, 60.0f + 1000 * 0.00056656f, 0.01f); // about 0.57 semitones in 1000 samples
    const float phase = g.voice(0).sawOsc().sawGenerator().phase();
    g.noteOff(64);
    EXPECT_EQ(g.voice(0).sawOsc().sawGenerator().phase(), phase);
    g.render();
    EXPECT_LT(g.voice(0).glidePosition(), risen);
    EXPECT_GT(g.voice(0).glidePosition(), 60.0f);
}

TEST(VoiceManager, MonoNoteOffOfAnUnheldNoteMovesToTheFrontNote)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    vm.requestPolyMode(false);
    vm.noteOn(60);
    vm.noteOn(64);
    vm.noteOff(64);
    vm.noteOn(67);
    vm.noteOff(67);  // stack: 60; voice back to 60
    EXPECT_EQ(vm.voice(0).currentNote(), 60);
    vm.noteOn(72);
    vm.noteOff(72);
    // voice sounds 60 with stack {60}; now a note-off for an absent note with 60 held keeps 60
    vm.noteOff(50);
    EXPECT_EQ(vm.voice(0).currentNote(), 60);
    EXPECT_TRUE(vm.voice(0).isGated());
}

TEST(VoiceManager, NoteStackHasAFixedCapacity)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    vm.requestPolyMode(false);
    for (int i = 0; i < 1000; ++i) vm.noteOn(60 + i % 12);
    EXPECT_EQ(vm.noteStackSize(), VoiceManager::kNoteStackCapacity);
    EXPECT_EQ(vm.noteStackAt(0), 60 + 999 % 12);
}

TEST(VoiceManager, PolyNoteOnWithEveryVoiceGatedAndNoListTakesVoiceZero)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    for (int n = 0; n < 6; ++n) vm.noteOn(60 + n);
    vm.requestPolyMode(true); // switching poly on again empties the playing list; gates stay on
    vm.noteOn(80);
    EXPECT_EQ(vm.voice(0).currentNote(), 80);
    EXPECT_EQ(playingList(vm), std::vector<int>({ 0 }));
    for (int v = 0; v < 6; ++v) EXPECT_TRUE(vm.voice(v).isGated());
    vm.noteOff(80); // tracked, so its note-off finds it
    EXPECT_FALSE(vm.voice(0).isGated());
}

TEST(VoiceManager, RequestsApplyBeforeTheNextNoteOperationInOrder)
{
    VoiceManager vm;
    vm.initialize(44100.0f);
    vm.noteOn(60);
    vm.noteOn(64);
    // "panic" then note-on: the note-on sees the emptied lists and sounds alone
    vm.requestPanic();
    EXPECT_TRUE(vm.voice(0).isGated()); // nothing happens until the audio thread's next operation
    vm.noteOn(67);
    EXPECT_EQ(playingList(vm), std::vector<int>({ 0 }));
    EXPECT_EQ(vm.voice(0).currentNote(), 67);
    EXPECT_FALSE(vm.voice(1).isGated());

    // "polymode" off: one voice, mono glide; the gated poly voice keeps sounding
    vm.requestPolyMode(false);
    vm.render();
    EXPECT_EQ(vm.voiceCount(), 1);
    EXPECT_EQ(vm.playingCount(), 0);
    EXPECT_EQ(vm.voice(3).getGlideMode(), murmex::SynthVoice::kGlideMono);
    EXPECT_TRUE(vm.voice(0).isGated());
    // two requests before the audio thread runs: the later poly setting wins
    vm.requestPolyMode(true);
    vm.requestPolyMode(false);
    vm.requestPolyMode(true);
    vm.applyPendingRequests();
    EXPECT_EQ(vm.voiceCount(), 6);
    EXPECT_EQ(vm.voice(5).getGlideMode(), murmex::SynthVoice::kGlidePoly);
    vm.allNotesOff();
    for (int v = 0; v < 6; ++v) EXPECT_FALSE(vm.voice(v).isGated());
}

// The block renderer steps the six voices' oscillators side by side in vector lanes and keeps their
// pending minBLEP corrections in a ring of its own during a run. Its sum must be bit for bit what
// rendering the voices one at a time gives: across note starts, steals and releases, pitch bend,
// oscillators switched on and off, noise, high notes with an edge every few samples, voices that
// glide or sync (rendered on their own beside the lanes), runs of any length, and runs rendered a
// sample at a time in between, which take over the generators' state from the lanes and hand it back.
TEST(VoiceManager, LaneRenderingEqualsVoiceByVoice)
{
    using Action = std::function<void(VoiceManager&)>;
    const auto allVoices = [](VoiceManager& vm, const std::function<void(SynthVoice&)>& f) {
        for (int i = 0; i < VoiceManager::kNumVoices; ++i) f(vm.voice(i));
    };
    const auto sawAndSub = [&](VoiceManager& vm) {
        allVoices(vm, [](SynthVoice& v) {
            v.sawOsc().setVolume(0.9f);
            v.subOsc().setVolume(0.4f);
            v.pulseOsc().setVolume(0.0f);
            v.setSawCoarseTune(0.0f);
        });
    };
    const auto everything = [&](VoiceManager& vm) {
        allVoices(vm, [](SynthVoice& v) {
            v.sawOsc().setVolume(0.8f);
            v.subOsc().setVolume(0.5f);
            v.pulseOsc().setVolume(0.7f);
            v.setNoiseLevel(0.3f);
            v.setPulseFineTune(0.37f);
        });
    };
    const auto notes = [](std::vector<int> list) {
        return [list](VoiceManager& vm) {
            for (int n : list) vm.noteOn(n);
        };
    };
    struct Case {
        const char* name;
        float rate;
        std::vector<Action> setUp;
        std::vector<std::pair<int, Action>> events; // before the run of that number
    };
    const std::vector<Case> cases {
        { "saw and sub, six notes", 44100.0f, { sawAndSub, notes({ 48, 52, 55, 59, 62, 66 }) },
          { { 2, [](VoiceManager& vm) { vm.noteOff(52); } },
            { 3, [](VoiceManager& vm) { vm.noteOn(71); } }, // a silent voice restarts
            { 5, [](VoiceManager& vm) { vm.setPitchBend(0.37f); } },
            { 9, [](VoiceManager& vm) { vm.noteOn(73); } }, // steals the longest-held voice
            { 12, [](VoiceManager& vm) { vm.setPitchBend(-1.0f); } },
            { 15, [](VoiceManager& vm) { vm.allNotesOff(); } },
            { 17, [](VoiceManager& vm) { vm.noteOn(50); } } } },
        { "every oscillator and noise, high notes", 44100.0f, { everything, notes({ 60, 84, 96, 100, 105, 110 }) },
          { { 4, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.sawOsc().setVolume(0.0f); }); } },
            { 7, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.pulseOsc().setVolume(0.0f); }); } },
            { 10, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.sawOsc().setVolume(0.6f); }); } },
            { 11, [](VoiceManager& vm) { vm.voice(3).pulseOsc().setVolume(0.5f); } }, // one lane of a kind
            { 13, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.setNoiseLevel(0.0f); }); } },
            { 16, [](VoiceManager& vm) { vm.noteOff(96); } } } },
        { "hard sync on and off", 48000.0f, { everything, notes({ 45, 57, 64, 69 }) },
          { { 3, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.sawOsc().setSync(true); }); } },
            { 8, [](VoiceManager& vm) { vm.noteOn(76); } },
            { 11, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.sawOsc().setSync(false); }); } },
            { 14, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.pulseOsc().setSync(true); }); } } } },
        // High notes leave corrections pending at the end of nearly every run: the lanes must hand
        // them back to a kind that pauses and to a voice that leaves the lanes for sync.
        { "a kind pausing and a voice leaving the lanes with corrections pending", 44100.0f,
          { everything, notes({ 72, 79, 84, 91 }) },
          { { 2, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.sawOsc().setVolume(0.0f); }); } },
            { 4, [&](VoiceManager& vm) { allVoices(vm, [](SynthVoice& v) { v.sawOsc().setVolume(0.7f); }); } },
            { 5, [](VoiceManager& vm) { vm.voice(1).sawOsc().setSync(true); } },
            { 8, [](VoiceManager& vm) { vm.voice(1).sawOsc().setSync(false); } } } },
        // At 3520 Hz the increments are powers of two: phases land exactly on their edges, where
        // the lanes' runs of steps without the edge test must stop one short.
        { "phases landing exactly on their edges", 3520.0f, { sawAndSub, notes({ 93, 81, 69, 57 }) },
          { { 3, [](VoiceManager& vm) { vm.noteOff(69); vm.noteOff(57); } }, // two voices: one at a time
            { 6, [](VoiceManager& vm) { vm.noteOn(45); } },                   // back to the lanes
            { 10, [](VoiceManager& vm) { vm.setPitchBend(0.5f); } } } },
        { "mono glide beside voices still held", 96000.0f, { sawAndSub, notes({ 48, 55, 62, 67 }) },
          { { 2,
              [&](VoiceManager& vm) {
                  vm.requestPolyMode(false);
                  allVoices(vm, [](SynthVoice& v) { v.setGlideAmount(0.3f); });
              } },
            { 3, [](VoiceManager& vm) { vm.noteOn(36); } }, // voice 0 glides down, voices 1..3 keep sounding
            { 9, [](VoiceManager& vm) { vm.noteOff(36); } } } },
    };
    const int runLengths[] = { 1, 7, 128, 300, 33, 1000, 64, 129, 2 };

    for (const auto& c : cases) {
        VoiceManager lanes;
        VoiceManager voiceByVoice;
        for (VoiceManager* vm : { &lanes, &voiceByVoice }) {
            vm->initialize(c.rate);
            vm->requestPolyMode(true);
            for (const auto& action : c.setUp) action(*vm);
        }
        int run = 0;
        double energy = 0.0;
        for (int round = 0; round < 2; ++round)
            for (const int length : runLengths) {
                for (const auto& event : c.events)
                    if (event.first == run)
                        for (VoiceManager* vm : { &lanes, &voiceByVoice }) event.second(*vm);
                std::vector<float> expected(static_cast<size_t>(length)), actual(static_cast<size_t>(length));
                if (run % 4 == 3) {
                    for (int j = 0; j < length; ++j) {
                        expected[size_t(j)] = voiceByVoice.render();
                        actual[size_t(j)] = lanes.render();
                    }
                } else {
                    voiceByVoice.renderBlockVoiceByVoice(expected.data(), length);
                    lanes.renderBlock(actual.data(), length);
                }
                for (int j = 0; j < length; ++j) {
                    ASSERT_EQ(expected[size_t(j)], actual[size_t(j)]) << c.name << ", run " << run << ", frame " << j;
                    energy += double(expected[size_t(j)]) * double(expected[size_t(j)]);
                }
                ++run;
            }
        EXPECT_GT(energy, 100.0) << c.name << ": the comparison ran on silence";
        for (int v = 0; v < VoiceManager::kNumVoices; ++v) {
            EXPECT_EQ(voiceByVoice.voice(v).noiseSeed(), lanes.voice(v).noiseSeed()) << c.name << ", voice " << v;
            EXPECT_EQ(voiceByVoice.voice(v).subOsc().pulseGenerator().phase(), lanes.voice(v).subOsc().pulseGenerator().phase())
                << c.name << ", voice " << v;
            EXPECT_EQ(voiceByVoice.voice(v).sawOsc().sawGenerator().phase(), lanes.voice(v).sawOsc().sawGenerator().phase())
                << c.name << ", voice " << v;
        }
    }
}
