#!/usr/bin/env python3
"""The real player in a real session.

Unit tests of models and views never show a program that quits when its last dialog closes, or
one that cannot start without a display. This test runs the built `velmorin` itself:

- headless (no DISPLAY, no WAYLAND_DISPLAY, no platform chosen for it), on a good catalog and on
  broken ones: it must end within seconds with a message on its terminal and a non-zero status
  when it cannot go on, and run on when it can;
- on Xvfb with a window manager (openbox) and a tray (trayer), driven with xdotool like a person:
  the tray menu from its icon, every pane and dialog the menu reaches, each dialog closed with
  each of its buttons, with Escape and with the window manager's close. After every step the
  process runs and its icon sits in the tray.

Pictures of the menu, the panes and every dialog go into the shots folder for a person to look at.
Every process it starts ends with it, also when it fails.

  session_test.py --bin <build/bin> --strings <nls/en/strings> --shots <folder>
"""
import argparse
import atexit
import glob
import http.server
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from desktop import (WINDOW_LIMIT, Failure, XSession, bottom_row, describe_status, find_buttons, highlighted_rows,
                     separator_lines, spawn, stop_all_children)

# Generous limits for a slow, busy two-core machine. They bound waits for something to happen;
# nothing here measures speed.
START_LIMIT = 40       # the player's icon in the tray after its start
HEADLESS_LIMIT = 25    # a headless player that cannot go on has ended
RUNS_ON = 8            # a headless player that can go on still runs (and has said so) after this
# A player that quits because a dialog closed is gone within a fraction of a second; it is
# watched this long after every step (and the next step finds it gone anyway).
ALIVE_WATCH = 0.6


# --- Scratch homes -------------------------------------------------------------------------------

class Home:
    """One isolated user: config (with its registry), runtime, home, temp and state folders."""

    def __init__(self, root):
        self.root = root
        self.config = os.path.join(root, "config")
        self.runtime = os.path.join(root, "runtime")
        for sub in ("config", "home", "tmp", "state", "data", "cache"):
            os.makedirs(os.path.join(root, sub), exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)

    def env(self, **extra):
        # Nothing of the desktop this runs in reaches the player: not its display, session bus
        # (a tray or keyring there would take the icon and the secrets), session manager, look,
        # proxies or settings.
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("VELMORIN_", "QT_", "XDG_", "GNOME_", "KDE_")) and k.lower() not in
               ("display", "wayland_display", "xauthority", "dbus_session_bus_address", "session_manager",
                "desktop_session", "http_proxy", "https_proxy", "all_proxy", "ftp_proxy")}
        env.update({
            "HOME": os.path.join(self.root, "home"),
            "XDG_CONFIG_HOME": self.config,
            "XDG_RUNTIME_DIR": self.runtime,
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "TMPDIR": os.path.join(self.root, "tmp"),
            "VELMORIN_AUDIO_SINK": "null",
            "NO_PROXY": "127.0.0.1,localhost",
            "no_proxy": "127.0.0.1,localhost",
        })
        env.update(extra)
        return env

    def copy_registry_from(self, other):
        shutil.copytree(os.path.join(other.config, "halvorne"), os.path.join(self.config, "halvorne"),
                        dirs_exist_ok=True)


def run_tool(argv, env, what):
    result = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failure("%s failed (%s):\n%s%s" % (what, describe_status(result.returncode), result.stdout, result.stderr))
    return result.stdout


# --- Texts of the language library ---------------------------------------------------------------

def load_strings(folder):
    texts = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".txt"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            for line in f:
                m = re.match(r"^(\d+)\t(.*)$", line.rstrip("\n"))
                if m:
                    texts[int(m.group(1))] = m.group(2).replace("\\n", "\n").replace("\\t", "\t")
    return texts


def first_line(text):
    return text.split("\n", 1)[0]


# --- Broken catalogs -----------------------------------------------------------------------------
# Each takes a good catalog's copy and answers the path the player is given.

def damage_header(path):
    with open(path, "r+b") as f:
        f.write(b"NOTACAT!")
    return path


def damage_directory(path):
    # The compound file's header names its first directory sector at offset 0x30.
    with open(path, "r+b") as f:
        header = f.read(512)
        sector_shift = struct.unpack_from("<H", header, 0x1E)[0]
        first_dir = struct.unpack_from("<I", header, 0x30)[0]
        size = 1 << sector_shift
        f.seek((first_dir + 1) * size)
        f.write(b"\xff" * size)
    return path


def cut_in_half(path):
    os.truncate(path, os.path.getsize(path) // 2)
    return path


def missing_folder(path):
    os.remove(path)
    return os.path.join(os.path.dirname(path), "gone", os.path.basename(path))


def missing_file(path):
    os.remove(path)
    return path


def read_only(path):
    os.chmod(path, 0o444)
    return path


def unchanged(path):
    return path


def nobody_passes(*test_args):
    """Whether `test <test_args>` holds for the ordinary user nobody (a folder it can pass into,
    a file it can read)."""
    return subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test"] + list(test_args),
                          capture_output=True).returncode == 0


# --- The headless cases --------------------------------------------------------------------------

