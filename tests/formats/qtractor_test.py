#!/usr/bin/env python3
"""Murmex.clap in Qtractor (Debian's build), headless: an X server of the test's own (Xvfb), a JACK
server on the dummy driver, and a session file written by the test: one stereo audio track playing
a clip (three saws on the left as the carrier, speech on the right as the voice) through Murmex in
input mode (a state the plug-in saved through murmex-render, stored as Qtractor stores a CLAP
state). Then:

1. the transport is started with jack_transport and Qtractor's master output recorded with
   jack_rec: the recording is vocoded (not silent, no copy of either input channel) and matches
   murmex-render's rendering of the same clip in every octave band's level;
2. Qtractor saves the session itself (File > Save As, driven with xdotool): the file keeps
   Murmex's state and input mode; Qtractor quits on SIGTERM;
3. the saved session is opened again: its title never reads "[modified]", and on SIGTERM Qtractor
   quits by itself, without asking to save changes (no dialog window appears).

    qtractor_test.py BUILD-DIR ALSA-SEQ-STAND-IN.so

Qtractor starts its JACK engine only with its MIDI engine, which needs the ALSA sequencer: it runs
with alsa_seq_stand_in.c's library preloaded. Its settings (auto-save and standard output capture
off) are written into a HOME of the test's before it starts. Every process the test starts is
stopped by its id at the end; the HOME, the session and the JACK server go with them.
"""
import array
import base64
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from real_hosts_test import Failure, Processes, check, jack, require, start_server, start_x_server, wait_for_ports  # noqa: E402
from real_hosts_test import RATE  # noqa: E402  the JACK servers' rate

TEST_SECONDS = 100                 # the whole test's limit, cleaning up included
SETTLE_SECONDS = 2.0               # how long a reopened session is watched for "[modified]"
QUIT_SECONDS = 5.0                 # how long Qtractor may take to quit on SIGTERM
OCTAVE_BANDS_HZ = [(88, 177), (177, 354), (354, 707), (707, 1414), (1414, 2828), (2828, 5657), (5657, 11314)]
BAND_TOLERANCE_DB = 1.0
RECORDING_ATTEMPTS = 3
MASTER_OUTS = ["Qtractor:Master/out_1", "Qtractor:Master/out_2"]

SETTINGS = """[AutoSave]
Enabled=false

[Options]
Display\\StdoutCapture=false

[Plugins]
OpenEditor=false
"""

# A session as Qtractor 0.9.31 writes one, cut to what it needs: the master bus, one audio track
# with the clip from the session's folder and Murmex. Qtractor keeps a CLAP plug-in's state as the
# base64 of qCompress's bytes (the length, 4 bytes big-endian, then zlib's stream).
SESSION = """<!DOCTYPE qtractorSession>
<session version="Qtractor 0.9.31" name="murmex">
 <properties>
  <directory>{folder}</directory>
  <sample-rate>{rate}</sample-rate>
  <tempo>120</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>4</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <devices>
  <audio-engine>
   <audio-control>
    <transport-mode>duplex</transport-mode>
    <timebase>1</timebase>
   </audio-control>
   <audio-bus name="Master" mode="duplex">
    <monitor>0</monitor>
    <channels>2</channels>
    <auto-connect>0</auto-connect>
    <input-gain>1</input-gain>
    <input-panning>0</input-panning>
    <output-gain>1</output-gain>
    <output-panning>0</output-panning>
   </audio-bus>
  </audio-engine>
 </devices>
 <tracks>
  <track name="Voice" type="audio">
   <properties>
    <input-bus>Master</input-bus>
    <output-bus>Master</output-bus>
   </properties>
   <state>
    <mute>0</mute>
    <solo>0</solo>
    <record>0</record>
    <monitor>0</monitor>
    <gain>1</gain>
    <panning>0</panning>
   </state>
   <clips>
    <clip name="input">
     <properties>
      <start>0</start>
      <offset>0</offset>
      <length>{frames}</length>
      <gain>1</gain>
      <fade-in type="Linear">0</fade-in>
      <fade-out type="Linear">0</fade-out>
     </properties>
     <audio-clip>
      <filename>{clip}</filename>
     </audio-clip>
    </clip>
   </clips>
   <plugins>
    <plugin type="CLAP">
     <filename>{plugin}</filename>
     <index>0</index>
     <label>Murmex</label>
     <activated>1</activated>
     <configs>
      <config key="state">{state}</config>
     </configs>
    </plugin>
   </plugins>
  </track>
 </tracks>
</session>
"""


