// The blocks a steady-state measurement leaves out: the very first block of a fresh instance on a
// fresh thread, the first blocks after an activation at a new rate, a different thread for every
// block, MIDI program changes while the editor is open, the blocks after state loads, and blocks
// crowded with MIDI messages. Every process() call is counted, from the first one on: no heap call,
// no lock, no other blocking wait and no throw. The same sessions, run over a stand-in plug-in that
// makes each of these faults on purpose, must be caught, so a zero here is not the counters missing
// the plug-in.
#include "AudioThreadCounter.h"
#include "host/BlockDriver.h"
#include "host/PluginInstance.h"
#include "host/Streams.h"
#include "host/x11/HostTimerPump.h"
#include "host/x11/HostWindowX11.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace murmex::reliability {
namespace {

constexpr uint32_t kBlockFrames = 256;

// What one session saw over all its counted process calls.
struct SessionResult {
    AudioThreadCounts counts;
    int blocks = 0;
    float outputPeak = 0.0f;
};

// A fresh host (with a fresh audio thread of its own) and a fresh instance of the plug-in.
class Session {
public:
    explicit Session(const char* path) : instance_(library(path), host_, {}), driver_(kBlockFrames)
    {
        EXPECT_TRUE(instance_.init());
        if (const auto* params = instance_.extension<clap_plugin_params>(CLAP_EXT_PARAMS))
            for (uint32_t i = 0; i < params->count(instance_.plugin()); ++i) {
                clap_param_info info{};
                params->get_info(instance_.plugin(), i, &info);
                paramIds_.push_back(info.id);
            }
        resetCounts();
    }

    host::TestHost& host() noexcept { return host_; }
    host::PluginInstance& instance() noexcept { return instance_; }

    void activate(double rate)
    {
        ASSERT_TRUE(instance_.activate(rate, 1, kBlockFrames));
        host_.onAudioThread([&] { EXPECT_TRUE(instance_.startProcessing()); });
    }
    void deactivate()
    {
        host_.onAudioThread([&] { instance_.stopProcessing(); });
        instance_.deactivate();
    }

    // The block's events, built on the calling (uncounted) thread: a note, a pitch bend and a
    // parameter change every block, and the given MIDI program change when there is one.
    void prepareEvents(int block, int programChange = -1)
    {
        events_.clear();
        if (block % 8 == 0)
            events_.push(host::EventList::noteOn(static_cast<uint32_t>(block * 37 % kBlockFrames), 0, static_cast<int16_t>(48 + block % 24), 0.9));
        events_.push(host::EventList::midi(11, 0xe0, static_cast<uint8_t>(block * 29 % 128), 64));
        if (!paramIds_.empty())
            events_.push(host::EventList::paramValue(0, paramIds_[static_cast<size_t>(block) % paramIds_.size()], (block % 10) / 9.0));
        if (programChange >= 0)
            events_.push(host::EventList::midi(40, static_cast<uint8_t>(0xc0 | (block % 16)), static_cast<uint8_t>(programChange), 0));
        for (uint32_t i = 0; i < kBlockFrames; ++i) {
            const auto t = static_cast<float>(driver_.steadyTime + i);
            driver_.inputs[0][i] = driver_.inputs[1][i] = 0.5f * std::sin(0.031f * t) * std::sin(0.0021f * t);
        }
    }

    // A block of nothing but MIDI controller messages, count of them, spread over the block.
    void prepareDenseEvents(int count)
    {
        events_.clear();
        for (int k = 0; k < count; ++k)
            events_.push(host::EventList::midi(static_cast<uint32_t>(k) * kBlockFrames / static_cast<uint32_t>(count), 0xb0, 1,
                                               static_cast<uint8_t>(k % 128)));
    }

