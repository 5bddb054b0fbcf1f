// What real hosts do, played back against the plug-in: the audio ports they pass, reopening a
// saved project, asking for extensions from their audio thread.
#include "AbiFixture.h"
#include "host/HostHabits.h"

#include <cmath>
#include <cstring>

namespace murmex::abi {
namespace {

using host::PortHabit;

clap_id hashOf(const std::string& id)
{
    uint32_t hash = 0;
    for (unsigned char c : id)
        hash = 31u * hash + c;
    return hash;
}

constexpr uint32_t kBlockFrames = 256;
constexpr int kBlocks = 48;
constexpr double kRateHz = 48000.0;

// A carrier (a 110 Hz saw) on the left and a modulator (noise bursts, 2 per second) on the right.
float carrierAt(size_t frame) { return 0.4f * static_cast<float>(2.0 * std::fmod(frame * 110.0 / kRateHz, 1.0) - 1.0); }
float modulatorAt(size_t frame)
{
    uint32_t x = static_cast<uint32_t>(frame) * 2654435761u;
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    const float noise = static_cast<float>(x >> 8) / static_cast<float>(1u << 24) * 2.0f - 1.0f;
    return (frame / 12000) % 2 == 0 ? 0.3f * noise : 0.0f;
}

struct Mode {
    const char* name;
    bool inputMode;
};

// Everything the plug-in wrote to its first output port, block after block, for one port habit.
struct Rendered {
    std::vector<float> left, right;
    bool inputsUntouched = true;
};

// The side-chain's channels hold sideChainLevel throughout.
Rendered render(const PortHabit& habit, const Mode& mode, float sideChainLevel = 0.0f)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    Rendered out;
    if (!plugin.init() || !plugin.activate(kRateHz, 1, kBlockFrames) || !plugin.startProcessing()) {
        ADD_FAILURE() << "cannot start the plug-in";
        return out;
    }
    plugin.setLayout(habit.layout);
    const auto& inputs = habit.layout.inputChannels;
    const auto& outputs = habit.layout.outputChannels;
    for (int block = 0; block < kBlocks; ++block) {
        EventList in;
        if (block == 0) {
            in.push(EventList::paramValue(0, hashOf("inputmode"), mode.inputMode ? 1.0 : 0.0));
            if (!mode.inputMode)
                for (int16_t key : {48, 55, 63})
                    in.push(EventList::noteOn(0, 0, key, 0.9));
        }
        plugin.process(0); // sizes the host's buffers for the layout
        std::vector<std::vector<float>> given;
        for (uint32_t port = 0; port < inputs.size(); ++port) {
            for (uint32_t c = 0; c < inputs[port]; ++c) {
                auto& channel = plugin.input(port, c);
                channel.assign(kBlockFrames, port == 1 ? sideChainLevel : 0.0f);
                // The main port carries the signal (a mono port the carrier only).
                if (port == 0)
                    for (uint32_t f = 0; f < kBlockFrames; ++f) {
                        const size_t frame = static_cast<size_t>(block) * kBlockFrames + f;
                        channel[f] = c == 0 && inputs[0] > 1 ? carrierAt(frame) : c == 0 ? carrierAt(frame) + modulatorAt(frame) : modulatorAt(frame);
                    }
                given.push_back(channel);
            }
        }
        for (uint32_t port = 0; port < outputs.size(); ++port)
            for (uint32_t c = 0; c < outputs[port]; ++c)
                plugin.output(port, c).assign(kBlockFrames, 9.0f);
        EXPECT_EQ(plugin.process(kBlockFrames, &in), CLAP_PROCESS_CONTINUE);
        size_t k = 0;
        for (uint32_t port = 0; port < inputs.size(); ++port)
            for (uint32_t c = 0; c < inputs[port]; ++c)
                out.inputsUntouched = out.inputsUntouched && plugin.input(port, c) == given[k++];
        if (!outputs.empty() && outputs[0] >= 1) {
            const auto& l = plugin.output(0, 0);
            out.left.insert(out.left.end(), l.begin(), l.begin() + kBlockFrames);
        }
        if (!outputs.empty() && outputs[0] >= 2) {
            const auto& r = plugin.output(0, 1);
            out.right.insert(out.right.end(), r.begin(), r.begin() + kBlockFrames);
        }
        // A surplus output port is cleared, not left with the host's leftovers.
        for (uint32_t port = 1; port < outputs.size(); ++port)
            for (uint32_t c = 0; c < outputs[port]; ++c)
                for (uint32_t f = 0; f < kBlockFrames; ++f)
                    if (plugin.output(port, c)[f] != 0.0f) {
                        ADD_FAILURE() << "surplus output port " << port << " channel " << c << " not cleared";
                        return out;
                    }
    }
    return out;
}

double rms(const std::vector<float>& x, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, x.size() - from)));
}

