#!/usr/bin/env python3
"""The standalone app on a desktop scaled by 2: it follows the framework's desktop scale.

    standalone_scale_test.py BUILD-DIR DOCS-DIR

Run inside an X server of its own with room for a 2x window (ctest does it through xvfb-run). The
desktop says its scale as a desktop session does: an XSETTINGS manager (xsettingsd) announcing
Gdk/WindowScalingFactor 2, and the root window's work area, which the framework reads the
displays from. The app's window must then hold the editor at 1440 x 480, drawn from the 2x artwork:
its logo strip, above the program display, is compared with the editor test's 2x snapshot
(docs/editor@2x.png) and with the 1x snapshot made twice as large.
"""
import os
import subprocess
import sys
import tempfile
import time

LOGO = (150, 290)  # the logo strip above the program display, in 2x pixels


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def rgb(path, crop=None):
    """The picture's pixels as bytes (RGB), optionally a crop 'WxH+X+Y' of it."""
    args = ["convert", path] + (["-crop", crop, "+repage"] if crop else []) + ["-alpha", "off", "-depth", "8", "rgb:-"]
    return subprocess.run(args, capture_output=True, check=True, timeout=60).stdout


def mean_difference(a, b):
    check(len(a) == len(b) and a, f"pictures of different sizes ({len(a)} and {len(b)} bytes)")
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def crop(pixels, width, left, top, crop_width, crop_height):
    rows = [pixels[((top + r) * width + left) * 3:((top + r) * width + left + crop_width) * 3] for r in range(crop_height)]
    return b"".join(rows)


def enlarged_twice(pixels, width, height):
    out = bytearray()
    for y in range(height * 2):
        row = pixels[(y // 2) * width * 3:(y // 2 + 1) * width * 3]
        for x in range(width * 2):
            out += row[(x // 2) * 3:(x // 2) * 3 + 3]
    return bytes(out)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, docs = sys.argv[1], sys.argv[2]
    program = os.path.join(build, "formats", "Standalone", "murmex")
    started = []
    try:
        check(os.environ.get("DISPLAY"), "no X display: run under xvfb-run")
        check(os.access(program, os.X_OK), f"{program} is not built")
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, HOME=home, JACK_NO_START_SERVER="1")
            screen = subprocess.run(["xdpyinfo"], env=env, capture_output=True, text=True, timeout=20).stdout
            size = screen.split("dimensions:")[1].split()[0]
            width, height = (int(v) for v in size.split("x"))
            subprocess.run(["xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA",
                            f"0, 0, {width}, {height}"], env=env, check=True, timeout=20)
            config = os.path.join(home, "xsettingsd.conf")
            with open(config, "w") as f:
                f.write("Gdk/WindowScalingFactor 2\n")
            log = open(os.path.join(home, "xsettingsd.log"), "w")
            started.append(subprocess.Popen(["xsettingsd", "-c", config], env=env, stdout=log, stderr=subprocess.STDOUT))
            # The settings manager owns its selection before the app asks.
            deadline = time.time() + 10
            while time.time() < deadline:
                with open(log.name) as f:
                    if "Took ownership" in f.read():
                        break
                time.sleep(0.1)
            app_log = open(os.path.join(home, "app.log"), "w")
            app = subprocess.Popen([program], env=env, stdout=app_log, stderr=subprocess.STDOUT)
            started.append(app)
            windows = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Murmex$"],
                                     env=env, capture_output=True, text=True, timeout=30).stdout.split()
            check(windows, "no visible window named Murmex")
            check(app.poll() is None, "the app exited")
            geometry = subprocess.run(["xdotool", "getwindowgeometry", windows[0]], env=env, capture_output=True,
                                      text=True, timeout=20).stdout
            position = geometry.split("Position:")[1].split()[0]
            x, y = (int(v) for v in position.split(","))
            w, h = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
            print(f"standalone at desktop scale 2: window {w}x{h} at {x},{y}")
            check(w >= 1440 and h >= 480, f"the window is {w}x{h}, smaller than the editor at 2x")

            reference = rgb(os.path.join(docs, "editor@2x.png"), f"{LOGO[0]}x{LOGO[1]}+0+0")
            one_x = rgb(os.path.join(docs, "editor.png"), f"{LOGO[0] // 2}x{LOGO[1] // 2}+0+0")
            shot = os.path.join(home, "screen.png")
            # The editor sits at the bottom of the window, under the app's own bar: find it by the
            # row where the logo strip matches best, after the first paint.
            best = None
            for attempt in range(20):
                time.sleep(0.25)
                subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "+repage", shot], env=env,
                               check=True, timeout=30)
                screen_pixels = rgb(shot)
                for top in range(0, h - 480 + 1):
                    for left in range(0, w - 1440 + 1):
                        seen = crop(screen_pixels, w, left, top, *LOGO)
                        d = mean_difference(seen, reference)
                        if best is None or d < best[0]:
                            best = (d, left, top, seen)
                if best[0] < 0.5:
                    break
            d, left, top, seen = best
            from_1x = mean_difference(seen, enlarged_twice(one_x, LOGO[0] // 2, LOGO[1] // 2))
            print(f"editor at {left},{top} in the window: logo strip mean |difference| {d:.3f} from the 2x picture, "
                  f"{from_1x:.3f} from the 1x one enlarged")
            check(d < 0.5, f"the logo strip is not the 2x picture (mean difference {d:.3f})")
            check(from_1x > 4 * d + 1.0, f"the logo strip is as close to the 1x picture enlarged ({from_1x:.3f})")
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
    print("passed: standalone at desktop scale 2")
    return 0


if __name__ == "__main__":
    sys.exit(main())
