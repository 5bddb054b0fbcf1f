// A small host on the framework's own plug-in hosting (juce::VST3PluginFormat and
// juce::LV2PluginFormat): loads Murmex.vst3 and Murmex.lv2 as a DAW would and checks their
// identity, parameters, programs and latency, renders each beside Murmex.clap (loaded through
// host/, the C ABI) on the same input, saves and restores state across formats, and shows the
// editors in a host window (which needs an X display: ctest runs under xvfb-run).

#include "host/BlockDriver.h"
#include "host/x11/HostWindowX11.h"
#include "host/PluginInstance.h"
#include "host/PluginLibrary.h"
#include "host/Streams.h"

#include "core/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <map>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using murmex::host::BlockDriver;
using murmex::host::EventList;
using murmex::host::PluginInstance;
using murmex::host::TestHost;

// The build's name, vendor and version, as the top CMakeLists.txt defines them: every format must
// say the same.
constexpr const char* kName = MURMEX_PRODUCT_NAME;
constexpr const char* kVendor = MURMEX_VENDOR;
constexpr const char* kVersion = MURMEX_VERSION;
// Identity that saved projects refer to. Changing any of these breaks existing sessions.
constexpr const char* kComponentId = "ABCDEF019182FAEB5172766E4D726D78";
constexpr const char* kControllerId = "ABCDEF011234ABCD5172766E4D726D78";
constexpr const char* kLv2Uri = "https://quorvane.example/plugins/murmex";
constexpr int kNumParameters = 34;
constexpr int kNumPrograms = 10;
constexpr int kLatencySamples = 512;

constexpr double kSampleRate = 44100.0;
constexpr int kBlockFrames = 128;

// The plug-ins under test: the build's own, or installed copies named by the environment (the
// package test points these at a package unpacked into a throw-away root).
std::string fromEnvironmentOr(const char* variable, const char* built)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : built;
}
const std::string kClapPath = fromEnvironmentOr("MURMEX_TEST_CLAP_PATH", MURMEX_CLAP_PATH);
const std::string kVst3Path = fromEnvironmentOr("MURMEX_TEST_VST3_PATH", MURMEX_VST3_PATH);
const std::string kLv2Dir = fromEnvironmentOr("MURMEX_TEST_LV2_DIR", MURMEX_LV2_DIR);

// The framework's message manager and the two hosting formats for the whole test program, on
// the main thread. The LV2 format reads the bundles once: the built Murmex.lv2 and the test's
// own preset bundles (written before the first lookup).
class FrameworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        vst3 = std::make_unique<juce::VST3PluginFormat>();
        lv2 = std::make_unique<juce::LV2PluginFormat>();
    }
    void TearDown() override
    {
        vst3.reset();
        lv2.reset();
        initialiser.reset();
    }

    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    std::unique_ptr<juce::VST3PluginFormat> vst3;
    std::unique_ptr<juce::LV2PluginFormat> lv2;
};
auto* const framework = static_cast<FrameworkEnvironment*>(::testing::AddGlobalTestEnvironment(new FrameworkEnvironment));

// Where the tests write LV2 preset bundles made from CLAP states: one folder per test process,
// since ctest runs the tests of this program in parallel processes.
juce::File presetFolder()
{
    return juce::File(MURMEX_TEST_WORK_DIR).getChildFile("lv2-presets-" + juce::String(static_cast<int>(getpid())));
}

bool lv2Loaded = false;
void loadLv2Bundles()
{
    if (lv2Loaded)
        return;
    juce::FileSearchPath paths;
    paths.add(juce::File(kLv2Dir));
    paths.add(presetFolder());
    framework->lv2->searchPathsForPlugins(paths, true, false);
    lv2Loaded = true;
}