// The signal the main port's left channel carried: what a pass-through would have written.
std::vector<float> dryLeft()
{
    std::vector<float> dry;
    for (size_t f = 0; f < static_cast<size_t>(kBlocks) * kBlockFrames; ++f)
        dry.push_back(carrierAt(f));
    return dry;
}

constexpr Mode kModes[] = {{"input mode", true}, {"synth mode with notes", false}};

TEST(HostPortHabits, AMissingOrEmptySideChainSoundsExactlyLikeASilentOne)
{
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const auto full = render(host::allDeclaredPorts(), mode);
        ASSERT_EQ(full.left.size(), static_cast<size_t>(kBlocks) * kBlockFrames);
        // Vocoded, not passed through: the output is neither silent nor the dry input.
        EXPECT_GT(rms(full.left, 1024), 1e-3);
        EXPECT_NE(full.left, dryLeft());
        for (const auto& habit : {host::mainPortOnly(), host::sideChainWithoutChannels(), host::morePortsThanDeclared(),
                                  host::sideChainMarkedConstant()}) {
            SCOPED_TRACE(habit.name);
            const auto seen = render(habit, mode);
            EXPECT_TRUE(seen.inputsUntouched);
            EXPECT_EQ(seen.left, full.left);
            EXPECT_EQ(seen.right, full.right);
        }
    }
}

TEST(HostPortHabits, AConstantSideChainIsMixedInUnlessItIsZero)
{
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const auto marked = render(host::sideChainMarkedConstant(), mode, 0.05f);
        const auto unmarked = render(host::allDeclaredPorts(), mode, 0.05f);
        EXPECT_TRUE(marked.inputsUntouched);
        EXPECT_EQ(marked.left, unmarked.left);
        EXPECT_EQ(marked.right, unmarked.right);
        EXPECT_NE(marked.left, render(host::allDeclaredPorts(), mode).left) << "the side-chain's level was not mixed in";
    }
}

TEST(HostPortHabits, AMonoMainPortIsVocodedWithinItsOneChannel)
{
    for (const auto& mode : kModes) {
        SCOPED_TRACE(mode.name);
        const auto mono = render(host::monoMainPort(), mode);
        EXPECT_TRUE(mono.inputsUntouched);
        ASSERT_EQ(mono.left.size(), static_cast<size_t>(kBlocks) * kBlockFrames);
        EXPECT_TRUE(mono.right.empty());
        for (float sample : mono.left)
            ASSERT_TRUE(std::isfinite(sample));
        EXPECT_GT(rms(mono.left, 1024), 1e-3);
        std::vector<float> dry;
        for (size_t f = 0; f < mono.left.size(); ++f)
            dry.push_back(carrierAt(f) + modulatorAt(f));
        EXPECT_NE(mono.left, dry);
    }
}

// A project a host saves with a state that differs from a new instance's (a band and the volume
// edited): the plug-in's state and the host's copy of each value.
host::SavedProject editedProject()
{
    TestHost host;
    PluginInstance source(murmex(), host);
    EXPECT_TRUE(source.init());
    EXPECT_TRUE(source.activate(kRateHz, 1, kBlockFrames));
    EXPECT_TRUE(source.startProcessing());
    EventList in;
    in.push(EventList::paramValue(0, hashOf("vocoderband03"), 0.125));
    in.push(EventList::paramValue(0, hashOf("volume"), 0.875));
    host.onAudioThread([&] { source.process(kBlockFrames, &in); });
    return host::saveProject(source);
}

