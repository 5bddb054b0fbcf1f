#!/usr/bin/env python3
"""Murmex.lv2 or Murmex.vst3 in Ardour 7, headless: a session made from Lua (ardour7-lua, "None
(Dummy)" backend, no sound card, JACK or display), a stereo audio track with a region (a saw chord
on the left as the carrier, speech on the right as the voice), Murmex on the track in input mode,
and the session range exported from Lua. The LV2 build is added by its URI and put in input mode
by an LV2 preset made from a state the CLAP plug-in saved; the VST3 build is found by Ardour's own
VST3 scanner in a folder of the test's, added by its component id, and put in input mode through
its "inputmode" parameter.

The export must be vocoded (sound that is no copy of either input channel) and lined up with the
input: it matches murmex-render's rendering of the same input, which removes the reported latency
itself, at a lag of zero samples, so Ardour compensated the 512 samples Murmex reports.

The analysis runs in hops of 128 samples counted from the first block the plug-in processes, so
the export equals murmex-render's rendering sample for sample only when both start the plug-in
the same number of samples (modulo the hop) before the clip. The test also renders the input
started earlier by a few offsets: a whole hop gives the same samples, any other offset other
samples (a difference of about -36 to -40 dB) with the same octave band levels within
BAND_TOLERANCE_DB.

    ardour_test.py BUILD-DIR lv2|vst3
    ardour_test.py BUILD-DIR vst3-values|lv2-values

The vst3-values and lv2-values modes check what Ardour itself believes Murmex's parameters are,
read through its Lua API (the plug-in insert's automation controls), against the plug-in's own
state that Ardour saves with the session: right after Murmex is added (factory program 0, whose
values are not the parameter table's defaults: `tune` is 0.508 there, its default 0.5) and after a
program change through Ardour's preset menu (the VST3 program list; the LV2 presets), after
Ardour sets `tune` itself, and in the saved project opened again. No audio is needed.

Lua's session tools in Ardour 7.3 cannot import a file (the import is the editor's), so the
region is added to the saved session document (two mono sources in the session's audio folder,
the region in the track's playlist and the session range) before the export loads it. Ardour
7.3's headless export crashes in a few percent of runs; a crashed export is retried.
"""
import base64
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ElementTree

URI = "https://quorvane.example/plugins/murmex"
VST3_COMPONENT_ID = "ABCDEF019182FAEB5172766E4D726D78"
# Ardour runs headless, and so must the plug-in inside it. Without DISPLAY the framework opens ":0",
# which another test's own Xvfb may hold (and close under it): name a display where nothing runs.
NO_DISPLAY = ":9733"
RATE = 48000
SUPERCLOCK_PER_SAMPLE = 282240000 // RATE  # Ardour 7's audio time unit
REGION_POSITION = RATE // 2                 # the region starts half a second into the session
TAIL = RATE // 2                            # the session range ends this long after the region
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXPORT_ATTEMPTS = 4
HOP_SAMPLES = 128
# Starts earlier than the export's by these many samples: one whole hop, and three that are not.
START_OFFSETS = [HOP_SAMPLES, 37, 100, 300]
OCTAVE_BANDS_HZ = [(88, 177), (177, 354), (354, 707), (707, 1414), (1414, 2828), (2828, 5657), (5657, 11314)]
BAND_TOLERANCE_DB = 0.5

# A new session with Murmex ({kind}: LV2 or VST3) as the first processor of a stereo track "Voice".
SESSION_WITH_MURMEX_LUA = """
AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session("{folder}", "murmex", {rate})
assert(s, "no session")
local tracks = s:new_audio_track(2, 2, nil, 1, "Voice", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local route = tracks:front():to_route()
local processor = ARDOUR.LuaAPI.new_plugin(s, "{plugin}", ARDOUR.PluginType.{kind}, "")
assert(not processor:isnil(), "Ardour did not find Murmex ({kind})")
assert(route:add_processor_by_index(processor, 0, nil, true), "Murmex could not be added to the track")
local plugin = processor:to_insert():plugin(0)
"""

