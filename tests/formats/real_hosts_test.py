#!/usr/bin/env python3
"""Murmex's LV2 build and standalone app in real hosts from Debian, one case per run:

    real_hosts_test.py lv2info    BUILD-DIR FACTORY-BANK   lilv's lv2info: name, author, ports, latency port, presets
    real_hosts_test.py jalv       BUILD-DIR                jalv on a JACK dummy server: notes in, a vocoded voice out;
                                                           inputmode and volume set by port symbol
    real_hosts_test.py lv2apply   BUILD-DIR                lilv's lv2apply (audio and control ports only, no host
                                                           features): -c inputmode 1 vocodes a file
    real_hosts_test.py standalone BUILD-DIR                build/formats/Standalone/murmex on a JACK dummy server
                                                           under X: its window, its ports, a vocoded result
    real_hosts_test.py standalone-start BUILD-DIR          how the app starts: --help, --version, without a
                                                           display, and on a first start the audio system it
                                                           picks (ALSA without a JACK server, JACK with one)

A missing program fails the case (CI installs them through scripts/setup). The JACK cases start
their own server under a name of their own, feed it from jack_metro (tone bursts as the voice, a
100 Hz click train as the carrier) and jack_midiseq, and record with jack_rec.
"""
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import wave
import xml.etree.ElementTree as ElementTree
import importlib.machinery
import importlib.util