    // One counted process call on the calling thread.
    void processCounted()
    {
        markCountedThread(true);
        const auto status = driver_.process(instance_.plugin(), kBlockFrames, events_);
        markCountedThread(false);
        EXPECT_EQ(status, CLAP_PROCESS_CONTINUE);
        ++result_.blocks;
        for (uint32_t i = 0; i < kBlockFrames; ++i)
            result_.outputPeak = std::max(result_.outputPeak, std::abs(driver_.outputs[0][i]));
    }
    // prepareEvents, then the counted call on the host's audio thread.
    void blockOnAudioThread(int block, int programChange = -1)
    {
        prepareEvents(block, programChange);
        host_.onAudioThread([&] { processCounted(); });
    }
    void blocksOnAudioThread(int first, int count)
    {
        for (int block = first; block < first + count; ++block)
            blockOnAudioThread(block);
    }

    std::vector<uint8_t> saveState()
    {
        host::MemoryOutputStream out;
        EXPECT_TRUE(instance_.extension<clap_plugin_state>(CLAP_EXT_STATE)->save(instance_.plugin(), out.stream()));
        return out.bytes;
    }
    void loadState(const std::vector<uint8_t>& bytes)
    {
        host::MemoryInputStream in(bytes);
        EXPECT_TRUE(instance_.extension<clap_plugin_state>(CLAP_EXT_STATE)->load(instance_.plugin(), in.stream()));
    }

    SessionResult finish()
    {
        deactivate();
        result_.counts = countsSoFar();
        return result_;
    }

private:
    static host::PluginLibrary& library(const char* path)
    {
        auto& lib = host::loadedOnce(path);
        if (!lib.isLoaded())
            ADD_FAILURE() << lib.error();
        return lib;
    }