MAKE_SESSION_LUA = SESSION_WITH_MURMEX_LUA + """if "{kind}" == "LV2" then
  local preset = plugin:preset_by_label("{preset}")
  assert(preset, "Ardour does not list the preset")
  assert(plugin:load_preset(preset), "the preset did not load")
else
  local control = 0
  local set = false
  for j = 0, plugin:parameter_count() - 1 do
    if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then
      if plugin:parameter_label(j) == "inputmode" then
        assert(ARDOUR.LuaAPI.set_processor_param(processor, control, 1.0), "inputmode could not be set")
        set = true
      end
      control = control + 1
    end
  end
  assert(set, "no parameter inputmode")
end
print("latency " .. processor:signal_latency())
s:save_state("", false, false, false, false, false)
close_session()
print("session made")
"""


# The export: the session range through the master bus as 32-bit float WAV, no dither and no
# normalising (Ardour's own "BWAV 32float Export" format), from a preset in the test's own HOME.
EXPORT_PRESET_ID = "1c6c1a3e-6d0a-4a8e-9a55-6d75726d6578"
EXPORT_PRESET = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="{id}" name="Murmex test float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="0" path="{folder}"/>
    <Field name="label" enabled="1" value="export"/>
    <Field name="session" enabled="0"/>
    <Field name="snapshot" enabled="0"/>
    <Field name="timespan" enabled="0"/>
    <Field name="revision" enabled="0"/>
    <Field name="time" enabled="0" value="T_None"/>
    <Field name="date" enabled="0" value="D_None"/>
  </ExportFilename>
</ExportPreset>
"""

EXPORT_LUA = """
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("{folder}", "murmex")
assert(s, "the session did not load")
local e = s:simple_export()
assert(e:set_preset("{preset}"), "no export preset {preset}")
e:set_folder("{out}")
e:set_name("export")
assert(e:check_outputs(), "the master bus has no outputs to export")
assert(e:run_export(), "the export failed")
close_session()
print("exported")
"""


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, timeout=300, **kwargs)
    check(result.returncode == 0, f"{' '.join(args)} failed ({result.returncode}): {result.stdout[-2000:]} {result.stderr[-2000:]}")
    return result.stdout


def write_mono(path, samples):
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(round(s * 32767))))) for s in samples))


def read_float_channels(path):
    """Reads a 32-bit float or 16-bit WAV (what sox writes) into lists per channel."""
    raw = os.path.join(os.path.dirname(path), os.path.basename(path) + ".raw")
    channels = int(run(["soxi", "-c", path]).strip())
    run(["sox", path, "-t", "f32", "-e", "floating-point", "-b", "32", raw])
    with open(raw, "rb") as f:
        data = f.read()
    values = struct.unpack(f"<{len(data) // 4}f", data)
    return [list(values[c::channels]) for c in range(channels)]


def rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples)) if samples else 0.0


def correlation_at(a, b, lag, start, length):
    """Normalised correlation of a[start+lag ...] with b[start ...] over length samples."""
    xs = a[start + lag:start + lag + length]
    ys = b[start:start + length]
    n = min(len(xs), len(ys))
    sxy = sum(x * y for x, y in zip(xs[:n], ys[:n]))
    sxx = sum(x * x for x in xs[:n])
    syy = sum(y * y for y in ys[:n])
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else 0.0


def band_levels_db(path, start, length):
    """RMS level in dB of the left channel of path's [start, start + length) in each octave band."""
    levels = []
    for low, high in OCTAVE_BANDS_HZ:
        out = subprocess.run(["sox", path, "-n", "trim", f"{start}s", f"{length}s", "remix", "1",
                              "sinc", f"{low}-{high}", "stats"], capture_output=True, text=True, timeout=120).stderr
        line = next((line for line in out.splitlines() if line.startswith("RMS lev dB")), None)
        check(line is not None, f"sox stats printed no RMS level: {out}")
        value = line.split()[3]
        levels.append(-200.0 if value == "-inf" else float(value))
    return levels


