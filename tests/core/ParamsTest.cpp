// The parameter set as the host sees it: the 34 parameters' identity, shape, defaults and display
// texts, lookup by ID, and the initial state of a program record.

#include "CoreTestSupport.h"

#include "core/ParameterIds.h"
#include "core/Program.h"

#include <optional>
#include <set>
#include <string>

namespace {

using coretest::CoreFixture;

// Compares the processor's parameters with a hand-written table of expected identities, defaults
// and texts. The same table drives the host's view, the lookup by index and the initial values of
// a program record, so a changed parameter has to be changed here too. Other tests cover the
// display rules in both directions, from value to text and from typed text back to a value, where
// text that is no number yields no value. Tests that need a processor get a fresh one from the
// fixture, so none sees another's edits.
struct ExpectedParameter {
    int index;
    const char* id;
    const char* name;
    float defaultValue;
    const char* textAtDefault;
};

// Written out from the product's parameter list, independently of the code's table.
const ExpectedParameter kExpected[] = {
    { 0, "unknown", "unknown", 0.0f, "0.00" },
    { 1, "volume", "volume", 0.5f, "0.50" },
    { 2, "harmonics", "harmonics", 0.0f, "0.00" },
    { 3, "noisevolume", "noisevolume", 0.0f, "0.00" },
    { 4, "pulsevolume", "pulsevolume", 0.0f, "0.00" },
    { 5, "sawvolume", "sawvolume", 0.5f, "0.50" },
    { 6, "suboscvolume", "suboscvolume", 0.0f, "0.00" },
    { 7, "osctranspose", "osctranspose", 0.0f, "0.00" },
    { 8, "subOscOctave", "suboscoctave", 0.0f, "0.00" },
    { 9, "oscsync", "oscsync", 0.0f, "0.00" },
    { 10, "pulsetune", "pulsetune", 0.5f, "0" },
    { 11, "sawtune", "sawtune", 0.5f, "0" },
    { 12, "pulsefinetune", "pulsefinetune", 0.5f, "0.00" },
    { 13, "sawfinetune", "sawfinetune", 0.5f, "0.00" },
    { 14, "esserintensity", "esserintensity", 0.5f, "0.50" },
    { 15, "polymode", "polymode", 1.0f, "1.00" },
    { 16, "portamento", "portamento", 0.0f, "0.00" },
    { 17, "tune", "tune", 0.5f, "0.00" },
    { 18, "panic", "panic", 0.0f, "0.00" },
    { 19, "inputmode", "inputmode", 0.0f, "0.00" },
    { 20, "chorus", "chorus", 0.0f, "0.00" },
    { 21, "enveloperelease", "enveloperelease", 0.2f, "0.20" },
    { 22, "vocoderband00", "vocoderband00", 0.5f, "0.00" },
    { 23, "vocoderband01", "vocoderband01", 0.5f, "0.00" },
    { 24, "vocoderband02", "vocoderband02", 0.5f, "0.00" },
    { 25, "vocoderband03", "vocoderband03", 0.5f, "0.00" },
    { 26, "vocoderband04", "vocoderband04", 0.5f, "0.00" },
    { 27, "vocoderband05", "vocoderband05", 0.5f, "0.00" },
    { 28, "vocoderband06", "vocoderband06", 0.5f, "0.00" },
    { 29, "vocoderband07", "vocoderband07", 0.5f, "0.00" },
    { 30, "vocoderband08", "vocoderband08", 0.5f, "0.00" },
    { 31, "vocoderband09", "vocoderband09", 0.5f, "0.00" },
    { 32, "vocoderband10", "vocoderband10", 0.5f, "0.00" },
    { 33, "sidechain", "sidechain", 0.0f, "0.00" },
};

TEST_F(CoreFixture, HostSeesThirtyFourParametersWithTheirIdsNamesDefaultsAndShape)
{
    const auto& parameters = core->getParameters();
    // Stops the test on a wrong count, since the loop below looks parameters up by their position
    // in the table.
    ASSERT_EQ(parameters.size(), 34);
    EXPECT_EQ(core->getNumParameters(), 34);

    for (const auto& expected : kExpected) {
        SCOPED_TRACE(expected.id);
        // The host's list holds the base parameter type; the ID and the range are only reachable
        // through the ranged type.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(parameters[expected.index]);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->getParameterIndex(), expected.index);
        // ID and name are compared separately because they can differ: index 8 has the ID
        // "subOscOctave" but the name "suboscoctave".
        EXPECT_EQ(parameter->getParameterID(), expected.id);
        // 100 is the maximum text length, far above the longest name, so nothing is cut off before
        // the comparison.
        EXPECT_EQ(parameter->getName(100), expected.name);
        EXPECT_FLOAT_EQ(parameter->getDefaultValue(), expected.defaultValue);
        // The text depends on the parameter's display rule: a default of 0.5 reads "0.50" for
        // volume, "0.00" for tune (2 * 0.5 - 1) and "0" for pulsetune (24 * 0.5 - 12).
        EXPECT_EQ(parameter->getText(expected.defaultValue, 100), expected.textAtDefault);

        // With a range of 0 to 1, no step and no skew, the normalised value and the plain value
        // are the same number. The other tests rely on this when they pass 0..1 values straight
        // in.
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ(range.start, 0.0f);
        EXPECT_EQ(range.end, 1.0f);
        EXPECT_EQ(range.interval, 0.0f);
        EXPECT_EQ(range.skew, 1.0f);
        EXPECT_EQ(parameter->getLabel(), "");
        EXPECT_TRUE(parameter->isAutomatable());
        EXPECT_FALSE(parameter->isMetaParameter());
        EXPECT_FALSE(parameter->isDiscrete());
        EXPECT_FALSE(parameter->isBoolean());
        EXPECT_EQ(parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST_F(CoreFixture, DisplayTextsFollowTheThreeRules)
{
    struct Case {
        const char* id;
        float value;
        const char* text;
    };
    // Semitone texts drop the fraction instead of rounding it: 0.55 gives 24 * 0.55 - 12 = 1.2 and
    // shows "1". Zero therefore covers everything strictly between -1 and 1 semitone.
    const Case cases[] = {
        // semitones: 24v - 12 truncated toward zero
        { "pulsetune", 0.49f, "0" },   // -0.24 truncates to 0, not -0
        { "pulsetune", 0.45f, "-1" },  // -1.2 truncates to -1
        { "pulsetune", 0.0f, "-12" },
        { "pulsetune", 1.0f, "12" },
        { "sawtune", 0.55f, "1" },
        // bipolar: 2v - 1, two decimals
        { "vocoderband05", 0.5f, "0.00" },
        { "vocoderband00", 0.0f, "-1.00" },
        { "tune", 1.0f, "1.00" },
        { "sawfinetune", 0.25f, "-0.50" },
        // two decimals
        { "volume", 0.5f, "0.50" },
        { "harmonics", 0.123f, "0.12" },
        { "sidechain", 1.0f, "1.00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " at " + std::to_string(c.value));
        EXPECT_EQ(core->params->byId(c.id)->getText(c.value, 100), c.text);
    }
}

TEST_F(CoreFixture, TypedTextIsReadThroughTheDisplayRuleSoWhatAKnobShowsTypesBack)
{
    // "0.25" typed into a bipolar parameter is the setting that shows 0.25; into a semitone one,
    // the setting that shows (and sounds) 0 semitones.
    EXPECT_FLOAT_EQ(core->params->byId("vocoderband03")->getValueForText("0.25"), 0.625f);
    // The fraction is dropped before converting back: 0.25 becomes 0 semitones, and (0 + 12) / 24
    // is 0.5.
    EXPECT_FLOAT_EQ(core->params->byId("pulsetune")->getValueForText("0.25"), 0.5f);
    // The result lies in the middle of the span that shows -3, not on its edge: 8.5 / 24 is -3.5
    // semitones, which truncates to -3. The exact setting, 9 / 24, is the edge of that span, where
    // a small rounding error could change the displayed number.
    EXPECT_FLOAT_EQ(core->params->byId("pulsetune")->getValueForText("-3"), 8.5f / 24.0f);
    EXPECT_FLOAT_EQ(core->params->byId("volume")->getValueForText("0.25"), 0.25f);
    EXPECT_FLOAT_EQ(core->params->byId("tune")->getValueForText("5"), 1.0f); // beyond the range: clamped
    // The framework's own callers cannot be refused: text that is no number leaves the value alone.
    auto* volume = core->params->byId("volume");
    // A value other than the default of 0.5, so that keeping the current setting can be told apart
    // from falling back to the default.
    volume->setValueNotifyingHost(0.375f);
    // This call returns a plain float and cannot report a failure, so the current value stands in
    // for "no change". Params::valueForText, tested below, returns an empty optional instead.
    EXPECT_FLOAT_EQ(volume->getValueForText("loud"), 0.375f);
}

TEST_F(CoreFixture, TypedNumbersWithHugeExponentsSaturateAndTextThatIsNoNumberGivesNothing)
{
    // The framework's reader accumulates exponent digits in an int; a long exponent is shortened
    // before it gets there, giving the value the number really has (clamped to the range).
    struct Case { const char* text; std::optional<float> value; };
    // Leading zeros in an exponent must not count as size: 7e0000000000000000001 is 70, which
    // clamps to 1, and 0.5e0000000000000 stays 0.5. A huge negative exponent gives 0, and so does
    // a hugely negative number, by clamping.
    const Case cases[] = {
        { "0.25", 0.25f },                  { "  2.5e-1 ", 0.25f },         { "abc", std::nullopt },
        { "7e0000000000000000001", 1.0f },  { "6e6666666666666666", 1.0f }, { "6e-6666666666666666", 0.0f },
        { "-6E66666666666", 0.0f },         { "0.5e0000000000000", 0.5f },
        { "66666E6666666665>y66666666666666666666666666666.3w", std::nullopt }, // the fuzzer's overflowing text
        // the framework would read "nan" (any case) and "inf" as numbers: they are no setting
        { "nan", std::nullopt }, { "nAnA", std::nullopt }, { " -NaN", std::nullopt }, { "inf", std::nullopt }, { "-inf", std::nullopt },
        { "", std::nullopt }, { "   ", std::nullopt }, { "+", std::nullopt }, { "0.5.5", std::nullopt }, { "1e+", std::nullopt },
    };
    // The two-decimals rule maps a number to itself, so the results show only parsing and
    // clamping. An empty optional never equals a number, so refused text cannot pass for 0.
    for (const auto& c : cases)
        EXPECT_EQ(Params::valueForText(murmex::DisplayRule::twoDecimals, juce::String::fromUTF8(c.text)), c.value) << c.text;
}

TEST_F(CoreFixture, ADisplayReadBackGivesTheSameDisplayUnderEveryRule)
{
    using murmex::DisplayRule;
    // All three rules are covered because each loses precision in its own way when it turns a
    // value into text.
    for (const auto rule : {DisplayRule::twoDecimals, DisplayRule::semitones, DisplayRule::bipolar}) {
        // Walks the range in steps of 0.0001, both ends included, which is much finer than any of
        // the displays can show.
        for (int step = 0; step <= 10000; ++step) {
            const float value = static_cast<float>(step) / 10000.0f;
            const auto shown = Params::displayText(rule, value);
            const auto typed = Params::valueForText(rule, shown);
            // Has to hold before the optional is dereferenced on the next line.
            ASSERT_TRUE(typed.has_value()) << shown;
            // Compares texts rather than values, since a display cannot give back the digits it
            // dropped: 0.1234 shows "0.12" and reads back as 0.12, which is a different setting
            // with the same text.
            ASSERT_EQ(Params::displayText(rule, *typed), shown) << "rule " << static_cast<int>(rule) << " at " << value;
        }
    }
    // Just below the middle a bipolar value rounds to zero: it shows "0.00", never "-0.00".
    EXPECT_EQ(Params::displayText(DisplayRule::bipolar, 0.4999f), "0.00");
}

TEST_F(CoreFixture, LookupByIdIsExactAboutCase)
{
    // The ID is matched with its capitals; the all-lower-case spelling, which is this parameter's
    // name, must not find it. A failed lookup gives -1 as an index and a null pointer as a
    // parameter, so callers have to check before using either.
    EXPECT_EQ(core->params->indexOf("subOscOctave"), 8);
    EXPECT_EQ(core->params->byId("subOscOctave"), core->params->byIndex(8));
    EXPECT_EQ(core->params->indexOf("suboscoctave"), -1);
    EXPECT_EQ(core->params->byId("suboscoctave"), nullptr);
    EXPECT_EQ(core->params->indexOf("Volume"), -1);
    // 34 is the first index past the end, so both sides of the valid range 0 to 33 are tried.
    EXPECT_EQ(core->params->byIndex(34), nullptr);
    EXPECT_EQ(core->params->byIndex(-1), nullptr);
    for (const auto& expected : kExpected) EXPECT_EQ(core->params->byIndex(expected.index)->getParameterID(), expected.id);
}

TEST(ParameterIds, NamedConstantsNameTheirParameters)
{
    // The constants do not always spell their IDs: paramOctTranspose stands for "osctranspose".
    // These strings are what lookups match exactly, so the text matters and not the constant's
    // name.
    const std::pair<const char*, const char*> cases[] = {
        { paramUnkown, "unknown" },         { paramVolume, "volume" },
        { paramHarmonics, "harmonics" },    { paramNoiseVolume, "noisevolume" },
        { paramPulseVolume, "pulsevolume" }, { paramSawVolume, "sawvolume" },
        { paramSubOscVolume, "suboscvolume" }, { paramOctTranspose, "osctranspose" },
        { paramPolyMode, "polymode" },      { paramPortamento, "portamento" },
        { paramTune, "tune" },              { paramInputMode, "inputmode" },
        { paramChorus, "chorus" },          { paramEnvelopeRelease, "enveloperelease" },
        { paramOscSync, "oscsync" },        { paramPulseTune, "pulsetune" },
        { paramSawTune, "sawtune" },        { paramPulseFineTune, "pulsefinetune" },
        { paramSawFineTune, "sawfinetune" }, { paramEsserIntensity, "esserintensity" },
        { paramPanic, "panic" },            { paramBand00, "vocoderband00" },
        { paramBand05, "vocoderband05" },   { paramBand10, "vocoderband10" },
        { paramSideChain, "sidechain" },
    };
    // Compares the characters; comparing the two pointers would depend on whether equal literals
    // share storage.
    for (const auto& [constant, id] : cases) EXPECT_STREQ(constant, id);
    // Band numbers are padded to two digits, so band 5 is "vocoderband05" and band 10 is
    // "vocoderband10". The array has to be in band order for its index to be the band number.
    for (int band = 0; band < 11; ++band)
        EXPECT_EQ(std::string(paramBands[static_cast<std::size_t>(band)]), "vocoderband" + std::string(band < 10 ? "0" : "") + std::to_string(band));
}

TEST(ProgramRecord, FreshRecordHoldsTheInitialValues)
{
    // Listed separately from the defaults in the table above, so a record's initial values are
    // checked on their own, without a processor.
    const std::set<std::string> atHalf { "volume", "sawvolume", "pulsetune", "sawtune", "pulsefinetune", "sawfinetune",
                                         "esserintensity", "tune", "vocoderband00", "vocoderband01", "vocoderband02",
                                         "vocoderband03", "vocoderband04", "vocoderband05", "vocoderband06",
                                         "vocoderband07", "vocoderband08", "vocoderband09", "vocoderband10" };
    const Program program;
    EXPECT_EQ(program.name, "default");
    for (const auto& expected : kExpected) {
        SCOPED_TRACE(expected.id);
        float value = 0.0f; // unknown, subOscOctave, panic, inputmode, chorus, sidechain, ... are 0
        if (atHalf.count(expected.id) != 0) value = 0.5f;
        if (std::string(expected.id) == "polymode") value = 1.0f;
        if (std::string(expected.id) == "enveloperelease") value = 0.2f;
        // Record values are stored by parameter index. The comparison is exact, which works
        // because the expected numbers are plain float constants and no arithmetic is involved.
        EXPECT_EQ(program.values[expected.index], value);
    }
    // Every entry of the controller map starts at zero, so none is left uninitialised in a fresh
    // record.
    for (int controller = 0; controller < Program::kNumControllers; ++controller)
        EXPECT_EQ(program.controllerMap[static_cast<std::size_t>(controller)], 0);
}

TEST_F(CoreFixture, PlaceholderParametersAreStoredInTheCurrentProgram)
{
    // "unknown" and "subOscOctave" change no sound but are host-visible and kept with the program.
    coretest::setParameter(*core, "unknown", 0.25f);
    // The edit goes through the parameter as a host's would, and has to arrive in program 0, the
    // current one of a new processor, at index 8.
    coretest::setParameter(*core, "subOscOctave", 0.75f);
    EXPECT_FLOAT_EQ(core->getProgram(0).values[0], 0.25f);
    EXPECT_FLOAT_EQ(core->getProgram(0).values[8], 0.75f);
}

} // namespace
