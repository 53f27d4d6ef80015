#!/usr/bin/env python3
"""tools/check-clone over a checkout of the test's own: a git repository that holds a copy of the
script and stand-ins for tools/setup, tools/test and tools/run, which the script clones and runs as it runs the
real ones. The stand-ins behave as their environment asks (CHECK_CLONE_TESTS, CHECK_CLONE_PLAYER)
and note the id of every process they start in the file CHECK_CLONE_PIDS names.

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

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-clone")

# tools/test: makes the build folder; "pass" ends well, "hang" runs a build step that ignores
# Ctrl-C and SIGTERM and never ends.
FAKE_TEST = """#!/usr/bin/env bash
mkdir -p build
echo $$ >>"$CHECK_CLONE_PIDS"
if [ "$CHECK_CLONE_TESTS" = hang ]; then
  ( trap '' INT TERM; echo $BASHPID >>"$CHECK_CLONE_PIDS"; exec sleep 600 ) &
  wait
fi
"""

# tools/run: "play" says that it plays and ends on Ctrl-C, "deaf" says so and ignores Ctrl-C and
# SIGTERM, "mute" ignores both and never says that it plays.
FAKE_RUN = """#!/usr/bin/env python3
import os, signal, sys, time
with open(os.environ["CHECK_CLONE_PIDS"], "a") as pids:
    pids.write("%d\\n" % os.getpid())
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


def running(pid):
    """Whether the process runs: it is there and has not ended (an ended one waits for its parent)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(") ", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError):
        return False


class CheckCloneTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check-clone-test.")
        self.source = os.path.join(self.root, "source")
        self.pids = os.path.join(self.root, "pids")
        tools = os.path.join(self.source, "tools")
        os.makedirs(tools)
        shutil.copy2(SCRIPT, os.path.join(tools, "check-clone"))
        for name, text in (("setup", "#!/bin/sh\n"), ("test", FAKE_TEST), ("run", FAKE_RUN)):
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
        for pid in self.started():
            if running(pid):
                os.kill(pid, signal.SIGKILL)
        shutil.rmtree(os.path.join(self.root, "clone"), ignore_errors=True)
        if os.path.exists(self.pids):
            os.remove(self.pids)

    def started(self):
        if not os.path.exists(self.pids):
            return []
        with open(self.pids) as pids:
            return [int(line) for line in pids.read().split()]

    def check_clone(self, tests, player, send=None, when=0):
        """Runs the script with the stand-ins as asked; with `send`, sends that signal to it once the
        stand-ins have noted `when` processes. Gives (exit code, output)."""
        env = dict(os.environ, CHECK_CLONE_TESTS=tests, CHECK_CLONE_PLAYER=player, CHECK_CLONE_PIDS=self.pids,
                   VLM_CHECK_STOP_SECONDS="2", VLM_CHECK_PLAY_SECONDS="60")
        script = subprocess.Popen(["bash", os.path.join(self.source, "tools", "check-clone"),
                                   os.path.join(self.root, "clone")], env=env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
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
                self.assertEqual([pid for pid in self.started() if running(pid)], [], output)

    # Ctrl-C or SIGTERM to the script while the tests run (a build step that ignores both) or while
    # it waits for the player (one that ignores both too): what it started is stopped, and it says
    # so and ends with the code of the signal.
    def test_a_signal_to_the_script_stops_what_it_started(self):
        cases = {  # name: (tests, player, signal, processes to wait for, exit code)
            "Ctrl-C during the tests": ("hang", "play", signal.SIGINT, 2, 130),
            "SIGTERM during the tests": ("hang", "play", signal.SIGTERM, 2, 143),
            "Ctrl-C before the player plays": ("pass", "mute", signal.SIGINT, 2, 130),
            "SIGTERM before the player plays": ("pass", "mute", signal.SIGTERM, 2, 143),
        }
        for name, (tests, player, sent, when, code) in cases.items():
            with self.subTest(name):
                self.afresh()
                returncode, output = self.check_clone(tests, player, sent, when)
                self.assertEqual(returncode, code, output)
                self.assertIn("check-clone: stopped by " + signal.Signals(sent).name, output)
                self.assertEqual([pid for pid in self.started() if running(pid)], [], output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