URI = "https://quorvane.example/plugins/murmex"
RATE = 44100
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def require(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    check(not missing, "missing program(s): " + ", ".join(missing) + " (scripts/setup installs them)")


def factory_program_names(bank_path):
    root = ElementTree.parse(bank_path).getroot()
    return [p.get("programname") for p in root.find("programs")]


def case_lv2info(build, bank_path):
    require("lv2info")
    env = dict(os.environ, LV2_PATH=os.path.join(build, "formats", "LV2"))
    out = subprocess.run(["lv2info", URI], env=env, capture_output=True, text=True, timeout=60)
    check(out.returncode == 0, f"lv2info failed: {out.stderr}")
    text = out.stdout
    field = {}
    for line in text.splitlines():
        if ":" in line and line.startswith("\t") and not line.startswith("\t\t"):
            key, _, value = line.strip().partition(":")
            field.setdefault(key.strip(), value.strip())
    check(field.get("Name") == "Murmex", f"name {field.get('Name')!r}")
    check(field.get("Author") == "Quorvane", f"author {field.get('Author')!r}")

    # Ports by index: symbol and types.
    ports = {}
    current = None
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("Port ") and stripped.endswith(":"):
            current = int(stripped[5:-1])
            ports[current] = {"types": []}
        elif current is not None and stripped.startswith("Symbol:"):
            ports[current]["symbol"] = stripped.split(":", 1)[1].strip()
        elif current is not None and (stripped.startswith("Type:") or stripped.startswith("http://lv2plug.in/ns/")):
            if stripped.startswith("Type:") or "Port" in stripped:
                ports[current]["types"].append(stripped.split()[-1])
    symbols = [ports[i].get("symbol") for i in sorted(ports)]
    for expected in ["audio_in_1", "audio_in_2", "audio_in_3", "audio_in_4", "audio_out_1", "audio_out_2", "in", "latency"]:
        check(expected in symbols, f"no port {expected} among {symbols}")
    latency_line = field.get("Has latency", "")
    check(latency_line.startswith("yes, reported by port "), f"latency: {latency_line!r}")
    latency_port = int(latency_line.rsplit(" ", 1)[1])
    check(ports[latency_port].get("symbol") == "latency", f"the latency port is {ports[latency_port]}")

    # Presets: the ten programs, by name (LV2 presets have no order).
    lines = text.splitlines()
    start = next(i for i, line in enumerate(lines) if line.strip().startswith("Presets:"))
    presets = []
    for line in lines[start + 1:]:
        if not line.strip():
            break
        presets.append(line.strip())
    check(sorted(presets) == sorted(factory_program_names(bank_path)), f"presets {presets}")


def write_channels(path, channels):
    with wave.open(path, "wb") as f:
        f.setnchannels(len(channels))
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(b"".join(int(max(-1.0, min(1.0, channels[c][i])) * 32767).to_bytes(2, "little", signed=True)
                               for i in range(len(channels[0])) for c in range(len(channels))))


def case_lv2apply(build):
    """lv2apply connects audio and control ports only and offers no features; the LV2 build runs
    there with its MIDI input left unconnected. One input channel per audio input: the carrier (a
    110 Hz saw), the voice (700 Hz tone bursts, two a second) and a silent side-chain."""
    require("lv2apply")
    env = dict(os.environ, LV2_PATH=os.path.join(build, "formats", "LV2"))
    frames = 2 * RATE
    carrier = [0.4 * (2.0 * ((i * 110.0 / RATE) % 1.0) - 1.0) for i in range(frames)]
    voice = [0.5 * math.sin(2.0 * math.pi * 700.0 * i / RATE) if (i % (RATE // 2)) < RATE // 5 else 0.0 for i in range(frames)]
    silence = [0.0] * frames
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "in.wav")
        write_channels(source, [carrier, voice, silence, silence])
        outputs = {}
        for name, options in (("input mode", ["-c", "inputmode", "1"]), ("synth mode", [])):
            target = os.path.join(work, name.replace(" ", "-") + ".wav")
            out = subprocess.run(["lv2apply", "-i", source, "-o", target, *options, URI], env=env,
                                 capture_output=True, text=True, timeout=60)
            check(out.returncode == 0, f"lv2apply ({name}) failed with {out.returncode}: {out.stderr}")
            outputs[name] = read_channels(target)
    rms, follow, out_rate, voice_rate = check_vocoded(outputs["input mode"][0], voice, carrier)
    # Without the port set it stays in synth mode, and with no MIDI there are no notes: silence.
    synth = outputs["synth mode"][0]
    synth_rms = (sum(x * x for x in synth) / len(synth)) ** 0.5
    check(synth_rms < 1e-3, f"synth mode without notes is not silent (RMS {synth_rms:.5f})")
    print(f"lv2apply -c inputmode 1: output RMS {rms:.3f}, envelope correlation with the voice {follow:.2f}, "
          f"zero crossings {out_rate:.0f}/s against the voice's {voice_rate:.0f}/s; without it RMS {synth_rms:.5f}")


# ---- JACK helpers -----------------------------------------------------------------------------

class Processes:
    """Starts programs and stops every one of them (by its own id) at the end."""

    def __init__(self, env):
        self.env = env
        self.started = []

    def start(self, args, **kwargs):
        log = tempfile.TemporaryFile()
        process = subprocess.Popen(args, env=self.env, stdout=log, stderr=subprocess.STDOUT, **kwargs)
        self.started.append((process, log, args[0]))
        return process

    def output(self, process):
        for p, log, _ in self.started:
            if p is process:
                log.seek(0)
                return log.read().decode(errors="replace")
        return ""

    def stop_all(self):
        for process, _, _ in reversed(self.started):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def jack(env, *args, check_result=True):
    result = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=30)
    if check_result:
        check(result.returncode == 0, f"{' '.join(args)} failed: {result.stderr.strip()}")
    return result.stdout


def wait_for_ports(env, ports, seconds=20):
    deadline = time.time() + seconds
    while time.time() < deadline:
        listed = jack(env, "jack_lsp", check_result=False).split()
        if all(p in listed for p in ports):
            return
        time.sleep(0.2)
    listed = jack(env, "jack_lsp", check_result=False).split()
    raise Failure(f"ports {ports} did not appear; the server lists {listed}")


def start_server(processes):
    processes.start(["jackd", "--no-realtime", "-n", processes.env["JACK_DEFAULT_SERVER"], "-d", "dummy",
                     "-r", str(RATE), "-p", "512"])
    wait_for_ports(processes.env, ["system:playback_1"])


def read_channels(path):
    with wave.open(path, "rb") as f:
        check(f.getsampwidth() == 2, "expected 16-bit samples")
        channels = f.getnchannels()
        data = f.readframes(f.getnframes())
    samples = [int.from_bytes(data[i:i + 2], "little", signed=True) / 32768.0 for i in range(0, len(data), 2)]
    return [samples[c::channels] for c in range(channels)]


def envelope(samples, frame=441):
    return [(sum(s * s for s in samples[i:i + frame]) / frame) ** 0.5 for i in range(0, len(samples) - frame, frame)]


def crossings_per_second(samples):
    crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0.0) != (b < 0.0))
    return crossings * RATE / len(samples)