def run(args, env=None, stream="stdout"):
    result = subprocess.run(args, capture_output=True, text=True, timeout=60, env=env)
    check(result.returncode == 0, f"{' '.join(args)} failed ({result.returncode}): {result.stdout[-1500:]} {result.stderr[-1500:]}")
    return getattr(result, stream)


def q_compress(data):
    return struct.pack(">I", len(data)) + zlib.compress(data)


def q_uncompress(blob):
    check(len(blob) > 4, "the state is empty")
    data = zlib.decompress(blob[4:])
    check(struct.unpack(">I", blob[:4])[0] == len(data), "the state's length prefix does not match its data")
    return data


def make_inputs(work, build):
    """The clip (carrier left, voice right, 16-bit at the server's rate), murmex-render's rendering
    of it in input mode and the state that rendering started from."""
    speech, carrier, clip = (os.path.join(work, name) for name in ("speech.wav", "carrier.wav", "clip.wav"))
    run(["espeak-ng", "-s", "150", "-w", os.path.join(work, "speech-espeak.wav"),
         "A vocoder lays the shape of a voice over another sound."])
    run(["sox", os.path.join(work, "speech-espeak.wav"), "-b", "16", speech, "gain", "-n", "-3", "rate", str(RATE)])
    seconds = run(["soxi", "-D", speech]).strip()
    run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", carrier, "synth", seconds,
         "sawtooth", "130.81", "sawtooth", "196.00", "sawtooth", "311.13", "gain", "-n", "-6"])
    run(["sox", "-M", carrier, speech, clip])
    frames = int(run(["soxi", "-s", clip]).strip())
    reference, state = os.path.join(work, "reference.wav"), os.path.join(work, "input-mode.state")
    run([os.path.join(build, "tools", "render", "murmex-render"), "--plugin", os.path.join(build, "Murmex.clap"),
         "--input", clip, "--set", "inputmode=1", "--block", "512", "--save-state", state, "--quiet", "-o", reference])
    with open(state, "rb") as f:
        return clip, frames, reference, f.read()


def read_channels(path):
    """Any file sox reads, as float arrays per channel."""
    raw = path + ".f32"
    run(["sox", path, "-t", "f32", raw])
    samples = array.array("f")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    os.remove(raw)
    channels = int(run(["soxi", "-c", path]).strip())
    return [samples[c::channels] for c in range(channels)]


def envelope(samples, frame):
    return [math.sqrt(sum(s * s for s in samples[i:i + frame]) / frame) for i in range(0, len(samples) - frame + 1, frame)]


def correlation(a, b):
    n = min(len(a), len(b))
    if n == 0:
        return 0.0
    mean_a, mean_b = sum(a[:n]) / n, sum(b[:n]) / n
    cov = sum((x - mean_a) * (y - mean_b) for x, y in zip(a[:n], b[:n]))
    var_a = sum((x - mean_a) ** 2 for x in a[:n])
    var_b = sum((y - mean_b) ** 2 for y in b[:n])
    return cov / math.sqrt(var_a * var_b) if var_a > 0 and var_b > 0 else 0.0


def likeness(a, a_start, b, b_start, length):
    """Normalised correlation of a[a_start ...] with b[b_start ...] over length samples."""
    if a_start < 0 or b_start < 0:
        return 0.0
    xs, ys = a[a_start:a_start + length], b[b_start:b_start + length]
    sxy = sum(x * y for x, y in zip(xs, ys))
    sxx, syy = sum(x * x for x in xs), sum(y * y for y in ys)
    return sxy / math.sqrt(sxx * syy) if sxx > 0 and syy > 0 else 0.0


