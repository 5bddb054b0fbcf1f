#!/usr/bin/env python3
"""Murmex's LV2 UI in a real host: Debian's jalv.gtk3, which embeds X11 UIs into its GTK window,
on a JACK dummy server and an Xvfb display of the test's own.

    jalv_ui_test.py BUILD-DIR SCREENSHOT.png

jalv starts the plug-in with vocoderband03 at 1 (the window's own model starts at 0.5, program 0):
the band's slider must show the host's value. The test finds the editor's 720 x 240 window inside
jalv's, sees it painted, feeds a click train
(left, the carrier) and tone bursts (right, the voice), each into the main and the side-chain input
so that the inputs, which the plug-in mixes, peak above full scale (713 Hz against clicks at 100 Hz:
no fixed phase between the two, so their peaks meet), records the output, then clicks the editor's input-mode button with the real
pointer: the click must reach the plug-in through jalv (the output becomes the vocoded carrier),
and the plug-in's clip port must come back to the editor (the LED lights: the engine reports an
overload in input mode, where the inputs' mean passes full scale). The last
screenshot is kept. jalv must then quit cleanly on SIGTERM with the UI open.
"""
import importlib.util
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
module_spec = importlib.util.spec_from_file_location("real_hosts", os.path.join(HERE, "..", "formats", "real_hosts_test.py"))
hosts = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(hosts)
check, Failure = hosts.check, hosts.Failure

EDITOR_SIZE = (720, 240)
INPUT_MODE_BUTTON = (628, 15, 27, 40)
CLIP_LED = (634, 155, 11, 11)
BAND_SLIDER_X = {3: 401, 4: 424}
SLIDER_TOP, SLIDER_HEIGHT, SLIDER_WIDTH = 57, 79, 9


def editor_window(env):
    """The deepest 720 x 240 window under the top-level window named Murmex: (id, x, y) on screen."""
    deadline = time.time() + 30
    while time.time() < deadline:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], env=env, capture_output=True, text=True, timeout=20).stdout
        inside, found = False, None
        for line in tree.splitlines():
            if '"Murmex"' in line:
                inside = True
                continue
            match = re.search(r"(0x[0-9a-f]+) .*?(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)", line)
            if inside and match and (int(match.group(2)), int(match.group(3))) == EDITOR_SIZE:
                found = (match.group(1), int(match.group(4)), int(match.group(5)))
        if found:
            return found
        time.sleep(0.5)
    raise Failure("no 720x240 editor window inside a window named Murmex:\n" + tree)


def screenshot(env, path):
    subprocess.run(["import", "-window", "root", path], env=env, check=True, timeout=30)


def region_stats(env, path, x, y, width, height):
    """Mean and standard deviation of a screen region's grey level, 0..1."""
    out = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-colorspace", "Gray",
                          "-format", "%[fx:mean] %[fx:standard_deviation]", "info:"],
                         env=env, capture_output=True, text=True, check=True, timeout=30).stdout.split()
    return float(out[0]), float(out[1])


def thumb_row(env, path, left, top, x):
    """The row of a band slider where its (bright) thumb is: 0 at the top of its travel."""
    out = subprocess.run(["convert", path, "-crop", f"{SLIDER_WIDTH}x{SLIDER_HEIGHT}+{left + x}+{top + SLIDER_TOP}",
                          "+repage", "-colorspace", "Gray", "-scale", f"1x{SLIDER_HEIGHT}!", "txt:-"],
                         env=env, capture_output=True, text=True, check=True, timeout=30).stdout
    levels = [float(m.group(2)) for m in re.finditer(r"^0,(\d+): \(([\d.]+)", out, re.M)]
    check(len(levels) == SLIDER_HEIGHT, f"could not read the slider at x={x}")
    return max(range(len(levels)), key=lambda row: levels[row])


def rms(samples):
    return (sum(s * s for s in samples) / len(samples)) ** 0.5