std::unique_ptr<juce::PluginDescription> describe(const std::string& format)
{
    juce::OwnedArray<juce::PluginDescription> types;
    if (format == "VST3") {
        framework->vst3->findAllTypesForFile(types, kVst3Path);
    } else {
        loadLv2Bundles();
        framework->lv2->findAllTypesForFile(types, kLv2Uri);
    }
    if (types.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription>(*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> create(const std::string& format)
{
    auto description = describe(format);
    if (description == nullptr) {
        ADD_FAILURE() << "the " << format << " plug-in was not found";
        return nullptr;
    }
    juce::AudioPluginFormat& host = format == "VST3" ? static_cast<juce::AudioPluginFormat&>(*framework->vst3)
                                                     : static_cast<juce::AudioPluginFormat&>(*framework->lv2);
    juce::String error;
    auto instance = host.createInstanceFromDescription(*description, kSampleRate, kBlockFrames, error);
    EXPECT_TRUE(error.isEmpty()) << error;
    if (instance != nullptr) {
        instance->enableAllBuses();
        instance->prepareToPlay(kSampleRate, kBlockFrames);
    }
    return instance;
}

std::string hex(const char* bytes, int count)
{
    std::string text;
    char digits[3];
    for (int i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
        text += digits;
    }
    return text;
}

// The two classes the bundle's factory offers, read straight from the module as a host's
// scanner does: class id (hex), category and name, plus the factory's vendor.
struct FactoryClasses {
    std::string vendor;
    std::vector<std::string> ids, categories, names;
};

FactoryClasses readFactory()
{
    FactoryClasses result;
#if defined(__aarch64__)
    const auto binary = juce::File(kVst3Path).getChildFile("Contents/aarch64-linux/Murmex.so");
#else
    const auto binary = juce::File(kVst3Path).getChildFile("Contents/x86_64-linux/Murmex.so");
#endif
    void* module = dlopen(binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        ADD_FAILURE() << "cannot load " << binary.getFullPathName() << ": " << dlerror();
        return result;
    }
    using EntryFn = bool (*)(void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFn>(dlsym(module, "ModuleEntry"));
    auto exitFn = reinterpret_cast<ExitFn>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<FactoryFn>(dlsym(module, "GetPluginFactory"));
    if (entry == nullptr || exitFn == nullptr || getFactory == nullptr) {
        ADD_FAILURE() << "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        dlclose(module);
        return result;
    }
    EXPECT_TRUE(entry(module));
    if (auto* factory = getFactory()) {
        Steinberg::PFactoryInfo info;
        if (factory->getFactoryInfo(&info) == Steinberg::kResultOk)
            result.vendor = info.vendor;
        for (Steinberg::int32 i = 0; i < factory->countClasses(); ++i) {
            Steinberg::PClassInfo classInfo;
            if (factory->getClassInfo(i, &classInfo) != Steinberg::kResultOk)
                continue;
            result.ids.push_back(hex(classInfo.cid, 16));
            result.categories.push_back(classInfo.category);
            result.names.push_back(classInfo.name);
        }
        factory->release();
    } else {
        ADD_FAILURE() << "GetPluginFactory returned null";
    }
    exitFn();
    dlclose(module);
    return result;
}

// Murmex.clap through the C ABI, for the reference side of each comparison.
struct ClapSide {
    TestHost host;
    std::unique_ptr<PluginInstance> instance;

    ClapSide()
    {
        auto& library = murmex::host::loadedOnce(kClapPath);
        if (!library.isLoaded()) {
            ADD_FAILURE() << "cannot load " << kClapPath << ": " << library.error();
            return;
        }
        instance = std::make_unique<PluginInstance>(library, host);
        EXPECT_TRUE(instance->valid() && instance->init());
    }

    const clap_plugin_params* params() const { return instance->extension<clap_plugin_params>(CLAP_EXT_PARAMS); }
    // The parameter's current value in this (new) instance.
    double value(clap_id id) const
    {
        double result = -1.0;
        EXPECT_TRUE(params() != nullptr && params()->get_value(instance->plugin(), id, &result));
        return result;
    }
};

struct ClapParameter {
    clap_id id;
    std::string name;
    double min, max, defaultValue;
};

std::vector<ClapParameter> clapParameters(const ClapSide& clap)
{
    std::vector<ClapParameter> result;
    const auto* params = clap.params();
    if (params == nullptr) {
        ADD_FAILURE() << "Murmex.clap offers no parameters";
        return result;
    }
    for (uint32_t i = 0; i < params->count(clap.instance->plugin()); ++i) {
        clap_param_info info{};
        EXPECT_TRUE(params->get_info(clap.instance->plugin(), i, &info));
        result.push_back({info.id, info.name, info.min_value, info.max_value, info.default_value});
    }
    return result;
}

// Deterministic test signals: a three-saw chord as the carrier (left) and, as the modulator
// (right), noise shaped by a syllable-rate envelope with a moving resonance, which is speech-like
// enough to open different bands over time.
struct StereoSignal {
    std::vector<float> left, right;
};

StereoSignal makeInput(int frames)
{
    StereoSignal signal;
    signal.left.resize(static_cast<size_t>(frames));
    signal.right.resize(static_cast<size_t>(frames));
    juce::Random random(1234);
    const double chordHz[] = {130.81, 196.0, 311.13};
    double phases[3] = {0.0, 0.0, 0.0};
    float lowpass = 0.0f;
    for (int n = 0; n < frames; ++n) {
        float carrier = 0.0f;
        for (int v = 0; v < 3; ++v) {
            carrier += static_cast<float>(2.0 * phases[v] - 1.0) * 0.2f;
            phases[v] += chordHz[v] / kSampleRate;
            phases[v] -= std::floor(phases[v]);
        }
        const double t = n / kSampleRate;
        const auto envelope = static_cast<float>(0.5 + 0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 4.0 * t));
        const auto cutoff = static_cast<float>(0.05 + 0.04 * std::sin(2.0 * juce::MathConstants<double>::pi * 0.7 * t));
        lowpass += cutoff * (random.nextFloat() * 2.0f - 1.0f - lowpass);
        signal.left[static_cast<size_t>(n)] = carrier;
        signal.right[static_cast<size_t>(n)] = envelope * (0.6f * lowpass + 0.05f * (random.nextFloat() - 0.5f));
    }
    return signal;
}

struct NoteEvent {
    int frame;
    int key;
    bool on;
};

struct RenderCase {
    const char* name;
    bool inputMode;
    std::vector<NoteEvent> notes;
};

constexpr const char* kInputModeId = "inputmode";

// With state, the CLAP plug-in loads those bytes first.
StereoSignal renderClap(const RenderCase& renderCase, const StereoSignal& input, const std::vector<uint8_t>& state = {})
{
    ClapSide clap;
    StereoSignal output;
    if (clap.instance == nullptr)
        return output;
    if (!state.empty()) {
        murmex::host::MemoryInputStream in(state);
        EXPECT_TRUE(clap.instance->extension<clap_plugin_state>(CLAP_EXT_STATE)->load(clap.instance->plugin(), in.stream()));
    }
    clap_id inputModeId = CLAP_INVALID_ID;
    for (const auto& parameter : clapParameters(clap))
        if (parameter.name == kInputModeId)
            inputModeId = parameter.id;
    EXPECT_NE(inputModeId, CLAP_INVALID_ID);
    EXPECT_TRUE(clap.instance->activate(kSampleRate, 1, kBlockFrames));
    EXPECT_TRUE(clap.instance->startProcessing());
    BlockDriver driver(kBlockFrames);
    EventList events;
    const auto frames = static_cast<int>(input.left.size());
    output.left.resize(input.left.size());
    output.right.resize(input.right.size());
    for (int start = 0; start < frames; start += kBlockFrames) {
        const int count = std::min(kBlockFrames, frames - start);
        events.clear();
        if (start == 0)
            events.push(EventList::paramValue(0, inputModeId, renderCase.inputMode ? 1.0 : 0.0));
        for (const auto& note : renderCase.notes)
            if (note.frame >= start && note.frame < start + count) {
                const auto time = static_cast<uint32_t>(note.frame - start);
                events.push(note.on ? EventList::midi(time, 0x90, static_cast<uint8_t>(note.key), 100)
                                    : EventList::midi(time, 0x80, static_cast<uint8_t>(note.key), 0));
            }
        for (int n = 0; n < count; ++n) {
            driver.inputs[0][static_cast<size_t>(n)] = input.left[static_cast<size_t>(start + n)];
            driver.inputs[1][static_cast<size_t>(n)] = input.right[static_cast<size_t>(start + n)];
            driver.inputs[2][static_cast<size_t>(n)] = 0.0f;
            driver.inputs[3][static_cast<size_t>(n)] = 0.0f;
        }
        driver.process(clap.instance->plugin(), static_cast<uint32_t>(count), events);
        std::copy_n(driver.outputs[0].begin(), count, output.left.begin() + start);
        std::copy_n(driver.outputs[1].begin(), count, output.right.begin() + start);
    }
    clap.instance->stopProcessing();
    clap.instance->deactivate();
    return output;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName(100) == name)
            return parameter;
    return nullptr;
}

StereoSignal renderHosted(juce::AudioPluginInstance& instance, const RenderCase& renderCase, const StereoSignal& input)
{
    StereoSignal output;
    auto* inputMode = findParameter(instance, kInputModeId);
    if (inputMode == nullptr) {
        ADD_FAILURE() << "no parameter named " << kInputModeId;
        return output;
    }
    inputMode->setValueNotifyingHost(renderCase.inputMode ? 1.0f : 0.0f);
    const auto frames = static_cast<int>(input.left.size());
    output.left.resize(input.left.size());
    output.right.resize(input.right.size());
    const int channels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, kBlockFrames);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames; start += kBlockFrames) {
        const int count = std::min(kBlockFrames, frames - start);
        buffer.setSize(channels, count, false, false, true);
        buffer.clear();
        buffer.copyFrom(0, 0, input.left.data() + start, count);
        buffer.copyFrom(1, 0, input.right.data() + start, count);
        midi.clear();
        for (const auto& note : renderCase.notes)
            if (note.frame >= start && note.frame < start + count)
                midi.addEvent(note.on ? juce::MidiMessage::noteOn(1, note.key, static_cast<juce::uint8>(100))
                                      : juce::MidiMessage::noteOff(1, note.key, static_cast<juce::uint8>(0)),
                              note.frame - start);
        instance.processBlock(buffer, midi);
        std::copy_n(buffer.getReadPointer(0), count, output.left.begin() + start);
        std::copy_n(buffer.getReadPointer(1), count, output.right.begin() + start);
    }
    return output;
}

