// The audio thread of a loaded Murmex.clap neither allocates, frees, takes a mutex, waits nor
// throws in steady state: notes and MIDI, automation of every parameter (including the voice-list
// operations of "polymode" and "panic"), input mode with the side-chain, the chorus and harmonics,
// params.flush on the audio thread, and state loads and timer ticks on the main thread between
// blocks.
#include "AudioThreadCounter.h"
#include "host/BlockDriver.h"
#include "host/PluginInstance.h"
#include "host/Streams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace murmex::reliability {
namespace {

constexpr double kSampleRateHz = 48000.0;
constexpr uint32_t kBlockFrames = 256;

host::PluginLibrary& library()
{
    auto& lib = host::loadedOnce(MURMEX_CLAP_PATH); // as a DAW keeps a plug-in's library
    if (!lib.isLoaded())
        ADD_FAILURE() << lib.error();
    return lib;
}

host::TestHost::Config hostWithThreadCheck()
{
    host::TestHost::Config config;
    config.threadCheck = host::Offer::Offered; // the plug-in can tell its audio thread apart
    return config;
}

struct Param {
    clap_id id;
    void* cookie;
    std::string name;
};

std::vector<Param> paramTable(const host::PluginInstance& instance)
{
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    std::vector<Param> table;
    for (uint32_t i = 0; i < params->count(instance.plugin()); ++i) {
        clap_param_info info{};
        params->get_info(instance.plugin(), i, &info);
        table.push_back({info.id, info.cookie, info.name});
    }
    return table;
}

const Param& byName(const std::vector<Param>& table, const std::string& name)
{
    for (const auto& p : table)
        if (p.name == name)
            return p;
    throw std::runtime_error("no parameter " + name);
}

std::vector<uint8_t> saveState(const host::PluginInstance& instance)
{
    host::MemoryOutputStream out;
    EXPECT_TRUE(instance.extension<clap_plugin_state>(CLAP_EXT_STATE)->save(instance.plugin(), out.stream()));
    return out.bytes;
}

void fillInputs(host::BlockDriver& driver, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        const auto t = static_cast<float>(driver.steadyTime + i);
        driver.inputs[0][i] = 0.6f * std::sin(0.021f * t);
        driver.inputs[1][i] = 0.5f * std::sin(0.0037f * t) * std::sin(0.09f * t);
        driver.inputs[2][i] = 0.4f * std::sin(0.013f * t);
        driver.inputs[3][i] = 0.3f * std::sin(0.05f * t);
    }
}

TEST(RealTimeSafety, CountersSeeTheAllocationsAndLocksOfAStateSaveInsideThePlugin)
{
    // The control case: a save builds XML and takes the state lock, inside the .clap. If the
    // interposition did not reach into the plug-in, the steady-state test below would pass vacuously.
    host::TestHost testHost(hostWithThreadCheck());
    host::PluginInstance instance(library(), testHost);
    ASSERT_TRUE(instance.init());
    const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
    host::MemoryOutputStream out;
    out.bytes.reserve(1 << 16);
    resetCounts();
    {
        CountedScope counted;
        ASSERT_TRUE(state->save(instance.plugin(), out.stream()));
    }
    const auto counts = countsSoFar();
    EXPECT_GT(counts.allocations, 0u);
    EXPECT_GT(counts.frees, 0u);
    EXPECT_GT(counts.lockAcquisitions, 0u);
}