def compare_start_offsets(render, work, stereo, export_path, exported, frames):
    """Renders the input with the plug-in started `offset` samples earlier and compares the clip's
    span with the export's. Returns a line of figures per offset."""
    span = slice(REGION_POSITION, REGION_POSITION + frames)
    clip = exported[0][span]
    export_bands = band_levels_db(export_path, REGION_POSITION, frames)
    lines = []
    for offset in START_OFFSETS:
        earlier_input = os.path.join(work, f"input-{offset}-earlier.wav")
        earlier = os.path.join(work, f"render-{offset}-earlier.wav")
        run(["sox", stereo, earlier_input, "pad", f"{offset}s"])
        run([render, "--input", earlier_input, "--set", "inputmode=1", "--block", "512", "--quiet", "-o", earlier])
        rendered = read_float_channels(earlier)[0][REGION_POSITION + offset:REGION_POSITION + offset + frames]
        difference = [x - y for x, y in zip(clip, rendered)]
        largest = max(abs(d) for d in difference)
        bands = band_levels_db(earlier, REGION_POSITION + offset, frames)
        worst_band = max(abs(a - b) for a, b in zip(export_bands, bands))
        if offset % HOP_SAMPLES == 0:
            check(largest == 0, f"started {offset} samples earlier (a whole hop), the render differs by {largest:.3g}")
        else:
            check(largest > 0, f"started {offset} samples earlier, the render equals the export: the hop is not counted "
                  "from the first block")
        check(worst_band <= BAND_TOLERANCE_DB, f"started {offset} samples earlier, an octave band's level differs by "
              f"{worst_band:.2f} dB")
        level = 20 * math.log10(rms(difference) / rms(clip)) if largest > 0 else float("-inf")
        lines.append(f"started {offset} samples earlier: difference {level:.1f} dB (largest {largest:.4f}), "
                     f"octave bands within {worst_band:.2f} dB")
    return lines


def make_inputs(work, render):
    """A saw chord (carrier) and speech (voice), as two mono files for the session and as one
    stereo file with half a second of silence in front for murmex-render."""
    speech = os.path.join(work, "speech.wav")
    run(["espeak-ng", "-s", "150", "-w", os.path.join(work, "speech22k.wav"),
         "A vocoder lays the shape of a voice over another sound."])
    run(["sox", os.path.join(work, "speech22k.wav"), "-b", "16", speech, "gain", "-n", "-3", "rate", str(RATE)])
    seconds = float(run(["soxi", "-D", speech]).strip())
    carrier = os.path.join(work, "carrier.wav")
    run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", carrier, "synth", str(seconds),
         "sawtooth", "130.81", "sawtooth", "196.00", "sawtooth", "311.13", "gain", "-n", "-6"])
    frames = int(run(["soxi", "-s", speech]).strip())
    check(int(run(["soxi", "-s", carrier]).strip()) == frames, "carrier and speech differ in length")
    stereo = os.path.join(work, "input.wav")
    run(["sox", "-M", carrier, speech, os.path.join(work, "merged.wav")])
    run(["sox", os.path.join(work, "merged.wav"), "-e", "floating-point", "-b", "32", stereo,
         "pad", f"{REGION_POSITION}s", f"{TAIL}s"])
    reference = os.path.join(work, "reference.wav")
    state = os.path.join(work, "input-mode.state")
    run([render, "--input", stereo, "--set", "inputmode=1", "--block", "512", "--save-state", state, "--quiet",
         "-o", reference])
    return carrier, speech, frames, stereo, reference, state