double maxAbsDifference(const StereoSignal& a, const StereoSignal& b)
{
    double difference = 0.0;
    for (size_t n = 0; n < a.left.size() && n < b.left.size(); ++n) {
        difference = std::max(difference, std::abs(static_cast<double>(a.left[n]) - b.left[n]));
        difference = std::max(difference, std::abs(static_cast<double>(a.right[n]) - b.right[n]));
    }
    return difference;
}

double rms(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (auto s : samples)
        sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// The component state a VST3 host stores, read out of the hosting framework's packed XML.
juce::MemoryBlock componentState(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock packed;
    instance.getStateInformation(packed);
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary(packed.getData(), static_cast<int>(packed.getSize())))
        if (auto* element = xml->getChildByName("IComponent"))
            component.fromBase64Encoding(element->getAllSubText());
    return component;
}

void setComponentState(juce::AudioPluginInstance& instance, const juce::MemoryBlock& component)
{
    juce::XmlElement xml("VST3PluginState");
    xml.createNewChildElement("IComponent")->addTextElement(component.toBase64Encoding());
    juce::MemoryBlock packed;
    juce::AudioProcessor::copyXmlToBinary(xml, packed);
    instance.setStateInformation(packed.getData(), static_cast<int>(packed.getSize()));
}

std::vector<std::string> factoryProgramNames()
{
    std::vector<std::string> names;
    auto bank = juce::XmlDocument::parse(juce::File(MURMEX_FACTORY_BANK_PATH));
    if (bank == nullptr)
        return names;
    if (auto* programs = bank->getChildByName("programs"))
        for (auto* program : programs->getChildIterator())
            names.push_back(program->getStringAttribute("programname").toStdString());
    return names;
}

// A factory program's stored values by parameter name, as the bank file holds them.
std::map<std::string, float> factoryProgramValues(const std::string& programName)
{
    std::map<std::string, float> values;
    auto bank = juce::XmlDocument::parse(juce::File(MURMEX_FACTORY_BANK_PATH));
    if (bank == nullptr)
        return values;
    if (auto* programs = bank->getChildByName("programs"))
        for (auto* program : programs->getChildIterator())
            if (program->getStringAttribute("programname").toStdString() == programName)
                for (int i = 0; i < program->getNumAttributes(); ++i)
                    if (program->getAttributeName(i) != "programname")
                        values[program->getAttributeName(i).toStdString()] = program->getAttributeValue(i).getFloatValue();
    return values;
}

int findProgram(juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        if (instance.getProgramName(i) == name)
            return i;
    return -1;
}

