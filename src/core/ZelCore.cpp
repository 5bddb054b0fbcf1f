#include "core/ZelCore.h"
#include "engine/Inline.h"
#include "engine/SpectralVocoder.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "core/FactoryBank.h"
#include "core/MidiDispatch.h"
#include "core/StateXml.h"
#include "core/StateXmlGuard.h"
#include "editor/ZelComponent.h"
#include "engine/VoiceManager.h"

namespace xml = murmex::statexml;
using murmex::kNumParameters;

namespace {

constexpr int kSideChainIndex = murmex::parameterIndexOf(paramSideChain);
constexpr float kSideChainOnThreshold = 0.5f;

// Element children only: text between elements is not part of the format.
int countChildElements(const juce::XmlElement& parent)
{
    int count = 0;
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (!child->isTextElement()) ++count;
    return count;
}

const juce::XmlElement* firstChildElement(const juce::XmlElement& parent)
{
    for (auto* child = parent.getFirstChildElement(); child != nullptr; child = child->getNextElement())
        if (!child->isTextElement()) return child;
    return nullptr;
}

} // namespace

ZelCore::ZelCore()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::stereo(), true))
{
    params = std::make_unique<Params>(*this);

    // The vocoder's analysis frame delays every output sample by one frame at any rate; hosts
    // compensate only the latency they are told of.
    setLatencySamples(murmex::SpectralVocoder::kFrameSize);

    const double rateAtConstruction = getSampleRate();
    sampleRate = static_cast<float>(rateAtConstruction > 0.0 ? rateAtConstruction : kFallbackSampleRate);

    for (std::size_t k = 0; k < programs.size(); ++k) {
        programs[k] = std::make_unique<Program>();
        programValueArrays[k] = programs[k]->values;
    }

    engine.initialize(sampleRate);
    engine.attachProgramBank(programValueArrays.data(), numPrograms);
    engine.setCurrentProgram(0);

    parameterListener = std::make_unique<EngineParameterListener>(*params, engine, changeMessageDue);
    parameterListener->attachToAllParameters();

    curProgram.store(0, std::memory_order_relaxed);

    if (auto bank = parseStateText(murmex::kFactoryBankXml, std::strlen(murmex::kFactoryBankXml))) {
        juce::MemoryBlock packed;
        copyXmlToBinary(*bank, packed);
        setStateInformation(packed.getData(), static_cast<int>(packed.getSize()));
    }
    jassert(getProgramName(0) != "default"); // the factory bank must have loaded
    setCurrentProgram(getCurrentProgram());

    // Our own frames call deliverPendingNotices from their main-thread timers; the framework's
    // clients know nothing of it.
    if (wrapperType != wrapperType_Undefined) noticeTimer.startTimer(kNoticeTimerPeriodMs);
}

ZelCore::~ZelCore()
{
    noticeTimer.stopTimer();
    deferredProgramNotice.cancelPendingUpdate();
    // The listener goes first so that no parameter reaches a half-destroyed engine.
    parameterListener.reset();
}

//==============================================================================
juce::AudioProcessorEditor* ZelCore::createEditor() { return new ZelComponent(*this); }

bool ZelCore::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto mainInput = layouts.getMainInputChannelSet();
    return mainInput == layouts.getMainOutputChannelSet() && mainInput.size() >= 1;
}

float ZelCore::getParameterDefaultValue(int index)
{
    if (index < 0 || index >= kNumParameters) return 0.0f;
    return programs[0]->values[index];
}

//==============================================================================
// The steps of a block. Those every block runs are inlined into it: the block loop is the
// plug-in's hottest path outside the engine, and the steps are its parts, not calls of their own.
void ZelCore::skipBlockHeldByControl(juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi) noexcept
{
    // A state load or program switch holds the engine and the bank for a moment: skip this block
    // rather than wait, keeping its note events for the next one. Only the outputs are silenced;
    // the side-chain channels may be the host's own input buffers.
    holdBlockMidi(midi);
    for (int channel = 0; channel < std::min(getTotalNumOutputChannels(), buffer.getNumChannels()); ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());
}