def main(build, kept_screenshot):
    hosts.require("jalv.gtk3", "jackd", "jack_lsp", "jack_connect", "jack_metro", "jack_rec", "Xvfb", "xwininfo",
                  "xdotool", "import", "convert")
    name = f"murmex-ui-{os.getpid()}"
    env = dict(os.environ, LV2_PATH=os.path.join(build, "formats", "LV2"), JACK_DEFAULT_SERVER=name,
               JACK_NO_AUDIO_RESERVATION="1")
    processes = hosts.Processes(env)
    try:
        env["DISPLAY"] = hosts.start_x_server(processes)
        hosts.start_server(processes)
        jalv = processes.start(["jalv.gtk3", "-x", "-n", "murmex", "-c", "vocoderband03=1", hosts.URI])
        hosts.wait_for_ports(env, ["murmex:audio_in_1", "murmex:audio_in_2", "murmex:audio_in_3", "murmex:audio_in_4",
                                   "murmex:audio_out_1"])
        window, left, top = editor_window(env)
        check(jalv.poll() is None, "jalv exited: " + processes.output(jalv))
        check("murmex#ui" in processes.output(jalv), "jalv did not load Murmex's own UI:\n" + processes.output(jalv))

        work_folder = tempfile.TemporaryDirectory()
        work = work_folder.name
        # Before any input: painted, input mode off, the LED dark.
        time.sleep(1.0)
        before_shot = os.path.join(work, "before.png")
        screenshot(env, before_shot)
        mean, spread = region_stats(env, before_shot, left, top, *EDITOR_SIZE)
        check(spread > 0.05, f"the editor's window is not painted (grey level {mean:.3f} +- {spread:.3f})")
        button_before = region_stats(env, before_shot, left + INPUT_MODE_BUTTON[0], top + INPUT_MODE_BUTTON[1],
                                     *INPUT_MODE_BUTTON[2:])
        led_before = region_stats(env, before_shot, left + CLIP_LED[0], top + CLIP_LED[1], *CLIP_LED[2:])
        band3, band4 = (thumb_row(env, before_shot, left, top, BAND_SLIDER_X[b]) for b in (3, 4))
        check(band3 < 16 <= band4, f"vocoderband03 at 1 from jalv: its thumb is at row {band3} of the slider, "
              f"band 4's (at 0.5) at row {band4}")

        processes.start(["jack_metro", "-n", "carrier", "-b", "6000", "-D", "1", "-f", "1000", "-A", "1"])
        processes.start(["jack_metro", "-n", "voice", "-b", "120", "-D", "200", "-f", "713", "-A", "1"])
        hosts.wait_for_ports(env, ["carrier:6000_bpm", "voice:120_bpm"])
        hosts.jack(env, "jack_connect", "carrier:6000_bpm", "murmex:audio_in_1")
        hosts.jack(env, "jack_connect", "voice:120_bpm", "murmex:audio_in_2")
        hosts.jack(env, "jack_connect", "carrier:6000_bpm", "murmex:audio_in_3")
        hosts.jack(env, "jack_connect", "voice:120_bpm", "murmex:audio_in_4")
        time.sleep(1.0)
        synth_out, = hosts.record(env, os.path.join(work, "synth.wav"), 2, ["murmex:audio_out_1"])

        # The input-mode button, clicked with the pointer as a musician would.
        x = left + INPUT_MODE_BUTTON[0] + INPUT_MODE_BUTTON[2] // 2
        y = top + INPUT_MODE_BUTTON[1] + INPUT_MODE_BUTTON[3] // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True, timeout=20)
        time.sleep(1.0)
        output, carrier, voice = hosts.record(env, os.path.join(work, "input.wav"), 3,
                                              ["murmex:audio_out_1", "carrier:6000_bpm", "voice:120_bpm"])
        screenshot(env, kept_screenshot)
        work_folder.cleanup()
        level, follow, out_rate, voice_rate = hosts.check_vocoded(output, voice, carrier)
        check(level > 4 * rms(synth_out), f"input mode did not change the output: RMS {rms(synth_out):.4f} before "
              f"the click, {level:.4f} after")
        button_after = region_stats(env, kept_screenshot, left + INPUT_MODE_BUTTON[0], top + INPUT_MODE_BUTTON[1],
                                    *INPUT_MODE_BUTTON[2:])
        led_after = region_stats(env, kept_screenshot, left + CLIP_LED[0], top + CLIP_LED[1], *CLIP_LED[2:])
        check(button_after != button_before, "the input-mode button looks the same after the click")
        check(led_after[0] > led_before[0], f"the clip LED did not light (grey level {led_before[0]:.3f} before, "
              f"{led_after[0]:.3f} after)")
        check(jalv.poll() is None, "jalv exited: " + processes.output(jalv))
        jalv.terminate()
        code = jalv.wait(timeout=20)
        check(code == 0, f"jalv quit with {code} with the UI open:\n" + processes.output(jalv))
        print(f"jalv.gtk3: editor {window} at +{left}+{top}; band 3 thumb row {band3}, band 4 row {band4}; output RMS {rms(synth_out):.4f} in synth mode, "
              f"{level:.3f} after the click on input mode (envelope correlation with the voice "
              f"{follow:.2f}); LED grey {led_before[0]:.3f} -> {led_after[0]:.3f}; screenshot {kept_screenshot}")
    finally:
        processes.stop_all()


if __name__ == "__main__":
    try:
        main(sys.argv[1], sys.argv[2])
    except Failure as failure:
        print("FAIL:", failure)
        sys.exit(1)