// Murmex.clap's state after the given set-up, as the bytes its state extension saves.
std::vector<uint8_t> clapState(int program, const std::vector<std::pair<std::string, double>>& settings)
{
    ClapSide clap;
    if (clap.instance == nullptr)
        return {};
    const auto* state = clap.instance->extension<clap_plugin_state>(CLAP_EXT_STATE);
    murmex::host::MemoryOutputStream saved;
    EXPECT_TRUE(state->save(clap.instance->plugin(), saved.stream()));
    // Select the program the way the renderer does: through the stored current-program number.
    auto xml = juce::AudioProcessor::getXmlFromBinary(saved.bytes.data(), static_cast<int>(saved.bytes.size()));
    if (xml == nullptr) {
        ADD_FAILURE() << "the CLAP state is not the processor's packed XML";
        return {};
    }
    xml->setAttribute("curprogram", program);
    juce::MemoryBlock packed;
    juce::AudioProcessor::copyXmlToBinary(*xml, packed);
    murmex::host::MemoryInputStream in(std::vector<uint8_t>(static_cast<const uint8_t*>(packed.getData()),
                                                            static_cast<const uint8_t*>(packed.getData()) + packed.getSize()));
    EXPECT_TRUE(state->load(clap.instance->plugin(), in.stream()));
    EXPECT_TRUE(clap.instance->activate(kSampleRate, 1, kBlockFrames));
    EventList events;
    for (const auto& [name, value] : settings)
        for (const auto& parameter : clapParameters(clap))
            if (parameter.name == name)
                events.push(EventList::paramValue(0, parameter.id, value));
    const auto* params = clap.params();
    params->flush(clap.instance->plugin(), events.in(), nullptr);
    clap.instance->deactivate();
    murmex::host::MemoryOutputStream out;
    EXPECT_TRUE(state->save(clap.instance->plugin(), out.stream()));
    return out.bytes;
}

} // namespace

class EveryFormat : public ::testing::TestWithParam<std::string> {};
INSTANTIATE_TEST_SUITE_P(Formats, EveryFormat, ::testing::Values("VST3", "LV2"),
                         [](const auto& info) { return info.param; });

TEST(Vst3Identity, ScannerSeesTheNamesVersionAndClassIds)
{
    auto description = describe("VST3");
    ASSERT_NE(description, nullptr) << "no single plug-in found in " << kVst3Path;
    EXPECT_EQ(description->name, kName);
    EXPECT_EQ(description->manufacturerName, kVendor);
    EXPECT_EQ(description->version, kVersion);
    EXPECT_EQ(description->category, "Fx");
    EXPECT_FALSE(description->isInstrument);

    const auto factory = readFactory();
    EXPECT_EQ(factory.vendor, kVendor);
    ASSERT_EQ(factory.ids.size(), 2u);
    EXPECT_EQ(factory.ids[0], kComponentId);
    EXPECT_EQ(factory.categories[0], "Audio Module Class");
    EXPECT_EQ(factory.names[0], kName);
    EXPECT_EQ(factory.ids[1], kControllerId);
    EXPECT_EQ(factory.categories[1], "Component Controller Class");
}

TEST(Lv2Identity, HostFindsTheUriNameVendorAndVersion)
{
    auto description = describe("LV2");
    ASSERT_NE(description, nullptr) << "no plug-in " << kLv2Uri << " in " << kLv2Dir;
    EXPECT_EQ(description->fileOrIdentifier, kLv2Uri);
    EXPECT_EQ(description->name, kName);
    EXPECT_EQ(description->manufacturerName, kVendor);
    EXPECT_FALSE(description->isInstrument);
    // The host shows no LV2 version; the bundle states it (doap:revision, minor and micro).
    const auto dsp = juce::File(kLv2Dir).getChildFile("Murmex.lv2/dsp.ttl").loadFileAsString();
    EXPECT_TRUE(dsp.contains(juce::String("doap:revision \"") + kVersion + "\""));
    const juce::StringArray versionParts = juce::StringArray::fromTokens(kVersion, ".", "");
    ASSERT_EQ(versionParts.size(), 3);
    EXPECT_TRUE(dsp.contains("lv2:minorVersion " + versionParts[1] + " ;")) << "minor version of " << kVersion;
    EXPECT_TRUE(dsp.contains("lv2:microVersion " + versionParts[2] + " ;")) << "micro version of " << kVersion;
}

// One identity across the products: the CLAP descriptor, the VST3 scanner's and the LV2 host's
// descriptions give the same name, vendor and version, the build's (the bundle states the LV2
// version, checked above). The editor's label is compared with it in the editor tests, the package
// in the package test.
TEST(Identity, EveryFormatGivesTheBuildsNameVendorAndVersion)
{
    murmex::host::PluginLibrary library;
    ASSERT_TRUE(library.load(kClapPath)) << library.error();
    const clap_plugin_factory* factory = library.factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    const clap_plugin_descriptor* clap = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(clap, nullptr);
    auto vst3 = describe("VST3");
    auto lv2 = describe("LV2");
    ASSERT_NE(vst3, nullptr);
    ASSERT_NE(lv2, nullptr);

    EXPECT_EQ(std::string(clap->name), kName);
    EXPECT_EQ(std::string(clap->vendor), kVendor);
    EXPECT_EQ(std::string(clap->version), kVersion);
    EXPECT_EQ(vst3->name, juce::String(clap->name));
    EXPECT_EQ(vst3->manufacturerName, juce::String(clap->vendor));
    EXPECT_EQ(vst3->version, juce::String(clap->version));
    EXPECT_EQ(lv2->name, juce::String(clap->name));
    EXPECT_EQ(lv2->manufacturerName, juce::String(clap->vendor));
}