def find_lag(recording, reference):
    """Where the reference starts in the recording: the best match of their 10 ms level envelopes,
    then of the samples within a frame either side, in whichever of three stretches of the clip
    matches best (a late block on this shared machine can leave a gap in one of them)."""
    frame = RATE // 100
    recorded_envelope, reference_envelope = envelope(recording, frame), envelope(reference, frame)
    check(len(recorded_envelope) > len(reference_envelope), "the recording is shorter than the clip")
    coarse = max(range(len(recorded_envelope) - len(reference_envelope) + 1),
                 key=lambda lag: correlation(recorded_envelope[lag:], reference_envelope))
    window = 2048
    best = (0, -2.0)
    for start in (RATE // 2, RATE * 3 // 2, RATE * 5 // 2):
        for lag in range(max(-start, (coarse - 1) * frame), (coarse + 1) * frame + 1):
            score = likeness(recording, start + lag, reference, start, window)
            if score > best[1]:
                best = (lag, score)
    return best


def band_levels_db(path, start, length, channel):
    """RMS level in dB of one channel of path's [start, start + length) samples in each octave band."""
    levels = []
    for low, high in OCTAVE_BANDS_HZ:
        out = run(["sox", path, "-n", "trim", f"{start}s", f"{length}s", "remix", str(channel + 1),
                   "sinc", f"{low}-{high}", "stats"], stream="stderr")
        line = next((line for line in out.splitlines() if line.startswith("RMS lev dB")), None)
        check(line is not None, f"sox stats printed no RMS level: {out}")
        value = line.split()[3]
        levels.append(-200.0 if value == "-inf" else float(value))
    return levels


# ---- X and Qtractor's windows -----------------------------------------------------------------

def qtractor_windows(env):
    """Qtractor's top-level windows on screen (mapped) as (id, title)."""
    for _ in range(5):
        # The query fails when a window goes away while it walks the tree: asked again.
        tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, text=True, env=env)
        if tree.returncode == 0:
            break
        time.sleep(0.05)
    check(tree.returncode == 0, f"xwininfo failed: {tree.stderr}")
    windows = []
    for line in tree.stdout.splitlines():
        line = line.strip()
        if '("qtractor" "Qtractor")' in line:
            window_id, _, rest = line.partition(" ")
            state = subprocess.run(["xwininfo", "-id", window_id], capture_output=True, text=True, env=env).stdout
            if "IsViewable" in state:
                title = "" if rest.startswith("(has no name)") else rest.split('": (')[0].lstrip('"')
                windows.append((window_id, title))
    return windows