    host::TestHost host_;
    host::PluginInstance instance_;
    host::BlockDriver driver_;
    host::EventList events_;
    std::vector<clap_id> paramIds_;
    SessionResult result_;
};

SessionResult firstBlockOnAFreshThread(const char* path)
{
    // At the rate the instance was built for, so that only the thread is new.
    Session session(path);
    session.activate(44100.0);
    session.blockOnAudioThread(0);
    return session.finish();
}

SessionResult firstActivationAt48k(const char* path)
{
    Session session(path);
    session.activate(48000.0);
    session.blocksOnAudioThread(0, 16);
    return session.finish();
}

SessionResult reactivationAt96k(const char* path)
{
    Session session(path);
    session.activate(48000.0);
    session.blocksOnAudioThread(0, 8);
    session.deactivate();
    session.activate(96000.0);
    session.blocksOnAudioThread(8, 16);
    session.deactivate();
    session.activate(96000.0); // again at the same rate
    session.blocksOnAudioThread(24, 4);
    return session.finish();
}

SessionResult aNewThreadForEveryBlock(const char* path)
{
    Session session(path);
    session.activate(48000.0);
    for (int block = 0; block < 24; ++block) {
        session.prepareEvents(block);
        std::thread worker([&] { session.processCounted(); }); // created and joined uncounted
        worker.join();
    }
    return session.finish();
}

SessionResult programChangesWithTheEditorOpen(const char* path)
{
    Session session(path);
    std::unique_ptr<host::HostWindowX11> window;
    const auto* gui = session.instance().extension<clap_plugin_gui>(CLAP_EXT_GUI);
    if (gui != nullptr) {
        window = std::make_unique<host::HostWindowX11>(0, 0, 720, 240);
        EXPECT_TRUE(window->valid()) << "no X display: run under xvfb-run";
        if (window->valid()) {
            EXPECT_TRUE(gui->create(session.instance().plugin(), CLAP_WINDOW_API_X11, false));
            clap_window parent{CLAP_WINDOW_API_X11, {}};
            parent.x11 = window->window();
            EXPECT_TRUE(gui->set_parent(session.instance().plugin(), &parent));
            EXPECT_TRUE(gui->show(session.instance().plugin()));
        }
    }
    host::HostTimerPump pump(session.host(), session.instance());
    session.activate(48000.0);
    // Programs 0..9 and numbers past the bank, with the editor's timers and the host's main-thread
    // callbacks running between the blocks, as they would beside a real audio thread.
    for (int block = 0; block < 24; ++block) {
        session.blockOnAudioThread(block, block % 2 == 0 ? (block / 2) % 12 : -1);
        pump.tick();
    }
    if (gui != nullptr && window != nullptr && window->valid())
        gui->destroy(session.instance().plugin());
    return session.finish();
}

SessionResult stateLoadsBetweenBlocks(const char* path)
{
    Session session(path);
    session.activate(48000.0);
    const auto asCreated = session.saveState();
    session.blocksOnAudioThread(0, 4); // the parameter events change the state
    const auto edited = session.saveState();
    for (int round = 0; round < 6; ++round) {
        session.loadState(round % 2 == 0 ? asCreated : edited);
        session.blocksOnAudioThread(4 + 3 * round, 3);
    }
    return session.finish();
}

void print(const char* name, const SessionResult& result)
{
    const auto& counts = result.counts;
    std::printf("%-60s %3d blocks: %llu allocations, %llu frees, %llu locks, %llu waits, %llu throws\n", name, result.blocks,
                static_cast<unsigned long long>(counts.allocations), static_cast<unsigned long long>(counts.frees),
                static_cast<unsigned long long>(counts.lockAcquisitions), static_cast<unsigned long long>(counts.blockingWaits),
                static_cast<unsigned long long>(counts.throws));
}

SessionResult blocksDenseWithMidi(const char* path)
{
    // Far more messages than anybody's buffer holds by default: a note held through all of them.
    Session session(path);
    session.activate(48000.0);
    session.blockOnAudioThread(0);
    for (int block = 0; block < 4; ++block) {
        session.prepareDenseEvents(3000);
        session.host().onAudioThread([&] { session.processCounted(); });
    }
    session.blocksOnAudioThread(5, 8);
    return session.finish();
}

enum class Fault { Allocation, Lock, BlockingWait, Throw };

uint64_t countOf(Fault fault, const AudioThreadCounts& counts)
{
    switch (fault) {
    case Fault::Allocation: return counts.allocations;
    case Fault::Lock: return counts.lockAcquisitions;
    case Fault::BlockingWait: return counts.blockingWaits;
    case Fault::Throw: return counts.throws;
    }
    return 0;
}

struct Case {
    const char* name;
    std::function<SessionResult(const char*)> run;
    Fault standInFault; // what the stand-in does wrong in this session
    uint64_t standInAtLeast = 1; // beyond what the session's other faults already make
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"the very first block of a fresh instance on a fresh thread", firstBlockOnAFreshThread, Fault::Allocation},
        {"a first activation at 48 kHz", firstActivationAt48k, Fault::Lock},
        {"deactivate, activate at 96 kHz, process", reactivationAt96k, Fault::BlockingWait},
        {"a different thread for every block", aNewThreadForEveryBlock, Fault::Allocation},
        {"MIDI program changes with the editor open", programChangesWithTheEditorOpen, Fault::Lock},
        {"state loads between blocks", stateLoadsBetweenBlocks, Fault::Throw},
        // one allocation is the thread's first block; the list's growth makes more
        {"blocks of three thousand MIDI messages", blocksDenseWithMidi, Fault::Allocation, 2},
    };
    return all;
}

TEST(FirstBlockRealTimeSafety, MurmexNeitherAllocatesLocksWaitsNorThrowsInAnyProcessCall)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto result = c.run(MURMEX_CLAP_PATH);
        const auto& counts = result.counts;
        EXPECT_EQ(counts.allocations, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.lockAcquisitions, 0u);
        EXPECT_EQ(counts.blockingWaits, 0u);
        EXPECT_EQ(counts.throws, 0u);
        EXPECT_GT(result.blocks, 0);
        if (result.blocks > 1) {
            EXPECT_GT(result.outputPeak, 1e-4f) << "the engine made no sound, so it may not have run";
        }
        print(c.name, result);
    }
}

TEST(FirstBlockRealTimeSafety, TheSameSessionsCatchTheStandInsFaultInEachOfThem)
{
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto result = c.run(MURMEX_STAND_IN_PATH);
        EXPECT_GE(countOf(c.standInFault, result.counts), c.standInAtLeast);
        print(c.name, result);
    }
}

} // namespace
} // namespace murmex::reliability