TEST_P(EveryFormat, ParametersAreTheClapPluginsInTheSameOrder)
{
    ClapSide clap;
    ASSERT_NE(clap.instance, nullptr);
    const auto reference = clapParameters(clap);
    ASSERT_EQ(reference.size(), static_cast<size_t>(kNumParameters));
    // The CLAP range is 0..1, which is also every hosted (normalised) range.
    for (const auto& expected : reference) {
        EXPECT_EQ(expected.min, 0.0) << expected.name;
        EXPECT_EQ(expected.max, 1.0) << expected.name;
    }

    auto instance = create(GetParam());
    ASSERT_NE(instance, nullptr);
    const auto& parameters = instance->getParameters();
    if (GetParam() == "VST3") {
        ASSERT_GE(parameters.size(), kNumParameters);
        for (int i = 0; i < kNumParameters; ++i) {
            const auto& expected = reference[static_cast<size_t>(i)];
            auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameters[i]);
            ASSERT_NE(parameter, nullptr);
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(parameter->getName(100), juce::String(expected.name));
            // The CLAP id with its top bit cleared (the frame keeps VST3 ids positive).
            EXPECT_EQ(parameter->getParameterID(), juce::String(expected.id & 0x7fffffffu));
            EXPECT_FLOAT_EQ(parameter->getDefaultValue(), static_cast<float>(expected.defaultValue));
            EXPECT_TRUE(parameter->isAutomatable());
        }
        // What follows belongs to the VST3 frame: its bypass, its program change and its MIDI
        // controller stand-ins; none of them one of ours.
        for (int i = kNumParameters; i < parameters.size(); ++i) {
            const auto name = parameters[i]->getName(100);
            EXPECT_TRUE(name == "Bypass" || name == "Program" || name.startsWith("MIDI CC")) << name;
        }
    } else {
        // One control port per parameter, in the CLAP order: the port's symbol is the text ID
        // whose 32-bit string hash is the CLAP id, its name the CLAP name; what the host shows as
        // the default is the value a new instance starts with (program 0's), and a new instance
        // holds exactly that.
        ASSERT_GE(parameters.size(), kNumParameters);
        const auto& declared = murmex::kParameterTable;
        for (int i = 0; i < kNumParameters; ++i) {
            const auto& expected = reference[static_cast<size_t>(i)];
            auto* parameter = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameters[i]);
            ASSERT_NE(parameter, nullptr);
            SCOPED_TRACE(expected.name);
            EXPECT_EQ(parameter->getName(100), juce::String(expected.name));
            // The host names a port-based parameter "sym:" and the port's symbol.
            const auto symbol = parameter->getParameterID().fromFirstOccurrenceOf("sym:", false, false);
            EXPECT_EQ(parameter->getParameterID(), "sym:" + symbol);
            EXPECT_EQ(symbol, juce::String(declared[static_cast<size_t>(i)].id));
            EXPECT_EQ(static_cast<uint32_t>(symbol.hashCode()), expected.id);
            EXPECT_FLOAT_EQ(parameter->getDefaultValue(), static_cast<float>(clap.value(expected.id)));
            EXPECT_FLOAT_EQ(parameter->getValue(), parameter->getDefaultValue());
            EXPECT_TRUE(parameter->isAutomatable());
        }
    }
}

TEST_P(EveryFormat, ReportsTheLatencyAndListsTheTenPrograms)
{
    auto instance = create(GetParam());
    ASSERT_NE(instance, nullptr);
    // LV2 reports latency through an output port, which a host reads after a run.
    juce::AudioBuffer<float> buffer(std::max(instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                                    kBlockFrames);
    buffer.clear();
    juce::MidiBuffer midi;
    instance->processBlock(buffer, midi);
    EXPECT_EQ(instance->getLatencySamples(), kLatencySamples);

    const auto factoryNames = factoryProgramNames();
    ASSERT_EQ(factoryNames.size(), static_cast<size_t>(kNumPrograms));
    std::vector<std::string> names;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        names.push_back(instance->getProgramName(i).toStdString());
    if (GetParam() == "LV2") {
        // LV2 presets have no order; the test's own preset bundles may be listed too.
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const auto& name) { return name.rfind("test ", 0) == 0; }),
                    names.end());
        std::sort(names.begin(), names.end());
        auto sortedFactory = factoryNames;
        std::sort(sortedFactory.begin(), sortedFactory.end());
        EXPECT_EQ(names, sortedFactory);
    } else {
        EXPECT_EQ(names, factoryNames);
    }

    // Choosing "C Noise Speech" where the format lists programs sounds as that program does in
    // Murmex.clap.
    const RenderCase chord{"synth mode, a chord", false, {{0, 48, true}, {0, 55, true}, {0, 63, true}}};
    const auto input = makeInput(static_cast<int>(1 * kSampleRate));
    auto chosen = create(GetParam());
    ASSERT_NE(chosen, nullptr);
    const auto noiseSpeech = findProgram(*chosen, "C Noise Speech");
    ASSERT_GE(noiseSpeech, 0);
    chosen->setCurrentProgram(noiseSpeech);
    const auto chosenOutput = renderHosted(*chosen, chord, input);
    const auto clapOutput = renderClap(chord, input, clapState(2, {}));
    EXPECT_GT(rms(clapOutput.left), 1e-3);
    EXPECT_EQ(maxAbsDifference(clapOutput, chosenOutput), 0.0);
    EXPECT_GT(maxAbsDifference(renderClap(chord, input, clapState(0, {})), chosenOutput), 1e-3)
        << "program 0 sounds different, so the comparison above means something";
}

