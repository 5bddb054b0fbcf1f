// The program bank and its stored form: the factory bank as saved after construction, save and
// load round trips, every branch of the loader, damaged input, and program switching.

#include "CoreTestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using coretest::CoreFixture;
using coretest::load;
using coretest::packText;
using coretest::saved;
using coretest::savedXml;

// Indexed by slot. The letter at the front of each name follows the slot number, A for 0 to J for
// 9.
const char* const kFactoryNames[10] = { "A Voice Robot 1", "B Voice Robot Harmonic", "C Noise Speech",
                                        "D Portamento Speech", "E Voice Robot 2", "F Noisy Speech",
                                        "G default", "H default", "I default", "J default" };

// The stored attribute order, and the factory figures of programs 0..9 (three decimals).
// chorus, oscsync and sidechain are not in the factory bank and load as 0.
struct FactoryRow {
    // One stored attribute with its figure in each of the ten programs; the column is the slot
    // number.
    const char* attribute;
    double values[10];
};
// The order of the rows is itself checked: row a must be stored as attribute a + 1, because
// programname takes position 0. Adding or moving a stored attribute means changing this table in
// the same place.
const FactoryRow kFactory[31] = {
    { "volume", { 0.504, 0.52, 0.464, 0.56, 0.416, 0.588, 0.5, 0.5, 0.5, 0.5 } },
    { "harmonics", { 0, 0.724, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "noisevolume", { 0, 0, 1, 0, 0, 0.244, 0, 0, 0, 0 } },
    { "pulsevolume", { 0, 0, 0, 0, 0.512, 0.724, 0, 0, 0, 0 } },
    { "sawvolume", { 0.976, 0.788, 0, 0.844, 1, 0.864, 0.5, 0.5, 0.5, 0.5 } },
    { "suboscvolume", { 0.556, 0.596, 0, 0.716, 0.664, 0, 0, 0, 0, 0 } },
    { "osctranspose", { 0.4, 0.6, 0, 0.424, 1, 0.036, 0.112, 0.184, 0.112, 0.064 } },
    { "polymode", { 1, 1, 0, 0, 1, 0, 1, 1, 1, 1 } },
    { "portamento", { 0, 0, 0, 0.608, 0, 0.416, 0, 0, 0, 0 } },
    { "tune", { 0.508, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "inputmode", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "chorus", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "enveloperelease", { 0.392, 0.34, 0.672, 0.468, 0.328, 0.2, 0.2, 0.2, 0.2, 0.2 } },
    { "oscsync", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    { "pulsetune", { 0.508, 0.5, 0.5, 0.5, 0.54, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "sawtune", { 0.54, 0, 0.5, 0.288, 0, 0.828, 0.5, 0.5, 0.5, 0.5 } },
    { "pulsefinetune", { 0.524, 0.44, 0.5, 0.5, 0.436, 0.372, 0.5, 0.5, 0.5, 0.5 } },
    { "sawfinetune", { 0.52, 0.54, 0.5, 0.5, 0.592, 0.624, 0.5, 0.5, 0.5, 0.5 } },
    { "esserintensity", { 0.588, 0.408, 0, 0.624, 0.616, 0.268, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband00", { 0.468, 0.5, 0.5, 0.5, 0.1, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband01", { 0.472, 0.5, 0.5, 0.5, 0.232, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband02", { 0.464, 0.5, 0.5, 0.5, 0.268, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband03", { 0.448, 0.5, 0.5, 0.5, 0.424, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband04", { 0.448, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband05", { 0.464, 0.5, 0.5, 0.496, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband06", { 0.476, 0.5, 0.5, 0.5, 0.46, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband07", { 0.492, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband08", { 0.488, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband09", { 0.464, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "vocoderband10", { 0.48, 0.5, 0.5, 0.5, 0.424, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { "sidechain", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
};

// The table's figures are doubles, the bank holds floats. Casting gives the float to compare with
// exactly: 0.504 becomes 0.5040000081062317.
float nearestFloat(double figure) { return static_cast<float>(figure); }

// Reads the stored program rather than the live parameter, so a test can look at a slot that is
// not current and can tell the bank from what the parameters show.
float slotValue(ZelCore& core, int slot, const char* id) { return core.getProgram(slot).values[coretest::indexOf(id)]; }

// Counts the asynchronous change messages the processor sends, delivering them on demand.
struct ChangeCounter : juce::ChangeListener {
    explicit ChangeCounter(ZelCore& c) : core(c) { core.addChangeListener(this); }
    ~ChangeCounter() override { core.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    // Delivers pending messages on the calling thread, so no running message loop is needed. The
    // result is the total since construction, not the number delivered by this call.
    int deliver()
    {
        core.dispatchPendingMessages();
        return count;
    }
    ZelCore& core;
    int count = 0;
};

// Records which parameters announced a value.
struct AnnouncementRecorder : juce::AudioProcessorParameter::Listener {
    explicit AnnouncementRecorder(ZelCore& c) : core(c)
    {
        for (auto* p : core.getParameters()) p->addListener(this);
    }
    ~AnnouncementRecorder() override
    {
        for (auto* p : core.getParameters()) p->removeListener(this);
    }
    // Keeps each announced value in order: an empty list means the parameter was never announced,
    // and back() is the value listeners were left with.
    void parameterValueChanged(int index, float value) override { announced[static_cast<std::size_t>(index)].push_back(value); }
    void parameterGestureChanged(int, bool) override {}
    ZelCore& core;
    // One list for each of the 34 parameters. The callback's index is used as it comes, so this
    // size must grow with the parameter list.
    std::array<std::vector<float>, 34> announced;
};

//==============================================================================
TEST_F(CoreFixture, SavedStateAfterConstructionIsTheFactoryBank)
{
    // Works on the XML read back from the saved bytes, and checks attributes by position as well
    // as by name, because the stored order is fixed.
    const auto root = savedXml(*core);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "zel");
    ASSERT_EQ(root->getNumAttributes(), 2);
    EXPECT_EQ(root->getAttributeName(0), "curprogram");
    EXPECT_EQ(root->getAttributeValue(0), "0");
    EXPECT_EQ(root->getAttributeName(1), "version");
    EXPECT_EQ(root->getAttributeValue(1), "1.0");

    ASSERT_EQ(root->getNumChildElements(), 2);
    const auto* programs = root->getChildElement(0);
    const auto* midimap = root->getChildElement(1);
    EXPECT_EQ(programs->getTagName(), "programs");
    EXPECT_EQ(programs->getNumAttributes(), 0);
    EXPECT_EQ(midimap->getTagName(), "midimap");
    EXPECT_EQ(midimap->getNumChildElements(), 0);
    EXPECT_EQ(midimap->getNumAttributes(), 0);

    ASSERT_EQ(programs->getNumChildElements(), 10);
    for (int slot = 0; slot < 10; ++slot) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        const auto* program = programs->getChildElement(slot);
        EXPECT_EQ(program->getTagName(), "program");
        // 35 is the name, the 31 attributes of the table and the three checked after them.
        ASSERT_EQ(program->getNumAttributes(), 35);
        EXPECT_EQ(program->getAttributeName(0), "programname");
        EXPECT_EQ(program->getAttributeValue(0), kFactoryNames[slot]);
        for (int a = 0; a < 31; ++a) {
            SCOPED_TRACE(kFactory[a].attribute);
            EXPECT_EQ(program->getAttributeName(a + 1), kFactory[a].attribute);
            // The stored text reads back, as the loader reads it, to the float nearest the figure.
            EXPECT_EQ(static_cast<float>(program->getAttributeValue(a + 1).getDoubleValue()),
                      nearestFloat(kFactory[a].values[slot]));
        }
        // Then the three the factory bank leaves out, at a fresh program's 0.
        const char* const lastThree[] = {"unknown", "subOscOctave", "panic"};
        // Positions 32 to 34, right after programname at 0 and the table's rows at 1 to 31.
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(program->getAttributeName(32 + a), lastThree[a]);
            EXPECT_EQ(program->getAttributeValue(32 + a), "0.0");
        }
    }
    // Pins the text itself, which the numeric comparison above lets vary: a float is written with
    // the digits of its double value, and whole numbers keep a decimal point, as in "0.0" and
    // "1.0".
    EXPECT_EQ(programs->getChildElement(0)->getAttributeValue(1), "0.5040000081062317"); // volume of slot 0
    EXPECT_EQ(programs->getChildElement(0)->getStringAttribute("chorus"), "0.0");
    EXPECT_EQ(programs->getChildElement(4)->getStringAttribute("sawvolume"), "1.0");
}

TEST_F(CoreFixture, ConstructionSelectsProgramZeroAndPushesItIntoTheParameters)
{
    EXPECT_EQ(core->getCurrentProgram(), 0);
    EXPECT_EQ(core->getNumPrograms(), 10);
    EXPECT_EQ(core->getProgramName(0), "A Voice Robot 1");
    EXPECT_EQ(core->getProgramName(9), "J default");
    // 10 is the first index past the end; both it and -1 must give a fixed text and not touch the
    // bank.
    EXPECT_EQ(core->getProgramName(10), "Invalid");
    EXPECT_EQ(core->getProgramName(-1), "Invalid");
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "volume"), 0.504f);
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "sawvolume"), 0.976f);
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "vocoderband10"), 0.48f);
    // The host's "default" of a parameter is program 0's stored value.
    EXPECT_EQ(core->getParameterDefaultValue(1), nearestFloat(0.504));
    // Program 0 has a figure of 1 only for polymode; its default has to come from the bank as
    // well.
    EXPECT_EQ(core->getParameterDefaultValue(15), 1.0f);
    // 0 in the map means that no parameter is assigned to that controller.
    for (int slot = 0; slot < 10; ++slot)
        for (int c = 0; c < Program::kNumControllers; ++c)
            EXPECT_EQ(core->getProgram(slot).controllerMap[static_cast<std::size_t>(c)], 0);
}

TEST_F(CoreFixture, SavedBytesLoadIntoAFreshProcessorAndSaveIdentically)
{
    // Make the bank differ from the factory one in names, values, unstored values and the map.
    core->setCurrentProgram(3);
    // 0.125 and 0.75 have exact float forms, so they can be compared with EXPECT_EQ after the trip
    // through text.
    coretest::setParameter(*core, "volume", 0.125f);
    coretest::setParameter(*core, "chorus", 1.0f);
    coretest::setParameter(*core, "sidechain", 0.75f);
    // The name contains characters that XML must escape, so the round trip also covers escaping.
    core->changeProgramName(7, "Renamed <&\"> program");
    // A document without a programs list, so the edits made above stay and program 3 remains
    // current, as the next line confirms. 254 is the highest controller number the loader accepts.
    load(*core, packText(R"(<zel><midimap><map param="5" controllernumber="7"/><map param="21" controllernumber="254"/></midimap></zel>)"));
    ASSERT_EQ(core->getCurrentProgram(), 3);
    const auto original = saved(*core);

    ZelCore fresh;
    load(fresh, original);
    // Comparing the bytes covers the whole stored state; the checks below name the individual
    // parts, so a failure is easier to place.
    EXPECT_EQ(saved(fresh), original);
    EXPECT_EQ(fresh.getCurrentProgram(), 3);
    EXPECT_EQ(fresh.getProgramName(7), "Renamed <&\"> program");
    EXPECT_EQ(slotValue(fresh, 3, "volume"), 0.125f);
    EXPECT_EQ(slotValue(fresh, 3, "chorus"), 1.0f);
    EXPECT_EQ(slotValue(fresh, 3, "sidechain"), 0.75f);
    EXPECT_FLOAT_EQ(coretest::parameterValue(fresh, "volume"), 0.125f);
    // The map is looked up in slots 9 and 0, neither of them current, because an entry applies to
    // the whole bank.
    EXPECT_EQ(fresh.getProgram(9).controllerMap[7], 5);
    EXPECT_EQ(fresh.getProgram(0).controllerMap[254], 21);
}

TEST_F(CoreFixture, CurrentProgramStateHoldsOneProgramAndReplacesOnlyTheReceiversCurrentSlot)
{
    core->setCurrentProgram(2);
    // Program 2 has harmonics 0 in the factory bank, so 0.875 can be traced to this edit wherever
    // it turns up.
    coretest::setParameter(*core, "harmonics", 0.875f);
    juce::MemoryBlock bytes;
    core->getCurrentProgramStateInformation(bytes);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getIntAttribute("curprogram"), 2);
    // The single program is what makes the receiver load it into its own current slot; a list of
    // two or more would fill the slots from 0 upwards.
    ASSERT_EQ(xml->getChildElement(0)->getNumChildElements(), 1);
    EXPECT_EQ(xml->getChildElement(0)->getChildElement(0)->getStringAttribute("programname"), "C Noise Speech");

    ZelCore receiver;
    receiver.setCurrentProgram(6);
    const auto before = saved(receiver);
    receiver.setCurrentProgramStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
    EXPECT_EQ(receiver.getCurrentProgram(), 6); // curprogram="2" is not read
    EXPECT_EQ(receiver.getProgramName(6), "C Noise Speech");
    EXPECT_EQ(slotValue(receiver, 6, "harmonics"), 0.875f);
    EXPECT_FLOAT_EQ(coretest::parameterValue(receiver, "harmonics"), 0.875f);
    EXPECT_EQ(receiver.getProgramName(2), "C Noise Speech");
    // The name in slot 2 is the same in both processors, so it cannot show whether the slot was
    // overwritten. The harmonics can: they would be 0.875 instead of the factory's 0.
    EXPECT_EQ(slotValue(receiver, 2, "harmonics"), 0.0f);
}

//==============================================================================
// Every branch of the loader, one document each, applied to a processor fresh from the factory.
struct LoaderCase {
    // The check receives the processor after the document was loaded. Each case gets its own
    // processor, so cases can be added or moved freely.
    const char* what;
    const char* document;
    std::function<void(ZelCore&)> check;
};

const LoaderCase kLoaderCases[] = {
    { "one program goes into the current slot whatever curprogram says",
      R"(<zel curprogram="5"><programs><program programname="Solo" volume="0.25"/></programs></zel>)",
      [](ZelCore& core) {
          // Slot 0 is current in a new processor, so "Solo" lands there, while slot 5, named by
          // curprogram, keeps its factory name and is not selected.
          EXPECT_EQ(core.getCurrentProgram(), 0);
          EXPECT_EQ(core.getProgramName(0), "Solo");
          EXPECT_EQ(slotValue(core, 0, "volume"), 0.25f);
          EXPECT_EQ(core.getProgramName(5), "F Noisy Speech");
      } },
    { "two programs without curprogram make program 1 current",
      R"(<zel><programs><program programname="P0"/><program programname="P1"/></programs></zel>)",
      [](ZelCore& core) {
          // With two programs the slots are filled from 0, whatever is current. Slot 2 shows that
          // slots beyond the list keep their contents.
          EXPECT_EQ(core.getCurrentProgram(), 1);
          EXPECT_EQ(core.getProgramName(0), "P0");
          EXPECT_EQ(core.getProgramName(1), "P1");
          EXPECT_EQ(core.getProgramName(2), "C Noise Speech");
      } },
    { "curprogram outside 0..9 leaves the current program",
      R"(<zel curprogram="10"><programs><program/><program/></programs></zel>)",
      [](ZelCore& core) { EXPECT_EQ(core.getCurrentProgram(), 0); } },
    { "negative curprogram leaves the current program",
      R"(<zel curprogram="-1"><programs><program/><program/></programs></zel>)",
      [](ZelCore& core) { EXPECT_EQ(core.getCurrentProgram(), 0); } },
    { "curprogram is read from its leading digits",
      R"(<zel curprogram="4x"><programs></programs></zel>)",
      [](ZelCore& core) {
          // The list is empty but present, which is enough for curprogram to be applied: "4x"
          // reads as 4.
          EXPECT_EQ(core.getCurrentProgram(), 4);
          EXPECT_EQ(core.getProgramName(0), "A Voice Robot 1"); // no programs loaded
      } },
    { "a non-program element uses up its slot",
      R"(<zel curprogram="0"><programs><other programname="X"/><program programname="Second"/></programs></zel>)",
      [](ZelCore& core) {
          // The position in the list decides the slot. The element at position 0 is skipped and
          // slot 0 stays as it was, and "Second" goes into slot 1 rather than moving up.
          EXPECT_EQ(core.getProgramName(0), "A Voice Robot 1");
          EXPECT_EQ(core.getProgramName(1), "Second");
      } },
    { "elements beyond the tenth are ignored",
      R"(<zel curprogram="9"><programs><program/><program/><program/><program/><program/><program/><program/><program/><program/><program programname="Tenth"/><program programname="Eleventh"/></programs></zel>)",
      [](ZelCore& core) {
          // Nine empty programs take slots 0 to 8, the tenth fills slot 9, and the eleventh has no
          // slot left.
          EXPECT_EQ(core.getCurrentProgram(), 9);
          EXPECT_EQ(core.getProgramName(9), "Tenth");
          for (int slot = 0; slot < 10; ++slot) EXPECT_NE(core.getProgramName(slot), "Eleventh");
      } },
    { "missing attributes take the table's defaults and the name Not Saved",
      R"(<zel curprogram="0"><programs><program/><program/></programs></zel>)",
      [](ZelCore& core) {
          // An empty program still overwrites its slot: the factory's volume of 0.504 and polymode
          // of 1 both give way to 0.5.
          EXPECT_EQ(core.getProgramName(0), "Not Saved");
          for (const char* id : { "volume", "harmonics", "polymode", "inputmode", "enveloperelease", "pulsetune", "vocoderband07" })
              EXPECT_EQ(slotValue(core, 0, id), 0.5f) << id;
          // These three default to 0, unlike the others tested here, so a program stored without
          // them loads with them off.
          for (const char* id : { "chorus", "oscsync", "sidechain" }) EXPECT_EQ(slotValue(core, 0, id), 0.0f) << id;
      } },
    { "unknown, subOscOctave and panic are read when present and kept as the program holds them when missing",
      R"(<zel curprogram="0"><programs><program unknown="0.9" subOscOctave="0.25" panic="7"/><program/></programs></zel>)",
      [](ZelCore& core) {
          // 0.9 has no exact float form, hence the tolerant comparison. The second program leaves
          // the three attributes out and so keeps the 0 its slot already had.
          EXPECT_FLOAT_EQ(slotValue(core, 0, "unknown"), 0.9f);
          EXPECT_FLOAT_EQ(slotValue(core, 0, "subOscOctave"), 0.25f);
          EXPECT_EQ(slotValue(core, 0, "panic"), 1.0f); // clamped like every stored value
          EXPECT_EQ(slotValue(core, 1, "unknown"), 0.0f);
          EXPECT_EQ(slotValue(core, 1, "subOscOctave"), 0.0f);
          EXPECT_EQ(slotValue(core, 1, "panic"), 0.0f);
      } },
    { "attribute names are exact, element names any case",
      R"(<ZEL curprogram="0"><Programs><PROGRAM programname="Cased" Volume="0.9" volume="0.75"/><program/></Programs></ZEL>)",
      [](ZelCore& core) {
          EXPECT_EQ(core.getProgramName(0), "Cased");
          // "Volume" with a capital is a different attribute and is ignored; otherwise 0.9 could
          // have won over 0.75.
          EXPECT_EQ(slotValue(core, 0, "volume"), 0.75f);
      } },
    { "text that is not a number reads as its leading number, else 0",
      R"(<zel curprogram="0"><programs><program volume="0.75abc" harmonics="abc" tune=""/><program/></programs></zel>)",
      [](ZelCore& core) {
          EXPECT_EQ(slotValue(core, 0, "volume"), 0.75f);
          EXPECT_EQ(slotValue(core, 0, "harmonics"), 0.0f);
          // An attribute that is present but empty reads as 0. The default of 0.5 applies only
          // when the attribute is missing or its value is not finite.
          EXPECT_EQ(slotValue(core, 0, "tune"), 0.0f);
      } },
    { "values outside 0..1 are clamped, non-finite ones take the default",
      R"(<zel curprogram="0"><programs><program volume="1e6" harmonics="-3" tune="inf" sawtune="nan" chorus="1e999" sidechain="-inf"/><program/></programs></zel>)",
      [](ZelCore& core) {
          // Clamping takes 1e6 to 1 and -3 to 0.
          EXPECT_EQ(slotValue(core, 0, "volume"), 1.0f);
          EXPECT_EQ(slotValue(core, 0, "harmonics"), 0.0f);
          EXPECT_EQ(slotValue(core, 0, "tune"), 0.5f);
          EXPECT_EQ(slotValue(core, 0, "sawtune"), 0.5f);
          // 1e999 overflows to infinity when read. Clamping it would give 1; the 0 shows that the
          // default is taken before any clamping.
          EXPECT_EQ(slotValue(core, 0, "chorus"), 0.0f);
          EXPECT_EQ(slotValue(core, 0, "sidechain"), 0.0f);
          EXPECT_FLOAT_EQ(coretest::parameterValue(core, "volume"), 1.0f);
      } },
    { "a first child that is not programs loads no programs but applies the map",
      R"(<zel curprogram="3"><other/><programs><program programname="Hidden"/><program/></programs><midimap><map param="9" controllernumber="20"/></midimap></zel>)",
      [](ZelCore& core) {
          // The programs list counts only as the first child, and without it curprogram is not
          // applied either: program 0 stays current despite the 3. The map is still found further
          // down the document.
          EXPECT_EQ(core.getProgramName(0), "A Voice Robot 1");
          EXPECT_EQ(core.getCurrentProgram(), 0);
          EXPECT_EQ(core.getProgram(4).controllerMap[20], 9);
      } },
    { "a root without children still re-selects the current program",
      R"(<zel curprogram="3"/>)",
      [](ZelCore& core) {
          // The selection stays at 0 because there is no programs list to make curprogram count.
          // That the program is pushed again shows in the comparison that follows every case.
          EXPECT_EQ(core.getCurrentProgram(), 0);
          EXPECT_EQ(core.getProgramName(0), "A Voice Robot 1");
      } },
    { "map entries go into every slot; controller numbers 0 and 255 are ignored; param defaults to 0",
      R"(<zel><midimap><map param="5" controllernumber="0"/><map param="5" controllernumber="255"/><map param="6" controllernumber="1"/><anything controllernumber="8" param="12"/><map param="3"/></midimap></zel>)",
      [](ZelCore& core) {
          // The entry with controller number 8 has another element name and its attributes the
          // other way round, and still counts. The last entry has no controller number and must
          // leave entry 0 alone.
          for (int slot = 0; slot < 10; ++slot) {
              EXPECT_EQ(core.getProgram(slot).controllerMap[0], 0);
              EXPECT_EQ(core.getProgram(slot).controllerMap[1], 6);
              EXPECT_EQ(core.getProgram(slot).controllerMap[8], 12);
          }
      } },
    { "the version number changes nothing",
      R"(<zel curprogram="2" version="7.5"><programs><program programname="V0"/><program programname="V1"/></programs></zel>)",
      [](ZelCore& core) {
          // "7.5" loads just as "1.0" does, with the same slots filled and the same selection.
          EXPECT_EQ(core.getCurrentProgram(), 2);
          EXPECT_EQ(core.getProgramName(1), "V1");
      } },
};

TEST_F(CoreFixture, LoaderBranches)
{
    for (const auto& c : kLoaderCases) {
        SCOPED_TRACE(c.what);
        // A new processor for each document, so no case depends on what an earlier one loaded.
        ZelCore target;
        load(target, packText(c.document));
        c.check(target);
        // Whatever was loaded, the parameters show the current program.
        const int current = target.getCurrentProgram();
        // Compared exactly, over all 34 parameters: the bank's value has to reach the parameter
        // without rounding or remapping.
        for (int i = 0; i < 34; ++i) EXPECT_EQ(target.params->byIndex(i)->getValue(), target.getProgram(current).values[i]) << i;
    }
}

TEST_F(CoreFixture, MapEntryWithoutParamClearsAnEarlierAssignmentAndOthersStay)
{
    load(*core, packText(R"(<zel><midimap><map param="5" controllernumber="7"/><map param="4" controllernumber="9"/></midimap></zel>)"));
    // Confirms the starting point; without an assignment in place, the 0 expected below would
    // prove nothing.
    ASSERT_EQ(core->getProgram(3).controllerMap[7], 5);
    load(*core, packText(R"(<zel><midimap><map controllernumber="7"/></midimap></zel>)"));
    for (int slot = 0; slot < 10; ++slot) {
        // The missing param reads as 0, which is the value for no assignment. Loading a map thus
        // merges into the present one: controller 7 is cleared while 9 keeps parameter 4.
        EXPECT_EQ(core->getProgram(slot).controllerMap[7], 0);
        EXPECT_EQ(core->getProgram(slot).controllerMap[9], 4); // not mentioned: kept
    }
}

TEST_F(CoreFixture, LoadingAnnouncesEveryParameterAndSendsOneChangeMessage)
{
    ChangeCounter changes(*core);
    AnnouncementRecorder recorder(*core);
    load(*core, packText(R"(<zel curprogram="1"><programs><program/><program programname="Loaded" volume="0.25" sidechain="1.0"/></programs></zel>)"));
    for (int i = 0; i < 34; ++i) {
        // Must be an ASSERT, since back() on an empty vector is undefined.
        ASSERT_FALSE(recorder.announced[static_cast<std::size_t>(i)].empty()) << i;
        // Looks at the last announcement only; a parameter may be announced several times during a
        // load as long as it ends on the current program's value.
        EXPECT_EQ(recorder.announced[static_cast<std::size_t>(i)].back(), core->getProgram(1).values[i]) << i;
    }
    EXPECT_EQ(recorder.announced[1].back(), 0.25f);
    EXPECT_EQ(changes.deliver(), 1); // change messages coalesce until delivered
}

TEST_F(CoreFixture, DamagedBytesAndForeignRootsChangeNothing)
{
    // Program 4 is neither the starting program nor the 1 in the damaged documents, so both a
    // reset and a partial load would be noticed.
    core->setCurrentProgram(4);
    const auto before = saved(*core);
    const float volumeBefore = coretest::parameterValue(*core, "volume");
    ChangeCounter changes(*core);
    // Attached after the switch to program 4, so that the switch's own announcements are not
    // recorded.
    AnnouncementRecorder recorder(*core);

    juce::MemoryBlock truncated = packText(R"(<zel curprogram="1"><programs><program/><program/></programs></zel>)");
    // The packed form starts with an eight-byte header, a marker and the text length, so 12 bytes
    // keep the header and four characters of the text.
    truncated.setSize(12);
    juce::MemoryBlock unterminated = packText(R"(<zel curprogram="1"/>)");
    // Byte 8 is the first character after the header. The header stays valid, so the bytes get as
    // far as the XML parser and are refused there.
    static_cast<char*>(unterminated.getData())[8] = '{'; // not XML any more
    const char garbage[] = "this is not a packed XML document at all";

    // "zelx" starts like the right root name but must not match it, while the last entry has a
    // well-formed programs list under a wrong root.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> inputs = {
        { "empty", juce::MemoryBlock {} },
        { "garbage", juce::MemoryBlock(garbage, sizeof(garbage)) },
        { "truncated", truncated },
        { "not xml", unterminated },
        { "foreign root", packText(R"(<zelx curprogram="1"><programs><program/><program/></programs></zelx>)") },
        { "foreign root with programs", packText(R"(<bank><programs><program programname="X"/></programs></bank>)") },
    };
    // The same processor takes every input in turn and is compared with the state saved at the
    // start, so a change made by one input also shows in the rounds after it.
    for (const auto& [what, bytes] : inputs) {
        SCOPED_TRACE(what);
        load(*core, bytes);
        EXPECT_EQ(saved(*core), before);
        EXPECT_EQ(core->getCurrentProgram(), 4);
        EXPECT_EQ(coretest::parameterValue(*core, "volume"), volumeBefore);
    }
    // A null pointer with a length of 100: it has to be refused for the pointer, since the length
    // looks usable.
    core->setStateInformation(nullptr, 100);
    core->setStateInformationFromXml(nullptr);
    EXPECT_EQ(saved(*core), before);
    // Checked once at the end, so the zero covers all the inputs and both null calls.
    EXPECT_EQ(changes.deliver(), 0);
    for (const auto& values : recorder.announced) EXPECT_TRUE(values.empty());
}

//==============================================================================
TEST_F(CoreFixture, EditsSurviveSwitchingProgramsAwayAndBack)
{
    core->setCurrentProgram(3);
    EXPECT_EQ(core->getCurrentProgram(), 3);
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "volume"), 0.56f);
    // No call stores the edits: setting a parameter is enough for the current program to keep them
    // through the switch below.
    coretest::setParameter(*core, "volume", 0.9f);
    coretest::setParameter(*core, "portamento", 0.1f);

    core->setCurrentProgram(5);
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "volume"), 0.588f);
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "portamento"), 0.416f);
    EXPECT_FLOAT_EQ(slotValue(*core, 3, "volume"), 0.9f); // the edit stayed with program 3

    core->setCurrentProgram(3);
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "volume"), 0.9f);
    EXPECT_FLOAT_EQ(coretest::parameterValue(*core, "portamento"), 0.1f);
    // Going back to program 3 must not write its edited values into program 5, which was current
    // just before.
    EXPECT_FLOAT_EQ(slotValue(*core, 5, "volume"), 0.588f);
}

TEST_F(CoreFixture, OutOfRangeProgramIndicesAreIgnored)
{
    const auto before = saved(*core);
    ChangeCounter changes(*core);
    // 10 and -1 lie just outside 0..9. They must be dropped, not clamped to 9 or 0: a clamped
    // rename would change a name in the saved bytes.
    core->setCurrentProgram(10);
    core->setCurrentProgram(-1);
    core->changeProgramName(10, "Nope");
    core->changeProgramName(-1, "Nope");
    EXPECT_EQ(saved(*core), before);
    EXPECT_EQ(changes.deliver(), 0);

    core->changeProgramName(9, "Renamed");
    EXPECT_EQ(core->getProgramName(9), "Renamed");
    core->setCurrentProgram(9);
    // The total was still 0 above, so this 1 stands for the rename and the switch together;
    // messages sent before a delivery merge into one.
    EXPECT_EQ(changes.deliver(), 1);
}

} // namespace