def correlation(a, b):
    n = min(len(a), len(b))
    a, b = a[:n], b[:n]
    mean_a, mean_b = sum(a) / n, sum(b) / n
    cov = sum((x - mean_a) * (y - mean_b) for x, y in zip(a, b))
    var_a = sum((x - mean_a) ** 2 for x in a)
    var_b = sum((y - mean_b) ** 2 for y in b)
    return cov / (var_a * var_b) ** 0.5 if var_a > 0 and var_b > 0 else 0.0


def check_vocoded(output, modulator, carrier=None):
    """The output has sound, follows the voice's level (the modulator's envelope, allowing for the
    latency) and is not a copy of an input: its zero crossings differ from the voice's, and it
    is not the carrier's steady level either."""
    rms = (sum(s * s for s in output) / len(output)) ** 0.5
    check(rms > 0.01, f"the output is (nearly) silent: RMS {rms:.5f}")
    out_env, mod_env = envelope(output), envelope(modulator)
    best = max(correlation(out_env[lag:], mod_env) for lag in range(0, 12))
    check(best > 0.5, f"the output does not follow the voice's level (best envelope correlation {best:.2f})")
    out_rate, mod_rate = crossings_per_second(output), crossings_per_second(modulator)
    check(abs(out_rate - mod_rate) > 0.2 * mod_rate,
          f"the output crosses zero like the voice ({out_rate:.0f}/s against {mod_rate:.0f}/s): a copy?")
    if carrier is not None:
        steady = correlation(out_env, envelope(carrier))
        check(steady < 0.5, f"the output's level follows the carrier's (correlation {steady:.2f}): a copy?")
    return rms, best, out_rate, mod_rate


def record(env, path, seconds, ports):
    jack(env, "jack_rec", "-f", path, "-d", str(seconds), "-b", "16", *ports)
    check(os.path.exists(path), "jack_rec wrote nothing")
    return read_channels(path)