// Same input, parameters and blocks through Murmex.clap and the other format: the same samples.
TEST_P(EveryFormat, GivesTheClapPluginsOutputBitForBit)
{
    const RenderCase cases[] = {
        {"input mode", true, {}},
        {"synth mode, program 0, a chord played and released", false,
         {{1000, 48, true}, {1000, 55, true}, {3333, 63, true}, {60000, 55, false}, {90000, 48, false}}},
    };
    const auto input = makeInput(static_cast<int>(3 * kSampleRate));
    for (const auto& renderCase : cases) {
        SCOPED_TRACE(renderCase.name);
        const auto clapOutput = renderClap(renderCase, input);
        auto instance = create(GetParam());
        ASSERT_NE(instance, nullptr);
        const auto output = renderHosted(*instance, renderCase, input);
        ASSERT_EQ(clapOutput.left.size(), output.left.size());
        // Not silent, and not the input passed through.
        EXPECT_GT(rms(clapOutput.left), 1e-3);
        EXPECT_GT(maxAbsDifference(clapOutput, input), 1e-2);
        const auto difference = maxAbsDifference(clapOutput, output);
        std::printf("[ figure   ] %s, %s: largest difference from CLAP %.3g (RMS of the CLAP output %.3g)\n",
                    GetParam().c_str(), renderCase.name, difference, rms(clapOutput.left));
        EXPECT_EQ(difference, 0.0);
    }
}

TEST_P(EveryFormat, RestoresItsOwnStateAndLoadsAClapState)
{
    const RenderCase inputMode{"input mode", true, {}};
    const auto input = makeInput(static_cast<int>(1 * kSampleRate));
    const auto edit = [](juce::AudioPluginInstance& instance) {
        findParameter(instance, "chorus")->setValueNotifyingHost(1.0f);
        findParameter(instance, "vocoderband04")->setValueNotifyingHost(0.1f);
    };

    // Its own state, with edits (chorus on, a band cut), into a fresh instance.
    auto first = create(GetParam());
    ASSERT_NE(first, nullptr);
    edit(*first);
    renderHosted(*first, inputMode, input);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);

    auto second = create(GetParam());
    ASSERT_NE(second, nullptr);
    second->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    const auto secondOutput = renderHosted(*second, inputMode, input);
    EXPECT_FLOAT_EQ(findParameter(*second, "chorus")->getValue(), 1.0f);
    EXPECT_NEAR(findParameter(*second, "vocoderband04")->getValue(), 0.1f, 1e-6f);
    auto byHand = create(GetParam());
    edit(*byHand);
    EXPECT_EQ(maxAbsDifference(renderHosted(*byHand, inputMode, input), secondOutput), 0.0);
    auto plain = create(GetParam());
    EXPECT_GT(maxAbsDifference(renderHosted(*plain, inputMode, input), secondOutput), 1e-3)
        << "the edits change the sound, so the comparison above means something";

    // A state saved by Murmex.clap (program 3, input mode, chorus on, a band cut) sounds as it
    // does in Murmex.clap.
    const auto clapBytes = clapState(3, {{"inputmode", 1.0}, {"chorus", 1.0}, {"vocoderband04", 0.1}});
    ASSERT_FALSE(clapBytes.empty());
    const auto clapOutput = renderClap(inputMode, input, clapBytes);
    std::unique_ptr<juce::AudioPluginInstance> loaded;
    if (GetParam() == "VST3") {
        // A VST3 component state is the processor's bytes followed by the frame's own record.
        const auto component = componentState(*second);
        auto xml = juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
        ASSERT_NE(xml, nullptr) << "the component state does not start with the processor's packed XML";
        EXPECT_TRUE(xml->hasTagName("zel"));
        loaded = create("VST3");
        ASSERT_NE(loaded, nullptr);
        setComponentState(*loaded, juce::MemoryBlock(clapBytes.data(), clapBytes.size()));
    } else {
        // An LV2 preset made from the CLAP state by tools/lv2preset, found by the host's scan.
        loaded = create("LV2");
        ASSERT_NE(loaded, nullptr);
        const auto program = findProgram(*loaded, "test CLAP state");
        ASSERT_GE(program, 0) << "the preset bundle written before the scan is missing";
        loaded->setCurrentProgram(program);
    }
    const auto loadedOutput = renderHosted(*loaded, inputMode, input);
    // An LV2 host's parameters are its own control ports: a preset holding only the plug-in's
    // state (as tools/lv2preset writes it) changes the sound, and the ports keep their values.
    if (GetParam() == "VST3") {
        EXPECT_FLOAT_EQ(findParameter(*loaded, "chorus")->getValue(), 1.0f);
        EXPECT_NEAR(findParameter(*loaded, "vocoderband04")->getValue(), 0.1f, 1e-6f);
        EXPECT_NEAR(findParameter(*loaded, "portamento")->getValue(), 0.608f, 1e-6f) << "program 3's glide";
    }
    EXPECT_EQ(maxAbsDifference(clapOutput, loadedOutput), 0.0);
    EXPECT_GT(maxAbsDifference(renderClap(inputMode, input, clapState(0, {})), loadedOutput), 1e-3)
        << "program 0 sounds different, so the comparison above means something";
}

// Embeds the editor at the window's corner and runs the host's loop until the plug-in has painted
// it (more than 50 distinct colours) or ten seconds have passed; the plug-in paints from its own
// message handling, which the host's loop drives. Returns the distinct colours last seen.
long showInHostWindow(juce::AudioProcessorEditor& editor, murmex::host::HostWindowX11& window)
{
    editor.setTopLeftPosition(0, 0);
    editor.addToDesktop(0, reinterpret_cast<void*>(window.window()));
    editor.setVisible(true);
    const auto countColours = [&window, &editor] {
        const auto image = window.capture(0, 0, editor.getWidth(), editor.getHeight());
        std::vector<uint32_t> colours(image.pixels.begin(), image.pixels.end());
        std::sort(colours.begin(), colours.end());
        return static_cast<long>(std::unique(colours.begin(), colours.end()) - colours.begin());
    };
    long distinct = 0;
    for (int waited = 0; waited < 10000 && distinct <= 50; waited += 100) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        distinct = countColours();
    }
    return distinct;
}