MURMEX_ALWAYS_INLINE void ZelCore::followHostSampleRate() noexcept
{
    // Activation prepares the engine for the host's rate (prepareToPlay); this is for hosts that
    // change the rate without preparing again. The engine's storage is reserved for the usual
    // rates, so this allocates nothing; a rate beyond them waits for the next activation.
    const double hostSampleRate = getSampleRate();
    if (!(hostSampleRate == static_cast<double>(sampleRate)) && engine.canInitializeInPlace(static_cast<float>(hostSampleRate)))
        reinitialiseEngine(hostSampleRate);
}

template <typename Body>
MURMEX_ALWAYS_INLINE void ZelCore::runWithMidi(MidiCursor& cursor, int numSamples, Body&& body) noexcept
{
    int j = 0;
    while (j < numSamples) {
        processMidiPerSample(&cursor, j);
        const int segmentEnd = hasNextMidiMessage ? std::min(numSamples, nextMidiPosition) : numSamples;
        body(j, segmentEnd - j);
        j = segmentEnd;
    }
}

MURMEX_ALWAYS_INLINE void ZelCore::vocodeWithSideChain(juce::AudioBuffer<float>& buffer, MidiCursor& cursor) noexcept
{
    const int numSamples = buffer.getNumSamples();
    float* mainLeft = buffer.getWritePointer(0);
    float* mainRight = buffer.getWritePointer(1);
    const float* sideLeft = buffer.getReadPointer(2);
    const float* sideRight = buffer.getReadPointer(3);
    const float* programValues = programs[static_cast<std::size_t>(curProgram.load(std::memory_order_relaxed))]->values;
    // Decided once a block: input mode and the side-chain switch change only through parameters,
    // never through the block's note events, so within one block a change from another thread
    // lands at a block edge instead of at an arbitrary frame.
    if (engine.inputMode() && programValues[kSideChainIndex] >= kSideChainOnThreshold) {
        // External carrier from the side-chain; the synthesiser is not playing, so its notes are
        // not applied. Program changes are: a musician must be able to leave this program from a
        // MIDI controller too.
        noteEventsApply = false;
        runWithMidi(cursor, numSamples, [&](int j, int count) noexcept {
            std::copy(sideRight + j, sideRight + j + count, mainLeft + j);
            engine.processBlock(mainLeft + j, mainRight + j, count);
        });
        noteEventsApply = true;
        return;
    }
    runWithMidi(cursor, numSamples, [&](int j, int count) noexcept {
        if (sideChainConnected) // without side-chain audio this block there is nothing to mix in
            for (int k = j; k < j + count; ++k) {
                mainLeft[k] += sideLeft[k];
                mainRight[k] += sideRight[k];
            }
        engine.processBlock(mainLeft + j, mainRight + j, count);
    });
}

MURMEX_ALWAYS_INLINE void ZelCore::vocodeInputs(juce::AudioBuffer<float>& buffer, int numInputs, MidiCursor& cursor) noexcept
{
    const int numSamples = buffer.getNumSamples();
    switch (numInputs) {
    case 1: {
        float* mono = buffer.getWritePointer(0);
        runWithMidi(cursor, numSamples, [&](int j, int count) noexcept { engine.processBlock(mono + j, mono + j, count); });
        break;
    }
    case 2: {
        float* first = buffer.getWritePointer(0);
        float* second = buffer.getWritePointer(1);
        runWithMidi(cursor, numSamples, [&](int j, int count) noexcept { engine.processBlock(first + j, second + j, count); });
        break;
    }
    case 4:
        vocodeWithSideChain(buffer, cursor);
        break;
    default:
        break; // any other input count passes the inputs through untouched
    }
}