def case_jalv(build):
    require("jackd", "jalv", "jack_lsp", "jack_connect", "jack_metro", "jack_midiseq", "jack_rec")
    env = dict(os.environ, LV2_PATH=os.path.join(build, "formats", "LV2"),
               JACK_DEFAULT_SERVER=f"murmex-jalv-test-{os.getpid()}", JACK_NO_AUDIO_RESERVATION="1")
    processes = Processes(env)
    try:
        start_server(processes)
        # jalv reads commands from its standard input; keep it open for the run.
        jalv = processes.start(["jalv", "-x", "-n", "murmex", URI], stdin=subprocess.PIPE)
        wait_for_ports(env, ["murmex:audio_in_1", "murmex:audio_in_2", "murmex:audio_out_1", "murmex:in"])
        check(jalv.poll() is None, "jalv exited: " + processes.output(jalv))
        # Synth mode (program 0): tone bursts as the voice on both inputs, a held C minor chord.
        processes.start(["jack_metro", "-n", "voice", "-b", "120", "-D", "200", "-f", "700", "-A", "0.5"])
        processes.start(["jack_midiseq", "notes", str(RATE), "0", "48", str(RATE - 100), "0", "55", str(RATE - 100),
                         "0", "63", str(RATE - 100)])
        wait_for_ports(env, ["voice:120_bpm", "notes:out"])
        jack(env, "jack_connect", "voice:120_bpm", "murmex:audio_in_1")
        jack(env, "jack_connect", "voice:120_bpm", "murmex:audio_in_2")
        jack(env, "jack_connect", "notes:out", "murmex:in")
        time.sleep(1.0)
        with tempfile.TemporaryDirectory() as work:
            output, voice = record(env, os.path.join(work, "jalv.wav"), 3, ["murmex:audio_out_1", "voice:120_bpm"])
        rms, follow, out_rate, voice_rate = check_vocoded(output, voice)
        print(f"jalv: output RMS {rms:.3f}, envelope correlation with the voice {follow:.2f}, "
              f"zero crossings {out_rate:.0f}/s against the voice's {voice_rate:.0f}/s")

        # Input mode set by its port's symbol: a click train as the carrier (left), the bursts as
        # the voice (right), no notes.
        def command(text):
            jalv.stdin.write((text + "\n").encode())
            jalv.stdin.flush()
        jack(env, "jack_disconnect", "notes:out", "murmex:in")
        jack(env, "jack_disconnect", "voice:120_bpm", "murmex:audio_in_1")
        processes.start(["jack_metro", "-n", "carrier", "-b", "6000", "-D", "1", "-f", "1000", "-A", "0.5"])
        wait_for_ports(env, ["carrier:6000_bpm"])
        jack(env, "jack_connect", "carrier:6000_bpm", "murmex:audio_in_1")
        command("inputmode = 1")
        time.sleep(1.0)
        with tempfile.TemporaryDirectory() as work:
            output, carrier, voice = record(env, os.path.join(work, "input.wav"), 3,
                                            ["murmex:audio_out_1", "carrier:6000_bpm", "voice:120_bpm"])
        synth_rate = out_rate
        input_rms, follow, out_rate, voice_rate = check_vocoded(output, voice, carrier)
        # The synthesiser's chord may still hang (its note-offs went with the disconnection), but
        # in input mode the carrier is the click train, which crosses zero far less often.
        check(out_rate < 0.8 * synth_rate,
              f"the output crosses zero {out_rate:.0f}/s as in synth mode ({synth_rate:.0f}/s): inputmode did not apply")
        print(f"jalv, inputmode = 1: output RMS {input_rms:.3f}, envelope correlation with the voice {follow:.2f}, "
              f"zero crossings {out_rate:.0f}/s against synth mode's {synth_rate:.0f}/s")
        # Volume by its symbol: 0.5 is unity gain and 0.25 well below (the program has 0.504).
        command("volume = 0.25")
        time.sleep(1.0)
        with tempfile.TemporaryDirectory() as work:
            output, = record(env, os.path.join(work, "quiet.wav"), 3, ["murmex:audio_out_1"])
        quiet_rms = (sum(x * x for x in output) / len(output)) ** 0.5
        check(0.0 < quiet_rms < 0.5 * input_rms,
              f"volume = 0.25 leaves the output at RMS {quiet_rms:.4f} against {input_rms:.4f}")
        print(f"jalv, volume = 0.25: output RMS {quiet_rms:.4f} against {input_rms:.4f}")
        check(jalv.poll() is None, "jalv exited: " + processes.output(jalv))
    finally:
        processes.stop_all()