std::string editedState() { return editedProject().state; }

// Runs body with a new host, once offering the thread check and once not, and an initialised
// Murmex instance: hosts without the check reach the plug-in's main-thread paths another way.
template <typename Body>
void withAndWithoutThreadCheck(Body body)
{
    for (const auto threadCheck : {Offer::Offered, Offer::Withheld}) {
        SCOPED_TRACE(threadCheck == Offer::Offered ? "host with thread check" : "host without thread check");
        TestHost::Config config;
        config.threadCheck = threadCheck;
        TestHost host(config);
        PluginInstance plugin(murmex(), host);
        ASSERT_TRUE(plugin.init());
        body(host, plugin);
    }
}

TEST(HostStateHabits, ReopeningAProjectSendsNoParameterEventsAndAsksForOneRescan)
{
    const auto saved = editedState();
    ASSERT_FALSE(saved.empty());
    withAndWithoutThreadCheck([&](TestHost& host, PluginInstance& plugin) {
        const auto seen = host::reopenProject(plugin, host, saved);
        EXPECT_TRUE(seen.loaded);
        EXPECT_EQ(seen.parameterValueEvents, 0) << "the host would record the load as the user's edits";
        EXPECT_EQ(seen.rescans, 1);
        EXPECT_EQ(seen.rescanFlags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
        EXPECT_EQ(host.paramsRequestFlushCount.load(), 0);
        // The host rereads the loaded values.
        const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
        double band = -1.0, volume = -1.0;
        ASSERT_TRUE(params->get_value(plugin.plugin(), hashOf("vocoderband03"), &band));
        ASSERT_TRUE(params->get_value(plugin.plugin(), hashOf("volume"), &volume));
        EXPECT_EQ(band, 0.125);
        EXPECT_EQ(volume, 0.875);
        EXPECT_EQ(savedState(plugin), saved);
        for (const auto& log : host.logs())
            ADD_FAILURE() << log.message;
    });
}

TEST(HostStateHabits, AHostThatRestoresItsOwnValuesAfterTheLoadReopensTheProjectUnchanged)
{
    // Such a host compares a values rescan with its own copy, which holds the defaults until the
    // load has returned: a rescan from inside the load marks every loaded value as a change.
    const auto project = editedProject();
    ASSERT_FALSE(project.state.empty());
    ASSERT_EQ(project.values.size(), 34u);
    withAndWithoutThreadCheck([&](TestHost& host, PluginInstance& plugin) {
        const auto seen = host::reopenProject(plugin, host, project, host::loadThenOwnStoredValues());
        EXPECT_TRUE(seen.loaded);
        EXPECT_FALSE(seen.markedModified) << seen.changedParameters.size() << " parameters reported as changed";
        EXPECT_EQ(seen.rescans, 1);
        EXPECT_EQ(seen.rescanFlags, static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
        EXPECT_EQ(seen.parameterValueEvents, 0);
        EXPECT_EQ(host::saveProject(plugin).values, project.values);
        for (const auto& log : host.logs())
            ADD_FAILURE() << log.message;
    });
}

TEST(HostStateHabits, AHostThatRestoresItsOwnValuesSeesAValueThatDiffersFromItsCopy)
{
    // The host's copy of volume disagrees with the state (a project file edited by hand): the
    // rescan after the load shows that one parameter, and only it, as changed.
    auto project = editedProject();
    for (auto& [id, value] : project.values)
        if (id == hashOf("volume"))
            value = 0.25;
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto seen = host::reopenProject(plugin, host, project, host::loadThenOwnStoredValues());
    EXPECT_TRUE(seen.loaded);
    EXPECT_TRUE(seen.markedModified);
    EXPECT_EQ(seen.changedParameters, std::vector<clap_id>{hashOf("volume")});
}

TEST(HostStateHabits, ALoadThatLoadsNothingIsReportedAndChangesNothing)
{
    TestHost host;
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    const auto before = savedState(plugin);
    std::string random(3000, '\0');
    uint32_t x = 12345;
    for (auto& c : random) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    // The framework's packed form around a document with another root.
    std::string foreign = "VC2!";
    const std::string text = "<other curProgram=\"3\"/>";
    const uint32_t length = static_cast<uint32_t>(text.size() + 1);
    foreign.append(reinterpret_cast<const char*>(&length), 4);
    foreign += text;
    foreign.push_back('\0');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"random bytes", random}, {"another document", foreign}, {"cut short", before.substr(0, 40)}};
    const int rescansBefore = host.paramsRescanCount.load();
    for (const auto& c : cases) {
        EXPECT_FALSE(loadState(plugin, c.bytes)) << c.name;
        EXPECT_EQ(savedState(plugin), before) << c.name;
    }
    EXPECT_EQ(host.paramsRescanCount.load(), rescansBefore);
}