// The editor through each format's own UI path (VST3 plug-in view, LV2 X11 UI), embedded in a
// host's X11 window as a DAW embeds it; the test reads back what the server drew there.
TEST_P(EveryFormat, EditorShowsInAHostWindow)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run under xvfb-run";
    // The LV2 editor is a UI binary of its own beside the plug-in's.
    if (GetParam() == "LV2" && !juce::File(kLv2Dir).getChildFile("Murmex.lv2/Murmex_ui.so").existsAsFile())
        GTEST_SKIP() << "Murmex.lv2 has no Murmex_ui.so in this build";
    murmex::host::HostWindowX11 window(40, 40, 720, 240);
    ASSERT_TRUE(window.valid());
    auto instance = create(GetParam());
    ASSERT_NE(instance, nullptr);
    ASSERT_TRUE(instance->hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 720);
    EXPECT_EQ(editor->getHeight(), 240);
    const auto distinct = showInHostWindow(*editor, window);
    EXPECT_FALSE(window.children().empty()) << "nothing was embedded in the host window";
    // The editor's background image, not a blank window: many distinct colours.
    std::printf("[ figure   ] %s editor: %d child window(s), %d distinct colours in the host window\n",
                GetParam().c_str(), static_cast<int>(window.children().size()), static_cast<int>(distinct));
    EXPECT_GT(distinct, 50) << "the host window shows " << distinct << " colours";
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}

// A host on a dense screen tells the plug-in's editor its scale: the VST3 view's content scale, the
// LV2 UI's ui:scaleFactor option (the framework's hosts send either from their editor's
// setScaleFactor). The plug-in's window then opens at the layout times the factor, drawn from the
// 2x artwork, and the host's editor takes the size the plug-in reports.
TEST_P(EveryFormat, EditorOpensAtTwiceItsSizeAtAScaleOfTwo)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run under xvfb-run";
    // Low on the screen, clear of the other tests' windows (the logo strip read below is on screen).
    murmex::host::HostWindowX11 window(0, 700, 1440, 480);
    ASSERT_TRUE(window.valid());
    auto instance = create(GetParam());
    ASSERT_NE(instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setScaleFactor(2.0f);
    EXPECT_EQ(editor->getWidth(), 1440);
    EXPECT_EQ(editor->getHeight(), 480);
    editor->setTopLeftPosition(0, 0);
    editor->addToDesktop(0, reinterpret_cast<void*>(window.window()));
    editor->setVisible(true);
    // Drawn from the 2x artwork: the logo strip above the program display is the 2x picture's, not
    // the 1x picture's enlarged. Read once the plug-in has painted it, or after ten seconds.
    const juce::Rectangle<int> logo(0, 0, 150, 290);
    const juce::File docs(MURMEX_DOCS_DIR);
    const auto at2x = juce::ImageFileFormat::loadFrom(docs.getChildFile("editor@2x.png"));
    const auto at1x = juce::ImageFileFormat::loadFrom(docs.getChildFile("editor.png"));
    ASSERT_EQ(at2x.getWidth(), 1440);
    ASSERT_EQ(at1x.getWidth(), 720);
    const double channels = 3.0 * logo.getWidth() * logo.getHeight();
    double from2x = 0.0, from1x = 0.0;
    for (int waited = 0; waited < 10000; waited += 100) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        const auto shot = window.capture(logo.getX(), logo.getY(), logo.getWidth(), logo.getHeight());
        if (shot.pixels.empty())
            continue;
        from2x = from1x = 0.0;
        for (int y = 0; y < logo.getHeight(); ++y)
            for (int x = 0; x < logo.getWidth(); ++x) {
                const auto seen = juce::Colour(0xff000000u | shot.at(x, y));
                const auto a = at2x.getPixelAt(x, y), b = at1x.getPixelAt(x / 2, y / 2);
                from2x += std::abs(seen.getRed() - a.getRed()) + std::abs(seen.getGreen() - a.getGreen())
                    + std::abs(seen.getBlue() - a.getBlue());
                from1x += std::abs(seen.getRed() - b.getRed()) + std::abs(seen.getGreen() - b.getGreen())
                    + std::abs(seen.getBlue() - b.getBlue());
            }
        from2x /= channels;
        from1x /= channels;
        if (from2x < 0.5)
            break;
    }
    std::printf("[ figure   ] %s at 2x, logo strip: mean |difference| %.3f from the 2x picture, %.3f from the 1x one enlarged\n",
                GetParam().c_str(), from2x, from1x);
    EXPECT_LT(from2x, 0.5);
    EXPECT_GT(from1x, 4.0 * from2x + 1.0);
    // Among the windows inside the host's, the plug-in's own is 1440 x 480; none is the 1x size.
    int atTwice = 0, atOnce = 0;
    for (const auto id : window.descendants()) {
        const auto size = window.sizeOf(id);
        atTwice += size.width == 1440 && size.height == 480 ? 1 : 0;
        atOnce += size.width == 720 && size.height == 240 ? 1 : 0;
    }
    EXPECT_GE(atTwice, 1);
    EXPECT_EQ(atOnce, 0);
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}

