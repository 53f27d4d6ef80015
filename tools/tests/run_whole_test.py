#!/usr/bin/env python3
"""tools/run-whole over a build folder of its own: the cases ctest runs one by one make one whole
run of their program, value-parameterized ones included, and every run has logs of its own, also
when test names differ only in characters a log name cannot hold.

The test program is run_whole_probe (its path in RUN_WHOLE_PROBE): it notes every start with its
arguments, and fails when its filter names the suite "Failing"."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "run-whole")


def bracket(text):
    return "[=[" + text + "]=]"


class RunWholeTest(unittest.TestCase):
    def setUp(self):
        self.probe = os.environ.get("RUN_WHOLE_PROBE", "")
        self.assertTrue(os.access(self.probe, os.X_OK), "RUN_WHOLE_PROBE names no program: " + self.probe)
        self.root = tempfile.mkdtemp(prefix="run-whole-test.")
        self.build = os.path.join(self.root, "build")
        os.makedirs(self.build)
        self.starts = os.path.join(self.root, "starts.txt")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def write_tests(self, tests):
        """tests: (ctest name, argv) as ctest lists them."""
        lines = []
        for name, argv in tests:
            lines.append("add_test(" + " ".join(bracket(w) for w in [name] + argv) + ")")
            lines.append("set_tests_properties(" + bracket(name) + " PROPERTIES WORKING_DIRECTORY " +
                         bracket(self.root) + " LABELS demo)")
        with open(os.path.join(self.build, "CTestTestfile.cmake"), "w") as out:
            out.write("\n".join(lines) + "\n")

    def run_whole(self):
        env = dict(os.environ, RUN_WHOLE_PROBE_LOG=self.starts, TMPDIR=self.root,
                   XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                   XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"))
        done = subprocess.run(["bash", SCRIPT, self.build, "-j", "2"], env=env, capture_output=True, text=True,
                              timeout=300)
        starts = []
        if os.path.exists(self.starts):
            with open(self.starts) as f:
                starts = f.read().splitlines()
        return done, starts

    def table(self, output):
        """The script's closing table: {name: (plain, shuffled)}."""
        rows = {}
        lines = output.splitlines()
        header = [i for i, line in enumerate(lines) if line.startswith("program ")]
        self.assertEqual(len(header), 1, output)
        for line in lines[header[0] + 1:]:
            m = re.fullmatch(r"(\S+)\s+(PASS|FAIL|SKIP)\s+(PASS|FAIL|SKIP)", line)
            if m:
                rows[m.group(1)] = (m.group(2), m.group(3))
        return rows

    def test_each_program_runs_whole_once_and_every_run_has_its_own_logs(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        self.write_tests([
            # ctest's cases of the program: plain ones, and value-parameterized ones whose names
            # show the parameter while the filter names the case by its index.
            ("Plain.One", [probe, "--gtest_filter=Plain.One", "--gtest_also_run_disabled_tests"]),
            ("Plain.Two", [probe, "--gtest_filter=Plain.Two", "--gtest_also_run_disabled_tests"]),
            ("Values/Param.Case/first value", [probe, "--gtest_filter=Values/Param.Case/0",
                                               "--gtest_also_run_disabled_tests"]),
            ("Values/Param.Case/<tkx:a", [probe, "--gtest_filter=Values/Param.Case/1",
                                          "--gtest_also_run_disabled_tests"]),
            ("Named/Param.Case/big  # GetParam() = 65535", [probe, "--gtest_filter=Named/Param.Case/big",
                                                            "--gtest_also_run_disabled_tests"]),
            # Runs through a wrapper, each its own run; their names differ only in characters a
            # log name cannot hold, and only the second fails.
            ("<tkx:if(a&b)>", wrapper + ["--gtest_filter=Wrapped.*"]),
            ("<tkx:if(a,b)>", wrapper + ["--gtest_filter=Failing.*"]),
            ("<tkx:if(a_b)>", wrapper + ["--gtest_filter=Wrapped.*"]),
        ])
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, "a failing run fails the script\n" + output)

        # The program's cases: one plain and one shuffled run of the whole program, nothing alone.
        whole = sorted(s for s in starts if "Wrapped" not in s and "Failing" not in s)
        self.assertEqual(whole, ["", "--gtest_shuffle --gtest_repeat=2"], output)
        # Each wrapped test once in each mode.
        for filter_ in ("Wrapped.*", "Failing.*"):
            count = 2 if filter_ == "Wrapped.*" else 1
            self.assertEqual(sorted(s for s in starts if s.startswith("--gtest_filter=" + filter_)),
                             sorted(["--gtest_filter=" + filter_] * count +
                                    ["--gtest_filter=" + filter_ + " --gtest_shuffle --gtest_repeat=2"] * count),
                             output)

        self.assertEqual(self.table(done.stdout), {
            os.path.basename(probe): ("PASS", "PASS"),
            "<tkx:if(a&b)>": ("PASS", "PASS"),
            "<tkx:if(a,b)>": ("FAIL", "FAIL"),
            "<tkx:if(a_b)>": ("PASS", "PASS"),
        }, output)
        logs = [f for f in os.listdir(os.path.join(self.build, "run-whole")) if f.endswith(".log")]
        self.assertEqual(len(logs), 8, "a plain and a shuffled log for each of the four runs: " + str(logs))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
