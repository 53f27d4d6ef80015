"""A desktop session for the real-session test: processes that end with the test, an X server
with a window manager and a tray, the windows read from it and the input sent to it, and the
menus, highlights and push buttons read off the screen."""
import ctypes
import os
import re
import signal
import subprocess
import time

from PIL import ImageGrab

WINDOW_LIMIT = 20      # a menu, a pane or a dialog on screen after the click that opens it


class Failure(Exception):
    pass


# --- Processes ------------------------------------------------------------------------------------

_children = []
_libc = ctypes.CDLL(None, use_errno=True)
PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A test runner that kills this script outright takes its children along.
    _libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def spawn(argv, env, **kwargs):
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    child = subprocess.Popen(argv, env=env, preexec_fn=_die_with_parent, **kwargs)
    _children.append(child)
    return child


def stop_all_children():
    for child in reversed(_children):
        if child.poll() is None:
            child.terminate()
    end = time.monotonic() + 5
    for child in reversed(_children):
        try:
            child.wait(max(0.1, end - time.monotonic()))
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()


def describe_status(code):
    if code is None:
        return "still running"
    if code < 0:
        return "killed by signal %s" % signal.Signals(-code).name
    return "status %d" % code


# --- The X session ---------------------------------------------------------------------------------

class XSession:
    def __init__(self, env):
        self.env = dict(env)

    def start(self):
        read_end, write_end = os.pipe()
        spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
              self.env, pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        end = time.monotonic() + WINDOW_LIMIT
        while not number.endswith(b"\n"):
            if time.monotonic() > end:
                raise Failure("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                raise Failure("Xvfb ended at its start")
            number += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        spawn(["openbox", "--sm-disable"], self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for(lambda: "window id #" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]),
                      "the window manager")
        spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "36",
               "--SetDockType", "true", "--transparent", "false", "--tint", "0xd8d8d8", "--expand", "true"],
              self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_for(self.tray_panel, "the tray (trayer)")

    def run(self, argv, check=False):
        result = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=30)
        if check and result.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(argv), result.stderr.strip()))
        return result.stdout

    def wait_for(self, probe, what, limit=WINDOW_LIMIT):
        end = time.monotonic() + limit
        while True:
            found = probe()
            if found:
                return found
            if time.monotonic() > end:
                raise Failure("%s did not appear within %d s" % (what, limit))
            time.sleep(0.1)

    # Windows ----------------------------------------------------------------------------------

    def tree(self):
        """(id, depth, name-and-class text) of every window, in xwininfo's tree order."""
        rows = []
        for line in self.run(["xwininfo", "-root", "-tree"]).splitlines():
            m = re.match(r"^(\s+)(0x[0-9a-f]+) (.*)$", line)
            if m:
                rows.append((int(m.group(2), 16), len(m.group(1)), m.group(3)))
        return rows

    def tray_panel(self):
        for wid, depth, text in self.tree():
            if '("panel" "trayer")' in text:
                return wid
        return None

    def info(self, wid):
        text = self.run(["xwininfo", "-all", "-id", str(wid)])
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", text).group(1))
        if "Absolute upper-left X" not in text:
            return None
        return {
            "id": wid,
            "x": value("Absolute upper-left X"), "y": value("Absolute upper-left Y"),
            "w": value("Width"), "h": value("Height"),
            "viewable": "IsViewable" in text,
            "override": "Override Redirect State: yes" in text,
            "name": (re.search(r'xwininfo: Window id: \S+ "(.*)"', text) or [None, ""])[1],
            "type": " ".join(re.findall(r"Window type:\s*((?:\n\s{10,}\S.*)+)", text)),
        }

    def icon(self):
        """The player's icon window when it sits, shown, inside trayer's panel."""
        rows = self.tree()
        for i, (wid, depth, text) in enumerate(rows):
            if '("panel" "trayer")' not in text:
                continue
            for child, child_depth, child_text in rows[i + 1:]:
                if child_depth <= depth:
                    break
                if '("velmorin" "Velmorin")' in child_text:
                    info = self.info(child)
                    if info and info["viewable"] and info["w"] > 1 and info["h"] > 1:
                        return info
        return None

    def player_windows(self):
        out = []
        for line in self.run(["xdotool", "search", "--onlyvisible", "--classname", "^velmorin$"]).split():
            info = self.info(int(line))
            if info and info["viewable"]:
                out.append(info)
        return out

    def dialogs(self):
        return [w for w in self.player_windows() if not w["override"]]

    def popups(self):
        return [w for w in self.player_windows() if w["override"] and "Utility" in w["type"]]

    def grab(self, wid):
        """What the screen shows where the window is (the menus and dialogs are on top)."""
        info = self.info(wid)
        if not info:
            raise Failure("window %d has gone" % wid)
        box = (info["x"], info["y"], info["x"] + info["w"], info["y"] + info["h"])
        return ImageGrab.grab(bbox=box, xdisplay=self.env["DISPLAY"]).convert("RGB")

    def screenshot(self, path):
        ImageGrab.grab(xdisplay=self.env["DISPLAY"]).save(path)

    # Input -------------------------------------------------------------------------------------

    def click(self, x, y, button=1):
        self.run(["xdotool", "mousemove", str(x), str(y), "click", str(button)], check=True)

    def hover(self, x, y):
        self.run(["xdotool", "mousemove", str(x), str(y)], check=True)

    def activate(self, wid):
        self.run(["xdotool", "windowactivate", "--sync", str(wid)])
        self.wait_for(lambda: self.run(["xdotool", "getwindowfocus"]).strip() == str(wid),
                      "the keyboard focus in the dialog", limit=10)

    def key(self, wid, *keys):
        self.activate(wid)
        self.run(["xdotool", "key", "--clearmodifiers"] + list(keys), check=True)

    def type_text(self, wid, text):
        self.activate(wid)
        self.run(["xdotool", "type", "--delay", "20", text], check=True)