void ZelCore::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The VST3 client hands what it was told to the host after this block. An exchange, so that a
    // value told before a set flag it reads is among those handed over.
    if (wrapperType == wrapperType_VST3) valuesWaitInVst3Client.exchange(false, std::memory_order_acquire);

    if (!exclusion.tryEnterBlock()) {
        skipBlockHeldByControl(buffer, midi);
        return;
    }
    followHostSampleRate();
    // Writing the status register every block costs more than reading it.
    if (!juce::FloatVectorOperations::areDenormalsDisabled())
        juce::FloatVectorOperations::disableDenormalisedNumberSupport(true);

    MidiCursor cursor { midi.cbegin(), midi.cend() };
    startMidiCursor(&cursor);
    const int numInputs = getTotalNumInputChannels();
    const int numChannels = buffer.getNumChannels();
    if (numInputs <= numChannels)
        vocodeInputs(buffer, numInputs, cursor);
    for (int channel = numInputs; channel < std::min(getTotalNumOutputChannels(), numChannels); ++channel)
        buffer.clear(channel, 0, buffer.getNumSamples());

    // Held events belong to the block after the skipped one; if it applied no MIDI they are dropped
    // like the block's own.
    numHeldMidi = 0;
    heldMidiOverflowed = false;

    exclusion.exitBlock();
}

void ZelCore::prepareToPlay(double newSampleRate, int /*maximumBlockSize*/)
{
    if (newSampleRate > 0.0 && newSampleRate != static_cast<double>(sampleRate)) {
        murmex::BlockExclusion::ScopedControl control(exclusion);
        reinitialiseEngine(newSampleRate);
    }
    if (wrapperType == wrapperType_VST3 && std::exchange(vst3ClientValuesOutdated, false)) retellValuesToVst3Client();
}

void ZelCore::retellValuesToVst3Client()
{
    const RestoringProgramValues restoring(*this);
    for (int i = 0; i < kNumParameters; ++i) {
        auto* parameter = params->byIndex(i);
        parameter->sendValueChangedMessageToListeners(parameter->getValue());
    }
    noteValuesToldToVst3Client();
}

void ZelCore::noteValuesToldToVst3Client()
{
    // On its message thread the client sends each value to the host at once and keeps nothing.
    if (wrapperType == wrapperType_VST3 && !juce::MessageManager::existsAndIsCurrentThread())
        valuesWaitInVst3Client.store(true, std::memory_order_release);
}

void ZelCore::reinitialiseEngine(double newSampleRate) noexcept
{
    sampleRate = static_cast<float>(newSampleRate);
    engine.initialize(sampleRate);

    // The engine writes back into the current program what it applies: work from a copy.
    const int current = curProgram.load(std::memory_order_relaxed);
    engine.setCurrentProgram(current);
    float values[kNumParameters];
    const auto& program = *programs[static_cast<std::size_t>(current)];
    std::copy(program.values, program.values + kNumParameters, values);
    for (int i = 0; i < kNumParameters; ++i) engine.setParameter(i, values[i]);
}

//==============================================================================
void ZelCore::startMidiCursor(MidiCursor* cursor) noexcept
{
    hasNextMidiMessage = cursor->next != cursor->end;
    if (!hasNextMidiMessage) return;
    nextMidiMessage = *cursor->next;
    nextMidiPosition = nextMidiMessage.samplePosition;
    ++cursor->next;
}

void ZelCore::processMidiPerSample(MidiCursor* cursor, int samplePosition) noexcept
{
    if (numHeldMidi > 0 || heldMidiOverflowed) applyHeldMidi();

    while (hasNextMidiMessage && nextMidiPosition <= samplePosition) {
        midiMessage = nextMidiMessage;
        if (cursor->next != cursor->end) {
            nextMidiMessage = *cursor->next;
            nextMidiPosition = nextMidiMessage.samplePosition;
            ++cursor->next;
        } else {
            hasNextMidiMessage = false;
        }
        dispatchMidi(midiMessage.data, midiMessage.numBytes);
    }
}

void ZelCore::dispatchMidi(const std::uint8_t* data, int numBytes) noexcept
{
    const int program = murmex::programChangeNumber(data, numBytes);
    if (program != murmex::kNotAProgramChange)
        selectProgramFromMidi(program);
    else if (noteEventsApply)
        murmex::dispatchMidiMessage(data, numBytes, engine.voices());
}

void ZelCore::selectProgramFromMidi(int index) noexcept
{
    if (index < 0 || index >= numPrograms) return;
    // The same settings, in the same order, as selectProgram makes, so the program takes effect at
    // this sample exactly as a selection between two blocks would. The listeners are told later, on
    // the main thread: telling them takes a lock.
    applyProgram(index, false);
    midiProgramChangeUnannounced.store(true, std::memory_order_release);
}