// With the editor open, the plug-in's message thread is the host's GUI thread. A host choosing a
// program (Ardour's preset menu sets the program-change parameter while holding a lock of its own)
// must not be called back with a component restart from inside that call: the restart comes as
// the host's audioProcessorChanged. The program's values still reach the host.
TEST(Vst3ProgramChange, HostIsNotRestartedFromInsideItsOwnProgramChangeWithTheEditorOpen)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "no X display: run under xvfb-run";
    murmex::host::HostWindowX11 window(40, 40, 720, 240);
    ASSERT_TRUE(window.valid());
    auto instance = create("VST3");
    ASSERT_NE(instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor(instance->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    ASSERT_GT(showInHostWindow(*editor, window), 50) << "the editor never painted: its message thread is not ours";

    struct HostSide : juce::AudioProcessorListener {
        bool insideProgramChange = false;
        std::vector<std::string> changesInside;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (insideProgramChange)
                changesInside.push_back(std::string(details.programChanged ? "program " : "")
                                        + (details.parameterInfoChanged ? "parameter-info " : "")
                                        + (details.nonParameterStateChanged ? "state" : ""));
        }
    } hostSide;
    instance->addListener(&hostSide);

    // Two programs in turn, each differing from the one before in many values.
    for (const auto* name : {"B Voice Robot Harmonic", "C Noise Speech"}) {
        SCOPED_TRACE(name);
        const auto program = findProgram(*instance, name);
        ASSERT_GE(program, 0);
        const auto expected = factoryProgramValues(name);
        ASSERT_GT(expected.size(), 20u);

        hostSide.changesInside.clear();
        hostSide.insideProgramChange = true;
        instance->setCurrentProgram(program);
        hostSide.insideProgramChange = false;
        EXPECT_TRUE(hostSide.changesInside.empty())
            << hostSide.changesInside.size() << " host change notice(s) from inside setCurrentProgram, the first: "
            << (hostSide.changesInside.empty() ? "" : hostSide.changesInside.front());

        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        EXPECT_EQ(instance->getCurrentProgram(), program);
        for (const auto& [parameterName, value] : expected) {
            auto* parameter = findParameter(*instance, parameterName);
            ASSERT_NE(parameter, nullptr) << parameterName;
            EXPECT_NEAR(parameter->getValue(), value, 1e-6f) << parameterName;
        }
    }
    instance->removeListener(&hostSide);
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
}

// A saved project opened again as Ardour does it: the host chooses the saved program first, then
// loads the saved state (which holds edits of that program), activates and runs. Without an editor
// the framework's VST3 client is called off its message thread, and holds what the plug-in tells
// it there until the next block, when the values go to the host as output parameter changes; the
// host echoes each to the controller, which sets it in the processor while the transport is
// stopped. The values told by the program choice must not come back over the loaded edits.
TEST(Vst3State, EditsLoadedAfterAProgramChoiceOutlastTheFirstBlocks)
{
    const auto programName = "B Voice Robot Harmonic";
    const auto programValues = factoryProgramValues(programName);
    // Edits away from the program's own values, which the program choice tells the host (input
    // mode is the render's own).
    const std::map<std::string, float> edits{{"tune", 0.25f}, {"sawvolume", 0.3f}, {"vocoderband04", 0.1f}, {"inputmode", 1.0f}};
    for (const auto& [name, value] : edits)
        ASSERT_GT(std::abs(programValues.at(name) - value), 0.05f) << name;
    const RenderCase inputMode{"input mode", true, {}};
    const auto input = makeInput(kBlockFrames * 8);

    auto first = create("VST3");
    ASSERT_NE(first, nullptr);
    const auto program = findProgram(*first, programName);
    ASSERT_GE(program, 0);
    first->setCurrentProgram(program);
    renderHosted(*first, inputMode, input);
    for (const auto& [name, value] : edits)
        findParameter(*first, name)->setValueNotifyingHost(value);
    renderHosted(*first, inputMode, input);
    juce::MemoryBlock saved;
    first->getStateInformation(saved);

    auto reopened = create("VST3");
    ASSERT_NE(reopened, nullptr);
    reopened->setCurrentProgram(program);
    reopened->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // Activated again once the project is loaded (the framework's host skips a second activation).
    reopened->releaseResources();
    reopened->prepareToPlay(kSampleRate, kBlockFrames);
    renderHosted(*reopened, inputMode, input);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    renderHosted(*reopened, inputMode, input);

    const auto component = componentState(*reopened);
    const auto state = juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getIntAttribute("curprogram", -1), program);
    const auto* programs = state->getChildByName("programs");
    ASSERT_NE(programs, nullptr);
    const auto* current = programs->getChildElement(program);
    ASSERT_NE(current, nullptr);
    for (const auto& [name, expected] : programValues) {
        const auto edit = edits.find(name);
        const float value = edit != edits.end() ? edit->second : expected;
        EXPECT_NEAR(current->getDoubleAttribute(name, -1.0), value, 1e-6) << name << " in the plug-in's state";
        EXPECT_NEAR(findParameter(*reopened, name)->getValue(), value, 1e-6) << name << " as the host sees it";
    }
}

// Writes the LV2 preset bundle of a CLAP state before any test scans the LV2 folders.
class PresetBundleEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        const auto bytes = clapState(3, {{"inputmode", 1.0}, {"chorus", 1.0}, {"vocoderband04", 0.1}});
        ASSERT_FALSE(bytes.empty());
        presetFolder().deleteRecursively();
        ASSERT_TRUE(presetFolder().createDirectory());
        const auto stateFile = presetFolder().getSiblingFile(presetFolder().getFileName() + ".state");
        ASSERT_TRUE(stateFile.replaceWithData(bytes.data(), bytes.size()));
        const auto command = juce::String(MURMEX_LV2_PRESET_TOOL).quoted() + " " + stateFile.getFullPathName().quoted()
                             + " " + presetFolder().getChildFile("clap-state.lv2").getFullPathName().quoted()
                             + " \"test CLAP state\" >/dev/null";
        ASSERT_EQ(std::system(command.toRawUTF8()), 0) << command;
        stateFile.deleteFile();
    }
    void TearDown() override { presetFolder().deleteRecursively(); }
};
const auto* const presetEnvironment = ::testing::AddGlobalTestEnvironment(new PresetBundleEnvironment);