# --- Reading the menus and dialogs off the screen --------------------------------------------------

BACKGROUND = (239, 239, 239)
WHITE = (255, 255, 255)


def dominant(img, y):
    counts = {}
    for x in range(img.width):
        p = img.getpixel((x, y))
        counts[p] = counts.get(p, 0) + 1
    colour, count = max(counts.items(), key=lambda kv: kv[1])
    return colour, count / img.width


def separator_lines(img):
    """The rows of the etched separator lines: a dark line across the menu with a white one
    under it."""
    lines = []
    for y in range(2, img.height - 3):
        colour, share = dominant(img, y)
        if colour in (BACKGROUND, WHITE) or share < 0.85:
            continue
        below, below_share = dominant(img, y + 1)
        if below == WHITE and below_share >= 0.85:
            lines.append(y)
    return lines


def is_highlight(p):
    r, g, b = p
    return b >= 150 and r <= 110 and b - r >= 80


def highlighted_rows(img):
    return [y for y in range(img.height)
            if sum(is_highlight(img.getpixel((x, y))) for x in range(0, img.width, 2)) >= img.width // 6]


def is_frame(p):
    r, g, b = p
    grey = abs(r - 171) < 12 and abs(g - 171) < 12 and abs(b - 171) < 12
    accent = r < 90 and 90 < g < 140 and 130 < b < 190
    return grey or accent


def find_buttons(img):
    """Push buttons (enabled) as (left, top, right, bottom): a framed box 17 to 40 pixels high
    with a shaded face (an edit field's face is white)."""
    px = img.load()
    W, H = img.size
    runs = {}
    for y in range(H):
        x = 0
        while x < W:
            if not is_frame(px[x, y]):
                x += 1
                continue
            x0 = x
            while x < W and is_frame(px[x, y]):
                x += 1
            if 30 <= x - x0 <= 400:
                runs.setdefault((x0, x), []).append(y)
    found = set()
    for (x0, x1), ys in runs.items():
        ys = sorted(set(ys))
        for i, top in enumerate(ys):
            for bottom in ys[i + 1:]:
                h = bottom - top
                if h < 16:
                    continue
                if h > 40:
                    break
                inner = range(top + 3, bottom - 2)

                def side(xs):
                    return max((sum(is_frame(px[x, y]) for y in inner) for x in xs if 0 <= x < W), default=0)

                if side(range(x0 - 4, x0)) < len(inner) * 0.8 or side(range(x1, x1 + 4)) < len(inner) * 0.8:
                    continue
                if px[x0 + 2, (top + bottom) // 2] == WHITE:
                    continue
                found.add((x0 - 1, top, x1 + 1, bottom))
                break
    return sorted(found, key=lambda r: (r[1], r[0]))


def bottom_row(buttons):
    if not buttons:
        return []
    lowest = max(b[3] for b in buttons)
    return sorted((b for b in buttons if lowest - b[3] <= 4), key=lambda b: b[0])