TEST(RealTimeSafety, SteadyStateProcessingNeitherAllocatesFreesNorLocksOnTheAudioThread)
{
    host::TestHost testHost(hostWithThreadCheck());
    host::PluginInstance instance(library(), testHost);
    ASSERT_TRUE(instance.init());
    ASSERT_TRUE(instance.activate(kSampleRateHz, 1, kBlockFrames));
    const auto params = paramTable(instance);
    ASSERT_EQ(params.size(), 34u);
    const auto* paramsExt = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    const auto* timer = instance.extension<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
    ASSERT_FALSE(testHost.timerRegistrations.empty());

    // Two states to switch between from the main thread: the instance as created, and one with
    // input mode, side-chain, chorus and harmonics on.
    const auto plainState = saveState(instance);
    host::BlockDriver driver(kBlockFrames);
    host::EventList events;
    bool started = false;
    testHost.onAudioThread([&] { started = instance.startProcessing(); });
    ASSERT_TRUE(started);
    for (const char* name : {"inputmode", "sidechain", "chorus", "harmonics"})
        events.push(host::EventList::paramValue(0, byName(params, name).id, 1.0));
    testHost.onAudioThread([&] { driver.process(instance.plugin(), kBlockFrames, events); });
    const auto effectState = saveState(instance);

    std::mt19937 rng(20261215);
    auto uniform = [&rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
    constexpr int kWarmUpBlocks = 64;
    constexpr int kMeasuredBlocks = 1500; // 8 s of audio
    std::vector<int> heldKeys;
    uint64_t blocksProcessed = 0;
    float peak = 0.0f;

    for (int block = 0; block < kWarmUpBlocks + kMeasuredBlocks; ++block) {
        // The main thread's share, between blocks and never counted.
        events.clear();
        if (block % 50 == 25) {
            const auto& bytes = (block / 50) % 2 == 0 ? effectState : plainState;
            host::MemoryInputStream in(bytes);
            ASSERT_TRUE(state->load(instance.plugin(), in.stream()));
        }
        if (block % 5 == 0) {
            timer->on_timer(instance.plugin(), testHost.timerRegistrations.front().id);
            instance.onMainThread();
        }
        // The block's events: notes, MIDI and automation of random parameters (all 34 over time).
        for (int n = 0; n < 3; ++n) {
            const auto time = static_cast<uint32_t>(rng() % kBlockFrames);
            if (heldKeys.size() < 8 && uniform() < 0.5) {
                const int key = 36 + static_cast<int>(rng() % 48);
                heldKeys.push_back(key);
                events.push(host::EventList::noteOn(time, static_cast<int16_t>(rng() % 16), static_cast<int16_t>(key), uniform()));
            } else if (!heldKeys.empty()) {
                events.push(host::EventList::noteOff(time, 0, static_cast<int16_t>(heldKeys.back()), 0.0));
                heldKeys.pop_back();
            }
        }
        if (block % 7 == 0)
            events.push(host::EventList::midi(10, 0xe0, static_cast<uint8_t>(rng() % 128), static_cast<uint8_t>(rng() % 128)));
        if (block % 97 == 0)
            events.push(host::EventList::midi(20, 0xb0, 123, 0)); // all notes off
        if (block % 31 == 0) // program changes on any channel, 10 and 11 out of range
            events.push(host::EventList::midi(30, static_cast<uint8_t>(0xc0 | (block % 16)), static_cast<uint8_t>((block / 31) % 12), 0));
        for (int n = 0; n < 4; ++n) {
            const auto& param = params[rng() % params.size()];
            events.push(host::EventList::paramValue(0, param.id, uniform(), n % 2 == 0 ? param.cookie : nullptr));
        }
        if (block % 11 == 0) // mode switches often, to run their switching paths
            events.push(host::EventList::paramValue(0, byName(params, "inputmode").id, (block / 11) % 2));
        if (block % 13 == 0)
            events.push(host::EventList::paramValue(0, byName(params, "chorus").id, (block / 13) % 2));
        if (block % 17 == 0)
            events.push(host::EventList::paramValue(0, byName(params, "polymode").id, (block / 17) % 2));
        if (block % 19 == 0)
            events.push(host::EventList::paramValue(0, byName(params, "panic").id, uniform()));
        fillInputs(driver, kBlockFrames);

        const bool measured = block >= kWarmUpBlocks;
        const bool viaFlush = block % 23 == 0;
        if (block == kWarmUpBlocks)
            resetCounts();
        testHost.onAudioThread([&] {
            if (measured)
                markCountedThread(true);
            if (viaFlush)
                paramsExt->flush(instance.plugin(), events.in(), driver.outEvents.out());
            else if (driver.process(instance.plugin(), kBlockFrames, events) == CLAP_PROCESS_CONTINUE)
                ++blocksProcessed;
            markCountedThread(false);
        });
        if (measured)
            for (uint32_t i = 0; i < kBlockFrames; ++i)
                peak = std::max(peak, std::abs(driver.outputs[0][i]));
    }
    const auto counts = countsSoFar();
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.lockAcquisitions, 0u);
    EXPECT_EQ(counts.blockingWaits, 0u);
    EXPECT_EQ(counts.throws, 0u);
    EXPECT_GT(blocksProcessed, static_cast<uint64_t>(kMeasuredBlocks) * 9 / 10);
    EXPECT_GT(peak, 1e-3f); // the blocks made sound, so the engine really ran
    std::printf("audio thread: %llu allocations, %llu frees, %llu mutex locks over %d blocks; output peak %g\n",
                static_cast<unsigned long long>(counts.allocations), static_cast<unsigned long long>(counts.frees),
                static_cast<unsigned long long>(counts.lockAcquisitions), kMeasuredBlocks, peak);

    testHost.onAudioThread([&] { instance.stopProcessing(); });
    instance.deactivate();
}

} // namespace
} // namespace murmex::reliability
