// Murmex.so (the LV2 plug-in) loaded with dlopen and driven through lv2_descriptor as a host
// drives it: what its ports report, how it answers hosts that offer nothing, values a host should
// not send, and what its state interface saves and refuses.
#include "lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace murmex::lv2;

constexpr double kRateHz = 44100.0;
constexpr uint32_t kBlockFrames = 256;

class UridMap {
public:
    LV2_URID map(const char* uri)
    {
        auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1));
        return it->second;
    }
    static LV2_URID callback(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*>(handle)->map(uri); }
    LV2_URID_Map feature{this, callback};

private:
    std::map<std::string, LV2_URID> ids;
};

const LV2_Descriptor* descriptor()
{
    static void* library = dlopen(MURMEX_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    const auto entry = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(library, "lv2_descriptor"));
    return entry != nullptr ? entry(0) : nullptr;
}

// One instance with every port connected to buffers of its own: inputs hold a 110 Hz saw (left,
// the carrier in input mode) and noise swelling four times a second (right, the voice).
struct Instance {
    explicit Instance(bool withMap = true, bool connectEvents = true)
    {
        const LV2_Descriptor* plugin = descriptor();
        if (plugin == nullptr)
            return;
        this->plugin = plugin;
        const LV2_Feature mapFeature{LV2_URID__map, &urids.feature};
        const LV2_Feature* withMapFeatures[] = {&mapFeature, nullptr};
        const LV2_Feature* none[] = {nullptr};
        handle = plugin->instantiate(plugin, kRateHz, "", withMap ? withMapFeatures : none);
        if (handle == nullptr)
            return;
        for (auto& channel : audio)
            channel.assign(kBlockFrames, 0.0f);
        for (uint32_t p = 0; p < 6; ++p)
            plugin->connect_port(handle, p, audio[p].data());
        events.fill(0);
        if (connectEvents)
            plugin->connect_port(handle, kEventsIn, events.data());
        for (int i = 0; i < murmex::kNumParameters; ++i)
            plugin->connect_port(handle, portOfParameter(i), &controls[static_cast<size_t>(i)]);
        plugin->connect_port(handle, kLatencyOut, &latency);
        plugin->connect_port(handle, kClipOut, &clip);
        plugin->activate(handle);
    }
    ~Instance()
    {
        if (handle != nullptr) {
            plugin->deactivate(handle);
            plugin->cleanup(handle);
        }
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    float& control(const char* id) { return controls[static_cast<size_t>(murmex::parameterIndexOf(id))]; }

    // Runs `blocks` blocks with the test signals scaled by inputGain; the left output of all of them.
    std::vector<float> run(int blocks, float inputGain = 1.0f)
    {
        std::vector<float> left;
        for (int b = 0; b < blocks; ++b) {
            for (uint32_t i = 0; i < kBlockFrames; ++i) {
                const double t = static_cast<double>(position + i) / kRateHz;
                audio[kAudioInLeft][i] = inputGain * static_cast<float>(0.4 * (2.0 * std::fmod(t * 110.0, 1.0) - 1.0));
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                audio[kAudioInRight][i] = inputGain * noise * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * 4.0 * t));
            }
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(events.data());
            sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
            sequence->atom.type = urids.map(LV2_ATOM__Sequence);
            plugin->run(handle, kBlockFrames);
            position += kBlockFrames;
            left.insert(left.end(), audio[kAudioOutLeft].begin(), audio[kAudioOutLeft].end());
        }
        return left;
    }

    const LV2_State_Interface* state() const
    {
        return static_cast<const LV2_State_Interface*>(plugin->extension_data(LV2_STATE__interface));
    }

    UridMap urids;
    const LV2_Descriptor* plugin = nullptr;
    LV2_Handle handle = nullptr;
    std::array<std::vector<float>, 6> audio;
    std::array<uint64_t, 512> events {};
    std::array<float, murmex::kNumParameters> controls {};
    float latency = -1.0f;
    float clip = -1.0f;
    uint64_t position = 0;
    uint32_t seed = 12345;
};

