// Writes the fuzz targets' seed corpora from real data: the saved state of every factory program
// (as the CLAP state extension carries it, and as XML text), the factory bank text, each
// parameter's display texts, and event lists a host sends (notes, automation of every parameter,
// MIDI, zero-frame blocks, flushes). Usage: murmex_fuzz_seeds <corpus folder>
#include "FuzzEvents.h"
#include "InProcessPlugin.h"
#include "core/FactoryBank.h"
#include "core/ZelCore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void writeStates(const fs::path& root)
{
    ZelCore core;
    fs::create_directories(root / "state");
    fs::create_directories(root / "xml");
    for (int program = 0; program < ZelCore::numPrograms; ++program) {
        core.setCurrentProgram(program);
        juce::MemoryBlock state;
        core.getStateInformation(state);
        // Two stream-control bytes first (see fuzz_state.cpp): read it whole, and in 37-byte steps.
        for (uint8_t pattern : {uint8_t{0}, uint8_t{37}}) {
            std::string bytes{static_cast<char>(pattern), '\0'};
            bytes.append(static_cast<const char*>(state.getData()), state.getSize());
            writeFile(root / "state" / ("program" + std::to_string(program) + "_read" + std::to_string(pattern)),
                      bytes.data(), bytes.size());
        }
        const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
        const auto text = xml->toString().toStdString();
        writeFile(root / "xml" / ("program" + std::to_string(program) + ".xml"), text.data(), text.size());
    }
    const std::string bank = murmex::kFactoryBankXml;
    writeFile(root / "xml" / "factory_bank.xml", bank.data(), bank.size());
}

void writeParamTexts(const fs::path& root)
{
    murmex::fuzz::InProcessPlugin p;
    fs::create_directories(root / "param_text");
    for (size_t index = 0; index < p.paramInfos.size(); ++index) {
        for (double value : {0.0, 0.37, 1.0}) {
            char display[256];
            p.params->value_to_text(p.plugin, p.paramInfos[index].id, value, display, sizeof(display));
            std::string bytes{static_cast<char>(index)};
            bytes += display;
            writeFile(root / "param_text" / ("param" + std::to_string(index) + "_" + std::to_string(int(value * 100))),
                      bytes.data(), bytes.size());
        }
    }
}

void writeEvents(const fs::path& root)
{
    using murmex::fuzz::EventScript;
    fs::create_directories(root / "events");
    auto save = [&](const char* name, const EventScript& script) {
        writeFile(root / "events" / name, script.bytes.data(), script.bytes.size());
    };

    EventScript chord; // a chord played and released over four blocks, voice signal in
    chord.block(256, 3, 1u << 3);
    chord.note(CLAP_EVENT_NOTE_ON, 0, 0, 60, 200);
    chord.note(CLAP_EVENT_NOTE_ON, 100, 0, 64, 200);
    chord.note(CLAP_EVENT_NOTE_ON, 200, 0, 67, 200);
    chord.block(512, 0, 1u << 3);
    chord.block(256, 2, 1u << 3 | murmex::fuzz::kPumpMessages);
    chord.note(CLAP_EVENT_NOTE_OFF, 10, 0, 60, 0);
    chord.note(CLAP_EVENT_NOTE_OFF, 20, 0, 64, 0);
    chord.block(128, 1, 1u << 3);
    chord.note(CLAP_EVENT_NOTE_OFF, 127, 15, 67, 0);
    save("chord", chord);

    EventScript automation; // every parameter automated once per block, with and without cookies
    for (int block = 0; block < 4; ++block) {
        automation.block(128, 2 + 17, static_cast<uint8_t>(1u << 3 | murmex::fuzz::kPumpMessages));
        automation.note(CLAP_EVENT_NOTE_ON, 5, 0, static_cast<uint8_t>(48 + block), 180);
        automation.note(CLAP_EVENT_NOTE_OFF, 120, 0, static_cast<uint8_t>(48 + block), 0);
        for (int param = 0; param < 17; ++param)
            automation.paramValue(0, static_cast<uint8_t>(block % 2 * 17 + param), static_cast<uint8_t>(block % 2),
                                  static_cast<uint16_t>((param * 4099 + block * 9000) % 65535));
    }
    save("automation", automation);

    EventScript inputMode; // input mode, chorus and side-chain on, loud input
    inputMode.block(0, 3, murmex::fuzz::kUseFlush);
    inputMode.paramValue(0, 19, 1, 65534);
    inputMode.paramValue(0, 20, 1, 65534);
    inputMode.paramValue(0, 33, 0, 65534);
    for (int block = 0; block < 6; ++block)
        inputMode.block(512, 0, static_cast<uint8_t>(2u << 3));
    save("input_mode", inputMode);

    EventScript midi; // raw MIDI: note on/off, pitch wheel, controller, all notes off, a bare data byte
    midi.block(256, 6, 1u << 3);
    midi.midi(0, 0x90, 60, 100);
    midi.midi(10, 0xe0, 0x00, 0x60);
    midi.midi(20, 0xb0, 7, 90);
    midi.midi(30, 0x80, 60, 0);
    midi.midi(40, 0xb3, 123, 0);
    midi.midi(50, 0x45, 1, 2);
    midi.block(0, 2, 0); // a zero-frame block: the note waits for the next block with frames
    midi.midi(0, 0x91, 72, 127);
    midi.paramValue(0, 1, 1, 40000);
    midi.block(300, 1, 1u << 3 | murmex::fuzz::kWithTransport);
    midi.note(CLAP_EVENT_NOTE_OFF, 299, 1, 72, 0);
    save("midi", midi);

    EventScript late; // events past the block's end and unsorted
    late.block(64, 3, 1u << 3);
    late.note(CLAP_EVENT_NOTE_ON, 100, 0, 60, 200);
    late.note(CLAP_EVENT_NOTE_ON, 3, 0, 62, 200);
    late.paramValue(20, 15, 1, 0);
    late.block(64, 0, 1u << 3);
    save("late_events", late);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI framework;
    const fs::path root(argv[1]);
    writeStates(root);
    writeParamTexts(root);
    writeEvents(root);
    return 0;
}
