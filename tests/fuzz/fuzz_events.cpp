// Event streams through process: random event types, times (inside and past the block, unsorted),
// event spaces, parameter ids and cookies, note fields, MIDI bytes, sysex and MIDI 2 words, blocks
// of 0 to 512 frames, some events through params.flush instead. Every block must be answered with
// CLAP_PROCESS_CONTINUE and finite output.
#include "FuzzEvents.h"
#include "InProcessPlugin.h"

#include <cmath>
#include <cstring>

using murmex::fuzz::ByteReader;
using murmex::fuzz::InProcessPlugin;

namespace {

// Decodes fuzz bytes into blocks of CLAP events and plays them into one plug-in instance that
// lives for the whole run. LLVMFuzzerTestOneInput reads a block's header, readEvent takes the
// fields of each event from the same ByteReader, and fillInput writes the input signal before
// process runs. The order and width of the reads are the format, so a change here must be matched
// in EventScript. Plug-in state carries over from block to block and from input to input, so a
// failure may depend on inputs played earlier.
InProcessPlugin& plugin()
{
    static InProcessPlugin* instance = [] { // never destroyed: see fuzz_state.cpp
        auto* created = new InProcessPlugin();
        created->startAudio();
        return created;
    }();
    return *instance;
}

// Legal parameter values with the edges and the values just inside them.
double paramValueFrom(uint16_t raw)
{
    // The three special cases come before the scaling: 32767 gives 0.5, and 0xffff, which would
    // come out just above 1, is clamped to exactly 1.0.
    switch (raw) {
    case 0xfffe: return 1e-300;
    case 0xfffd: return std::nextafter(1.0, 0.0);
    case 0xfffc: return 1e-40; // a denormal float once narrowed
    default: return std::min(1.0, raw / 65534.0);
    }
}

double velocityFrom(uint8_t raw)
{
    // Raw values 0 to 249 cover 0..1 evenly, with 249 giving exactly 1.0; the six above give
    // out-of-range, negative-zero and tiny velocities.
    if (raw >= 250)
        return raw == 250 ? -1.0 : raw == 251 ? 2.0 : raw == 252 ? 1e9 : raw == 253 ? -0.0 : 1e-30;
    return raw / 249.0;
}

void fillInput(InProcessPlugin& p, int signal, uint32_t frames)
{
    static constexpr float kAmplitudes[] = {0.0f, 0.8f, 1000.0f, 1e-39f};
    // The mask drops the control bits above the two signal bits: a control byte of 0x28 arrives as
    // 5 and selects amplitude 0.8.
    const float amplitude = kAmplitudes[signal & 3];
    for (uint32_t i = 0; i < frames; ++i) {
        // Phase counts from the driver's steady time, not from the block's start, so the sines
        // follow its clock across blocks.
        const float phase = static_cast<float>(p.blocks.steadyTime + i);
        p.blocks.inputs[0][i] = amplitude * std::sin(0.031f * phase);
        p.blocks.inputs[1][i] = amplitude * std::sin(0.017f * phase);
        p.blocks.inputs[2][i] = amplitude * std::sin(0.011f * phase);
        p.blocks.inputs[3][i] = amplitude * std::sin(0.007f * phase);
    }
}

void readEvent(ByteReader& in, InProcessPlugin& p, uint32_t frames, murmex::host::EventList& events)
{
    // Static because the sysex event holds only a pointer to these bytes, which must still be
    // valid when the plug-in reads the event after this function has returned.
    static uint8_t sysexBytes[16] = {0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7};
    const uint16_t type = in.u8() % 16;
    const uint16_t space = in.u8() >= 250 ? 1 : CLAP_CORE_EVENT_SPACE_ID;
    // The added 64 also keeps the divisor above zero: a zero-frame block gets times 0 to 63, a
    // 512-frame block 0 to 575.
    const uint32_t time = in.u16() % (frames + 64);
    auto header = [&](uint32_t size) {
        clap_event_header h{};
        h.size = size;
        h.time = time;
        h.space_id = space;
        h.type = type;
        return h;
    };
    switch (type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF:
    case CLAP_EVENT_NOTE_CHOKE:
    case CLAP_EVENT_NOTE_END: {
        clap_event_note e{};
        e.header = header(sizeof(e));
        // The signed cast turns 0xffff into -1, CLAP's wildcard note id.
        e.note_id = static_cast<int16_t>(in.u16());
        e.port_index = static_cast<int8_t>(in.u8());
        e.channel = static_cast<int8_t>(in.u8()); // -128..127: the wildcard -1 and bad channels too
        e.key = static_cast<int8_t>(in.u8());
        e.velocity = velocityFrom(in.u8());
        events.push(e);
        break;
    }
    case CLAP_EVENT_NOTE_EXPRESSION: {
        clap_event_note_expression e{};
        e.header = header(sizeof(e));
        e.expression_id = in.u8();
        e.note_id = static_cast<int16_t>(in.u16());
        e.channel = static_cast<int8_t>(in.u8());
        e.key = static_cast<int8_t>(in.u8());
        // Gives -327.68 to 327.67, whatever range the chosen expression defines.
        e.value = static_cast<int16_t>(in.u16()) / 100.0;
        events.push(e);
        break;
    }
    case CLAP_EVENT_PARAM_VALUE:
    case CLAP_EVENT_PARAM_MOD: {
        const uint8_t selector = in.u8();
        const uint8_t cookieChoice = in.u8() % 3;
        const auto& info = p.paramInfos[selector % p.paramInfos.size()];
        clap_event_param_value e{};
        e.header = header(sizeof(e));
        // Selectors from 200 up consume four more bytes here, before the value, so such an event
        // is longer in the stream.
        e.param_id = selector < 200 ? info.id : in.u32(); // some ids the plug-in never gave
        // A cookie the plug-in gave: for this parameter, or for the next one (a host mixing them up).
        e.cookie = cookieChoice == 0 ? nullptr
                   : cookieChoice == 1 ? info.cookie
                                       : p.paramInfos[(selector + 1) % p.paramInfos.size()].cookie;
        // A raw id gets no cookie, so the plug-in has only the id to go by.
        if (selector >= 200)
            e.cookie = nullptr;
        // Wildcards throughout: the value addresses the parameter as a whole, not one note.
        e.note_id = -1;
        e.port_index = -1;
        e.channel = -1;
        e.key = -1;
        e.value = paramValueFrom(in.u16());
        events.push(e);
        break;
    }
    case CLAP_EVENT_PARAM_GESTURE_BEGIN:
    case CLAP_EVENT_PARAM_GESTURE_END: {
        clap_event_param_gesture e{};
        e.header = header(sizeof(e));
        e.param_id = in.u32();
        events.push(e);
        break;
    }
    case CLAP_EVENT_TRANSPORT: {
        clap_event_transport e{};
        e.header = header(sizeof(e));
        e.flags = in.u8();
        e.tempo = in.u16();
        // CLAP beat positions are fixed point with 31 fractional bits, so a raw 32768 shifted by
        // 16 is exactly one beat.
        e.song_pos_beats = static_cast<int64_t>(in.u32()) << 16;
        events.push(e);
        break;
    }
    case CLAP_EVENT_MIDI: {
        clap_event_midi e{};
        e.header = header(sizeof(e));
        e.port_index = in.u8() % 3;
        e.data[0] = in.u8();
        e.data[1] = in.u8();
        e.data[2] = in.u8();
        events.push(e);
        break;
    }
    case CLAP_EVENT_MIDI_SYSEX: {
        clap_event_midi_sysex e{};
        e.header = header(sizeof(e));
        e.port_index = 0;
        e.buffer = sysexBytes;
        // Sizes run from 0 to the full 16, so a message may be empty, cut short or run on into the
        // zero bytes.
        e.size = in.u8() % (sizeof(sysexBytes) + 1);
        events.push(e);
        break;
    }
    case CLAP_EVENT_MIDI2: {
        clap_event_midi2 e{};
        e.header = header(sizeof(e));
        for (auto& word : e.data)
            word = in.u32();
        events.push(e);
        break;
    }
    default: { // a type this CLAP version does not define: only the header
        const clap_event_header h = header(sizeof(clap_event_header));
        events.push(&h);
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto& p = plugin();
    ByteReader in(data, size);
    murmex::host::EventList events;
    murmex::host::EventList out;
    // The cap bounds the work for one input to 64 blocks. Emptiness is checked only between
    // blocks; a block cut short still completes, its missing bytes read as 0, which makes each
    // missing event a note-on at time 0.
    for (int block = 0; block < 64 && !in.empty(); ++block) {
        const uint32_t frames = in.u16() % (murmex::fuzz::kMaxFrames + 1);
        const int eventCount = in.u8() % 32;
        const uint8_t control = in.u8();
        events.clear();
        out.clear();
        // Events are pushed in stream order and not sorted by time.
        for (int e = 0; e < eventCount; ++e)
            readEvent(in, p, frames, events);
        if ((control & murmex::fuzz::kUseFlush) != 0) {
            p.params->flush(p.plugin, events.in(), out.out());
        } else {
            fillInput(p, control >> 3, frames);
            clap_process_status status;
            if ((control & murmex::fuzz::kWithTransport) != 0) {
                // Through a process call of our own: PluginInstance-like buffers plus a transport.
                clap_event_transport transport{};
                transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE
                                  | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
                transport.tempo = 120.0 + block;
                // One beat per block in the same fixed point: block 3 starts at beat 3.
                transport.song_pos_beats = static_cast<int64_t>(block) << 31;
                transport.song_pos_seconds = static_cast<int64_t>(p.blocks.steadyTime) << 20;
                status = p.process(frames, events, out, &transport);
            } else {
                status = p.process(frames, events, out);
            }
            if (status != CLAP_PROCESS_CONTINUE)
                std::abort();
            // Only this block's frames are checked, so a zero-frame block is judged by its status
            // alone.
            for (const auto& channel : p.blocks.outputs)
                for (uint32_t i = 0; i < frames; ++i)
                    if (!std::isfinite(channel[i]))
                        std::abort();
        }
        if ((control & murmex::fuzz::kPumpMessages) != 0)
            p.pumpMessages();
    }
    return 0;
}