def wait_for_window(env, predicate, what, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        found = [w for w in qtractor_windows(env) if predicate(w[1])]
        if found:
            return found[0]
        time.sleep(0.1)
    raise Failure(f"no window {what}; Qtractor's windows: {qtractor_windows(env)}")


def main_window(env, session_path):
    return wait_for_window(env, lambda title: title.startswith(session_path) and title.endswith("Qtractor"),
                           f"titled {session_path}")


def dialogs(env, main_id):
    """The titles of Qtractor's other windows on screen (a dialog has one; passing frames may not)."""
    return [title for window_id, title in qtractor_windows(env) if window_id != main_id and title]


def open_session(processes, env, stand_in, session_path):
    qtractor = processes.start(["env", f"LD_PRELOAD={stand_in}", "qtractor", session_path])
    try:
        wait_for_ports(env, MASTER_OUTS)
    except Failure as failure:
        raise Failure(f"{failure}; Qtractor's windows {qtractor_windows(env)}, its output: {processes.output(qtractor)[-2000:]}")
    window_id, _ = main_window(env, session_path)
    check(qtractor.poll() is None, "Qtractor exited: " + processes.output(qtractor))
    return qtractor, window_id


def quit_on_sigterm(processes, env, qtractor, window_id, step):
    """SIGTERM; Qtractor must quit by itself within QUIT_SECONDS, asking nothing."""
    qtractor.send_signal(signal.SIGTERM)
    deadline = time.time() + QUIT_SECONDS
    asked = set()  # every other window of Qtractor's seen meanwhile (a dialog's title may come late)
    while time.time() < deadline and qtractor.poll() is None:
        asked.update(dialogs(env, window_id))
        time.sleep(0.1)
    if qtractor.poll() is None:
        asked.update(dialogs(env, window_id))
        qtractor.kill()
        qtractor.wait()
        raise Failure(f"{step}: Qtractor did not quit on SIGTERM within {QUIT_SECONDS:.0f} s"
                      + (f"; it opened {sorted(asked)}" if asked else ""))
    check(not asked, f"{step}: Qtractor opened {sorted(asked)} before quitting")
    check(qtractor.returncode == 0, f"{step}: Qtractor exited with {qtractor.returncode}: " + processes.output(qtractor))


def save_as(env, window_id, path):
    """File > Save As..., the path typed into Qtractor's own file dialog. The menu's mnemonic key
    can come before the menu holds the keyboard on a busy machine: then the menu is opened again."""
    for attempt in range(3):
        run(["xdotool", "mousemove", "--window", window_id, "20", "10", "click", "1"], env=env)
        wait_for_window(env, lambda title: title == "Qtractor", "File (the menu)")
        run(["xdotool", "key", "a"], env=env)
        try:
            wait_for_window(env, lambda title: title.startswith("Save Session"), "Save Session", seconds=5)
            break
        except Failure:
            if attempt == 2:
                raise
            run(["xdotool", "key", "Escape"], env=env)
    run(["xdotool", "type", "--delay", "5", path], env=env)
    run(["xdotool", "key", "Return"], env=env)
    main_window(env, path)
    check(os.path.exists(path), f"Qtractor's title names {path}, but there is no such file")


def plugin_element(session_path):
    tree = ElementTree.parse(session_path)
    plugins = [p for p in tree.iter("plugin") if p.get("type") == "CLAP"]
    check(len(plugins) == 1, f"{session_path} has {len(plugins)} CLAP plug-ins")
    return plugins[0]


# ---- the test -----------------------------------------------------------------------------------

def connections(env):
    """jack_lsp -c as {port: [connected ports]}."""
    listed, port = {}, None
    for line in jack(env, "jack_lsp", "-c", check_result=False).splitlines():
        if line.startswith(" ") and port is not None:
            listed[port].append(line.strip())
        elif line.strip():
            port = line.strip()
            listed[port] = []
    return listed


def transport(processes, showtime):
    """JACK's transport as (state, frame): the last line jack_showtime printed (line-buffered)."""
    log = next(log for process, log, _ in processes.started if process is showtime)
    # A reader of its own: the program writes at the log's shared offset, which must not move.
    with open(f"/proc/self/fd/{log.fileno()}", "rb") as reader:
        reader.seek(0, os.SEEK_END)
        reader.seek(max(0, reader.tell() - 4096))
        tail = reader.read().decode(errors="replace")
    lines = [line for line in tail.splitlines()[:-1] if line.startswith("frame = ") and "state:" in line]
    check(lines and showtime.poll() is None, "jack_showtime shows no transport")
    return lines[-1].split("state:")[1].split()[0], int(lines[-1].split()[2])


def transport_command(env, command):
    jack(env, "sh", "-c", f"printf '{command}\\n' | jack_transport")


def rewind(processes, env, showtime):
    """Stops the transport and moves it to the start. Qtractor, following the transport both ways,
    can move it back to where it stopped when the relocation comes too soon after the stop: asked
    again until it holds."""
    transport_command(env, "stop")
    deadline = time.time() + 10
    while True:
        time.sleep(0.1)
        state, frame = transport(processes, showtime)
        if state == "Stopped" and frame == 0:
            return
        check(time.time() < deadline, f"the transport stays {state} at frame {frame}, not stopped at the start")
        if state == "Stopped":
            transport_command(env, "locate 0")


def record_playback(processes, env, showtime, recording, frames):
    """Records the master output into recording while the transport plays the clip from the start."""
    rewind(processes, env, showtime)
    seconds = frames / RATE + 1.5
    recorder = processes.start(["jack_rec", "-f", recording, "-d", f"{seconds:.2f}", "-b", "32"] + MASTER_OUTS)
    deadline = time.time() + 10
    while not all(any(p.startswith("jackrec:") for p in connections(env).get(out, [])) for out in MASTER_OUTS):
        check(time.time() < deadline and recorder.poll() is None,
              "jack_rec did not connect to Qtractor's outputs: " + processes.output(recorder))
        time.sleep(0.05)
    transport_command(env, "play")
    try:
        recorder.wait(timeout=seconds + 10)
    except subprocess.TimeoutExpired:
        raise Failure("jack_rec did not finish")
    check(recorder.returncode == 0, f"jack_rec failed ({recorder.returncode}): " + processes.output(recorder))
    transport_command(env, "stop")
    check(os.path.exists(recording), "jack_rec wrote nothing")
    return recording


def check_vocoded(recording_path, reference_path, clip_path):
    """The recording against murmex-render's rendering, lined up: sound, no copy of an input, the
    same level in every octave band. Returns the figures for the log."""
    recording, reference = read_channels(recording_path), read_channels(reference_path)
    check(len(recording) == 2, f"the recording has {len(recording)} channels")
    lag, match = find_lag(recording[0], reference[0])
    start, length = max(0, -lag), min(len(reference[0]), len(recording[0]) - lag) - max(0, -lag)
    check(length > len(reference[0]) * 3 // 4, f"the recording holds {length} of the clip's {len(reference[0])} samples")
    level = math.sqrt(sum(s * s for s in recording[0][start + lag:start + lag + length]) / length)
    check(level > 0.01, f"the recording is (nearly) silent: RMS {level:.5f}")
    bands = [(band_levels_db(recording_path, start + lag, length, channel),
              band_levels_db(reference_path, start, length, channel)) for channel in (0, 1)]
    inputs = {"carrier": band_levels_db(clip_path, start, length, 0), "voice": band_levels_db(clip_path, start, length, 1)}
    # No copy of either input channel, at any gain: the band levels' differences from it are no
    # constant (a vocoded signal has the carrier's harmonics at the voice's spectral shape).
    spreads = {}
    for name, levels in inputs.items():
        differences = [r - i for r, i in zip(bands[0][0], levels)]
        spreads[name] = max(differences) - min(differences)
        check(spreads[name] > 3.0, f"the recording's octave bands follow the {name}'s within {spreads[name]:.1f} dB: a copy?")
    for channel, (recorded, rendered) in enumerate(bands):
        worst = max(abs(r - e) for r, e in zip(recorded, rendered))
        check(worst <= BAND_TOLERANCE_DB, f"channel {channel + 1}'s octave band levels differ from murmex-render's by up "
              f"to {worst:.2f} dB: recorded {['%.1f' % v for v in recorded]}, rendered {['%.1f' % v for v in rendered]}")
    return lag, match, level, spreads, bands, inputs


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, stand_in = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    began, steps = time.time(), {}

    def out_of_time(signum, frame):
        raise Failure(f"the test ran out of its {TEST_SECONDS} s")

    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(TEST_SECONDS)
    try:
        require("qtractor", "Xvfb", "xdotool", "xwininfo", "jackd", "jack_lsp", "jack_transport", "jack_showtime", "stdbuf", "jack_rec",
                "espeak-ng", "sox", "soxi")
        check(os.path.exists(stand_in), f"{stand_in} is not built")
        with tempfile.TemporaryDirectory(prefix="murmex-qtractor-") as work:
            clip, frames, reference, state = make_inputs(work, build)
            home = os.path.join(work, "home")
            os.makedirs(os.path.join(home, ".config", "rncbc.org"))
            with open(os.path.join(home, ".config", "rncbc.org", "Qtractor.conf"), "w") as f:
                f.write(SETTINGS)
            runtime = os.path.join(work, "runtime")
            os.makedirs(runtime, mode=0o700)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("DISPLAY", "XAUTHORITY", "LD_PRELOAD", "LC_ALL", "LC_MESSAGES", "LANGUAGE")}
            # English menus: Save As is reached by its mnemonic.
            env.update(LANG="C.UTF-8", HOME=home, XDG_RUNTIME_DIR=runtime, JACK_DEFAULT_SERVER=f"murmex-qtractor-test-{os.getpid()}",
                       JACK_NO_AUDIO_RESERVATION="1")
            processes = Processes(env)
            try:
                run_steps(processes, env, work, build, stand_in, clip, frames, reference, state, steps)
            finally:
                processes.stop_all()
                steps["stopped"] = time.time()
                print("  seconds from the start: " + ", ".join(f"{name} {at - began:.1f}" for name, at in steps.items()))
    except Failure as failure:
        print(f"FAILED (qtractor): {failure}", file=sys.stderr)
        return 1
    finally:
        signal.alarm(0)
    print("passed: qtractor")
    return 0


def run_steps(processes, env, work, build, stand_in, clip, frames, reference, state, steps):
    steps["inputs made"] = time.time()
    env["DISPLAY"] = start_x_server(processes)
    start_server(processes)
    # The transport's state, printed every cycle.
    showtime = processes.start(["stdbuf", "-oL", "jack_showtime"])
    steps["servers started"] = time.time()

    session_folder = os.path.join(work, "session")
    os.makedirs(session_folder)
    shutil.copy(clip, os.path.join(session_folder, "input.wav"))
    written = os.path.join(session_folder, "murmex.qtr")
    with open(written, "w") as f:
        f.write(SESSION.format(folder=session_folder, rate=RATE, frames=frames, clip="input.wav",
                               plugin=os.path.join(build, "Murmex.clap"),
                               state=base64.b64encode(q_compress(state)).decode()))

    # 1. Played and recorded.
    qtractor, window_id = open_session(processes, env, stand_in, written)
    steps["session opened"] = time.time()
    # On this shared machine a late JACK cycle now and then makes Qtractor skip some of the clip
    # (seen once in about ten runs: the top octave 1.01 dB low); a recording that does not match
    # is taken again, up to RECORDING_ATTEMPTS times, and every attempt's failure is reported.
    failures = []
    for attempt in range(1, RECORDING_ATTEMPTS + 1):
        recording = record_playback(processes, env, showtime, os.path.join(work, f"recording-{attempt}.wav"), frames)
        steps[f"recorded ({attempt})"] = time.time()
        try:
            lag, match, level, spreads, bands, inputs = check_vocoded(
                recording, reference, os.path.join(session_folder, "input.wav"))
            break
        except Failure as failure:
            failures.append(f"recording {attempt}: {failure}")
            print(f"qtractor: {failures[-1]}")
            check(attempt < RECORDING_ATTEMPTS, "; ".join(failures))
    print(f"qtractor: recording {attempt} lines up with murmex-render's at {lag} samples (sample correlation "
          f"{match:.6f}), RMS {level:.3f}; its octave bands differ from the carrier's by {spreads['carrier']:.1f} dB "
          f"from band to band, from the voice's by {spreads['voice']:.1f} dB")
    for channel, (recorded, rendered) in enumerate(bands):
        print(f"  channel {channel + 1} octave bands (dB), "
              + ", ".join(f"{low}-{high} Hz {r:.2f}/{e:.2f}" for (low, high), r, e in zip(OCTAVE_BANDS_HZ, recorded, rendered))
              + "  (recorded/rendered)")
    print("  the clip's octave bands (dB), voice " + ", ".join(f"{v:.1f}" for v in inputs["voice"])
          + "; carrier " + ", ".join(f"{v:.1f}" for v in inputs["carrier"]))

    steps["compared"] = time.time()

    # 2. Saved by Qtractor, in a folder of its own.
    saved_folder = os.path.join(work, "saved")
    os.makedirs(saved_folder)
    saved = os.path.join(saved_folder, "murmex-saved.qtr")
    save_as(env, window_id, saved)
    plugin = plugin_element(saved)
    config = plugin.find("configs/config[@key='state']")
    check(config is not None and config.text, "the saved session has no state for Murmex")
    saved_state = q_uncompress(base64.b64decode("".join(config.text.split())))
    check(saved_state == state, f"the saved state ({len(saved_state)} bytes) differs from the one loaded "
          f"({len(state)} bytes)")
    input_mode = [p.text for p in plugin.iter("param") if p.get("name") == "inputmode"]
    check(input_mode == ["1"], f"the saved session's inputmode: {input_mode}")
    quit_on_sigterm(processes, env, qtractor, window_id, "after Save As")
    steps["saved and quit"] = time.time()

    # 3. Reopened: unchanged, and it quits without asking (both looked at, whichever fails).
    qtractor, window_id = open_session(processes, env, stand_in, saved)
    steps["reopened"] = time.time()
    titles = set()
    deadline = time.time() + SETTLE_SECONDS
    while time.time() < deadline:
        titles.update(title for wid, title in qtractor_windows(env) if wid == window_id)
        time.sleep(0.1)
    problems = [f"the reopened session is marked changed: {sorted(t for t in titles if '[modified]' in t)}"] \
        if any("[modified]" in t for t in titles) else []
    try:
        quit_on_sigterm(processes, env, qtractor, window_id, "after reopening")
    except Failure as failure:
        problems.append(str(failure))
    steps["quit"] = time.time()
    check(not problems, "; ".join(problems))

    print(f"  saved state {len(saved_state)} bytes, identical; reopened title {sorted(titles)}")


if __name__ == "__main__":
    sys.exit(main())
