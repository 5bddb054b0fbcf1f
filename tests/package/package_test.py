#!/usr/bin/env python3
"""Murmex's release packages, made by scripts/package from an existing release build and checked
the way a user meets them, without installing anything on this machine:

    package_test.py BUILD-DIR [CASE...]      (all cases by default)

BUILD-DIR is a release build with the formats and the tests built (CI's build folder), for x86-64
or, cross-compiled, for aarch64: then the packages are the arm64 ones, every aarch64 program runs
in qemu-aarch64 inside the build's arm64 root, and the libraries' packages are the root's. The
packages are written to a temporary folder; the .deb is unpacked into a throw-away root
(dpkg -x) and the archive's install.sh runs with a temporary HOME. Cases:

  contents      the .deb's and the archive's file lists, modes and owners; no build path inside
  control       version, Depends from the libraries the binaries link (each such library's
                package), Recommends for the ones opened at run time; desktop entry and icons
  lintian       no error, and no warning but the ones listed below with their reason
  root          from the unpacked root: murmex-render --version, a render through
                usr/lib/clap/Murmex.clap found by default, the same samples as the build's
                plug-in; lv2ls/lv2info with LV2_PATH; the framework's VST3 and LV2 hosts load
                the root's bundles and match the root's Murmex.clap sample for sample
  install       the archive's install.sh into an empty HOME and --uninstall leaving it empty;
                beside files of other software, which both leave alone; into a HOME whose
                empty ~/.local/bin and ~/.vst3 the user made, which --uninstall keeps
  minimal-root  a fresh minimal Debian root (mmdebstrap, as root) with the .deb installed by apt
                with --no-install-recommends: murmex starts there on an X display of the test's
                own and draws its text with a font of the package's dependencies; without a
                display it prints one line and exits 1 (x86-64 only: this machine cannot run
                an arm64 root's apt and maintainer scripts)
  reproducible  scripts/package run a second time gives both files byte for byte again

Needs dpkg-dev, lintian, lilv-utils, desktop-file-utils, appstream and mmdebstrap (scripts/setup),
an X display for the framework's hosts (scripts/test runs it under xvfb-run), and for
minimal-root root rights and Debian's package archive.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
URI = "https://quorvane.example/plugins/murmex"
RATE = 44100

# Lintian warnings that stay, each with the reason docs/building.md gives.
ALLOWED_LINTIAN_WARNINGS = {
    # The package is published by the project, not uploaded to Debian: there is no ITP bug to close.
    "initial-upload-closes-no-bugs",
}

ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


class Target:
    """The architecture the build is for: Debian's name, the machine's (the VST3 bundle's folder and
    the archive's name), and how its programs are started on this machine."""
    arch, machine, emulator, sysroot = "amd64", "x86_64", [], None


TARGET = Target()


def vst3_binary(prefix):
    return f"{prefix}Murmex.vst3/Contents/{TARGET.machine}-linux/Murmex.so"


# The LV2 bundle: the plug-in, its Turtle and, where the source has it, the UI in its own binary.
LV2_HAS_UI = os.path.exists(os.path.join(ROOT, "src", "lv2", "ui", "CMakeLists.txt"))
LV2_FILES = ["Murmex.so", "dsp.ttl", "manifest.ttl", "presets.ttl", "ui.ttl"] + (["Murmex_ui.so"] if LV2_HAS_UI else [])
LV2_BINARIES = ["Murmex.so"] + (["Murmex_ui.so"] if LV2_HAS_UI else [])
# The documentation both packages carry: every page and picture in docs/.
DOCS = sorted(name for name in os.listdir(os.path.join(ROOT, "docs")) if name.endswith((".md", ".png")))


def deb_files():
    return sorted([
        "usr/bin/murmex",
        "usr/bin/murmex-render",
        "usr/lib/clap/Murmex.clap",
        vst3_binary("usr/lib/vst3/"),
        "usr/share/applications/murmex.desktop",
        "usr/share/metainfo/com.quorvane.murmex.metainfo.xml",
        "usr/share/doc/murmex/changelog.Debian.gz",
        "usr/share/doc/murmex/copyright",
        "usr/share/doc/murmex/README.md",
        "usr/share/man/man1/murmex-render.1.gz",
        "usr/share/man/man1/murmex.1.gz",
        ] + [f"usr/share/icons/hicolor/{s}x{s}/apps/murmex.png" for s in ICON_SIZES]
        + [f"usr/lib/lv2/Murmex.lv2/{f}" for f in LV2_FILES]
        + [f"usr/share/doc/murmex/docs/{name}" for name in DOCS])


DEB_EXECUTABLES = {"usr/bin/murmex", "usr/bin/murmex-render"}


def deb_binaries():
    return ["usr/bin/murmex", "usr/bin/murmex-render", "usr/lib/clap/Murmex.clap",
            vst3_binary("usr/lib/vst3/")] + [f"usr/lib/lv2/Murmex.lv2/{f}" for f in LV2_BINARIES]


def archive_files():
    return sorted([
        "LICENSE", "README.md", "install.sh", "murmex.desktop", "Murmex.clap",
        vst3_binary(""), "bin/murmex", "bin/murmex-render",
    ] + [f"icons/murmex-{s}.png" for s in ICON_SIZES] + [f"docs/{name}" for name in DOCS]
        + [f"Murmex.lv2/{f}" for f in LV2_FILES])


ARCHIVE_EXECUTABLES = {"install.sh", "bin/murmex", "bin/murmex-render"}
# What install.sh puts into a HOME, relative to it (the bundles' insides are compared separately).
INSTALLED = sorted([
    ".clap/Murmex.clap", ".lv2/Murmex.lv2", ".vst3/Murmex.vst3", ".local/bin/murmex", ".local/bin/murmex-render",
    ".local/share/applications/murmex.desktop", ".local/share/doc/murmex",
] + [f".local/share/icons/hicolor/{s}x{s}/apps/murmex.png" for s in ICON_SIZES])


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(args, env=None, timeout=300, **kwargs):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout, **kwargs)


