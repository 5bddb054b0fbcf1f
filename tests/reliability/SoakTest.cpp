// Ten minutes of audio at 48 kHz through the loaded plug-in, rendered as fast as it goes, with
// random automation of all 34 parameters, random notes and MIDI, and program changes (loading the
// saved state of a factory program) every few seconds. Every sample must be finite and within the
// bound the volume law allows; the processing cost per block must not creep upwards (denormals).
//
// The peak bound, per block b, follows the signal through the engine with the worst case at each
// stage (each figure is the largest magnitude the stage can hand on):
//   modulator m = 2 * clamp(x) <= 2; carrier: clamp to 1, plus harmonics 2 lines * 1.4 * amount 1 *
//   DC blocker L1 gain 2 * interpolating delay L1 gain (1 + 2(1 - f)) <= 3, so <= 17.8, then c <= 35.6;
//   a 512-point frame with the Hann window (peak 36, sum 9216) and the 1/512 forward scaling gives
//   |bin| <= 18 * input peak: modulator 36, carrier 640.8; the alpha-max-plus-beta-min estimate
//   g <= (alpha + beta / sqrt 2) |bin| = 1.24174 |bin|; a band level is an average of g * A * B with
//   A <= 1 and B <= 2 * E2(1) = 42, and an envelope follower is a weighted average of its inputs, so
//   Q <= 1.24174 * 36 * 42 = 1877.5; an esser band's carrier component <= 640.8 + 20 * 36 = 1360.8;
//   the unscaled inverse transform of bins 0..256 <= 257 * sqrt 2 * 1360.8 * Q; the overlap-add of four
//   frames scales by 2 * (sum of the overlapping windows, 72) / 1024. That is the vocoder bound K.
//   The output is o = y * E2(volume); the chorus adds 1.4 * DC blocker (2) * low-pass (1) * delay (3)
//   = 8.4 times o from at most 4.9 ms back, that is from this block or the one before (512 frames).
//   Bound(b) = K * (E2(v_b) + 8.4 * max(E2(v_b), E2(v_b-1))) + 1e-4, the last term covering the DC
//   blockers' constant offsets (about 3e-5), which stay when the volume is 0.
#include "host/BlockDriver.h"
#include "host/PluginInstance.h"
#include "host/Streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace murmex::reliability {
namespace {

constexpr double kSampleRateHz = 48000.0;
constexpr uint32_t kBlockFrames = 512;
constexpr double kSoakSeconds = 600.0;

double e2(double v) { return (std::pow(20.0, 2.0 * v) - 1.0) / 19.0; }

constexpr double vocoderBound()
{
    constexpr double carrierPeak = 2.0 * (1.0 + 2.0 * 1.4 * 2.0 * 3.0);
    constexpr double modulatorBin = 18.0 * 2.0;
    constexpr double carrierBin = 18.0 * carrierPeak;
    constexpr double gainFactor = 0.96043384 + 0.39782473 / 1.41421356;
    constexpr double q = gainFactor * modulatorBin * 42.0;
    constexpr double esserCarrierComponent = carrierBin + 20.0 * modulatorBin;
    constexpr double frame = 257.0 * 1.41421357 * esserCarrierComponent * q;
    return 2.0 * 72.0 / 1024.0 * frame;
}

double threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The saved states of the ten factory programs, from the state fuzzer's seeds (whose first two
// bytes steer the fuzzer's stream and are dropped here).
std::vector<std::vector<uint8_t>> programStates()
{
    std::vector<std::vector<uint8_t>> states;
    for (int program = 0; program < 10; ++program) {
        std::ifstream in(std::filesystem::path(MURMEX_FUZZ_CORPUS) / "state" / ("program" + std::to_string(program) + "_read0"),
                         std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (bytes.size() > 2)
            states.emplace_back(bytes.begin() + 2, bytes.end());
    }
    return states;
}

TEST(Soak, TenMinutesOfRandomPlayStayFiniteWithinTheVolumeBoundWithoutSlowingDown)
{
    host::PluginLibrary library;
    ASSERT_TRUE(library.load(MURMEX_CLAP_PATH)) << library.error();
    host::TestHost testHost;
    host::PluginInstance instance(library, testHost);
    ASSERT_TRUE(instance.init());
    ASSERT_TRUE(instance.activate(kSampleRateHz, 1, kBlockFrames));
    ASSERT_TRUE(instance.startProcessing()); // this thread is the audio thread (the host has no thread check)
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    const auto* state = instance.extension<clap_plugin_state>(CLAP_EXT_STATE);
    ASSERT_EQ(params->count(instance.plugin()), 34u);
    std::vector<clap_param_info> infos(34);
    clap_id volumeId = 0;
    for (uint32_t i = 0; i < 34; ++i) {
        params->get_info(instance.plugin(), i, &infos[i]);
        if (std::string(infos[i].name) == "volume")
            volumeId = infos[i].id;
    }
    const auto states = programStates();
    ASSERT_EQ(states.size(), 10u);

    std::mt19937 rng(600);
    auto uniform = [&rng] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
    host::BlockDriver driver(kBlockFrames);
    host::EventList events;
    const auto blocks = static_cast<int>(kSoakSeconds * kSampleRateHz / kBlockFrames);
    const int blocksPerMinute = static_cast<int>(60.0 * kSampleRateHz / kBlockFrames);
    std::vector<double> costNs;
    costNs.reserve(static_cast<size_t>(blocks));
    std::vector<int> held;
    double previousGain = 1.0;
    double peak = 0.0;
    double worstBoundUse = 0.0; // largest peak / bound of any block
    int programChanges = 0;
    uint64_t automationEvents = 0;
    uint64_t noteEvents = 0;
    std::normal_distribution<float> noise(0.0f, 0.2f);

    for (int block = 0; block < blocks; ++block) {
        events.clear();
        if (block % 400 == 399) { // every ~4 s of audio: maybe a program change
            if (uniform() < 0.7) {
                host::MemoryInputStream in(states[rng() % states.size()]);
                ASSERT_TRUE(state->load(instance.plugin(), in.stream()));
                ++programChanges;
            }
            instance.onMainThread();
        }
        // Automation: a handful of random parameters each block, so all 34 move many times.
        const int automated = static_cast<int>(rng() % 6);
        for (int n = 0; n < automated; ++n) {
            const auto& info = infos[rng() % infos.size()];
            events.push(host::EventList::paramValue(0, info.id, uniform(), uniform() < 0.5 ? info.cookie : nullptr));
            ++automationEvents;
        }
        // Notes: a random walk of held keys on random channels, plus pitch bends.
        for (int n = static_cast<int>(rng() % 3); n > 0; --n) {
            const auto time = static_cast<uint32_t>(rng() % kBlockFrames);
            if (held.size() < 10 && uniform() < 0.55) {
                held.push_back(24 + static_cast<int>(rng() % 84));
                events.push(host::EventList::noteOn(time, static_cast<int16_t>(rng() % 16), static_cast<int16_t>(held.back()), uniform()));
            } else if (!held.empty()) {
                const size_t which = rng() % held.size();
                events.push(host::EventList::noteOff(time, 0, static_cast<int16_t>(held[which]), 0.0));
                held.erase(held.begin() + static_cast<long>(which));
            }
            ++noteEvents;
        }
        if (uniform() < 0.05)
            events.push(host::EventList::midi(static_cast<uint32_t>(rng() % kBlockFrames), 0xe0, static_cast<uint8_t>(rng() % 128),
                                              static_cast<uint8_t>(rng() % 128)));
        // Input: a pitched, noisy "voice" on the right and a chord-like carrier on the left and the
        // side-chain, sometimes loud (past full scale), sometimes silent (where denormals would grow).
        const int section = (block / 300) % 4;
        const float level = section == 0 ? 0.0f : section == 3 ? 2.0f : 0.5f;
        for (uint32_t i = 0; i < kBlockFrames; ++i) {
            const auto t = static_cast<float>(driver.steadyTime + i);
            const float voice = level * (std::sin(0.0183f * t) * std::sin(0.00071f * t) + noise(rng));
            const float carrier = level * 0.5f * (std::sin(0.0171f * t) + std::sin(0.0229f * t));
            driver.inputs[0][i] = carrier;
            driver.inputs[1][i] = voice;
            driver.inputs[2][i] = carrier;
            driver.inputs[3][i] = 0.5f * carrier;
        }

        const double startNs = threadCpuNs();
        ASSERT_EQ(driver.process(instance.plugin(), kBlockFrames, events), CLAP_PROCESS_CONTINUE);
        costNs.push_back(threadCpuNs() - startNs);

        double volume = 0.0;
        ASSERT_TRUE(params->get_value(instance.plugin(), volumeId, &volume));
        const double gain = e2(volume);
        const double bound = (vocoderBound() * (gain + 8.4 * std::max(gain, previousGain)) + 1e-4) * 1.001;
        previousGain = gain;
        double blockPeak = 0.0;
        for (const auto& channel : driver.outputs)
            for (uint32_t i = 0; i < kBlockFrames; ++i) {
                ASSERT_TRUE(std::isfinite(channel[i])) << "block " << block << " sample " << i;
                blockPeak = std::max(blockPeak, static_cast<double>(std::abs(channel[i])));
            }
        ASSERT_LE(blockPeak, bound) << "block " << block << " volume " << volume;
        peak = std::max(peak, blockPeak);
        worstBoundUse = std::max(worstBoundUse, blockPeak / bound);
    }
    instance.stopProcessing();
    instance.deactivate();

    const std::vector<double> firstMinute(costNs.begin(), costNs.begin() + blocksPerMinute);
    const std::vector<double> lastMinute(costNs.end() - blocksPerMinute, costNs.end());
    const double firstMedianUs = median(firstMinute) / 1000.0;
    const double lastMedianUs = median(lastMinute) / 1000.0;
    double totalCpuS = 0.0;
    for (double ns : costNs)
        totalCpuS += ns / 1e9;
    std::printf("soak: %d blocks of %u frames (%.0f s of audio) in %.1f s of CPU (%.1fx real time)\n", blocks, kBlockFrames,
                kSoakSeconds, totalCpuS, kSoakSeconds / totalCpuS);
    std::printf("soak: %llu automation events, %llu note events, %d program changes\n",
                static_cast<unsigned long long>(automationEvents), static_cast<unsigned long long>(noteEvents), programChanges);
    std::printf("soak: output peak %.3f; largest share of its block's bound %.3g (vocoder bound K = %.4g at unity gain)\n", peak,
                worstBoundUse, vocoderBound());
    std::printf("soak: median cost per block %.1f us in the first minute, %.1f us in the last (ratio %.2f; a block lasts %.0f us)\n",
                firstMedianUs, lastMedianUs, lastMedianUs / firstMedianUs, 1e6 * kBlockFrames / kSampleRateHz);
    EXPECT_GT(peak, 0.01); // it made sound
    EXPECT_GT(programChanges, 50);
    // Denormal slow-downs cost ten times and more; a shared machine's noise stays far below four.
    EXPECT_LT(lastMedianUs / firstMedianUs, 4.0);
}

} // namespace
} // namespace murmex::reliability