def case_standalone(build):
    require("jackd", "jack_lsp", "jack_connect", "jack_disconnect", "jack_metro", "jack_rec", "xdotool")
    check(os.environ.get("DISPLAY"), "no X display: run under xvfb-run")
    program = os.path.join(build, "formats", "Standalone", "murmex")
    render = os.path.join(build, "tools", "render", "murmex-render")
    check(os.access(program, os.X_OK), f"{program} is not built")
    with tempfile.TemporaryDirectory() as home:
        # The app keeps its settings in ~/.config/Murmex.settings: use JACK, don't mute the
        # input (the app mutes it against feedback until told otherwise) and start from a state
        # in input mode (saved by the CLAP plug-in through murmex-render).
        state = os.path.join(home, "input-mode.state")
        silence = os.path.join(home, "silence.wav")
        with wave.open(silence, "wb") as f:
            f.setnchannels(2)
            f.setsampwidth(2)
            f.setframerate(RATE)
            f.writeframes(bytes(4 * 1024))
        subprocess.run([render, "--input", silence, "--set", "inputmode=1", "--save-state", state, "--quiet",
                        "-o", os.path.join(home, "ignored.wav")], check=True, timeout=120)
        loader = importlib.machinery.SourceFileLoader("lv2preset", os.path.join(ROOT, "tools", "lv2preset", "murmex-lv2-preset"))
        encoder = importlib.util.module_from_spec(importlib.util.spec_from_loader("lv2preset", loader))
        loader.exec_module(encoder)
        with open(state, "rb") as f:
            encoded = encoder.framework_base64(f.read())
        os.makedirs(os.path.join(home, ".config"))
        with open(os.path.join(home, ".config", "Murmex.settings"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n'
                    '  <VALUE name="shouldMuteInput" val="0"/>\n'
                    f'  <VALUE name="filterState" val="{encoded}"/>\n'
                    '  <VALUE name="audioSetup">\n'
                    '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"'
                    f' audioDeviceRate="{RATE}.0" audioDeviceBufferSize="512" audioDeviceInChans="11" audioDeviceOutChans="11"/>\n'
                    '  </VALUE>\n</PROPERTIES>\n')
        env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=f"murmex-app-test-{os.getpid()}",
                   JACK_NO_AUDIO_RESERVATION="1")
        processes = Processes(env)
        try:
            start_server(processes)
            app = processes.start([program])
            wait_for_ports(env, ["Murmex:in_1", "Murmex:in_2", "Murmex:out_1", "Murmex:out_2"])
            check(app.poll() is None, "the app exited: " + processes.output(app))
            windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Murmex$"],
                                     env=env, capture_output=True, text=True, timeout=20).stdout.split()
            check(windows, "no visible window named Murmex")
            geometry = subprocess.run(["xdotool", "getwindowgeometry", windows[0]], env=env, capture_output=True,
                                      text=True, timeout=20).stdout
            width, height = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
            check(width >= 720 and height >= 240, f"the window is {width}x{height}, smaller than the editor")
            # Input mode: a click train as the carrier (left), tone bursts as the voice (right).
            processes.start(["jack_metro", "-n", "carrier", "-b", "6000", "-D", "1", "-f", "1000", "-A", "0.5"])
            processes.start(["jack_metro", "-n", "voice", "-b", "120", "-D", "200", "-f", "700", "-A", "0.5"])
            wait_for_ports(env, ["carrier:6000_bpm", "voice:120_bpm"])
            jack(env, "jack_disconnect", "system:capture_1", "Murmex:in_1", check_result=False)
            jack(env, "jack_disconnect", "system:capture_2", "Murmex:in_2", check_result=False)
            jack(env, "jack_connect", "carrier:6000_bpm", "Murmex:in_1")
            jack(env, "jack_connect", "voice:120_bpm", "Murmex:in_2")
            time.sleep(1.0)
            output, carrier, voice = record(env, os.path.join(home, "app.wav"), 3,
                                            ["Murmex:out_1", "carrier:6000_bpm", "voice:120_bpm"])
            rms, follow, out_rate, voice_rate = check_vocoded(output, voice, carrier)
            print(f"standalone: window {width}x{height}, output RMS {rms:.3f}, envelope correlation with the voice "
                  f"{follow:.2f}, zero crossings {out_rate:.0f}/s against the voice's {voice_rate:.0f}/s")
            check(app.poll() is None, "the app exited while processing: " + processes.output(app))
        finally:
            processes.stop_all()


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Murmex VERSION ([0-9.]+)", f.read()).group(1)


def start_x_server(processes):
    """An Xvfb of the test's own on a free display: the shared one may show other tests' Murmex
    windows."""
    read_end, write_end = os.pipe()
    processes.start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                    pass_fds=(write_end,))
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    check(display.isdigit(), "Xvfb did not report a display")
    return ":" + display


def first_start(program, env):
    """Starts the app with no settings of its own, waits for its window and stops it; returns its
    standard output and error."""
    app = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # At the start of a busy suite xdotool has once failed to open the test's own display while
        # the app was connected to it: such a refusal is asked again before it counts.
        for _ in range(3):
            search = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Murmex$"],
                                    env=env, capture_output=True, text=True, timeout=60)
            if "Can't open display" not in search.stderr:
                break
            time.sleep(1.0)
        check(search.stdout.split(), f"no visible window named Murmex (xdotool exit {search.returncode}: "
                                     f"{search.stderr.strip()!r}; the app {'runs' if app.poll() is None else f'exited with {app.returncode}'})")
        check(app.poll() is None, f"the app exited with {app.returncode}")
    finally:
        if app.poll() is None:
            app.terminate()
        stdout, stderr = app.communicate(timeout=30)
    return stdout, stderr