def run_built(args, env=None, timeout=300, **kwargs):
    """Runs one of the build's or the packages' programs: in the emulator for another architecture."""
    return run(TARGET.emulator + args, env=env, timeout=timeout * (4 if TARGET.emulator else 1), **kwargs)


def detect_target(build):
    """The build's architecture, from its CMake cache: an aarch64 build names its arm64 root."""
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            cache[name.split(":")[0]] = value
    if cache.get("MURMEX_ARM64_SYSROOT"):
        TARGET.arch, TARGET.machine = "arm64", "aarch64"
        TARGET.sysroot = cache["MURMEX_ARM64_SYSROOT"]
        TARGET.emulator = [shutil.which("qemu-aarch64") or "qemu-aarch64", "-L", TARGET.sysroot]


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(Murmex VERSION ([0-9.]+)", f.read()).group(1)


def files_under(folder):
    """Every file and symlink under folder, relative to it, sorted."""
    found = []
    for parent, _, names in os.walk(folder):
        for name in names:
            found.append(os.path.relpath(os.path.join(parent, name), folder))
    return sorted(found)


def everything_under(folder):
    """Every file and folder under folder, relative to it, sorted."""
    found = []
    for parent, dirs, names in os.walk(folder):
        for name in dirs + names:
            found.append(os.path.relpath(os.path.join(parent, name), folder))
    return sorted(found)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


# ---- audio files -------------------------------------------------------------------------------

def write_voice(path, seconds=1.0):
    """A modulator: silence, then fixed-seed noise bursts, 16-bit mono."""
    frames = int(RATE * seconds)
    seed = 12345
    samples = bytearray()
    for i in range(frames):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        value = 0
        if i > frames // 4 and (i // 4410) % 2 == 0:
            value = int(((seed >> 8) / 8388608.0 - 1.0) * 9000)
        samples += struct.pack("<h", value)
    with wave.open(path, "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(RATE)
        f.writeframes(bytes(samples))


def read_float_wav(path):
    """The samples of a 32-bit float WAV (what murmex-render writes), interleaved."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    position, fmt, samples = 12, None, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif chunk == b"data":
            samples = body
        position += 8 + size + (size & 1)
    check(fmt is not None and samples is not None, f"{path} has no fmt or data chunk")
    check(fmt[5] == 32 and fmt[0] in (3, 0xFFFE), f"{path} is not 32-bit float: {fmt}")
    return struct.unpack(f"<{len(samples) // 4}f", samples)


def rms(samples):
    return (sum(s * s for s in samples) / max(1, len(samples))) ** 0.5


def loaded_files(ld_debug_text):
    """Files the dynamic loader opened, from LD_DEBUG=files output."""
    return {os.path.realpath(p) for p in re.findall(r"file=(/\S+) \[0\];  dynamically loaded by", ld_debug_text)}


def root_owners():
    """For the arm64 root: every file's package, from the .deb files scripts/arm64-sysroot unpacked."""
    if not hasattr(root_owners, "found"):
        root_owners.found = {}
        archives = os.path.join(os.path.dirname(TARGET.sysroot), "apt/cache/archives")
        for deb in sorted(os.listdir(archives)):
            if not deb.endswith(".deb"):
                continue
            package = run(["dpkg-deb", "--field", os.path.join(archives, deb), "Package"]).stdout.strip()
            for line in run(["dpkg-deb", "--contents", os.path.join(archives, deb)]).stdout.splitlines():
                path = line.split(None, 5)[5].split(" -> ")[0][1:]
                root_owners.found[path[4:] if path.startswith("/usr/") else path] = package
    return root_owners.found


def root_library(soname):
    """Where a library an aarch64 binary links lies in the arm64 root, or None."""
    for folder in ["usr/lib/aarch64-linux-gnu", "usr/lib"]:
        path = os.path.join(TARGET.sysroot, folder, soname)
        if os.path.exists(path):
            return path
    return None


def owning_package(library):
    """The package that installed a library, under any of its names: the loader's path or the
    file it links to, each with and without the /usr that merged /lib and /usr/lib tell apart."""
    if TARGET.sysroot:
        for path in [library, os.path.realpath(library)]:
            inside = "/" + os.path.relpath(path, TARGET.sysroot)
            owner = root_owners().get(inside[4:] if inside.startswith("/usr/") else inside)
            if owner:
                return owner
        return None
    names = []
    for path in [library, os.path.realpath(library)]:
        names.append(path)
        names.append(path[4:] if path.startswith("/usr/") else "/usr" + path)
    for name in names:
        owner = run(["dpkg-query", "--search", name])
        if owner.returncode == 0:
            return owner.stdout.split(":")[0]
    return None


# ---- cases -------------------------------------------------------------------------------------

def case_contents(deb, tarball, version, build, root):
    listing = run(["dpkg-deb", "--contents", deb])
    check(listing.returncode == 0, listing.stderr)
    entries = {}
    for line in listing.stdout.splitlines():
        mode, owner, _, _, _, path = line.split(None, 5)
        entries[path[2:].rstrip("/")] = (mode, owner)
    files = sorted(p for p, (mode, _) in entries.items() if mode.startswith("-"))
    expected_files = deb_files()
    check(files == expected_files, "the .deb's files differ from the expected list:\n  missing "
          f"{sorted(set(expected_files) - set(files))}\n  unexpected {sorted(set(files) - set(expected_files))}")
    for path, (mode, owner) in entries.items():
        check(owner == "root/root", f"{path} is owned by {owner}")
        expected = "drwxr-xr-x" if mode.startswith("d") else "-rwxr-xr-x" if path in DEB_EXECUTABLES else "-rw-r--r--"
        check(mode == expected, f"{path} has mode {mode}, not {expected}")

    name = f"murmex-{version}-linux-{TARGET.machine}"
    with tarfile.open(tarball) as archive:
        members = archive.getmembers()
    check(all(m.name == name or m.name.startswith(name + "/") for m in members),
          f"the archive has entries outside {name}/")
    archive_files_found = sorted(m.name[len(name) + 1:] for m in members if m.isfile())
    expected_files = archive_files()
    check(archive_files_found == expected_files, "the archive's files differ from the expected list:\n  missing "
          f"{sorted(set(expected_files) - set(archive_files_found))}\n  unexpected "
          f"{sorted(set(archive_files_found) - set(expected_files))}")
    for member in members:
        relative = member.name[len(name) + 1:]
        check(member.uid == 0 and member.gid == 0, f"{member.name} is owned by {member.uid}:{member.gid}")
        if member.isfile():
            executable = relative in ARCHIVE_EXECUTABLES
            check(bool(member.mode & 0o111) == executable, f"{member.name} mode {oct(member.mode)}")

    # The shipped binaries are stripped and name neither the source nor the build folder.
    machine = "ARM aarch64" if TARGET.arch == "arm64" else "x86-64"
    for binary in deb_binaries():
        path = os.path.join(root, binary)
        kind = run(["file", "-b", path]).stdout
        check("ELF 64-bit" in kind and machine in kind and "not stripped" not in kind, f"{binary}: {kind.strip()}")
    for path in files_under(root):
        with open(os.path.join(root, path), "rb") as f:
            content = f.read()
        for folder in {ROOT, build}:
            check(folder.encode() not in content, f"{path} holds the path {folder}")
    print(f"contents: {len(files)} files in the .deb, {len(archive_files_found)} in the archive, as listed")


def case_control(deb, version, root):
    info = run(["dpkg-deb", "--field", deb])
    check(info.returncode == 0, info.stderr)
    fields = dict(re.findall(r"^([A-Za-z-]+): (.*)$", info.stdout, re.M))
    check(fields.get("Package") == "murmex", f"package {fields.get('Package')}")
    check(fields.get("Version") == f"{version}-1", f"version {fields.get('Version')}, the build is {version}")
    check(fields.get("Architecture") == TARGET.arch, f"architecture {fields.get('Architecture')}")
    depends = {d.strip().split()[0] for d in fields.get("Depends", "").split(",") if d.strip()}
    recommends = {a.strip().split()[0] for d in fields.get("Recommends", "").split(",") for a in d.split("|") if a.strip()}

    # Each library a binary links itself (not those its libraries link) must come from a package in
    # Depends: found on this machine by the loader, owned by a package through dpkg (for arm64:
    # found in the arm64 root, owned by one of the packages it was made from).
    for binary in deb_binaries():
        needed = re.findall(r"\(NEEDED\).*\[(.*)\]", run(["readelf", "-d", os.path.join(root, binary)]).stdout)
        check(needed, f"{binary} names no library")
        if TARGET.sysroot:
            resolved = {soname: root_library(soname) for soname in needed}
            missing = [soname for soname, path in resolved.items() if path is None]
            check(not missing, f"{binary}: {missing} not in the arm64 root")
        else:
            ldd = run(["ldd", os.path.join(root, binary)])
            check("not found" not in ldd.stdout, f"{binary}: a library is missing:\n{ldd.stdout}")
            resolved = dict(re.findall(r"^\s*(\S+) => (\S+)", ldd.stdout, re.M))
        for soname in needed:
            library = resolved.get(soname, "/lib64/" + soname)
            package = owning_package(library)
            check(package is not None, f"no package owns {library} ({binary} links {soname})")
            check(package in depends, f"{binary} links {soname} from {package}, which Depends lacks: {sorted(depends)}")
    # X11 is opened at run time, and the program's window and the editors cannot open without it:
    # Depends. JACK is opened at run time too, but the program falls back to ALSA: Recommends.
    # The window's own text needs a font and the configuration that says where fonts are.
    for package in ["libx11-6", "libxext6", "libxrandr2", "libxinerama1", "libxcursor1",
                    "fontconfig-config", "fonts-dejavu-core"]:
        check(package in depends, f"Depends lacks {package}: {fields.get('Depends')}")
    check("libjack-jackd2-0" in recommends and "libjack-jackd2-0" not in depends,
          f"JACK is not only recommended: Depends {fields.get('Depends')}, Recommends {fields.get('Recommends')}")
    # The README tells archive users what to install: every package the .deb depends on, and JACK.
    with open(os.path.join(root, "usr/share/doc/murmex/README.md")) as f:
        readme_words = set(re.findall(r"[a-z0-9][a-z0-9.+-]*", f.read()))
    unnamed = sorted((depends | {"libjack-jackd2-0"}) - readme_words)
    check(not unnamed, f"the README's list of libraries lacks {unnamed}")

    metainfo = os.path.join(root, "usr/share/metainfo/com.quorvane.murmex.metainfo.xml")
    validated = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    check(validated.returncode == 0, f"appstreamcli validate:\n{validated.stdout}{validated.stderr}")
    with open(metainfo) as f:
        metainfo_text = f.read()
    launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', metainfo_text)
    newest_release = re.search(r'<release version="([^"]+)"', metainfo_text)
    check(newest_release and newest_release.group(1) == version,
          f"the metainfo's newest release is {newest_release and newest_release.group(1)}, the build is {version}")
    check(launchable and os.path.exists(os.path.join(root, "usr/share/applications", launchable.group(1))),
          f"the metainfo's launchable names no installed desktop entry: {launchable and launchable.group(1)}")

    desktop = os.path.join(root, "usr/share/applications/murmex.desktop")
    validate = run(["desktop-file-validate", desktop])
    check(validate.returncode == 0 and not validate.stdout.strip(), f"desktop-file-validate: {validate.stdout}")
    with open(desktop) as f:
        entry = dict(re.findall(r"^([A-Za-z]+)=(.*)$", f.read(), re.M))
    check(os.access(os.path.join(root, "usr/bin", entry["Exec"].split()[0]), os.X_OK), f"Exec={entry['Exec']}")
    for size in ICON_SIZES:
        icon = os.path.join(root, f"usr/share/icons/hicolor/{size}x{size}/apps/{entry['Icon']}.png")
        with open(icon, "rb") as f:
            header = f.read(24)
        check(header[:8] == b"\x89PNG\r\n\x1a\n", f"{icon} is not a PNG")
        check(struct.unpack(">II", header[16:24]) == (size, size), f"{icon} is not {size}x{size}")
    print(f"control: Depends: {fields['Depends']}")
    print(f"control: Recommends: {fields['Recommends']}")


def case_lintian(deb):
    result = run(["lintian", "--info", "--display-info", deb], timeout=600)
    tags = re.findall(r"^([EWI]): murmex[^:]*: (\S+)", result.stdout, re.M)
    errors = sorted({tag for level, tag in tags if level == "E"})
    warnings = sorted({tag for level, tag in tags if level == "W"})
    check(result.returncode in (0, 1), f"lintian did not run (exit {result.returncode}): {result.stderr}")
    check(not errors, f"lintian errors: {errors}\n{result.stdout}")
    unexplained = [w for w in warnings if w not in ALLOWED_LINTIAN_WARNINGS]
    check(not unexplained, f"lintian warnings without a reason given: {unexplained}\n{result.stdout}")
    print(f"lintian: no errors; warnings {warnings}; {sum(1 for level, _ in tags if level == 'I')} infos")


def case_root(root, build, version, work):
    home = os.path.join(work, "root-home")
    os.makedirs(home)
    # No ~/.clap, ~/.lv2 or ~/.vst3 of the user's may stand in for the root's copies.
    env = dict(os.environ, HOME=home)
    render = os.path.join(root, "usr/bin/murmex-render")
    out = run_built([render, "--version"], env=env)
    check(out.returncode == 0 and out.stdout == f"murmex-render {version}\n", f"--version: {out.stdout!r} {out.stderr}")

    voice = os.path.join(work, "voice.wav")
    clap = os.path.join(root, "usr/lib/clap/Murmex.clap")
    installed = os.path.join(work, "installed.wav")
    out = run_built([render, "--modulator", voice, "--notes", "48,55,63", "--program", "2", "--quiet", "-o", installed],
              env=dict(env, LD_DEBUG="files"))
    check(out.returncode == 0, f"render from the root failed: {out.stderr[-2000:]}")
    opened = {p for p in loaded_files(out.stderr) if p.endswith("Murmex.clap")}
    check(opened == {clap}, f"the root's murmex-render loaded {opened or 'no Murmex.clap'} by default, not {clap}")
    # A render needs no X: neither the renderer nor the plug-in without its editor loads an X library.
    x_libraries = sorted(p for p in loaded_files(out.stderr) if os.path.basename(p).startswith("libX"))
    check(not x_libraries, f"a render loaded X libraries: {x_libraries}")
    built = os.path.join(work, "built.wav")
    out = run_built([render, "--plugin", os.path.join(build, "Murmex.clap"), "--modulator", voice, "--notes", "48,55,63",
               "--program", "2", "--quiet", "-o", built], env=env)
    check(out.returncode == 0, f"render through the build's plug-in failed: {out.stderr}")
    installed_samples, built_samples = read_float_wav(installed), read_float_wav(built)
    check(rms(installed_samples) > 1e-3, f"the render is silent (RMS {rms(installed_samples):.2g})")
    check(installed_samples == built_samples, "the packaged Murmex.clap renders other samples than the build's")
    print(f"root: murmex-render {version} from usr/bin, rendered through usr/lib/clap/Murmex.clap "
          f"(RMS {rms(installed_samples):.3f}), the same samples as the build's plug-in")

    lv2_env = dict(env, LV2_PATH=os.path.join(root, "usr/lib/lv2"))
    listed = run(["lv2ls"], env=lv2_env)
    check(listed.stdout.split() == [URI], f"lv2ls with LV2_PATH in the root lists {listed.stdout.split()}")
    info = run(["lv2info", URI], env=lv2_env)
    binary = re.search(r"^\s*Binary:\s*(\S+)", info.stdout, re.M)
    expected = "file://" + os.path.join(root, "usr/lib/lv2/Murmex.lv2/Murmex.so")
    check(info.returncode == 0 and binary and binary.group(1) == expected,
          f"lv2info: binary {binary.group(1) if binary else None}, expected {expected}")
    print(f"root: lv2ls and lv2info find {URI} in usr/lib/lv2")

    hosted = os.path.join(build, "tests/formats/murmex_hosted_formats_tests")
    check(os.access(hosted, os.X_OK), f"{hosted} is not built (a release build with the tests is needed)")
    vst3_path = os.path.join(root, vst3_binary("usr/lib/vst3/"))
    lv2_binary = os.path.join(root, "usr/lib/lv2/Murmex.lv2/Murmex.so")
    hosted_env = dict(env, LD_DEBUG="files",
                      MURMEX_TEST_CLAP_PATH=clap,
                      MURMEX_TEST_VST3_PATH=os.path.join(root, "usr/lib/vst3/Murmex.vst3"),
                      MURMEX_TEST_LV2_DIR=os.path.join(root, "usr/lib/lv2"))
    tests = "Vst3Identity.*:Lv2Identity.*:Formats/EveryFormat.GivesTheClapPluginsOutputBitForBit/*"
    out = run_built([hosted, f"--gtest_filter={tests}"], env=hosted_env, cwd=work, timeout=600)
    summary = re.search(r"\[  PASSED  \] (\d+) tests?", out.stdout)
    check(out.returncode == 0 and summary and int(summary.group(1)) == 4,
          f"the framework's hosts on the root's bundles:\n{out.stdout[-4000:]}")
    opened = loaded_files(out.stderr)
    for path in [vst3_path, lv2_binary, clap]:
        check(path in opened, f"the hosts never loaded {path}")
    murmex_binaries = {p for p in opened if os.path.basename(p) in ("Murmex.so", "Murmex.clap")}
    check(murmex_binaries == {vst3_path, lv2_binary, clap}, f"other Murmex binaries loaded: {murmex_binaries}")
    print("root: the framework's VST3 and LV2 hosts load the root's bundles, and both give the root's "
          "Murmex.clap's output bit for bit")


def package(build, out_dir):
    """scripts/package on the build, into out_dir; its output (the checksums) is printed."""
    made = run([os.path.join(ROOT, "scripts/package"), "--arch", TARGET.arch, "--build-dir", build, "--out", out_dir,
                "--quick"], timeout=900)
    print(made.stdout, end="")
    return made


def case_reproducible(build, deb, tarball, work):
    again = os.path.join(work, "again")
    made = package(build, again)
    check(made.returncode == 0, f"scripts/package the second time: {made.stderr}")
    for first in [deb, tarball]:
        second = os.path.join(again, os.path.basename(first))
        check(sha256(first) == sha256(second), f"{os.path.basename(first)} differs between two runs")
    print(f"reproducible: {os.path.basename(deb)} and {os.path.basename(tarball)} came out the same twice")


def case_install(tarball, version, work):
    unpacked = os.path.join(work, "unpacked")
    os.makedirs(unpacked)
    with tarfile.open(tarball) as archive:
        archive.extractall(unpacked)
    source = os.path.join(unpacked, f"murmex-{version}-linux-{TARGET.machine}")
    install = os.path.join(source, "install.sh")

    # Other software's files in the same folders, and a file of an older Murmex.lv2.
    others = [".clap/Other.clap", ".lv2/Other.lv2/manifest.ttl", ".local/bin/other-tool",
              ".local/share/applications/other.desktop", ".local/share/icons/hicolor/48x48/apps/other.png"]
    # Empty folders the user made before installing: the uninstall must keep them.
    own_folders = [".local/bin", ".vst3"]
    for number, (label, existing, folders) in enumerate([
            ("empty HOME", [], []),
            ("HOME with other software", others, []),
            ("HOME with empty ~/.local/bin and ~/.vst3 of the user's", [], own_folders)]):
        home = os.path.join(work, f"home-{number}")
        os.makedirs(home)
        for folder in folders:
            os.makedirs(os.path.join(home, folder))
        # With other software, also a file of an older Murmex.lv2 that the new bundle must replace.
        for path in existing + ([".lv2/Murmex.lv2/stale.ttl"] if existing else []):
            os.makedirs(os.path.dirname(os.path.join(home, path)), exist_ok=True)
            with open(os.path.join(home, path), "w") as f:
                f.write("not Murmex's\n")
        before = everything_under(home)
        env = dict(os.environ, HOME=home, PATH="/usr/bin:/bin")
        out = run(["sh", install], env=env, cwd=work)
        check(out.returncode == 0, f"{label}: install.sh failed: {out.stderr}")
        for path in INSTALLED:
            check(os.path.exists(os.path.join(home, path)), f"{label}: install.sh did not install ~/{path}")
        for bundle in ["Murmex.lv2", "Murmex.vst3"]:
            shown = "." + bundle.split(".")[1] + "/" + bundle
            target = os.path.join(home, shown)
            check(files_under(target) == files_under(os.path.join(source, bundle)),
                  f"{label}: ~/{shown} holds {files_under(target)}")
            for name in files_under(target):
                check(sha256(os.path.join(target, name)) == sha256(os.path.join(source, bundle, name)),
                      f"{label}: ~/{shown}/{name} differs from the archive's")
        check(sha256(os.path.join(home, ".clap/Murmex.clap")) == sha256(os.path.join(source, "Murmex.clap")),
              f"{label}: ~/.clap/Murmex.clap differs from the archive's")
        guide = os.path.join(home, ".local/share/doc/murmex")
        check(files_under(guide) == ["README.md"] + [f"docs/{name}" for name in DOCS] and
              sha256(os.path.join(guide, "README.md")) == sha256(os.path.join(source, "README.md")),
              f"{label}: ~/.local/share/doc/murmex holds {files_under(guide)}")
        with open(os.path.join(home, ".local/share/applications/murmex.desktop")) as f:
            exec_line = re.search(r"^Exec=(.*)$", f.read(), re.M).group(1)
        check(exec_line == os.path.join(home, ".local/bin/murmex"), f"{label}: Exec={exec_line}")
        for name in others:
            if name in existing:
                with open(os.path.join(home, name)) as f:
                    check(f.read() == "not Murmex's\n", f"{label}: install.sh changed ~/{name}")

        # The installed renderer finds the installed plug-in by itself.
        render = os.path.join(home, ".local/bin/murmex-render")
        out = run_built([render, "--version"], env=env)
        check(out.stdout == f"murmex-render {version}\n", f"{label}: ~/.local/bin/murmex-render --version: {out.stdout!r}")
        result = os.path.join(work, "home-render.wav")
        out = run_built([render, "--modulator", os.path.join(work, "voice.wav"), "--notes", "48", "--quiet", "-o", result],
                  env=dict(env, LD_DEBUG="files"))
        opened = {p for p in loaded_files(out.stderr) if p.endswith("Murmex.clap")}
        check(out.returncode == 0 and opened == {os.path.join(home, ".clap/Murmex.clap")},
              f"{label}: the installed murmex-render loaded {opened}: {out.stderr[-1000:]}")
        os.remove(result)

        out = run(["sh", install, "--uninstall"], env=env, cwd=work)
        check(out.returncode == 0, f"{label}: install.sh --uninstall failed: {out.stderr}")
        left = everything_under(home)
        expected = [p for p in before if p != ".lv2/Murmex.lv2" and not p.startswith(".lv2/Murmex.lv2/")]
        check(left == expected, f"{label}: after --uninstall HOME holds {left}, expected {expected}")
        for folder in folders:
            check(os.path.isdir(os.path.join(home, folder)), f"{label}: --uninstall removed ~/{folder}")
        print(f"install: {label}: install.sh installed {len(INSTALLED)} items, --uninstall left "
              f"{'HOME empty' if not left else ', '.join(left)}")


def debian_codename():
    with open("/etc/os-release") as f:
        return re.search(r"^VERSION_CODENAME=(\S+)$", f.read(), re.M).group(1)


def start_private_x_server():
    """An Xvfb of the test's own, without access control (the root's programs hold no cookie);
    returns the process and its display name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-ac", "-noreset",
                               "-screen", "0", "1280x1024x24"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    check(number.isdigit(), "Xvfb did not say which display it opened")
    return server, ":" + number


def case_minimal_root(deb, version, work):
    check(os.geteuid() == 0, "minimal-root needs root rights (mmdebstrap and chroot)")
    root = os.path.join(work, "minimal-root")
    made = run(["mmdebstrap", "--variant=apt", "--mode=root", debian_codename(), root], timeout=900)
    check(made.returncode == 0, f"mmdebstrap failed:\n{made.stderr[-3000:]}")
    shutil.copy(deb, os.path.join(root, "tmp"))
    shutil.copy("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
    clean = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root", "DEBIAN_FRONTEND": "noninteractive"}
    installed = run(["chroot", root, "sh", "-c", "apt-get update -q && apt-get install -y -q --no-install-recommends "
                     f"/tmp/{os.path.basename(deb)}"], env=clean, timeout=900)
    check(installed.returncode == 0, f"apt-get install in the minimal root failed:\n{installed.stdout[-3000:]}"
          f"{installed.stderr[-2000:]}")
    packages = run(["chroot", root, "dpkg-query", "-W", "-f=${Package}\n"], env=clean).stdout.split()
    check("libjack-jackd2-0" not in packages, "a recommended package was installed")

    out = run(["chroot", root, "murmex", "--version"], env=clean)
    check(out.returncode == 0 and out.stdout == f"murmex {version}\n", f"murmex --version: {out.stdout!r} {out.stderr}")

    # Without a display, and naming one where nothing runs: one line, exit 1, not a crash.
    for label, display in [("DISPLAY unset", None), ("a display where nothing runs", ":9731")]:
        env = dict(clean, **({"DISPLAY": display} if display else {}))
        out = run(["chroot", root, "murmex"], env=env, timeout=60)
        shown = f'"{display}"' if display else "(DISPLAY is not set)"
        expected = f"murmex: cannot open the X display {shown}; the app needs a desktop session\n"
        check(out.returncode == 1 and out.stderr == expected and out.stdout == "",
              f"{label}: exit {out.returncode}, stderr {out.stderr!r}, stdout {out.stdout!r}")
    print("minimal-root: without a display murmex prints one line and exits 1")

    server, display = start_private_x_server()
    app = None
    try:
        app = subprocess.Popen(["chroot", root, "murmex"], env=dict(clean, DISPLAY=display),
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        found = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Murmex$"],
                    env=dict(os.environ, DISPLAY=display), timeout=60)
        check(found.returncode == 0 and found.stdout.split(), f"no Murmex window appeared: {found.stderr}")
        check(app.poll() is None, f"murmex ended with {app.returncode} after opening its window")
        # The window's text is drawn with a font from the package's dependencies: the face in use
        # stays mapped into the program.
        app_pid = run(["pgrep", "-P", str(app.pid)]).stdout.split() or [str(app.pid)]
        with open(f"/proc/{app_pid[0]}/maps") as f:
            fonts = sorted({line.split()[-1] for line in f if "/usr/share/fonts/" in line})
        check(fonts, "murmex has no font open while its window shows")
    finally:
        if app is not None:
            app.terminate()
            stdout, stderr = app.communicate(timeout=60)
        server.terminate()
        server.wait(timeout=60)
    lines = stdout.splitlines()
    check(len(lines) == 1 and lines[0].startswith("murmex: "), f"murmex's output: {stdout!r}")
    check("Cannot connect to server" not in stderr, f"JACK's messages on standard error: {stderr!r}")
    print(f"minimal-root: {len(packages)} packages; murmex opened its window on {display} "
          f"(fonts {', '.join(os.path.basename(f) for f in fonts)}) and said {lines[0]!r}")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    chosen = sys.argv[2:]
    version = project_version()
    detect_target(build)
    missing = [p for p in ["dpkg-deb", "lintian", "lv2ls", "lv2info", "desktop-file-validate", "file",
                           "appstreamcli", "mmdebstrap", "Xvfb", "xdotool"]
               if shutil.which(p) is None]
    if missing:
        print(f"FAILED: missing program(s) {missing} (scripts/setup installs them)", file=sys.stderr)
        return 1
    work = os.path.realpath(tempfile.mkdtemp(prefix="murmex-package-test-"))
    failures = []
    try:
        out_dir = os.path.join(work, "out")
        made = package(build, out_dir)
        if made.returncode != 0:
            print(f"FAILED: scripts/package: {made.stderr}", file=sys.stderr)
            return 1
        deb = os.path.join(out_dir, f"murmex_{version}-1_{TARGET.arch}.deb")
        tarball = os.path.join(out_dir, f"murmex-{version}-linux-{TARGET.machine}.tar.xz")
        write_voice(os.path.join(work, "voice.wav"))
        root = os.path.join(work, "root")
        unpacked = run(["dpkg-deb", "-x", deb, root])
        if unpacked.returncode != 0:
            print(f"FAILED: dpkg-deb -x: {unpacked.stderr}", file=sys.stderr)
            return 1
        cases = [
            ("contents", lambda: case_contents(deb, tarball, version, build, root)),
            ("control", lambda: case_control(deb, version, root)),
            ("lintian", lambda: case_lintian(deb)),
            ("root", lambda: case_root(root, build, version, work)),
            ("install", lambda: case_install(tarball, version, work)),
            ("minimal-root", lambda: case_minimal_root(deb, version, work)),
            ("reproducible", lambda: case_reproducible(build, deb, tarball, work)),
        ]
        unknown = set(chosen) - {name for name, _ in cases}
        if unknown:
            print(f"unknown case(s) {sorted(unknown)}", file=sys.stderr)
            return 2
        for name, case in cases:
            if chosen and name not in chosen:
                continue
            if name == "minimal-root" and TARGET.emulator:
                print("minimal-root: not run for arm64 (the arm64 root's apt and package scripts cannot run here)")
                continue
            try:
                case()
            except Failure as failure:
                failures.append(name)
                print(f"FAILED ({name}): {failure}", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("passed: the package tests")
    return 0


if __name__ == "__main__":
    sys.exit(main())