def add_region(session_dir, carrier, speech, frames):
    """Adds the two files as sources, a stereo region of them on the track's playlist and the
    session range to the saved session document."""
    interchange = os.path.join(session_dir, "interchange")
    folders = os.listdir(interchange)
    check(len(folders) == 1, f"the session has interchange folders {folders}")
    audio_folder = os.path.join(interchange, folders[0], "audiofiles")
    shutil.copy(carrier, os.path.join(audio_folder, "carrier.wav"))
    shutil.copy(speech, os.path.join(audio_folder, "speech.wav"))
    document_path = os.path.join(session_dir, "murmex.ardour")
    tree = ElementTree.parse(document_path)
    session = tree.getroot()
    next_id = int(session.get("id-counter")) + 10

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    def a(samples):
        return f"a{samples * SUPERCLOCK_PER_SAMPLE}"

    sources = session.find("Sources")
    source_ids = []
    for name in ("carrier.wav", "speech.wav"):
        source_id = new_id()
        source_ids.append(source_id)
        ElementTree.SubElement(sources, "Source", {
            "name": name, "take-id": "", "type": "audio", "flags": "", "id": source_id, "timestamp": "0",
            "natural-position": "a0", "captured-for": "", "channel": "0", "origin": "", "gain": "1"})

    def region(region_id, whole_file, position):
        # Ardour 7 keeps a region's position in its length ("a<length>@a<position>").
        attributes = {
            "name": "input", "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "automatic": "0",
            "whole-file": whole_file, "import": "1", "external": "0", "sync-marked": "0", "left-of-split": "0",
            "right-of-split": "0", "hidden": "0", "position-locked": "0", "valid-transients": "0",
            "start": "a0", "length": f"{a(frames)}@{a(position)}", "sync-position": "a0",
            "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1", "shift": "1",
            "layering-index": "0", "tags": "", "contents": "0", "envelope-active": "0",
            "default-fade-in": "0", "default-fade-out": "0", "fade-in-active": "0", "fade-out-active": "0",
            "scale-amplitude": "1", "id": region_id, "type": "audio", "first-edit": "nothing", "channels": "2"}
        for index, source_id in enumerate(source_ids):
            attributes[f"source-{index}"] = source_id
            attributes[f"master-source-{index}"] = source_id
        return attributes

    ElementTree.SubElement(session.find("Regions"), "Region", region(new_id(), "1", 0))
    route = next(r for r in session.find("Routes") if r.get("name") == "Voice")
    playlist = next(p for p in session.find("Playlists") if p.get("id") == route.get("audio-playlist"))
    ElementTree.SubElement(playlist, "Region", region(new_id(), "0", REGION_POSITION))
    ElementTree.SubElement(session.find("Locations"), "Location", {
        "id": new_id(), "name": "session", "start": "a0", "end": a(REGION_POSITION + frames + TAIL),
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    session.set("id-counter", str(next_id + 1))
    tree.write(document_path, encoding="UTF-8", xml_declaration=True)


def export(session_dir, work, env):
    """Exports from Lua; returns the file and the attempt that made it."""
    out = os.path.join(work, "export")
    os.makedirs(out, exist_ok=True)
    presets = os.path.join(env["HOME"], ".config", "ardour7", "export")
    os.makedirs(presets, exist_ok=True)
    with open(os.path.join(presets, "murmex-test.preset"), "w") as f:
        f.write(EXPORT_PRESET.format(id=EXPORT_PRESET_ID, folder=out))
    script = os.path.join(work, "export.lua")
    with open(script, "w") as f:
        f.write(EXPORT_LUA.format(folder=session_dir, preset=EXPORT_PRESET_ID, out=out))
    for attempt in range(1, EXPORT_ATTEMPTS + 1):
        result = subprocess.run(["ardour7-lua", script], capture_output=True, text=True, timeout=300, env=env)
        files = [f for f in os.listdir(out) if f.endswith(".wav")]
        if result.returncode == 0 and "exported" in result.stdout and len(files) == 1:
            return os.path.join(out, files[0]), attempt
        crashed = result.returncode < 0
        print(f"export attempt {attempt} {'crashed' if crashed else 'failed'} ({result.returncode})")
        check(crashed, f"the export failed: {result.stdout[-2000:]} {result.stderr[-2000:]}")
        for f in files:
            os.remove(os.path.join(out, f))
    raise Failure(f"the export crashed {EXPORT_ATTEMPTS} times")


def prepare_vst3(build, home, env):
    """Ardour finds VST3 plug-ins through its scanner's cache: a folder of the test's with the
    built bundle, Ardour's settings pointing at it, and the scan."""
    folder = os.path.join(home, "vst3")
    os.makedirs(folder)
    os.symlink(os.path.join(build, "formats", "VST3", "Murmex.vst3"), os.path.join(folder, "Murmex.vst3"))
    config = os.path.join(home, ".config", "ardour7")
    os.makedirs(config)
    with open(os.path.join(config, "config"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<Ardour>\n  <Config>\n'
                '    <Option name="use-vst3" value="1"/>\n'
                f'    <Option name="plugin-path-vst3" value="{folder}"/>\n'
                '  </Config>\n</Ardour>\n')
    scanner = "/usr/lib/ardour7/ardour-vst3-scanner"
    check(os.access(scanner, os.X_OK), f"{scanner} is missing (the ardour package)")
    scan_env = dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7")
    scanned = run([scanner, "-f", os.path.join(folder, "Murmex.vst3")], env=scan_env)
    check("Found Plugin: Murmex" in scanned, f"Ardour's VST3 scanner did not find Murmex: {scanned}")


VALUES_LUA = SESSION_WITH_MURMEX_LUA + """local automatable = processor:to_automatable()
local controls = {{}}
for j = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then
    local control = automatable:automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, j), false)
    if not control:isnil() then controls[#controls + 1] = control end
  end
end

local function show(step)
  for _, control in ipairs(controls) do
    print(string.format("value %s %s %.6f %.6f", step, control:name(), control:get_value(), control:desc().normal))
  end
  s:save_state(step, false, false, false, false, false)
end

-- A program chosen before the new insert has run its first blocks is partly undone in Ardour 7.3
-- (the plug-in ends up with the earlier program's values in most parameters): let the engine run
-- a few blocks first, as it always has by the time a person opens the preset menu.
local start = AudioEngine:processed_samples()
local polls = 0
while AudioEngine:processed_samples() < start + 4 * 1024 and polls < 1000 do
  ARDOUR.LuaAPI.usleep(10000)
  polls = polls + 1
end
show("added")

-- The plug-in hands a program's values to the host in its next process call, so Ardour's values
-- change a block or two after the preset is loaded: wait (bounded) until they are the program's.
local program = {{ {program_values} }}
local function showsProgram()
  for _, control in ipairs(controls) do
    local value = program[control:name()]
    if value ~= nil and math.abs(control:get_value() - value) > 1e-4 then return false end
  end
  return true
end
local preset = plugin:preset_by_label("{program_name}")
assert(preset, "Ardour does not list the program {program_name}")
assert(plugin:load_preset(preset), "the program did not load")
local waited = 0
while not showsProgram() and waited < 10000 do
  ARDOUR.LuaAPI.usleep(10000)
  waited = waited + 10
end
print("waited " .. waited)
-- An LV2 host hands port values to the plug-in with its next run(): let the engine run a few blocks.
start = AudioEngine:processed_samples()
polls = 0
while AudioEngine:processed_samples() < start + 4 * 1024 and polls < 1000 do
  ARDOUR.LuaAPI.usleep(10000)
  polls = polls + 1
end
show("program")

-- Ardour sets one value itself, and the project is saved, closed and opened again.
local function runBlocks()
  local from = AudioEngine:processed_samples()
  local tries = 0
  while AudioEngine:processed_samples() < from + 4 * 1024 and tries < 1000 do
    ARDOUR.LuaAPI.usleep(10000)
    tries = tries + 1
  end
end
for _, control in ipairs(controls) do
  if control:name() == "tune" then control:set_value({edited_tune}, PBD.GroupControlDisposition.NoGroup) end
end
runBlocks()
show("edited")
s:save_state("", false, false, false, false, false)
close_session()
print("values read")
"""

# The saved project opened again (in a new ardour7-lua: one that closed a session crashes opening another).
REOPEN_LUA = """
AudioEngine:set_backend("None (Dummy)", "", "")
local s = load_session("{folder}", "murmex")
assert(s, "the session did not reopen")
local processor = s:route_by_name("Voice"):nth_plugin(0)
assert(not processor:isnil(), "Murmex is gone after reopening")
local plugin = processor:to_insert():plugin(0)
local automatable = processor:to_automatable()
local from = AudioEngine:processed_samples()
local tries = 0
while AudioEngine:processed_samples() < from + 4 * 1024 and tries < 1000 do
  ARDOUR.LuaAPI.usleep(10000)
  tries = tries + 1
end
for j = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_is_control(j) and plugin:parameter_is_input(j) then
    local control = automatable:automation_control(Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, j), false)
    if not control:isnil() then
      print(string.format("value reopened %s %.6f %.6f", control:name(), control:get_value(), control:desc().normal))
    end
  end
end
s:save_state("reopened", false, false, false, false, false)
close_session()
print("reopened")
"""
EDITED_TUNE = 0.25

VALUES_PROGRAM = 1     # factory program B, which differs from program 0 in most parameters
VALUE_TOLERANCE = 1e-4


def factory_programs():
    """Each factory program's name and values by parameter name (lower case, as Ardour shows them)."""
    bank = ElementTree.parse(os.path.join(ROOT, "resources", "factory_bank.xml")).getroot()
    return [(p.get("programname"), {k.lower(): float(v) for k, v in p.attrib.items() if k != "programname"})
            for p in bank.iter("program")]


def plugin_state_values(snapshot):
    """The plug-in's current program and its values, from the component state Ardour saved in a
    session snapshot (its VST3 preset chunk: the processor's own bytes follow the 48-byte header)."""
    document = ElementTree.parse(snapshot).getroot()
    processor = next(p for p in document.iter("Processor") if p.get("unique-id") == VST3_COMPONENT_ID)
    chunk = base64.b64decode(processor.find("vst3").find("chunk").text)
    check(chunk[:4] == b"VST3", f"the saved chunk is no VST3 preset ({chunk[:4]!r})")
    return processor_state_values(chunk)


def lv2_state_values(session_dir, snapshot):
    """The plug-in's current program and its values, from the LV2 state Ardour saved with a session
    snapshot (the state folder the snapshot names; its state.ttl holds the processor's bytes)."""
    document = ElementTree.parse(snapshot).getroot()
    processor = next(p for p in document.iter("Processor") if p.get("unique-id") == URI)
    folder = processor.find("lv2").get("state-dir")
    found = [os.path.join(root, "state.ttl") for root, _, files in os.walk(session_dir)
             if os.path.basename(root) == folder and "state.ttl" in files]
    check(len(found) == 1, f"{snapshot}: the LV2 state folder {folder} is not found once: {found}")
    with open(found[0]) as f:
        text = f.read()
    # lilv writes the bytes as a base64 literal, long ones in triple quotes over several lines.
    found = re.search(r"<" + re.escape(URI) + r'#state>\s+(?:"""(.*?)"""|"(.*?)")', text, re.DOTALL)
    check(found is not None, f"{found}: no Murmex state property")
    encoded = "".join((found.group(1) or found.group(2)).split())
    return processor_state_values(base64.b64decode(encoded))


def processor_state_values(chunk):
    """The current program and its values from the processor's bytes, found in chunk."""
    start = chunk.find(b"VC2!")
    check(start >= 0, "the saved chunk holds no processor state")
    size = struct.unpack_from("<I", chunk, start + 4)[0]
    root = ElementTree.fromstring(chunk[start + 8:start + 8 + size].rstrip(b"\0").decode("utf-8"))
    current = int(root.get("curprogram"))
    program = list(root.find("programs"))[current]
    return current, {k.lower(): float(v) for k, v in program.attrib.items() if k != "programname"}


def check_values(build, kind):
    """Ardour's values for Murmex's parameters (kind: "vst3" or "lv2") are the plug-in's, after adding and after a program change."""
    programs = factory_programs()
    program_name, program_values = programs[VALUES_PROGRAM]
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)
        env = dict(os.environ, HOME=home, LV2_PATH=os.path.join(build, "formats", "LV2"),
                   DISPLAY=NO_DISPLAY)
        if kind == "vst3":
            prepare_vst3(build, home, env)
        session_dir = os.path.join(work, "session")
        script = os.path.join(work, "values.lua")
        with open(script, "w") as f:
            f.write(VALUES_LUA.format(
                folder=session_dir, rate=RATE, plugin=VST3_COMPONENT_ID if kind == "vst3" else URI, kind=kind.upper(),
                program_name=program_name, edited_tune=EDITED_TUNE,
                program_values=", ".join(f'["{k}"] = {v!r}' for k, v in program_values.items())))
        output = run(["ardour7-lua", script], env=env)
        check("values read" in output, f"ardour7-lua did not finish: {output[-2000:]}")
        with open(script, "w") as f:
            f.write(REOPEN_LUA.format(folder=session_dir))
        reopened = run(["ardour7-lua", script], env=env)
        check("reopened" in reopened.splitlines(), f"ardour7-lua did not reopen the project: {reopened[-2000:]}")
        output += "\n" + reopened
        shown, defaults = {}, {}
        for line in output.splitlines():
            if line.startswith("value "):
                _, step, rest = line.split(" ", 2)
                name, value, default = rest.rsplit(" ", 2)
                shown.setdefault(step, {})[name.lower()] = float(value)
                defaults[name.lower()] = float(default)
        waited = next(int(line.split()[1]) for line in output.splitlines() if line.startswith("waited "))

        edited = dict(programs[VALUES_PROGRAM][1], tune=EDITED_TUNE)
        steps = (("added", 0, programs[0][1]), ("program", VALUES_PROGRAM, programs[VALUES_PROGRAM][1]),
                 ("edited", VALUES_PROGRAM, edited), ("reopened", VALUES_PROGRAM, edited))
        for step, expected_program, bank_values in steps:
            snapshot = os.path.join(session_dir, f"{step}.ardour")
            current, truth = plugin_state_values(snapshot) if kind == "vst3" else lv2_state_values(session_dir, snapshot)
            # An LV2 preset sets the program's values through the ports, in the program the plug-in is on.
            if kind == "vst3":
                check(current == expected_program, f"{step}: the plug-in is on program {current}, not {expected_program}")
            # The plug-in applied the factory program (and Ardour's edit): its state holds those values.
            name = programs[expected_program][0]
            applied = {k: (truth.get(k), v) for k, v in bank_values.items()
                       if truth.get(k) is None or abs(truth[k] - v) > VALUE_TOLERANCE}
            check(not applied, f"{step}: the plug-in's state differs from program {name!r} (plug-in, expected): {applied}")
            values = shown.get(step, {})
            missing = sorted(set(truth) - set(values))
            check(not missing, f"{step}: Ardour lists no control for {missing}")
            wrong = {k: (values[k], v) for k, v in truth.items() if abs(values[k] - v) > VALUE_TOLERANCE}
            check(not wrong, f"{step}: Ardour shows other values than the plug-in holds (Ardour, plug-in): {wrong}")
        # VST3: program 0 is not the defaults, so the values above are read from the plug-in, not its
        # defaults. LV2: the ports' defaults are what a new instance holds, program 0's values (the
        # program step shows that Ardour follows the plug-in all the same).
        added_tune = shown["added"]["tune"]
        expected_default = 0.5 if kind == "vst3" else programs[0][1]["tune"]
        check(abs(added_tune - programs[0][1]["tune"]) <= VALUE_TOLERANCE and abs(defaults["tune"] - expected_default) <= VALUE_TOLERANCE,
              f"Ardour shows tune {added_tune} (default {defaults['tune']}) after adding Murmex, not program 0's 0.508")
        changed = sum(1 for k in truth if abs(shown["program"][k] - shown["added"][k]) > VALUE_TOLERANCE)
        print(f"ardour, {kind} values: after adding, Ardour shows the plug-in's {len(truth)} values (tune "
              f"{added_tune:.3f}, default {defaults['tune']:.3f}); after choosing {program_name!r}, the {changed} "
              f"that differ changed to the program's within {waited} ms"
              f"; Ardour's tune {EDITED_TUNE} reached the plug-in, and after reopening Ardour shows the plug-in's "
              f"{len(truth)} values")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("lv2", "vst3", "vst3-values", "lv2-values"):
        print(__doc__, file=sys.stderr)
        return 2
    build, kind = os.path.abspath(sys.argv[1]), sys.argv[2]
    if kind in ("vst3-values", "lv2-values"):
        try:
            check(shutil.which("ardour7-lua") is not None, "missing program ardour7-lua (scripts/setup installs it)")
            check_values(build, kind.split("-")[0])
        except Failure as failure:
            print(f"FAILED (ardour, {kind}): {failure}", file=sys.stderr)
            return 1
        print(f"passed: ardour, {kind}")
        return 0
    try:
        missing = [p for p in ("ardour7-lua", "ardour7-export", "espeak-ng", "sox", "soxi") if shutil.which(p) is None]
        check(not missing, "missing program(s): " + ", ".join(missing) + " (scripts/setup installs them)")
        render = os.path.join(build, "tools", "render", "murmex-render")
        with tempfile.TemporaryDirectory() as work:
            carrier, speech, frames, stereo, reference_path, state = make_inputs(work, render)
            presets = os.path.join(work, "lv2")
            run([os.path.join(ROOT, "tools", "lv2preset", "murmex-lv2-preset"), state,
                 os.path.join(presets, "murmex-test-input-mode.lv2"), "test input mode"])
            home = os.path.join(work, "home")
            os.makedirs(home)
            env = dict(os.environ, HOME=home, LV2_PATH=os.path.join(build, "formats", "LV2") + ":" + presets)
            env["DISPLAY"] = NO_DISPLAY
            if kind == "vst3":
                prepare_vst3(build, home, env)
            session_dir = os.path.join(work, "session")
            script = os.path.join(work, "make-session.lua")
            with open(script, "w") as f:
                f.write(MAKE_SESSION_LUA.format(folder=session_dir, rate=RATE, preset="test input mode",
                                                kind=kind.upper(), plugin=URI if kind == "lv2" else VST3_COMPONENT_ID))
            made = run(["ardour7-lua", script], env=env)
            check("session made" in made, f"ardour7-lua did not finish: {made[-2000:]}")
            latency_lines = [line for line in made.splitlines() if line.startswith("latency ")]
            check(latency_lines and latency_lines[-1] == "latency 512", f"Ardour sees latency {latency_lines}")
            add_region(session_dir, carrier, speech, frames)
            output, attempts = export(session_dir, work, env)

            exported = read_float_channels(output)
            reference = read_float_channels(reference_path)
            inputs = read_float_channels(stereo)
            check(len(exported) == 2, f"the export has {len(exported)} channels")
            left = exported[0]
            span = REGION_POSITION + frames
            check(len(left) >= span, f"the export is {len(left)} samples, shorter than the session's {span}")
            level = rms(left[REGION_POSITION:span])
            check(level > 0.01, f"the export is (nearly) silent: RMS {level:.5f}")
            # No (scaled, shifted) copy of either input channel: a vocoded carrier keeps some of the
            # carrier's waveform, but a copy would correlate almost fully.
            window_start, window = REGION_POSITION + RATE // 2, 8192
            likenesses = {}
            for name, channel in (("carrier", inputs[0]), ("voice", inputs[1])):
                likeness = max(abs(correlation_at(left, channel, lag, window_start, window)) for lag in range(0, 1025, 32))
                check(likeness < 0.9, f"the export looks like a copy of the {name} (correlation {likeness:.2f})")
                likenesses[name] = likeness
            # Lined up: the reference has the latency removed; the export matches it at lag 0.
            lags = range(-768, 769, 128)
            scores = {lag: correlation_at(left, reference[0], lag, window_start, window) for lag in lags}
            best = max(scores, key=scores.get)
            check(best == 0, f"the export lines up at a lag of {best} samples, not 0 ({scores})")
            check(scores[0] > 0.99, f"the export differs from the CLAP rendering (correlation {scores[0]:.4f})")
            difference = max(abs(x - y) for ch in (0, 1) for x, y in zip(exported[ch][:span], reference[ch][:span]))
            print(f"ardour, {kind}: export attempt {attempts}, output RMS {level:.3f}, best correlation with the carrier "
                  f"{likenesses['carrier']:.2f} and the voice {likenesses['voice']:.2f}; with the CLAP rendering "
                  f"at lag 0: {scores[0]:.6f}, largest sample difference {difference:.3g}")
            for line in compare_start_offsets(render, work, stereo, output, exported, frames):
                print(f"ardour, {kind}: against murmex-render {line}")
    except Failure as failure:
        print(f"FAILED (ardour, {kind}): {failure}", file=sys.stderr)
        return 1
    print(f"passed: ardour, {kind}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