double rms(const std::vector<float>& samples, size_t from = 0)
{
    double sum = 0.0;
    for (size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return samples.size() > from ? std::sqrt(sum / static_cast<double>(samples.size() - from)) : 0.0;
}

// Input mode with every other parameter in the middle of its range (switches off): values the
// tests set themselves rather than depend on the factory bank.
void setMiddle(Instance& instance)
{
    instance.controls.fill(0.5f);
    instance.control("inputmode") = 1.0f;
    instance.control("panic") = 0.0f;
    instance.control("sidechain") = 0.0f;
    instance.control("chorus") = 0.0f;
}

TEST(Lv2Frame, ReportsItsLatencyFromTheFirstRun)
{
    Instance instance;
    ASSERT_NE(instance.handle, nullptr) << "cannot instantiate " << MURMEX_LV2_BINARY;
    setMiddle(instance);
    instance.plugin->run(instance.handle, 0); // a host asking for the latency before any audio
    EXPECT_EQ(instance.latency, 512.0f);
    const auto out = instance.run(8);
    EXPECT_EQ(instance.latency, 512.0f);
    EXPECT_GT(rms(out, 1024), 1e-3) << "input mode vocodes the saw with the noise";
}

// A host that offers no features (lilv's lv2apply) and connects no atom input still gets the
// sound; the state interface, which needs URIDs, refuses to save.
TEST(Lv2Frame, RunsWithoutHostFeaturesOrAnEventInput)
{
    Instance bare(false, false);
    ASSERT_NE(bare.handle, nullptr);
    setMiddle(bare);
    Instance full;
    ASSERT_NE(full.handle, nullptr);
    setMiddle(full);
    EXPECT_EQ(bare.run(8), full.run(8));
    EXPECT_GT(rms(bare.run(1)), 1e-3);

    const auto store = [](LV2_State_Handle, uint32_t, const void*, size_t, uint32_t, uint32_t) { return LV2_STATE_SUCCESS; };
    ASSERT_NE(bare.state(), nullptr);
    EXPECT_EQ(bare.state()->save(bare.handle, store, nullptr, 0, nullptr), LV2_STATE_ERR_NO_FEATURE);
}

// What a host should not send changes nothing: NaN on a port (the last real value stays), values
// outside 0..1 are clamped to the range's ends.
TEST(Lv2Frame, IgnoresNaNAndClampsValuesOutsideTheRange)
{
    Instance reference, nan, clamped;
    for (Instance* instance : {&reference, &nan, &clamped}) {
        ASSERT_NE(instance->handle, nullptr);
        setMiddle(*instance);
        instance->run(2);
    }
    nan.control("volume") = std::nanf("");
    clamped.control("volume") = 7.0f;
    reference.control("volume") = 1.0f;
    const auto withNan = nan.run(6);
    EXPECT_EQ(withNan, [&] {
        Instance unchanged;
        setMiddle(unchanged);
        unchanged.run(2);
        return unchanged.run(6);
    }());
    EXPECT_EQ(clamped.run(6), reference.run(6));
}

// The clip output lights while the output overloads and goes dark a quarter of a second after.
TEST(Lv2Frame, ClipOutputHoldsAQuarterOfASecondAfterAnOverload)
{
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    setMiddle(instance);
    instance.run(8);
    EXPECT_EQ(instance.clip, 0.0f) << "unity gain on this input does not overload";
    instance.control("volume") = 1.0f; // +26 dB
    instance.run(16, 2.0f);
    EXPECT_EQ(instance.clip, 1.0f);
    instance.control("volume") = 0.0f;
    instance.run(static_cast<int>(0.2 * kRateHz / kBlockFrames), 0.0f);
    EXPECT_EQ(instance.clip, 1.0f) << "still held after 0.2 s";
    instance.run(static_cast<int>(0.1 * kRateHz / kBlockFrames) + 1, 0.0f);
    EXPECT_EQ(instance.clip, 0.0f) << "dark 0.3 s after the last overload";
}

// The saved state is the processor's bytes; a restore of bytes it cannot read is refused and
// changes nothing, and a restore with none of its properties (a preset of port values) succeeds
// and leaves the ports to apply.
TEST(Lv2Frame, StateSavesTheProcessorBytesAndRefusesWhatItCannotRead)
{
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    setMiddle(instance);
    instance.run(2);
    struct Saved {
        UridMap* urids;
        std::string key;
        std::vector<uint8_t> bytes;
        uint32_t type = 0, flags = 0;
    } saved{&instance.urids, {}, {}};
    const auto store = [](LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t flags) {
        auto* into = static_cast<Saved*>(handle);
        into->key = std::to_string(key);
        into->bytes.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
        into->type = type;
        into->flags = flags;
        return LV2_STATE_SUCCESS;
    };
    ASSERT_EQ(instance.state()->save(instance.handle, store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ(saved.key, std::to_string(instance.urids.map(kStateBytesUri)));
    EXPECT_EQ(saved.type, instance.urids.map(LV2_ATOM__Chunk));
    EXPECT_EQ(saved.flags, static_cast<uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    ASSERT_GE(saved.bytes.size(), 4u);
    EXPECT_EQ(std::string(saved.bytes.begin(), saved.bytes.begin() + 4), "VC2!");

    struct Offered {
        LV2_URID key, type;
        std::vector<uint8_t> bytes;
    };
    const auto retrieve = [](LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
        auto* offered = static_cast<Offered*>(handle);
        if (key != offered->key)
            return nullptr;
        *size = offered->bytes.size();
        *type = offered->type;
        *flags = LV2_STATE_IS_POD;
        return offered->bytes.data();
    };
    const auto before = [&] {
        Instance same;
        setMiddle(same);
        same.run(2);
        return same.run(6);
    }();
    Offered garbage{instance.urids.map(kStateBytesUri), instance.urids.map(LV2_ATOM__Chunk), {'n', 'o', 'p', 'e'}};
    EXPECT_NE(instance.state()->restore(instance.handle, retrieve, &garbage, 0, nullptr), LV2_STATE_SUCCESS);
    Offered nothing{instance.urids.map("urn:nothing"), instance.urids.map(LV2_ATOM__Chunk), {}};
    EXPECT_EQ(instance.state()->restore(instance.handle, retrieve, &nothing, 0, nullptr), LV2_STATE_SUCCESS);
    EXPECT_EQ(instance.run(6), before);

    // The saved bytes restore into another instance whose volume port stands at 0.1: the ports'
    // values at the restore count as seen, so the restored volume (0.5) plays on; a change the
    // host makes afterwards applies again. Levels over the same signals.
    // One second: four of the voice's swells.
    const auto levelAfter = [](Instance& played) { return rms(played.run(static_cast<int>(kRateHz / kBlockFrames))); };
    Instance loud, quiet, other;
    for (Instance* played : {&loud, &quiet, &other}) {
        setMiddle(*played);
        played->control("volume") = played == &loud ? 0.5f : 0.1f;
        played->run(2);
    }
    Offered bytes{other.urids.map(kStateBytesUri), other.urids.map(LV2_ATOM__Chunk), saved.bytes};
    ASSERT_EQ(other.state()->restore(other.handle, retrieve, &bytes, 0, nullptr), LV2_STATE_SUCCESS);
    const double loudLevel = levelAfter(loud);
    const double quietLevel = levelAfter(quiet);
    const double restoredLevel = levelAfter(other);
    ASSERT_GT(loudLevel, 1e-3);
    EXPECT_LT(quietLevel, 0.5 * loudLevel) << "volume 0.1 is much quieter, so the levels tell them apart";
    EXPECT_NEAR(restoredLevel / loudLevel, 1.0, 0.05);
    other.control("volume") = 0.12f;
    loud.control("volume") = 0.12f;
    const double otherTurnedDown = levelAfter(other);
    const double loudTurnedDown = levelAfter(loud);
    EXPECT_LT(otherTurnedDown, 0.5 * restoredLevel);
    EXPECT_NEAR(otherTurnedDown / loudTurnedDown, 1.0, 0.05);
}

// A host that runs no blocks while its transport is stopped (Qtractor) saves right after the user
// typed a value: the saved state holds the value on the port, as the host shows it.
TEST(Lv2Frame, StateHoldsAPortChangedSinceTheLastRun)
{
    Instance instance;
    ASSERT_NE(instance.handle, nullptr);
    setMiddle(instance);
    instance.run(2);
    instance.control("volume") = 0.8f;
    std::string saved;
    const auto store = [](LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t) {
        static_cast<std::string*>(handle)->assign(static_cast<const char*>(value), size);
        return LV2_STATE_SUCCESS;
    };
    ASSERT_EQ(instance.state()->save(instance.handle, store, &saved, 0, nullptr), LV2_STATE_SUCCESS);
    // The current program (0) is the first program element; its volume attribute is the float 0.8.
    ASSERT_NE(saved.find("curprogram=\"0\""), std::string::npos);
    const auto program = saved.find("<program ");
    ASSERT_NE(program, std::string::npos);
    const auto volume = saved.find(" volume=\"", program);
    ASSERT_NE(volume, std::string::npos);
    EXPECT_EQ(std::stof(saved.substr(volume + 9, 20)), 0.8f) << saved.substr(volume, 40);
}

} // namespace