void ZelCore::applyProgram(int index, bool tellListeners)
{
    curProgram.store(index, std::memory_order_relaxed);
    engine.setCurrentProgram(index);

    // Each setValue reaches the engine at once through the parameter's observer (no lock), and the
    // engine writes back into this very program what it applies, so work from a copy.
    float values[kNumParameters];
    const auto& program = *programs[static_cast<std::size_t>(index)];
    std::copy(program.values, program.values + kNumParameters, values);
    if (!tellListeners) {
        for (int i = 0; i < kNumParameters; ++i) params->byIndex(i)->setValue(values[i]);
        return;
    }
    {
        const RestoringProgramValues restoring(*this);
        for (int i = 0; i < kNumParameters; ++i) {
            auto* parameter = params->byIndex(i);
            parameter->setValue(values[i]);
            parameter->sendValueChangedMessageToListeners(values[i]);
        }
    }
    noteValuesToldToVst3Client();
}

bool ZelCore::announceProgramChangeFromMidi()
{
    if (!midiProgramChangeUnannounced.exchange(false, std::memory_order_acquire)) return false;
    {
        const RestoringProgramValues restoring(*this);
        for (int i = 0; i < kNumParameters; ++i) {
            auto* parameter = params->byIndex(i);
            parameter->sendValueChangedMessageToListeners(parameter->getValue());
        }
    }
    announceProgramChanged();
    return true;
}

void ZelCore::deliverPendingNotices()
{
    announceProgramChangeFromMidi();
    if (changeMessageDue.exchange(false, std::memory_order_acq_rel)) sendChangeMessage();
}

void ZelCore::holdBlockMidi(const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi) {
        if (event.numBytes > 3) continue; // only short messages act on the voices
        if (numHeldMidi == kMaxHeldMidiEvents) {
            heldMidiOverflowed = true;
            continue;
        }
        auto& held = heldMidi[static_cast<std::size_t>(numHeldMidi++)];
        std::copy(event.data, event.data + event.numBytes, held.bytes);
        held.numBytes = event.numBytes;
    }
}

void ZelCore::applyHeldMidi() noexcept
{
    for (int i = 0; i < numHeldMidi; ++i) dispatchMidi(heldMidi[static_cast<std::size_t>(i)].bytes, heldMidi[static_cast<std::size_t>(i)].numBytes);
    // Some events were lost: a lost note-off would leave a note sounding for ever.
    if (heldMidiOverflowed) engine.voices().allNotesOff();
    numHeldMidi = 0;
    heldMidiOverflowed = false;
}

//==============================================================================
void ZelCore::setCurrentProgram(int index)
{
    murmex::BlockExclusion::ScopedControl control(exclusion);
    selectProgram(index);
}

void ZelCore::selectProgram(int index)
{
    if (index < 0 || index >= numPrograms) return;
    applyProgram(index, true);
    announceProgramChanged();
    // The values just set flagged a change message too: this one stands for them.
    changeMessageDue.store(false, std::memory_order_relaxed);
    sendChangeMessage();
}

