#!/usr/bin/env python3
"""tools/check-clone over a checkout of the test's own: a git repository that holds a copy of the
script and stand-ins for tools/setup, tools/test and tools/run, which the script clones and runs as it runs the
real ones. The stand-ins behave as their environment asks (CHECK_CLONE_SETUP, CHECK_CLONE_TESTS,
CHECK_CLONE_PLAYER) and note every process they start, by its id and start time, in the file
CHECK_CLONE_PIDS names (NOTE below; the start time tells a process from a later one that got the
same id).

The script ends on its own whatever its children do: a player that does not end on Ctrl-C is
killed and fails the check; Ctrl-C (SIGINT) or SIGTERM to the script while the tests or the player
run stops them, also what ignores both signals, and the script says so and ends."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from process_table import running

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-clone")

# Notes a process of a stand-in: its id and its start time, the 22nd field of its line in /proc.
NOTE = """note() { local f; read -r f </proc/$1/stat; f=(${f##*) }); echo "$1 ${f[19]}" >>"$CHECK_CLONE_PIDS"; }
"""

# tools/setup: "pass" ends well, "hang" runs a step that never ends (as a download that stalls).
FAKE_SETUP = """#!/usr/bin/env bash
""" + NOTE + """note $$
if [ "$CHECK_CLONE_SETUP" = hang ]; then
  ( note $BASHPID; exec sleep 600 ) &
  wait
fi
"""

# tools/test: makes the build folder and ends well, after what CHECK_CLONE_TESTS asks: "pass"
# nothing more; "hang" runs a build step that ignores Ctrl-C and SIGTERM and never ends; "detach"
# so too, the step in a session of its own; "leave" ends and leaves such a step running in its
# session, "leave-detached" in a session of the step's own, "leave-bare" in its session with an
# empty environment. "no-build" ends well without a build folder.
FAKE_TEST = """#!/usr/bin/env bash
""" + NOTE + """[ "$CHECK_CLONE_TESTS" = no-build ] || mkdir -p build
note $$
step() { ( trap '' INT TERM; note $BASHPID; exec "$@" sleep 600 ) & }
case $CHECK_CLONE_TESTS in
  hang) step; wait ;;
  detach) step setsid; wait ;;
  leave) step ;;
  leave-detached) step setsid ;;
  leave-bare) step env -i ;;
esac
"""

# tools/run: "play" says that it plays and ends on Ctrl-C, "deaf" says so and ignores Ctrl-C and
# SIGTERM, "mute" ignores both and never says that it plays.
FAKE_RUN = """#!/usr/bin/env python3
import os, signal, sys, time
with open(os.environ["CHECK_CLONE_PIDS"], "a") as pids, open("/proc/self/stat") as stat:
    pids.write("%d %s\\n" % (os.getpid(), stat.read().rsplit(") ", 1)[1].split()[19]))
mode = os.environ["CHECK_CLONE_PLAYER"]
if mode == "play":
    signal.signal(signal.SIGINT, lambda *_: sys.exit(0))
else:
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if mode != "mute":
    print("velmorin: [playing] track 1 of the demo", flush=True)
while True:
    time.sleep(0.1)
"""


def ordinary_signals():
    """In a child before it runs its program: SIGINT and SIGTERM handled as by default."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


class CheckCloneTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-clone-test.")
        self.source = os.path.join(self.root, "source")
        self.pids = os.path.join(self.root, "pids")
        self.tmp = os.path.join(self.root, "tmp")
        os.mkdir(self.tmp)
        tools = os.path.join(self.source, "tools")
        os.makedirs(tools)
        shutil.copy2(SCRIPT, os.path.join(tools, "check-clone"))
        for name, text in (("setup", FAKE_SETUP), ("test", FAKE_TEST), ("run", FAKE_RUN)):
            with open(os.path.join(tools, name), "w") as out:
                out.write(text)
            os.chmod(os.path.join(tools, name), 0o755)
        git = ["git", "-C", self.source, "-c", "user.name=check", "-c", "user.email=check@localhost"]
        subprocess.run(git[:3] + ["init", "-q"], check=True)
        subprocess.run(git + ["add", "-A"], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "stand-ins"], check=True)

    def tearDown(self):
        # What a failing case left running goes, by the ids the stand-ins noted.
        self.afresh()
        shutil.rmtree(self.root, ignore_errors=True)

    def afresh(self):
        """Before a case: no clone, no process of an earlier case, no ids noted."""
        for pid, start in self.started():
            if running(pid, start):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(os.path.join(self.root, "clone"), ignore_errors=True)
        for made in os.listdir(self.tmp):
            shutil.rmtree(os.path.join(self.tmp, made), ignore_errors=True)
        if os.path.exists(self.pids):
            os.remove(self.pids)

    def started(self):
        if not os.path.exists(self.pids):
            return []
        with open(self.pids) as pids:
            return [(int(pid), start) for pid, start in (line.split() for line in pids.read().splitlines())]

    def check_clone(self, tests, player, send=None, when=0, setup="pass", clone=None, cwd=None, stop="2"):
        """Runs the script with the stand-ins as asked, for the clone folder `clone` (default: one in
        the test's folder; "" none, so that the script makes a temporary one, in the test's
        folder's tmp/) from the working folder `cwd`; with `send`, sends that signal to it once
        the stand-ins have noted `when` processes. Gives (exit code, output)."""
        env = dict(os.environ, CHECK_CLONE_SETUP=setup, CHECK_CLONE_TESTS=tests, CHECK_CLONE_PLAYER=player,
                   CHECK_CLONE_PIDS=self.pids, VLM_CHECK_STOP_SECONDS=stop, VLM_CHECK_PLAY_SECONDS="60",
                   TMPDIR=self.tmp)
        folder = [] if clone == "" else [clone or os.path.join(self.root, "clone")]
        # The script gets the signals' ordinary handling even where this test was started with
        # SIGINT ignored (a background job of a shell without job control), which a shell script
        # could not trap.
        script = subprocess.Popen(["bash", os.path.join(self.source, "tools", "check-clone")] + folder,
                                  env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  preexec_fn=ordinary_signals)
        try:
            if send is not None:
                for _ in range(3000):
                    if len(self.started()) >= when or script.poll() is not None:
                        break
                    time.sleep(0.02)
                self.assertEqual(len(self.started()), when, "the stand-ins did not start")
                script.send_signal(send)
            output, _ = script.communicate(timeout=90)
        except subprocess.TimeoutExpired:
            # What the script left running may hold its output open.
            script.kill()
            self.afresh()
            output, _ = script.communicate(timeout=30)
            self.fail("check-clone did not end\n" + output)
        return script.returncode, output

    # The player that plays and ends on Ctrl-C passes; one that does not end on Ctrl-C is killed
    # and fails the check.
    def test_a_player_is_given_a_bounded_time_to_end_after_ctrl_c(self):
        cases = {  # player: (exit code, what the script says)
            "play": (0, "the clean clone's tests passed and its player played the demo"),
            "deaf": (1, "FAIL: the player did not end within 2s of Ctrl-C and was killed"),
        }
        for player, (code, said) in cases.items():
            with self.subTest(player=player):
                self.afresh()
                returncode, output = self.check_clone("pass", player)
                self.assertEqual(returncode, code, output)
                self.assertIn("check-clone: " + said, output)
                self.assertIn("velmorin: [playing] ", output)
                self.assertEqual([pid for pid, start in self.started() if running(pid, start)], [], output)

    # Ctrl-C or SIGTERM to the script while tools/setup runs, while the tests run (a build step
    # that ignores both, also one in a session of its own), or while it waits for the player (one
    # that ignores both too, and what the tests left running, in their session or in one of its
    # own): what it started is stopped, and it says so and ends with the code of the signal.
    def test_a_signal_to_the_script_stops_what_it_started(self):
        cases = {  # name: (setup, tests, player, signal, processes to wait for, exit code)
            "Ctrl-C during the set-up": ("hang", "pass", "play", signal.SIGINT, 2, 130),
            "SIGTERM during the set-up": ("hang", "pass", "play", signal.SIGTERM, 2, 143),
            "Ctrl-C during the tests": ("pass", "hang", "play", signal.SIGINT, 3, 130),
            "SIGTERM during the tests": ("pass", "hang", "play", signal.SIGTERM, 3, 143),
            "SIGTERM during the tests, a step in a session of its own": ("pass", "detach", "play", signal.SIGTERM, 3, 143),
            "Ctrl-C before the player plays": ("pass", "pass", "mute", signal.SIGINT, 3, 130),
            "SIGTERM before the player plays": ("pass", "pass", "mute", signal.SIGTERM, 3, 143),
            "Ctrl-C while the player runs, a step the tests left": ("pass", "leave", "mute", signal.SIGINT, 4, 130),
            "Ctrl-C while the player runs, a step the tests left in a session of its own":
                ("pass", "leave-detached", "mute", signal.SIGINT, 4, 130),
        }
        for name, (setup, tests, player, sent, when, code) in cases.items():
            with self.subTest(name):
                self.afresh()
                returncode, output = self.check_clone(tests, player, sent, when, setup=setup)
                self.assertEqual(returncode, code, output)
                self.assertIn("check-clone: stopped by " + signal.Signals(sent).name, output)
                self.assertEqual([pid for pid, start in self.started() if running(pid, start)], [], output)

    # What the tests leave running when they pass does not outlive the check, which says so.
    def test_what_the_tests_leave_running_is_stopped_at_the_end(self):
        for tests in ("leave", "leave-detached", "leave-bare"):
            with self.subTest(tests=tests):
                self.afresh()
                returncode, output = self.check_clone(tests, "play")
                self.assertEqual(returncode, 0, output)
                self.assertIn("check-clone: tools/test left processes running", output)
                self.assertEqual([pid for pid, start in self.started() if running(pid, start)], [], output)

    # A relative folder for the clone is the caller's, not one inside the checkout.
    def test_a_relative_clone_folder_is_taken_from_the_callers_folder(self):
        returncode, output = self.check_clone("pass", "play", clone="clone", cwd=self.root)
        self.assertEqual(returncode, 0, output)
        self.assertTrue(os.path.isdir(os.path.join(self.root, "clone", ".git")), output)
        self.assertFalse(os.path.exists(os.path.join(self.source, "clone")), output)

    # Whatever fails, the script's last line says what and why.
    def test_a_failure_ends_with_a_line_that_says_why(self):
        blocker = os.path.join(self.root, "file")
        with open(blocker, "w"):
            pass
        cases = {  # name: (tests, clone folder, stop seconds, what the line says)
            "the clone cannot be made": ("pass", os.path.join(blocker, "clone"), "2", "cloning "),
            "the tests made no build folder": ("no-build", None, "2", "tools/run, headless: line "),
            "the clone folder exists": ("pass", self.source, "2", self.source + " exists already"),
            "no count of seconds to stop in": ("pass", None, "soon", "VLM_CHECK_STOP_SECONDS is no positive count"),
        }
        for name, (tests, clone, stop, said) in cases.items():
            with self.subTest(name):
                self.afresh()
                returncode, output = self.check_clone(tests, "play", clone=clone, stop=stop)
                self.assertNotEqual(returncode, 0, output)
                self.assertIn("check-clone: FAIL: " + said, output.strip().splitlines()[-1], output)

    # A clone in a temporary folder of the script's own goes when the check passes or is stopped,
    # and stays for a look when it fails; the last line says which, and where.
    def test_a_temporary_clone_goes_unless_the_check_failed(self):
        cases = {  # name: (tests, signal, processes to wait for, exit code, whether it stays)
            "passed": ("pass", None, 0, 0, False),
            "stopped": ("hang", signal.SIGINT, 3, 130, False),
            "failed": ("no-build", None, 0, 1, True),
        }
        for name, (tests, sent, when, code, stays) in cases.items():
            with self.subTest(name):
                self.afresh()
                returncode, output = self.check_clone(tests, "play", sent, when, clone="")
                self.assertEqual(returncode, code, output)
                made = os.listdir(self.tmp)
                last = output.strip().splitlines()[-1]
                if stays:
                    self.assertEqual(len(made), 1, output)
                    clone = os.path.join(self.tmp, made[0], "velmorin")
                    self.assertTrue(os.path.isdir(os.path.join(clone, ".git")), output)
                    self.assertTrue(last.endswith("; the clone stays in " + clone), output)
                else:
                    self.assertEqual(made, [], output)
                    self.assertRegex(last, "; the clone " + self.tmp + "/[^/]+/velmorin is removed$", output)

if __name__ == "__main__":
    # Cases named on the command line run alone (ctest runs each case as a test of its own).
    unittest.main(argv=sys.argv, verbosity=2)