TEST(HostStateHabits, AMidiProgramChangeInABlockAsksForOneRescanFromTheMainThread)
{
    TestHost::Config config;
    config.threadCheck = Offer::Offered;
    TestHost host(config);
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(kRateHz, 1, kBlockFrames));
    const auto* params = plugin.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    double polyBefore = -1.0;
    ASSERT_TRUE(params->get_value(plugin.plugin(), hashOf("polymode"), &polyBefore));
    const int rescansBefore = host.paramsRescanCount.load();
    const int callbacksBefore = host.requestCallbackCount.load();
    EventList in, out;
    in.push(EventList::midi(100, 0xC5, 5, 0)); // program 5 ("F Noisy Speech", mono) on MIDI channel 6
    host.onAudioThread([&] {
        ASSERT_TRUE(plugin.startProcessing());
        plugin.process(kBlockFrames, &in, &out);
        plugin.process(kBlockFrames, nullptr, &out);
    });
    EXPECT_EQ(out.size(), 0u) << "no parameter events: the values are the program's, not the user's edits";
    EXPECT_EQ(host.paramsRescanCount.load(), rescansBefore) << "the rescan waits for the main thread";
    EXPECT_GT(host.requestCallbackCount.load(), callbacksBefore);
    plugin.onMainThread();
    plugin.onMainThread();
    EXPECT_EQ(host.paramsRescanCount.load() - rescansBefore, 1);
    EXPECT_EQ(host.lastRescanFlags.load(), static_cast<uint32_t>(CLAP_PARAM_RESCAN_VALUES));
    double polyAfter = -1.0;
    ASSERT_TRUE(params->get_value(plugin.plugin(), hashOf("polymode"), &polyAfter));
    EXPECT_NE(polyAfter, polyBefore);
    EXPECT_NE(savedState(plugin).find("curprogram=\"5\""), std::string::npos);
    for (const auto& log : host.logs())
        ADD_FAILURE() << log.message;
}

TEST(HostThreadHabits, ExtensionsAskedForFromTheAudioThreadAreAnsweredSilently)
{
    // The reference validator asks for extensions from its audio thread; the ABI allows any thread.
    TestHost::Config config;
    config.threadCheck = Offer::Offered;
    TestHost host(config);
    PluginInstance plugin(murmex(), host);
    ASSERT_TRUE(plugin.init());
    ASSERT_TRUE(plugin.activate(kRateHz, 1, kBlockFrames));
    const void* params = nullptr;
    const void* ports = nullptr;
    host.onAudioThread([&] {
        EXPECT_TRUE(plugin.startProcessing());
        params = plugin.plugin()->get_extension(plugin.plugin(), CLAP_EXT_PARAMS);
        ports = plugin.plugin()->get_extension(plugin.plugin(), CLAP_EXT_AUDIO_PORTS);
        plugin.stopProcessing();
    });
    EXPECT_NE(params, nullptr);
    EXPECT_NE(ports, nullptr);
    for (const auto& log : host.logs())
        ADD_FAILURE() << log.message;
}

} // namespace
} // namespace murmex::abi