void ZelCore::announceProgramChanged()
{
    // The host rereads the values instead of hearing them as edits. The VST3 frame answers this
    // notice with a component restart, which, given now, would call a host that is choosing a
    // program back from inside that call while it holds its own lock (Ardour froze so).
    if (wrapperType == wrapperType_VST3)
        deferredProgramNotice.triggerAsyncUpdate();
    else
        updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

void ZelCore::DeferredProgramNotice::handleAsyncUpdate()
{
    core.updateHostDisplay(ChangeDetails().withProgramChanged(true));
}

const juce::String ZelCore::getProgramName(int index)
{
    if (index < 0 || index >= numPrograms) return "Invalid";
    return programs[static_cast<std::size_t>(index)]->name;
}

void ZelCore::changeProgramName(int index, const juce::String& newName)
{
    if (index < 0 || index >= numPrograms) return;
    auto& name = programs[static_cast<std::size_t>(index)]->name;
    if (name == newName) return;
    name = newName;
    // A name is no parameter: the host learns only that the state needs saving with the project.
    updateHostDisplay(ChangeDetails().withNonParameterStateChanged(true));
}

//==============================================================================
juce::XmlElement ZelCore::createStateXml(bool currentProgramOnly) const
{
    const int current = curProgram.load(std::memory_order_relaxed);
    juce::XmlElement root(xml::kRootTag);
    root.setAttribute(xml::kCurProgramAttribute, current);
    root.setAttribute(xml::kVersionAttribute, xml::kWrittenVersion);

    auto* programsElement = new juce::XmlElement(xml::kProgramsTag);
    if (currentProgramOnly) {
        getXmlPrograms(programsElement, current);
    } else {
        for (int k = 0; k < numPrograms; ++k) getXmlPrograms(programsElement, k);
    }
    root.prependChildElement(programsElement);
    storeMidiMapping(&root);
    return root;
}

void ZelCore::getStateInformation(juce::MemoryBlock& destData)
{
    copyXmlToBinary(createStateXml(false), destData);
}

void ZelCore::getCurrentProgramStateInformation(juce::MemoryBlock& destData)
{
    copyXmlToBinary(createStateXml(true), destData);
}

void ZelCore::getXmlPrograms(juce::XmlElement* programsElement, int index) const
{
    if (programsElement == nullptr || index < 0 || index >= numPrograms) return;
    const auto& program = *programs[static_cast<std::size_t>(index)];
    auto* element = programsElement->createNewChildElement(xml::kProgramTag);
    element->setAttribute(xml::kProgramNameAttribute, program.name);
    for (const auto& attribute : xml::kValueAttributes)
        element->setAttribute(xml::attributeName(attribute), static_cast<double>(program.values[attribute.parameterIndex]));
    for (const int parameterIndex : xml::kKeptWhenMissingAttributes)
        element->setAttribute(murmex::kParameterTable[static_cast<std::size_t>(parameterIndex)].id,
                              static_cast<double>(program.values[parameterIndex]));
}

void ZelCore::storeMidiMapping(juce::XmlElement* root) const
{
    if (root == nullptr) return;
    auto* midiMap = root->createNewChildElement(xml::kMidiMapTag);
    const auto& map = programs[0]->controllerMap;
    for (int controller = 0; controller < Program::kNumControllers; ++controller) {
        const int assigned = map[static_cast<std::size_t>(controller)];
        if (assigned == 0) continue;
        auto* entry = midiMap->createNewChildElement(xml::kMapTag);
        entry->setAttribute(xml::kParamAttribute, assigned);
        entry->setAttribute(xml::kControllerNumberAttribute, controller);
    }
}

std::unique_ptr<juce::XmlElement> ZelCore::parseStateText(const char* text, std::size_t byteCount)
{
    if (text == nullptr) return {};
    // The reader would stop at a terminator inside the text; the gate sees the same text.
    if (const void* terminator = std::memchr(text, 0, byteCount))
        byteCount = static_cast<std::size_t>(static_cast<const char*>(terminator) - text);
    if (byteCount > static_cast<std::size_t>(std::numeric_limits<int>::max())
        || !murmex::statexml::acceptsStateText(text, byteCount))
        return {};
    return juce::parseXML(juce::String::fromUTF8(text, static_cast<int>(byteCount)));
}

std::unique_ptr<juce::XmlElement> ZelCore::parseState(const void* data, int sizeInBytes)
{
    // The framework's packed form: marker, text length, text (and a terminator).
    constexpr int kHeaderBytes = 8;
    if (data == nullptr || sizeInBytes <= kHeaderBytes || juce::ByteOrder::littleEndianInt(data) != xml::kPackedXmlMarker)
        return {};
    const auto storedLength = static_cast<int>(juce::ByteOrder::littleEndianInt(static_cast<const char*>(data) + 4));
    if (storedLength <= 0) return {};
    return parseStateText(static_cast<const char*>(data) + kHeaderBytes,
                          static_cast<std::size_t>(std::min(sizeInBytes - kHeaderBytes, storedLength)));
}

void ZelCore::setStateInformation(const void* data, int sizeInBytes) { loadStateInformation(data, sizeInBytes); }

bool ZelCore::loadStateInformation(const void* data, int sizeInBytes)
{
    // Read before the load, whose own program selection the VST3 client does not hear.
    const bool valuesWereWaiting = valuesWaitInVst3Client.load(std::memory_order_relaxed);
    const auto document = parseState(data, sizeInBytes);
    const bool loaded = setStateInformationFromXml(document.get());
    if (loaded && valuesWereWaiting && wrapperType == wrapperType_VST3) vst3ClientValuesOutdated = true;
    return loaded;
}

void ZelCore::setCurrentProgramStateInformation(const void* data, int sizeInBytes)
{
    setStateInformation(data, sizeInBytes);
}

bool ZelCore::setStateInformationFromXml(const juce::XmlElement* document)
{
    if (document == nullptr || !document->getTagName().equalsIgnoreCase(xml::kRootTag)) return false;
    murmex::BlockExclusion::ScopedControl control(exclusion);
    loadXml(*document);
    return true;
}

void ZelCore::loadXml(const juce::XmlElement& root)
{
    // Every version of the format loads the same way; the number is read but changes nothing.
    const auto version = static_cast<float>(root.getDoubleAttribute(xml::kVersionAttribute));

    const auto* programsElement = firstChildElement(root);
    if (programsElement != nullptr && programsElement->getTagName().equalsIgnoreCase(xml::kProgramsTag)) {
        if (countChildElements(*programsElement) == 1) {
            // A single-program document (current-program state) replaces the current slot only.
            setXmlPrograms(firstChildElement(*programsElement), curProgram.load(std::memory_order_relaxed), version);
        } else {
            const int stored = root.getIntAttribute(xml::kCurProgramAttribute, 1);
            if (stored >= 0 && stored < numPrograms) curProgram.store(stored, std::memory_order_relaxed);
            int slot = 0;
            for (auto* child = programsElement->getFirstChildElement(); child != nullptr; child = child->getNextElement())
                if (!child->isTextElement()) setXmlPrograms(child, slot++, version);
        }
    }

    for (auto* element = root.getFirstChildElement(); element != nullptr; element = element->getNextElement()) {
        if (element->isTextElement() || !element->getTagName().equalsIgnoreCase(xml::kMidiMapTag)) continue;
        for (auto* entry = element->getFirstChildElement(); entry != nullptr; entry = entry->getNextElement()) {
            if (entry->isTextElement() || !entry->hasAttribute(xml::kControllerNumberAttribute)) continue;
            const int controller = entry->getIntAttribute(xml::kControllerNumberAttribute);
            if (controller < 1 || controller >= Program::kNumControllers) continue;
            const int assigned = entry->getIntAttribute(xml::kParamAttribute, 0);
            for (auto& program : programs) program->controllerMap[static_cast<std::size_t>(controller)] = assigned;
        }
        break; // only the first midimap counts
    }

    selectProgram(curProgram.load(std::memory_order_relaxed));
    sendChangeMessage();
}

void ZelCore::setXmlPrograms(const juce::XmlElement* programElement, int index, float /*version*/)
{
    if (programElement == nullptr || !programElement->getTagName().equalsIgnoreCase(xml::kProgramTag)) return;
    if (index < 0 || index >= numPrograms) return;

    auto& program = *programs[static_cast<std::size_t>(index)];
    program.name = programElement->getStringAttribute(xml::kProgramNameAttribute, xml::kUnnamedProgram);
    for (const auto& attribute : xml::kValueAttributes) {
        const char* name = xml::attributeName(attribute);
        program.values[attribute.parameterIndex]
            = programElement->hasAttribute(name)
                  ? xml::acceptedValue(programElement->getDoubleAttribute(name), attribute.defaultWhenMissing)
                  : attribute.defaultWhenMissing;
    }
    for (const int parameterIndex : xml::kKeptWhenMissingAttributes) {
        const char* name = murmex::kParameterTable[static_cast<std::size_t>(parameterIndex)].id;
        if (programElement->hasAttribute(name))
            program.values[parameterIndex] = xml::acceptedValue(programElement->getDoubleAttribute(name), program.values[parameterIndex]);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ZelCore(); }