def case_standalone_start(build):
    require("jackd", "jack_lsp", "xdotool", "Xvfb")
    program = os.path.join(build, "formats", "Standalone", "murmex")
    check(os.access(program, os.X_OK), f"{program} is not built")
    version = project_version()
    with tempfile.TemporaryDirectory() as home:
        base = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        base["HOME"] = home
        # Options answered without a window; an unknown one is refused.
        for args, code, expected in [(["--version"], 0, f"murmex {version}\n"), (["--help"], 0, "Usage: murmex "),
                                     (["--bogus"], 2, "")]:
            out = subprocess.run([program] + args, env=base, capture_output=True, text=True, timeout=30)
            check(out.returncode == code and out.stdout.startswith(expected) and (code == 0) == bool(out.stdout),
                  f"murmex {' '.join(args)}: exit {out.returncode}, stdout {out.stdout!r}, stderr {out.stderr!r}")
        # No display: one line on standard error and exit 1, whether DISPLAY is unset or names a
        # display where no server runs.
        no_server = ":" + str(next(n for n in range(4000, 5000) if not os.path.exists(f"/tmp/.X11-unix/X{n}")))
        for display, shown in [(None, "(DISPLAY is not set)"), (no_server, f'"{no_server}"')]:
            env = dict(base, **({"DISPLAY": display} if display else {}))
            out = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
            expected = f"murmex: cannot open the X display {shown}; the app needs a desktop session\n"
            check(out.returncode == 1 and out.stderr == expected and not out.stdout,
                  f"DISPLAY={display}: exit {out.returncode}, stderr {out.stderr!r}, stdout {out.stdout!r}")
        print("standalone-start: --help, --version, and without a display one line and exit 1")

        # A first start without a JACK server: ALSA (a null device of the test's own), said once,
        # and none of the JACK library's messages.
        with open(os.path.join(home, ".asoundrc"), "w") as f:
            f.write("pcm.!default { type null }\n")
        env = dict(os.environ, HOME=home, JACK_DEFAULT_SERVER=f"murmex-start-test-{os.getpid()}",
                   JACK_NO_AUDIO_RESERVATION="1")
        x_server = Processes(env)
        try:
            env["DISPLAY"] = start_x_server(x_server)
            alsa_start = first_start(program, env)
            # Again a first start: no settings kept from the one before.
            settings = os.path.join(home, ".config", "Murmex.settings")
            if os.path.exists(settings):
                os.remove(settings)
            processes = Processes(env)
            try:
                start_server(processes)
                jack_start = first_start(program, env)
            finally:
                processes.stop_all()
        finally:
            x_server.stop_all()
        stdout, stderr = alsa_start
        check(stdout.startswith('murmex: audio through ALSA, device "default"') and
              stdout.endswith("(no JACK server is running)\n") and stdout.count("\n") == 1,
              f"without a JACK server the app said {stdout!r}")
        check("server" not in stderr.lower(), f"JACK's messages without a server: {stderr!r}")
        print(f"standalone-start: without a JACK server: {stdout.strip()!r}, nothing on standard error")

        # With a JACK server running, a first start uses it.
        stdout, stderr = jack_start
        check(stdout == f'murmex: audio through JACK, device "system", {RATE} Hz, 512-sample buffer\n',
              f"with a JACK server the app said {stdout!r} (stderr {stderr!r})")
        print(f"standalone-start: with a JACK server: {stdout.strip()!r}")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    case, build = sys.argv[1], os.path.abspath(sys.argv[2])
    try:
        if case == "lv2info":
            case_lv2info(build, sys.argv[3])
        elif case == "jalv":
            case_jalv(build)
        elif case == "lv2apply":
            case_lv2apply(build)
        elif case == "standalone":
            case_standalone(build)
        elif case == "standalone-start":
            case_standalone_start(build)
        else:
            print(f"unknown case {case}", file=sys.stderr)
            return 2
    except Failure as failure:
        print(f"FAILED ({case}): {failure}", file=sys.stderr)
        return 1
    print(f"passed: {case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