class Headless:
    def __init__(self, args, scratch, base, demo_cue, demo_catalog, texts):
        self.args = args
        self.scratch = scratch
        self.base = base
        self.cue = demo_cue
        self.catalog = demo_catalog
        self.texts = texts
        self.reachable = None  # (folder, disc image) the ordinary user reaches; made when needed

    def says(self, string_ids, path):
        """The first lines of the language library's texts that may tell the case, with the
        catalog's path filled in (the question a player cannot ask headless starts as its
        message does)."""
        return sorted({first_line(self.texts[i]).replace("%1", path) for i in string_ids})

    def cases(self):
        cannot_open = (5218, 5224)
        # name, the catalog's breakage, with the disc image, the player ends (else it runs on),
        # the texts one of which its terminal shows (None: what it plays)
        table = [
            ("damaged-header", damage_header, True, True, cannot_open),
            ("damaged-directory", damage_directory, True, True, cannot_open),
            ("cut-file", cut_in_half, True, True, cannot_open),
            ("missing-folder", missing_folder, True, True, cannot_open),
            # a catalog named that does not exist is made, empty
            ("missing-file", missing_file, True, False, (7943,)),
            # played from, and said so: nothing it learns is saved
            ("read-only-file", read_only, True, False, (7941,)),
            ("no-cd-drive", unchanged, False, True, (5204,)),
            ("good-catalog", unchanged, True, False, None),
        ]
        if glob.glob("/dev/sr[0-9]*"):
            # The player takes a real drive where there is one; this case needs a machine
            # without (as CI is).
            print("note: this machine has a CD drive: the case without a drive is left out", flush=True)
            table = [row for row in table if row[0] != "no-cd-drive"]
        for name, breaker, with_disc, ends, string_ids in table:
            # Root writes any file: the read-only catalog is opened by an ordinary user.
            as_nobody = breaker is read_only and os.geteuid() == 0
            scratch, cue = self.scratch, self.cue
            if as_nobody:
                scratch, cue = self.reachable_by_nobody()
                if scratch is None:
                    print("note: no temporary folder lets the user nobody in: the case %s is left out" % name,
                          flush=True)
                    continue
            home = Home(os.path.join(scratch, "headless-" + name))
            home.copy_registry_from(self.base)
            good = os.path.join(home.root, "catalog.tkb")
            shutil.copyfile(self.catalog, good)
            catalog = breaker(good)
            env = home.env()
            if with_disc:
                env["VELMORIN_CD_IMAGES"] = cue
            argv = [os.path.join(self.args.bin, "velmorin"), "/nologo", "/db:" + catalog]
            if as_nobody:
                argv = self.as_nobody(home, argv, env)
            words = self.says(string_ids, catalog) if string_ids else ["[playing]", "[stopped]"]
            yield name, home, argv, env, ends, words

    def reachable_by_nobody(self):
        """A folder the user nobody can pass into, for its case, and the demo disc image within
        its reach: the scratch folder when it lies within reach, else a folder of its own in the
        first common temporary folder that does (TMPDIR may be private, mode 0700, as many users
        and CI runners set it). (None, None) when there is none."""
        if self.reachable is None:
            self.reachable = (None, None)
            if nobody_passes("-x", self.scratch) and nobody_passes("-r", self.cue):
                self.reachable = (self.scratch, self.cue)
            else:
                for parent in ("/tmp", "/var/tmp", "/dev/shm"):
                    if not (os.path.isdir(parent) and nobody_passes("-x", parent)):
                        continue
                    folder = tempfile.mkdtemp(prefix="velmorin-session-nobody-", dir=parent)
                    # After the session's own clean-up, which ends the player that runs from here.
                    atexit.register(shutil.rmtree, folder, True)
                    os.chmod(folder, 0o755)
                    demo = os.path.join(folder, "demo")
                    shutil.copytree(os.path.dirname(self.cue), demo)
                    self.reachable = (folder, os.path.join(demo, os.path.basename(self.cue)))
                    break
        return self.reachable

    def as_nobody(self, home, argv, env):
        bin_dir = self.args.bin
        if not all(nobody_passes("-r", os.path.join(bin_dir, name)) for name in ("velmorin", "libvlmapi.so")):
            # The build tree is out of the ordinary user's reach (under /root, say): the program
            # and its libraries are copied where it can run them, and the engine is registered
            # from there. The copies come first for the loader, before any library folder the
            # environment names (the build tree, say, which that user cannot search).
            bin_dir = os.path.join(home.root, "bin")
            os.makedirs(bin_dir)
            for name in os.listdir(self.args.bin):
                if name == "velmorin" or name == "regsvr" or re.match(r"^lib(vlm(api|img|platform|web)|nls_\w+|tarvik)\.so$", name):
                    shutil.copy2(os.path.join(self.args.bin, name), bin_dir)
            env["LD_LIBRARY_PATH"] = bin_dir
            argv = [os.path.join(bin_dir, "velmorin")] + argv[1:]
            shutil.rmtree(os.path.join(home.config, "halvorne"))
            run_tool([os.path.join(bin_dir, "regsvr"), "/s", os.path.join(bin_dir, "libtarvik.so")],
                     env, "registering the engine for the ordinary user")
        for top, dirs, files in os.walk(home.root):
            for entry in dirs + files:
                os.chown(os.path.join(top, entry), 65534, 65534, follow_symlinks=False)
        os.chown(home.root, 65534, 65534)
        # A change of user clears the parent-death signal: it is set again for the player.
        return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--pdeathsig", "KILL", "--"] + argv

    def start(self):
        """Starts every case at once; they run beside the session."""
        self.started = []
        for name, home, argv, env, ends, words in self.cases():
            log = open(os.path.join(home.root, "terminal.txt"), "w+")
            self.started.append((name, spawn(argv, env, stdout=log, stderr=subprocess.STDOUT, cwd=home.root),
                                 log, ends, words))
        self.start_time = time.monotonic()

    def finish(self):
        """Waits for each case up to its limit from the common start and judges it."""
        failures = []
        for name, child, log, ends, words in self.started:
            limit = HEADLESS_LIMIT if ends else RUNS_ON
            try:
                child.wait(max(0.1, self.start_time + limit - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
            if not ends and child.poll() is None:
                # It runs on: a signal ends it the ordinary way.
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(HEADLESS_LIMIT)
                except subprocess.TimeoutExpired:
                    pass
            if child.poll() is None:
                child.kill()
                child.wait()
                verdict = "still running after %d s (a question nobody can see?)" % limit
            else:
                verdict = None
            log.seek(0)
            said = log.read()
            code = child.returncode
            problems = []
            if verdict:
                problems.append(verdict)
            elif code < 0:
                problems.append("it ended with %s" % describe_status(code))
            elif ends and code == 0:
                problems.append("it ended with status 0 though it could not go on")
            elif not ends and code != 0:
                problems.append("it stopped by itself or ended with %s" % describe_status(code))
            if not any(w in said for w in words):
                problems.append("its terminal does not say %s" % " or ".join(repr(w) for w in words))
            if problems:
                failures.append("headless %s: %s\n  terminal:\n    %s" % (
                    name, "; ".join(problems), "\n    ".join(said.rstrip().splitlines()[-12:]) or "(nothing)"))
            else:
                how = "ended with" if ends else "ran on, then ended on SIGTERM with"
                print("ok: headless %s: %s %s" % (name, how, describe_status(code)), flush=True)
        return failures


# --- The loopback CDDB server --------------------------------------------------------------------

class CddbServer:
    """Answers lookups with "no match" (or holds them while `stall` is set) and accepts
    submissions; remembers every request."""

    def __init__(self):
        self.stall = threading.Event()
        self.release = threading.Event()
        self.queries = []
        self.submissions = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def reply(self, text):
                body = text.encode()
                try:
                    self.send_response(200)
                    self.send_header("Content-Type", "text/plain; charset=UTF-8")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass  # the player gave up on it (cancelled)

            def do_GET(self):
                owner.queries.append(self.path)
                if owner.stall.is_set():
                    owner.release.wait(WINDOW_LIMIT * 2)
                self.reply("202 No match for disc ID.\r\n")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                owner.submissions.append((dict(self.headers), self.rfile.read(length)))
                self.reply("200 OK, submission has been sent.\r\n")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.release.set()
        self.server.shutdown()
        self.server.server_close()


# --- The player in the session ---------------------------------------------------------------------

# The tray menu of a disc in the drive, as the default layout builds it: the entries between the
# separators, top to bottom. The track list (header and tracks) has rows of its own height.
MENU_BLOCKS = [
    ["eject", "stop", "play/pause"],
    None,
    ["seek", "volume", "drives", "play order"],
    ["lookup", "submit", "online collection", "catalog program", "preferences", "disc properties",
     "track properties", "about", "exit"],
]

# Entries whose sheets are not built yet: they show greyed and a click on them does nothing.
# When a sheet lands, its entry moves from here to a dialog step below (title, buttons, ways).
NOT_BUILT_YET = []

# Points of the preferences sheet, from its top left corner inside the frame (the sheet's layout
# is ours and the session's font is fixed): the Mouse and Tips tab, on that page the combo box
# that chooses which tip text is edited, and the edit below it; the tabs of the option pages.
PREFS_MOUSE_TAB = (219, 24)
PREFS_CDDB_TAB = (308, 24)
PREFS_LISTS_TAB = (430, 24)
PREFS_IMAGING_TAB = (492, 24)
PREFS_CDDB_ADVANCED = (479, 545)
PREFS_TIP_WHICH = (224, 294)
PREFS_TIP_EDIT = (200, 322)
# Points of the disc sheet's general page, likewise: the title and the subtitle.
SHEET_TITLE_EDIT = (200, 91)
SHEET_SUBTITLE_EDIT = (200, 119)
# Fields of an album, as the catalog names them.
FIELD_TITLE = "062B99E2"
FIELD_SUBTITLE = "B6C16D92"
FIELD_LABEL = "05962560"
FIELD_NUMBER = "BE7507A9"


class Session:
    def __init__(self, args, x, player_env, catalog, cddb, opened_urls, disc_id=None):
        self.args = args
        self.disc_id = disc_id
        self.x = x
        self.env = player_env
        self.catalog = catalog
        self.cddb = cddb
        self.opened_urls = opened_urls
        self.player = None
        self.terminal = None
        self.last_step = "the start"
        self.shots_taken = set()
        self.expected_settings = []
        self.typed_after_delete = None
        self.layout_display_before = None

    # Steps ---------------------------------------------------------------------------------------

    def shot(self, name):
        """A picture of the screen, once per name."""
        if name in self.shots_taken:
            return
        self.shots_taken.add(name)
        self.x.screenshot(os.path.join(self.args.shots, name + ".png"))

    def said(self):
        self.terminal.flush()
        with open(self.terminal.name, errors="replace") as f:
            return f.read()

    def check_running(self, step):
        """The player runs and its icon sits in the tray."""
        end = time.monotonic() + ALIVE_WATCH
        while time.monotonic() < end:
            if self.player.poll() is not None:
                raise Failure("the player ended (%s) after: %s" % (describe_status(self.player.returncode), step))
            time.sleep(0.05)
        if not self.x.icon():
            raise Failure("the player's icon is not in the tray after: %s" % step)
        self.last_step = step
        print("ok: %s" % step, flush=True)

    def start(self):
        argv = [os.path.join(self.args.bin, "velmorin"), "/nologo", "/db:" + self.catalog]
        self.terminal = open(os.path.join(os.path.dirname(self.catalog), "player-terminal.txt"), "w")
        self.player = spawn(argv, self.env, stdout=self.terminal, stderr=subprocess.STDOUT)

        def started():
            if self.player.poll() is not None:
                raise Failure("the player ended at its start (%s)" % describe_status(self.player.returncode))
            return self.x.icon()

        self.x.wait_for(started, "the player's icon in the tray", limit=START_LIMIT)
        # A first start asks whether the player should play audio CDs from now on.
        question = self.wait_dialog(r"^Velmorin$", "the question whether to play audio CDs")
        self.shot("startup_question")
        self.close(question, "escape")
        self.check_running("the start-up question answered with Escape")

    # The tray menu --------------------------------------------------------------------------------

    def open_menu(self):
        icon = self.x.icon()
        if not icon:
            raise Failure("no icon in the tray to open the menu from (after: %s)" % self.last_step)
        before = {w["id"] for w in self.x.popups()}
        self.x.click(icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2, button=3)
        menu = self.x.wait_for(lambda: next((w for w in self.x.popups() if w["id"] not in before), None),
                               "the tray menu")
        # The menu is painted once it is mapped; wait until its separators show.
        rows = self.x.wait_for(lambda: self.menu_rows(menu), "the tray menu's entries")
        return menu, rows

    def menu_rows(self, menu):
        img = self.x.grab(menu["id"])
        lines = separator_lines(img)
        if len(lines) != len(MENU_BLOCKS) - 1:
            return None
        # A separator's row runs from a few pixels above its line to a few below it.
        tops = [2] + [y + 6 for y in lines]
        bottoms = [y - 3 for y in lines] + [img.height - 3]
        rows = {}
        for names, top, bottom in zip(MENU_BLOCKS, tops, bottoms):
            if not names:
                continue
            height = (bottom - top) / len(names)
            for i, name in enumerate(names):
                rows[name] = (menu["x"] + img.width // 2, menu["y"] + int(top + (i + 0.5) * height), height)
        return rows

    def point_at(self, menu, rows, name):
        """Moves the pointer onto an entry and waits until the menu shows it hot."""
        x, y, height = rows[name]
        local = y - menu["y"]
        wiggle = [0]

        def hot():
            # A pointer that comes from an open submenu first ends that submenu; the menu takes
            # the entry on the move after that, as it does under a person's hand.
            wiggle[0] ^= 1
            self.x.hover(x + wiggle[0], y)
            band = highlighted_rows(self.x.grab(menu["id"]))
            return band and band[0] - 2 <= local <= band[-1] + 2

        self.x.wait_for(hot, "the highlight on the menu entry %r" % name, limit=10)

    def choose(self, name):
        menu, rows = self.open_menu()
        self.shot("tray_menu")
        self.point_at(menu, rows, name)
        x, y, _ = rows[name]
        self.x.click(x, y)
        return menu

    def close_menu_outside(self, menu):
        # A click on the desktop, outside every bar, ends the whole menu chain.
        self.x.click(200, 900)
        self.x.wait_for(lambda: not any(w["id"] == menu["id"] for w in self.x.popups()),
                        "the end of the tray menu")

    # Dialogs --------------------------------------------------------------------------------------

    def wait_dialog(self, title, what, before=()):
        pattern = re.compile(title)

        def found():
            if self.player.poll() is not None:
                raise Failure("the player ended (%s) while %s should open" % (describe_status(self.player.returncode), what))
            for w in self.x.dialogs():
                if w["id"] not in before and pattern.search(w["name"]):
                    return w
            return None

        return self.x.wait_for(found, what)

    def buttons(self, dialog, labels):
        """The dialog's bottom row of buttons, by label, as screen points."""
        end = time.monotonic() + 10
        while True:
            img = self.x.grab(dialog["id"])
            row = bottom_row(find_buttons(img))
            if len(row) == len(labels):
                break
            if time.monotonic() > end:
                path = os.path.join(self.args.shots, "failed_buttons_%s.png" % re.sub(r"\W+", "_", dialog["name"]))
                img.save(path)
                raise Failure("dialog %r: found %d buttons in its bottom row, expected %s (picture: %s)" % (
                    dialog["name"], len(row), labels, path))
            time.sleep(0.2)
        return {label: (dialog["x"] + (b[0] + b[2]) // 2, dialog["y"] + (b[1] + b[3]) // 2)
                for label, b in zip(labels, row)}

    def close(self, dialog, how, labels=None):
        """Closes a dialog with one of its buttons (by label), Escape, or the window manager's
        close (Alt+F4), and waits until it has gone."""
        if how == "escape":
            self.x.key(dialog["id"], "Escape")
        elif how == "window close":
            self.x.key(dialog["id"], "alt+F4")
        else:
            point = self.buttons(dialog, labels)[how]
            self.x.click(*point)
        self.x.wait_for(lambda: not any(w["id"] == dialog["id"] for w in self.x.dialogs())
                        or (self.player.poll() is not None),
                        "the end of dialog %r after %s" % (dialog["name"], how))

    def no_new_dialog(self, step, before):
        time.sleep(ALIVE_WATCH)
        extra = [w["name"] for w in self.x.dialogs() if w["id"] not in before]
        if extra:
            raise Failure("after %s a dialog opened that should not: %s" % (step, extra))

    def dialog_from_menu(self, entry, title, what):
        before = {w["id"] for w in self.x.dialogs()}
        self.choose(entry)
        return self.wait_dialog(title, what, before)

    # The scenario ---------------------------------------------------------------------------------

    def panes(self):
        menu, rows = self.open_menu()
        self.shot("tray_menu")
        for entry, shot in (("seek", "seek_pane"), ("volume", "mixer_pane"), ("drives", "drives_menu")):
            before = {w["id"] for w in self.x.popups()}
            self.point_at(menu, rows, entry)
            self.x.wait_for(lambda: [w for w in self.x.popups() if w["id"] not in before and w["id"] != menu["id"]],
                            "the %s opened from the tray menu" % shot.replace("_", " "))
            time.sleep(0.3)  # the pane's first paint
            self.shot(shot)
        self.close_menu_outside(menu)
        self.check_running("the tray menu with its seek pane, mixer pane and drives, closed by a click outside")

    def stop_playing(self):
        self.choose("stop")
        self.x.wait_for(lambda: "[stopped]" in self.said().rsplit("[playing]", 1)[-1], "the stop on the terminal")
        self.check_running("Stop from the tray menu")

    def ok_cancel_dialog(self, entry, title, shot, labels, ways):
        for how in ways:
            dialog = self.dialog_from_menu(entry, title, "the %s dialog" % entry)
            self.shot(shot)
            self.close(dialog, how, labels)
            self.check_running("the %s dialog closed with %s" % (entry, how))

    def about(self):
        labels = ["components", "ok"]
        self.ok_cancel_dialog("about", r"^About ", "about", labels, ["ok", "escape", "window close"])
        # The components list, modal over the About box.
        about = self.dialog_from_menu("about", r"^About ", "the About box")
        for how in ("ok", "escape"):
            before = {w["id"] for w in self.x.dialogs()}
            self.x.click(*self.buttons(about, labels)["components"])
            components = self.wait_dialog(r"components", "the components list", before)
            self.shot("components")
            self.close(components, how, ["copy", "ok"])
            self.check_running("the components list closed with %s" % how)
        self.close(about, "ok", labels)
        self.check_running("the About box closed with OK after the components list")

    # The display options of the menu layout dialog, as the catalog holds them.
    LAYOUT_DISPLAY_KEYS = ("BoldDefaultCmds", "MenuCredits", "MenuCover", "MenuSideBar", "ShowTrksOnSubmenu",
                           "NumOfPopupTracks")

    def layout_display(self):
        argv = [os.path.join(self.args.bin, "set_catalog_settings"), self.catalog]
        for key in self.LAYOUT_DISPLAY_KEYS:
            argv += ["print", "Display", key, "<none>"]
        return run_tool(argv, self.env, "reading the menu's display options").splitlines()

    def layout_dialog(self):
        # Closed untouched, with OK too, the dialog stores nothing: read back after the player ended.
        self.layout_display_before = self.layout_display()
        for how in ("ok", "cancel", "escape", "window close"):
            menu, rows = self.open_menu()
            self.point_at(menu, rows, "about")
            before_popups = {w["id"] for w in self.x.popups()}
            x, y, _ = rows["about"]
            self.x.click(x, y, button=3)
            small = self.x.wait_for(lambda: next((w for w in self.x.popups() if w["id"] not in before_popups), None),
                                    "the menu of a right click on a tray menu entry")
            time.sleep(0.3)
            self.shot("entry_right_click_menu")
            # Its last entry customizes the menu.
            last = (small["x"] + small["w"] // 2, small["y"] + small["h"] - 14)
            self.x.hover(*last)

            def hot():
                band = highlighted_rows(self.x.grab(small["id"]))
                return band and band[-1] >= small["h"] - 24

            self.x.wait_for(hot, "the highlight on the customize entry", limit=10)
            before = {w["id"] for w in self.x.dialogs()}
            self.x.click(*last)
            dialog = self.wait_dialog(r"^Customize", "the menu layout dialog", before)
            self.shot("menu_layout")
            self.close(dialog, how, ["ok", "cancel"])
            self.check_running("the menu layout dialog closed with %s" % how)

    def service_page(self):
        for how in ("ok", "escape", "window close"):
            dialog = self.dialog_from_menu("online collection", r"^Velmorin$", "the online collection's box")
            self.shot("online_collection_box")
            self.close(dialog, how, ["ok"])
            self.check_running("the online collection's box closed with %s" % how)

    def catalog_program(self):
        for how in ("no", "yes"):
            dialog = self.dialog_from_menu("catalog program", r"^Velmorin$", "the question for the catalog program")
            self.shot("catalog_program_question")
            self.close(dialog, how, ["yes", "no"])
            self.check_running("the catalog program's question answered %s" % how)
        self.x.wait_for(lambda: os.path.exists(self.opened_urls), "the catalog program's web page opened")
        with open(self.opened_urls) as f:
            opened = f.read().split()
        if len(opened) != 1 or not opened[0].startswith("http"):
            raise Failure("Yes to the catalog program's question opened %r, expected one web page" % opened)

    def lookup(self):
        asked = len(self.cddb.queries)
        # Held by the server: the progress dialog shows and is cancelled.
        self.cddb.stall.set()
        self.cddb.release.clear()
        for how in ("cancel", "escape"):
            progress = self.dialog_from_menu("lookup", r".", "the lookup's progress dialog")
            self.shot("lookup_progress")
            self.close(progress, how, ["cancel"])
            self.no_new_dialog("the lookup cancelled with %s" % how, set())
            self.check_running("the lookup's progress dialog closed with %s" % how)
        self.cddb.stall.clear()
        self.cddb.release.set()
        # Answered "no match": the details of the failure.
        for how in ("close", "escape", "window close"):
            failure = self.dialog_from_menu("lookup", r"failure", "the lookup's failure details")
            self.shot("lookup_failed")
            self.close(failure, how, ["close"])
            self.check_running("the lookup's failure details closed with %s" % how)
        if len(self.cddb.queries) < asked + 5 or not all("cddb+query+" in q for q in self.cddb.queries[asked:]):
            raise Failure("the lookups did not all reach the loopback CDDB server: %r" % self.cddb.queries[asked:])

    def submit(self):
        email = "tester@example.org"
        for how in ("cancel", "escape", "window close"):
            dialog = self.dialog_from_menu("submit", r"^E-mail", "the e-mail address box")
            self.shot("submit_email")
            self.close(dialog, how, ["ok", "cancel"])
            self.check_running("the e-mail address box closed with %s" % how)
        if self.cddb.submissions:
            raise Failure("a cancelled e-mail box still sent the disc")
        # OK without an address: the box says what is missing and stays.
        dialog = self.dialog_from_menu("submit", r"^E-mail", "the e-mail address box")
        before = {w["id"] for w in self.x.dialogs()}
        self.close_button_only(dialog, "ok", ["ok", "cancel"])
        warning = self.wait_dialog(r"^Velmorin$", "the note that the address is missing", before)
        self.shot("submit_email_missing")
        self.close(warning, "ok", ["ok"])
        self.check_running("the note of the missing address closed with OK")
        self.x.type_text(dialog["id"], email)
        before = {w["id"] for w in self.x.dialogs()}
        self.close(dialog, "ok", ["ok", "cancel"])
        done = self.wait_dialog(r"^Velmorin$", "the note that the disc was sent", before)
        self.shot("submit_done")
        self.close(done, "ok", ["ok"])
        self.check_running("the disc submitted and the note closed with OK")
        sent = [h for h, _ in self.cddb.submissions]
        if len(sent) != 1 or sent[0].get("User-Email") != email:
            raise Failure("the submission did not reach the loopback server with the address: %r" % sent)
        # A disc sent once: the player asks before it sends it again.
        for how in ("no", "yes"):
            question = self.dialog_from_menu("submit", r"^Velmorin$", "the question whether to send it again")
            self.shot("submit_again_question")
            before = {w["id"] for w in self.x.dialogs()}
            self.close(question, how, ["yes", "no"])
            self.check_running("the question to send again answered %s" % how)
        done = self.wait_dialog(r"^Velmorin$", "the note that the disc was sent again", before)
        self.close(done, "window close")
        self.check_running("the note of the second submission closed by the window manager")
        if len(self.cddb.submissions) != 2:
            raise Failure("expected two submissions (No sends nothing), the server got %d" % len(self.cddb.submissions))

    def close_button_only(self, dialog, how, labels):
        # Presses a button that leaves the dialog open.
        self.x.click(*self.buttons(dialog, labels)[how])

    def not_built_yet(self):
        for entry in NOT_BUILT_YET:
            before = {w["id"] for w in self.x.dialogs()}
            menu = self.choose(entry)
            self.no_new_dialog("a click on %s" % entry, before)
            if not any(w["id"] == menu["id"] for w in self.x.popups()):
                raise Failure("a click on the greyed entry %s closed the tray menu" % entry)
            self.close_menu_outside(menu)
            self.check_running("a click on the greyed entry %s" % entry)

    def properties(self):
        # The disc sheet on the demo disc, and on the track the player stands on (stopped: the
        # first); OK saves, the others leave the record as it was.
        ways = ["ok", "cancel", "escape", "window close"]
        self.ok_cancel_dialog("disc properties", r"^Disc Properties$", "disc_properties", ["ok", "cancel"], ways)
        self.ok_cancel_dialog("track properties", r"^Properties of Track 1 of \d+$", "track_properties",
                              ["ok", "cancel"], ways)

    def album(self, *verbs):
        """Another program at work on the disc's album: sets, prints (one line each) or deletes."""
        return run_tool([os.path.join(self.args.bin, "album_fields"), self.catalog, self.disc_id] + list(verbs),
                        self.env, "another program at work on the album").splitlines()

    def type_into(self, sheet, point, text):
        self.x.click(sheet["x"] + point[0], sheet["y"] + point[1])
        self.x.key(sheet["id"], "ctrl+a")
        self.x.type_text(sheet["id"], text)
        time.sleep(0.3)

    def properties_other_writers(self):
        # Another program stores a label and a catalog number while the sheet is open; the user
        # changes only the subtitle. OK keeps all three.
        sheet = self.dialog_from_menu("disc properties", r"^Disc Properties$", "the disc sheet")
        self.album("set", FIELD_LABEL, "Harbour Records", "set", FIELD_NUMBER, "HR-0042")
        self.type_into(sheet, SHEET_SUBTITLE_EDIT, "Typed subtitle")
        self.shot("disc_properties_subtitle")
        self.close(sheet, "ok", ["ok", "cancel"])
        self.check_running("the disc sheet closed with OK after another program stored fields")
        stored = self.album("print", FIELD_SUBTITLE, "print", FIELD_LABEL, "print", FIELD_NUMBER)
        if stored != ["Typed subtitle", "Harbour Records", "HR-0042"]:
            raise Failure("after OK the album holds subtitle, label, number %r; expected the typed subtitle and "
                          "what the other program stored" % stored)
        print("ok: OK of the disc sheet kept the fields another program stored meanwhile", flush=True)

        # The album deleted while the sheet is open: OK says why it cannot save and the sheet stays;
        # Cancel then leaves the player as it was, and nothing typed reaches the catalog.
        self.typed_after_delete = "Typed after the delete"
        sheet = self.dialog_from_menu("disc properties", r"^Disc Properties$", "the disc sheet")
        self.album("delete")
        self.type_into(sheet, SHEET_TITLE_EDIT, self.typed_after_delete)
        before = {w["id"] for w in self.x.dialogs()}
        self.close_button_only(sheet, "ok", ["ok", "cancel"])
        message = self.wait_dialog(r"^Disc Properties$", "the message that the album cannot be saved", before)
        self.shot("disc_properties_deleted_album")
        self.close(message, "ok", ["ok"])
        if not any(w["id"] == sheet["id"] for w in self.x.dialogs()):
            raise Failure("the disc sheet closed after an OK that could not save")
        self.shot("disc_properties_after_failed_ok")
        self.close(sheet, "cancel", ["ok", "cancel"])
        self.check_running("the disc sheet cancelled after an OK that failed on a deleted album")
        icon = self.x.icon()
        self.x.hover(icon["x"] + icon["w"] // 2, icon["y"] + icon["h"] // 2)
        time.sleep(1.5)
        self.shot("tip_after_cancel")
        self.x.hover(200, 900)
        if self.album("print", FIELD_TITLE) == [self.typed_after_delete]:
            raise Failure("the title typed in the cancelled sheet reached the catalog")

    def check_layout_display_untouched(self):
        after = self.layout_display()
        if after != self.layout_display_before:
            raise Failure("the menu layout dialog closed untouched changed the menu's display options from %r to %r"
                          % (self.layout_display_before, after))
        print("ok: the menu layout dialog closed untouched left the menu's display options as they were (%s)"
              % ", ".join(after), flush=True)

    def check_nothing_of_the_cancelled_sheet(self):
        # After the player ended (and committed its records), the title typed into the cancelled
        # sheet is nowhere.
        title = self.album("print", FIELD_TITLE)
        if self.typed_after_delete and title == [self.typed_after_delete]:
            raise Failure("the title typed in the cancelled sheet reached the catalog when the player ended")
        print("ok: nothing typed into the cancelled sheet reached the catalog (the album's title: %r)" % title,
              flush=True)

    def preferences(self):
        # The stopped disc's tip text changed on the Mouse and Tips page: OK keeps it, the same edit
        # closed any other way is lost; the catalog is read after the player ended.
        labels = ["ok", "cancel", "apply"]
        for how, text in (("ok", "Kept tip of %A"), ("cancel", "Cancelled tip"), ("escape", "Escaped tip"),
                          ("window close", "Closed tip")):
            sheet = self.dialog_from_menu("preferences", r"^Velmorin Preferences$", "the preferences sheet")
            self.shot("preferences_general")
            self.x.click(sheet["x"] + PREFS_MOUSE_TAB[0], sheet["y"] + PREFS_MOUSE_TAB[1])
            time.sleep(0.5)
            self.x.click(sheet["x"] + PREFS_TIP_WHICH[0], sheet["y"] + PREFS_TIP_WHICH[1])
            time.sleep(0.5)
            self.shot("preferences_tip_formats")
            # Playing, Paused, Stopped.
            self.x.run(["xdotool", "key", "Down", "Down", "Return"], check=True)
            time.sleep(0.3)
            self.x.click(sheet["x"] + PREFS_TIP_EDIT[0], sheet["y"] + PREFS_TIP_EDIT[1])
            self.x.key(sheet["id"], "ctrl+a")
            self.x.type_text(sheet["id"], text)
            time.sleep(0.3)
            self.shot("preferences_mouse")
            self.close(sheet, how, labels)
            self.check_running("the preferences sheet closed with %s" % how)
        # What the catalog holds is read once the player has ended (check_preferences_saved).
        self.expected_settings = [("Display", "TipFmtIdle", "Kept tip of %A")]

    def preferences_option_pages(self):
        # The option pages of the helper library in the player's own sheet, each shown once.
        sheet = self.dialog_from_menu("preferences", r"^Velmorin Preferences$", "the preferences sheet")
        for tab, shot in ((PREFS_CDDB_TAB, "preferences_cddb"), (PREFS_LISTS_TAB, "preferences_lists"),
                          (PREFS_IMAGING_TAB, "preferences_imaging")):
            self.x.click(sheet["x"] + tab[0], sheet["y"] + tab[1])
            time.sleep(0.5)
            self.shot(shot)
            if tab == PREFS_CDDB_TAB:
                self.cddb_advanced(sheet)
        self.close(sheet, "cancel", ["ok", "cancel", "apply"])
        self.check_running("the CDDB, Lists and Imaging pages of the preferences sheet, closed with Cancel")

    def cddb_advanced(self, sheet):
        # The advanced dialog over the sheet: each way of closing it ends it alone.
        for how in ("escape", "cancel", "ok"):
            before = {w["id"] for w in self.x.dialogs()}
            self.x.click(sheet["x"] + PREFS_CDDB_ADVANCED[0], sheet["y"] + PREFS_CDDB_ADVANCED[1])
            dialog = self.wait_dialog(r"^Advanced CDDB Settings$", "the advanced CDDB dialog", before)
            self.shot("preferences_cddb_advanced")
            self.close(dialog, how, ["ok", "cancel"])
            if not any(w["id"] == sheet["id"] for w in self.x.dialogs()):
                raise Failure("closing the advanced CDDB dialog with %s closed the preferences sheet too" % how)
            self.check_running("the advanced CDDB dialog closed with %s" % how)

    def check_preferences_saved(self):
        for section, key, value in self.expected_settings:
            stored = run_tool([os.path.join(self.args.bin, "set_catalog_settings"), self.catalog,
                               "print", section, key, "<none>"], self.env, "reading the catalog's settings").strip()
            if stored != value:
                raise Failure("the catalog holds %s\\%s = %r after the preferences, expected %r (only OK keeps an "
                              "edit)" % (section, key, stored, value))
        print("ok: the catalog holds what the preferences sheet kept with OK, and nothing of those cancelled",
              flush=True)

    def program(self):
        self.ok_cancel_dialog("play order", r"^Play order$", "program", ["ok", "cancel"],
                              ["ok", "cancel", "escape", "window close"])

    def exit(self):
        self.choose("exit")
        try:
            self.player.wait(START_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("the player did not end within %d s of Exit" % START_LIMIT)
        if self.player.returncode != 0:
            raise Failure("Exit ended the player with %s" % describe_status(self.player.returncode))
        self.x.wait_for(lambda: not self.x.icon(), "the icon's removal from the tray")
        print("ok: Exit from the tray menu ends the player with status 0 and takes its icon away", flush=True)


def gui_session(args, scratch, base, demo_cue, demo_catalog, disc_id):
    home = Home(os.path.join(scratch, "session"))
    home.copy_registry_from(base)
    catalog = os.path.join(home.root, "catalog.tkb")
    shutil.copyfile(demo_catalog, catalog)
    cddb = CddbServer()
    opened_urls = os.path.join(home.root, "opened-urls.txt")
    opener = os.path.join(home.root, "url-opener")
    with open(opener, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\n" % opened_urls)
    os.chmod(opener, 0o755)
    base_url = "http://127.0.0.1:%d/~cddb/" % cddb.port
    run_tool([os.path.join(args.bin, "set_catalog_settings"), catalog,
              "int", "internet2", "protocol", "0",
              "text", "internet2", "acquire_url", base_url + "cddb.cgi",
              "text", "internet2", "submit_url", base_url + "submit.cgi",
              "int", "internet2", "submit_proto", "0",
              "int", "internet2", "preconfig_http_proxy", "0",
              "int", "internet2", "use_http_proxy", "0"],
             home.env(), "pointing the catalog at the loopback CDDB server")
    x = XSession(home.env())
    x.start()
    env = dict(x.env)
    env.update({
        "VELMORIN_CD_IMAGES": demo_cue,
        "VELMORIN_URL_OPENER": opener,
        # Not installed here: the player offers the program's web page.
        "VELMORIN_CATALOG_PROGRAM": os.path.join(home.root, "not-installed", "tarvikapp"),
    })
    session = Session(args, x, env, catalog, cddb, opened_urls, disc_id)
    try:
        session.start()
        session.panes()
        session.stop_playing()
        session.program()
        session.about()
        session.layout_dialog()
        session.service_page()
        session.catalog_program()
        session.lookup()
        session.submit()
        session.properties()
        session.properties_other_writers()
        session.preferences()
        session.preferences_option_pages()
        session.not_built_yet()
        session.exit()
        session.check_preferences_saved()
        session.check_layout_display_untouched()
        session.check_nothing_of_the_cancelled_sheet()
    except Failure:
        try:
            x.screenshot(os.path.join(args.shots, "failure.png"))
        except Exception:
            pass
        if session.terminal:
            sys.stderr.write("the player's terminal:\n%s\n" % session.said())
        raise
    finally:
        cddb.close()


# --- A title that runs on, and a disc image changed under the player ---------------------------------

# A track title of thousands of characters, in words, as a tag or a server may hand one over.
LONG_TITLE = ("Variations on a theme that goes on and on without an end in sight, " * 80)[:5014]


def long_title_and_changed_image(args, scratch, base, demo_cue, demo_catalog, demo_id):
    """The demo disc with one track titled at length: the tray menu keeps to the screen and the
    entry's tip has the whole title. Then the disc image is replaced by another one under the
    playing player, which takes it as a new disc, and removed under the stopped player, which says
    that the drive is empty."""
    home = Home(os.path.join(scratch, "disc-change"))
    home.copy_registry_from(base)
    catalog = os.path.join(home.root, "catalog.tkb")
    shutil.copyfile(demo_catalog, catalog)
    discs = os.path.join(home.root, "discs")
    os.makedirs(discs)
    # The cue sheet names its data file without a folder: both go into the drive's folder.
    for path in (demo_cue, demo_cue[:-len(".cue")] + ".bin"):
        shutil.copy(path, discs)
    cue = os.path.join(discs, os.path.basename(demo_cue))
    run_tool([os.path.join(args.bin, "mkdiscimage"), discs, "next", "20,25,30"], home.env(),
             "making a three-track disc image")
    run_tool([os.path.join(args.bin, "set_catalog_settings"), catalog, "track", demo_id, "2", LONG_TITLE],
             home.env(), "giving the demo's second track a title of %d characters" % len(LONG_TITLE))
    x = XSession(home.env())
    x.start()
    env = dict(x.env)
    env["VELMORIN_CD_IMAGES"] = cue
    session = Session(args, x, env, catalog, None, None)
    try:
        session.start()
        long_title_menu(session)
        replaced_image(session, cue, os.path.join(discs, "next.cue"))
        removed_image(session, cue)
        session.player.send_signal(signal.SIGINT)
        try:
            session.player.wait(START_LIMIT)
        except subprocess.TimeoutExpired:
            raise Failure("the player did not end within %d s of Ctrl-C" % START_LIMIT)
        if session.player.returncode != 0:
            raise Failure("Ctrl-C ended the player with %s" % describe_status(session.player.returncode))
    except Failure:
        try:
            x.screenshot(os.path.join(args.shots, "failure_disc_change.png"))
        except Exception:
            pass
        if session.terminal:
            sys.stderr.write("the player's terminal:\n%s\n" % session.said())
        raise


def long_title_menu(session):
    x = session.x
    screen_w, screen_h = 1280, 1024
    menu, rows = session.open_menu()
    session.shot("long_title_menu")
    if menu["x"] < 0 or menu["y"] < 0 or menu["x"] + menu["w"] > screen_w or menu["y"] + menu["h"] > screen_h:
        raise Failure("the tray menu of a long title leaves the screen: %r" % menu)
    if menu["w"] > screen_w // 2:
        raise Failure("a long title makes the tray menu %d pixels wide" % menu["w"])
    # The track list lies between the first two separators; the pointer walks up it from its last
    # entry until the long title's entry shows its tip (the disc's header above the tracks is
    # never hot).
    lines = separator_lines(x.grab(menu["id"]))
    before = {w["id"] for w in x.player_windows()}
    tip = None
    for y in range(menu["y"] + lines[1] - 6, menu["y"] + lines[0] + 2, -4):
        # A busy player takes the pointer's moves late, and of several waiting only the last: the
        # entry under the pointer shows hot before its tip is looked for.
        local = y - menu["y"]
        wiggle = [0]

        def hot():
            wiggle[0] ^= 1
            x.hover(menu["x"] + menu["w"] // 2 + wiggle[0], y)
            band = highlighted_rows(x.grab(menu["id"]))
            return band and band[0] - 2 <= local <= band[-1] + 2

        x.wait_for(hot, "the highlight on the track list entry at y %d" % local, limit=10)
        tip = next((w for w in x.player_windows() if w["override"] and w["id"] not in before
                    and w["id"] != menu["id"]), None)
        if tip:
            break
    if not tip:
        raise Failure("no entry of the track list shows a tip with the long title")
    time.sleep(0.3)  # the tip's slide
    session.shot("long_title_tip")
    if tip["x"] < 0 or tip["y"] < 0 or tip["x"] + tip["w"] > screen_w or tip["y"] + tip["h"] > screen_h:
        raise Failure("the long title's tip leaves the screen: %r" % tip)
    if tip["h"] < 5 * 12:
        raise Failure("the long title's tip is %d pixels high: it cannot hold the whole title" % tip["h"])
    session.close_menu_outside(menu)
    session.check_running("the tray menu of a title of %d characters, with its tip" % len(LONG_TITLE))


def replaced_image(session, cue, other_cue):
    session.x.wait_for(lambda: "[playing]" in session.said(), "the demo disc playing")
    before = {w["id"] for w in session.x.dialogs()}
    # The image drive reads the data file named like the cue sheet: both files are renamed.
    os.rename(other_cue[:-len(".cue")] + ".bin", cue[:-len(".cue")] + ".bin")
    os.rename(other_cue, cue)
    # A disc the catalog does not know: the player asks what to do with it.
    question = session.wait_dialog(r".", "the player's question about the disc that replaced the playing one",
                                   before)
    session.shot("replaced_image_question")
    session.close(question, "escape")
    session.check_running("a three-track image renamed over the playing four-track one")


def removed_image(session, cue):
    if session.said().rsplit("[", 1)[-1].startswith("playing]"):
        session.choose("stop")
        session.x.wait_for(lambda: session.said().rsplit("[", 1)[-1].startswith("stopped]"), "the stop")
    os.remove(cue)
    session.x.wait_for(lambda: session.said().rsplit("[", 1)[-1].startswith("no disc]"),
                       "the player's word that the drive is empty")
    session.shot("removed_image")
    session.check_running("the disc image removed under the stopped player")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True)
    parser.add_argument("--strings", required=True)
    parser.add_argument("--shots", required=True)
    parser.add_argument("--only", choices=["headless", "session"])
    args = parser.parse_args()
    args.bin = os.path.abspath(args.bin)
    missing = [t for t in ("Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop", "setpriv")
               if not shutil.which(t)]
    if missing:
        print("missing programs (tools/setup installs them): %s" % " ".join(missing), file=sys.stderr)
        return 1
    shutil.rmtree(args.shots, ignore_errors=True)
    os.makedirs(args.shots)
    signal.signal(signal.SIGTERM, lambda *a: sys.exit(143))
    scratch = tempfile.mkdtemp(prefix="velmorin-session-")
    os.chmod(scratch, 0o755)
    failures = []
    try:
        base = Home(os.path.join(scratch, "base"))
        env = base.env()
        run_tool([os.path.join(args.bin, "regsvr"), "/s", os.path.join(args.bin, "libtarvik.so")], env,
                 "registering the catalog engine")
        made = run_tool([os.path.join(args.bin, "mkdemo"), os.path.join(scratch, "demo")], env,
                        "making the demo disc and catalog").split()
        demo_cue, demo_catalog, disc_id = made[0], made[1], made[2]
        os.chmod(os.path.join(scratch, "demo"), 0o755)
        texts = load_strings(args.strings)
        headless = Headless(args, scratch, base, demo_cue, demo_catalog, texts)
        if args.only != "session":
            headless.start()
        if args.only != "headless":
            try:
                gui_session(args, scratch, base, demo_cue, demo_catalog, disc_id)
            except Failure as e:
                failures.append("session: %s" % e)
            try:
                long_title_and_changed_image(args, scratch, base, demo_cue, demo_catalog, made[2])
            except Failure as e:
                failures.append("disc change session: %s" % e)
        if args.only != "session":
            failures = headless.finish() + failures
    except Failure as e:
        failures.append(str(e))
    except Exception:
        failures.append(traceback.format_exc())
    finally:
        stop_all_children()
        shutil.rmtree(scratch, ignore_errors=True)
    print("pictures: %s" % args.shots)
    for failure in failures:
        print("FAILED: %s" % failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
