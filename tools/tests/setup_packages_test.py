#!/usr/bin/env python3
"""tools/setup's package list against the outside programs that the tests, the tools and the README's
commands run. Each comes from a package the list names (or from one that package depends on), or from
one that a minimal Debian root has already (Priority: required); and it is installed from there on this
machine, which tools/setup has set up. A program that a test runs and the list does not bring fails on
a fresh machine, or makes its test skip there."""
import os
import shutil
import subprocess
import sys
import unittest

SETUP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "setup")

# A minimal Debian root has it: its package is of Priority required.
REQUIRED = None

# program: (package in tools/setup's list, or REQUIRED; who runs it)
PROGRAMS = {
    "git": ("git", "tools/check-clone; check_clone_test"),
    "cmake": ("cmake", "tools/test, tools/run, tools/bench-goals"),
    "ctest": ("cmake", "tools/test, tools/run-whole"),
    "objcopy": ("binutils", "version_info_test"),
    "nm": ("binutils", "tools/run-whole"),
    "strip": ("binutils", "run_whole_test"),
    "python3": ("python3", "the python tests and the oracles' scripts"),
    "gsf": ("libgsf-bin", "the compound files' oracle test"),
    "cjpeg": ("libjpeg-turbo-progs", "the JPEG tests"),
    "djpeg": ("libjpeg-turbo-progs", "the JPEG tests"),
    "pngcheck": ("pngcheck", "the PNG tests"),
    "xmllint": ("libxml2-utils", "the XML export tests"),
    "cd-info": ("libcdio-utils", "the disc image tests"),
    "convert": ("imagemagick", "folder_scan_test, thumbnail_bench"),
    "identify": ("imagemagick", "the JPEG tests"),
    "import": ("imagemagick", "tray_screenshot.sh"),
    "Xvfb": ("xvfb", "the real-session test"),
    "xvfb-run": ("xvfb", "the tests on a real X display"),
    "desktop-file-validate": ("desktop-file-utils", "shell_registration_test"),
    "faketime": ("faketime", "catalog_streams_test"),
    "chromium-headless-shell": ("chromium-headless-shell", "html_site_browser_test"),
    "oggenc": ("vorbis-tools", "the tag tests"),
    "flac": ("flac", "the tag tests"),
    "metaflac": ("flac", "the tag tests"),
    "lame": ("lame", "the tag tests"),
    "ffmpeg": ("ffmpeg", "the tag tests"),
    "ffprobe": ("ffmpeg", "tag_readers_test"),
    "sox": ("sox", "folder_scan_test"),
    "trayer": ("trayer", "the tray tests and the real-session test"),
    "xdotool": ("xdotool", "the tray tests and the real-session test"),
    "openbox": ("openbox", "the real-session test"),
    "xwininfo": ("x11-utils", "the real-session test"),
    "xprop": ("x11-utils", "the real-session test"),
    "xclip": ("xclip", "picture_clipboard_xvfb"),
    "dbus-run-session": ("dbus", "secret_keyring_test"),
    "dbus-send": ("dbus", "secret_keyring_test"),
    "gnome-keyring-daemon": ("gnome-keyring", "secret_keyring_test"),
    "gsettings": ("libglib2.0-bin", "the player's autoplay switch; shell_registration_test"),
    "mke2fs": ("e2fsprogs", "drives_test"),
    "uptime": ("procps", "tools/bench-goals, tools/bench-compare"),
    "xdg-open": ("xdg-utils", "the player's links"),
    "bash": (REQUIRED, "the tools"),
    "sh": (REQUIRED, "the tests' shell lines"),
    "tar": (REQUIRED, "backup_bench"),
    "timeout": (REQUIRED, "tools/run-whole"),
    "setsid": (REQUIRED, "tools/check-clone"),
    "setpriv": (REQUIRED, "the real-session test"),
    "unshare": (REQUIRED, "edit_set_commit_test, player_process_test"),
    "mount": (REQUIRED, "run_whole_test"),
    "umount": (REQUIRED, "tools/run-whole"),
    "cmp": (REQUIRED, "backup_file_test"),
    "date": (REQUIRED, "the date format tests"),
    "awk": (REQUIRED, "tools/run-whole"),
}


def listed():
    return set(subprocess.run(["bash", SETUP, "--list"], capture_output=True, text=True, check=True).stdout.split())


def installed():
    """Every installed package's priority, and the installed packages each one needs (its Depends and
    Pre-Depends, any of the alternatives, a virtual package by those that provide it)."""
    rows = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${db:Status-Abbrev}\t${Priority}\t${Depends}, "
                           "${Pre-Depends}\t${Provides}\n"], capture_output=True, text=True, check=True).stdout
    priority, needs, providers = {}, {}, {}
    for row in rows.splitlines():
        package, status, rank, depends, provides = row.split("\t")
        if not status.startswith("ii"):
            continue
        priority[package] = rank
        needs[package] = [name(alternative) for clause in depends.split(",") for alternative in clause.split("|")
                          if name(alternative)]
        for virtual in provides.split(","):
            if name(virtual):
                providers.setdefault(name(virtual), []).append(package)
    for package in needs:
        needs[package] = [real for n in needs[package] for real in ([n] if n in priority else providers.get(n, []))]
    return priority, needs


def name(relation):
    """The package a relation names: "libc6 (>= 2.34)" or "python3:any" gives its bare name."""
    words = relation.split()
    return words[0].split(":")[0] if words else ""


def spellings(path):
    """The names dpkg may know a program by: its path or its real path, each also without /usr (a
    merged /usr lists a program under /bin too)."""
    names = []
    for candidate in (path, os.path.realpath(path)):
        names.append(candidate)
        if candidate.startswith("/usr/"):
            names.append(candidate[len("/usr"):])
    return names


def owners(paths):
    """The package that holds each of the files, by one look into dpkg's lists for all of them."""
    found = subprocess.run(["dpkg-query", "-S"] + sorted(set(paths)), capture_output=True, text=True).stdout
    held = {}
    for line in found.splitlines():
        if line.startswith("diversion by") or ": " not in line:
            continue
        packages, path = line.split(": ", 1)
        held[path] = packages.split(",")[0].split(":")[0].strip()
    return held


def closure(package, needs):
    seen, todo = set(), [package]
    while todo:
        p = todo.pop()
        if p not in seen:
            seen.add(p)
            todo.extend(needs.get(p, []))
    return seen


class SetupPackagesTest(unittest.TestCase):
    # Each program comes from a package of the list, or one a minimal root has, and is installed from it.
    def test_every_program_run_comes_from_a_package_that_setup_installs(self):
        packages = listed()
        priority, needs = installed()
        paths = {program: shutil.which(program, path="/usr/sbin:/usr/bin:/sbin:/bin") for program in PROGRAMS}
        held = owners([name for path in paths.values() if path for name in spellings(path)])
        for program, (package, who) in sorted(PROGRAMS.items()):
            with self.subTest(program=program, run_by=who):
                if package is not REQUIRED:
                    self.assertTrue(package in packages, "tools/setup does not install %s" % package)
                path = paths[program]
                self.assertIsNotNone(path, "%s is not installed (tools/setup installs it)" % program)
                source = next((held[n] for n in spellings(path) if n in held), None)
                self.assertIsNotNone(source, "no package holds %s" % path)
                if package is REQUIRED:
                    self.assertEqual(priority.get(source), "required",
                                     "%s comes from %s, which a minimal root does not have" % (program, source))
                else:
                    self.assertIn(source, closure(package, needs),
                                  "%s comes from %s, which %s does not bring" % (program, source, package))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
