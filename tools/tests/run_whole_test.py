#!/usr/bin/env python3
"""tools/run-whole over a build folder of its own: the cases ctest runs one by one make one whole
run of their program, value-parameterized ones included, with the environment those cases have;
every run has a name, logs and a result of its own, also when test names differ only in characters
a log name cannot hold or programs share a name, and every call of the script its own logs and
table; a run passes only when it ends well without a sanitizer's report or a fatal error of a
sanitizer's runtime (its own, or one of a child it watched), skips only when ctest would skip it,
and a failure always says why (a program ended early, by the test that ended it); a program that
ctest lists but that is missing, or there but unable to run, fails the call, however the build
folder is named; a relative build folder is the caller's; a call takes away only the log folders
of calls that have ended, never the folder of a call that is starting nor anything through a link,
and takes away the mounts a killed test left in its run's folders, and no other; Ctrl-C or SIGTERM
to a call stops its runs with what they started, and takes their folders away.

The test program is run_whole_probe (its path in RUN_WHOLE_PROBE): it notes every start with its
arguments, fails when its filter names the suite "Failing", and misbehaves as its environment
asks (see run_whole_probe.cpp)."""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from process_table import running

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "run-whole")


def bracket(text):
    return "[=[" + text + "]=]"


# A shell function that notes a process in the file RUN_WHOLE_PIDS names: its id and its start time
# (the 22nd field of its line in /proc), which tells it from a later process that got the same id.
NOTE = """note() { s=$(cat "/proc/$1/stat"); s=${s##*) }; set -- "$1" $s; echo "$1 ${21}" >>"$RUN_WHOLE_PIDS"; }
"""


def noted(path):
    """The processes noted in the file, as (id, start time)."""
    if not os.path.exists(path):
        return []
    with open(path) as pids:
        return [(int(pid), start) for pid, start in (line.split() for line in pids.read().splitlines())]


def ordinary_signals():
    """In a child before it runs its program: SIGINT and SIGTERM handled as by default."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    signal.signal(signal.SIGTERM, signal.SIG_DFL)


class RunWholeTest(unittest.TestCase):
    def setUp(self):
        self.probe = os.environ.get("RUN_WHOLE_PROBE", "")
        self.assertTrue(os.access(self.probe, os.X_OK), "RUN_WHOLE_PROBE names no program: " + self.probe)
        self.root = tempfile.mkdtemp(prefix="run-whole-test.")
        self.build = os.path.join(self.root, "build")
        os.makedirs(self.build)
        self.starts = os.path.join(self.root, "starts.txt")

    def tearDown(self):
        # A mount a failing case left under the test's folder goes first, or the folder would stay.
        if os.geteuid() == 0:
            for point in sorted(self.mounts_under(self.root), key=len, reverse=True):
                subprocess.run(["umount", "-l", point], check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    @staticmethod
    def mounts_under(folder):
        """The mount points at or below `folder`, from the kernel's table of this process."""
        top = os.path.realpath(folder)
        points = []
        with open("/proc/self/mountinfo") as table:
            for line in table:
                point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split(" ")[4])
                if point == top or point.startswith(top + "/"):
                    points.append(point)
        return points

    def write_tests(self, tests, build=None):
        """tests: (ctest name, argv[, properties]) as ctest lists them, into the test's build folder
        or `build`; properties (a dict) may give ENVIRONMENT (a list of NAME=value), LABELS (a list)
        and SKIP_RETURN_CODE."""
        lines = []
        for name, argv, *more in tests:
            props = dict(LABELS=["demo"], ENVIRONMENT=[])
            props.update(more[0] if more else {})
            lines.append("add_test(" + " ".join(bracket(w) for w in [name] + argv) + ")")
            words = ["WORKING_DIRECTORY", bracket(self.root), "LABELS", bracket(";".join(props["LABELS"]))]
            if props["ENVIRONMENT"]:
                words += ["ENVIRONMENT", bracket(";".join(props["ENVIRONMENT"]))]
            if "SKIP_RETURN_CODE" in props:
                words += ["SKIP_RETURN_CODE", str(props["SKIP_RETURN_CODE"])]
            lines.append("set_tests_properties(" + bracket(name) + " PROPERTIES " + " ".join(words) + ")")
        os.makedirs(build or self.build, exist_ok=True)
        with open(os.path.join(build or self.build, "CTestTestfile.cmake"), "w") as out:
            out.write("\n".join(lines) + "\n")

    def environment(self):
        return dict(os.environ, RUN_WHOLE_PROBE_LOG=self.starts, TMPDIR=self.root,
                    XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                    XDG_RUNTIME_DIR=os.path.join(self.root, "runtime"))

    def run_whole(self, *args, build=None, cwd=None, script=SCRIPT):
        """The script on the test's build folder, or on `build` as given from the folder `cwd`."""
        done = subprocess.run(["bash", script, build or self.build, "-j", "2", *args], env=self.environment(),
                              cwd=cwd, capture_output=True, text=True, timeout=300)
        starts = []
        if os.path.exists(self.starts):
            with open(self.starts) as f:
                starts = f.read().splitlines()
        return done, starts

    def logs(self):
        """Every log file the script's calls left in the build folder, by name."""
        found = []
        for folder, _, files in os.walk(os.path.join(self.build, "run-whole")):
            found += [f for f in files if f.endswith(".log")]
        return found

    def table(self, output):
        """The script's closing table: {name: (plain, shuffled)}."""
        rows = {}
        lines = output.splitlines()
        header = [i for i, line in enumerate(lines) if line.startswith("program ")]
        self.assertEqual(len(header), 1, output)
        for line in lines[header[0] + 1:]:
            m = re.fullmatch(r"(.+?)\s+(PASS|FAIL|SKIP|MISSING)\s+(PASS|FAIL|SKIP|MISSING)", line)
            if m:
                rows[m.group(1)] = (m.group(2), m.group(3))
        return rows

    def lines(self, output):
        """The script's line for each run: {(name, mode): (result, reason)}."""
        runs = {}
        for line in output.splitlines():
            m = re.fullmatch(r"(PASS|FAIL|SKIP)\s+(plain|shuffled)\s+(.+?)\s+\d+s(?: (.*))?", line)
            if m:
                runs[(m.group(3), m.group(2))] = (m.group(1), m.group(4) or "")
        return runs

    def wrapper_with_steps(self, deaf):
        """A wrapper that notes itself in the file <root>/pids, starts two steps that note themselves
        and ignore SIGINT and SIGTERM (one in its process group, one in a session of its own), and
        runs its arguments, ignoring both signals itself when `deaf`. Gives (its path, the file)."""
        pids = os.path.join(self.root, "pids")
        step = os.path.join(self.root, "step.sh")
        with open(step, "w") as out:
            out.write(NOTE + "trap '' INT TERM\nnote $$\nexec sleep 600\n")
        wrapped = os.path.join(self.root, "wrapped.sh")
        with open(wrapped, "w") as out:
            out.write(NOTE + "note $$\nsh " + shlex.quote(step) + " &\nsetsid sh " + shlex.quote(step) + " &\n"
                      + ("trap '' INT TERM\n" if deaf else "") + "exec \"$@\"\n")
        return wrapped, pids

    def copy_probe(self, folder, name):
        """The probe under another path in the build folder: a program of its own."""
        path = os.path.join(self.build, folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy2(self.probe, path)
        return path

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
        logs = self.logs()
        self.assertEqual(len(logs), 8, "a plain and a shuffled log for each of the four runs: " + str(logs))

    # Two programs of one name in different folders, and a test through a wrapper named like them:
    # three runs, each with its own name in the table, its own logs and its own result.
    def test_runs_named_alike_keep_their_own_names_logs_and_results(self):
        first = self.copy_probe("a", "alike_test")
        second = self.copy_probe("b", "alike_test")
        failing = {"ENVIRONMENT": ["RUN_WHOLE_PROBE_EXIT=1"]}
        self.write_tests([
            ("Case.One", [first, "--gtest_filter=Case.One"], failing),
            ("Case.Two", [second, "--gtest_filter=Case.Two"]),
            ("alike_test", ["sh", "-c", 'exec "$0" "$@"', second, "--gtest_filter=Wrapped.*"]),
        ])
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        self.assertEqual(self.table(done.stdout), {
            "a/alike_test": ("FAIL", "FAIL"),
            "b/alike_test": ("PASS", "PASS"),
            "alike_test": ("PASS", "PASS"),
        }, output)
        self.assertEqual(len(starts), 6, starts)
        logs = sorted(self.logs())
        self.assertEqual(len(logs), 6, "a plain and a shuffled log for each of the three runs: " + str(logs))

    # 77 is the skip code of a wrapper that declares it (as the Xvfb tests do); a program run
    # directly that ends with 77, or a wrapper that declares no such code, failed.
    def test_only_a_test_that_declares_its_skip_code_is_skipped_by_it(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        exit77 = ["RUN_WHOLE_PROBE_EXIT=77"]
        self.write_tests([
            ("Case.One", [probe, "--gtest_filter=Case.One"], {"ENVIRONMENT": exit77}),
            ("declared", wrapper + ["--gtest_filter=Wrapped.*"], {"ENVIRONMENT": exit77, "SKIP_RETURN_CODE": 77}),
            ("undeclared", wrapper + ["--gtest_filter=Wrapped.*"], {"ENVIRONMENT": exit77}),
            ("other code", wrapper + ["--gtest_filter=Wrapped.*"],
             {"ENVIRONMENT": ["RUN_WHOLE_PROBE_EXIT=78"], "SKIP_RETURN_CODE": 77}),
        ])
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        self.assertEqual(self.table(done.stdout), {
            os.path.basename(probe): ("FAIL", "FAIL"),
            "declared": ("SKIP", "SKIP"),
            "undeclared": ("FAIL", "FAIL"),
            "other code": ("FAIL", "FAIL"),
        }, output)

    # A program that ctest lists but that is not there fails the call, named in its table, while
    # the programs that are there still run: ctest's entry for a program not built yet, the cases
    # of a program that is gone (a half-built folder) and a program run through a wrapper. A
    # program of stress cases only is left out as its runs are; a selection that leaves the
    # missing programs out passes.
    def test_a_program_that_ctest_lists_but_is_not_built_fails_the_call(self):
        probe = self.probe
        bin_ = os.path.join(self.build, "bin")
        missing = {  # program: its entries in ctest's list
            "platform_test": [("platform_test_NOT_BUILT", ["platform_test_NOT_BUILT"])],
            "gone_test": [("Gone.One", [os.path.join(bin_, "gone_test"), "--gtest_filter=Gone.One"]),
                          ("Gone.Two", [os.path.join(bin_, "gone_test"), "--gtest_filter=Gone.Two"])],
            "shots_test": [("shots_xvfb", ["sh", "-c", 'exec "$0" "$@"', os.path.join(bin_, "shots_test"),
                                           "--gtest_filter=Shots.*"])],
        }
        stress = ("Long.One", [os.path.join(bin_, "long_test"), "--gtest_filter=Long.One"], {"LABELS": ["stress"]})
        self.write_tests([("Case.One", [probe, "--gtest_filter=Case.One"]), stress] +
                         [entry for entries in missing.values() for entry in entries])
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        expected = {name: ("MISSING", "MISSING") for name in missing}
        expected[os.path.basename(probe)] = ("PASS", "PASS")
        self.assertEqual(self.table(done.stdout), expected, output)
        self.assertEqual(sorted(starts), ["", "--gtest_shuffle --gtest_repeat=2"], output)
        self.assertNotIn("every program passed", output)

        done, _ = self.run_whole("^" + re.escape(os.path.basename(probe)) + "$")
        output = done.stdout + done.stderr
        self.assertEqual(self.table(done.stdout), {os.path.basename(probe): ("PASS", "PASS")}, output)
        self.assertEqual(done.returncode, 0, output)

    # A program that a wrapper runs from the build's bin is missing whether the script is given the
    # build folder through a link while ctest's list names it by its own path, or the other way.
    def test_a_missing_wrapped_program_is_named_whichever_way_the_build_folder_is_named(self):
        probe = self.probe
        link = os.path.join(self.root, "link")
        os.symlink(self.build, link)
        for listed, given in ((self.build, link), (link, self.build)):
            with self.subTest(listed=listed, given=given):
                shots = os.path.join(listed, "bin", "shots_test")
                self.write_tests([("Case.One", [probe, "--gtest_filter=Case.One"]),
                                  ("shots_xvfb", ["sh", "-c", 'exec "$0" "$@"', shots, "--gtest_filter=Shots.*"])])
                done, _ = self.run_whole(build=given)
                output = done.stdout + done.stderr
                self.assertEqual(self.table(done.stdout), {os.path.basename(probe): ("PASS", "PASS"),
                                                           "shots_test": ("MISSING", "MISSING")}, output)
                self.assertEqual(done.returncode, 1, output)
                self.assertNotIn("every program passed", output)

    # A program that ctest lists and that is there, but cannot be the test program it should be,
    # fails the call, named in its table with the reason above it: one not executable, one cut
    # short, one stripped of its symbols (its test main cannot be seen), run by ctest as its cases
    # or through a wrapper from the build's bin. A script of the bin and a file that is no program
    # that a wrapper is given are neither; the programs that can run still do.
    def test_a_program_that_is_there_but_cannot_run_fails_the_call(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"']
        faults = {  # how the probe's copy is spoilt: why the script says it cannot run
            "not executable": (lambda path: os.chmod(path, 0o644), "not executable"),
            "cut short": (lambda path: os.truncate(path, os.path.getsize(path) // 2), "cut short"),
            "stripped": (lambda path: subprocess.run(["strip", path], check=True), "stripped"),
        }
        tests, expected, reasons = [("Case.One", [probe, "--gtest_filter=Case.One"])], {}, {}
        for fault, (spoil, reason) in faults.items():
            name = fault.replace(" ", "_")
            for program, command in ((name + "_test", lambda path: [path, "--gtest_filter=Case.One"]),
                                     (name + "_shots", lambda path: wrapper + [path, "--gtest_filter=Shots.*"])):
                path = self.copy_probe("bin", program)
                spoil(path)
                tests.append((program + " case", command(path)))
                expected[program] = ("FAIL", "FAIL")
                reasons[program] = reason
        script = os.path.join(self.build, "bin", "helper.sh")
        with open(script, "w") as out:
            out.write('#!/bin/sh\nexec "$@"\n')
        os.chmod(script, 0o755)
        data = os.path.join(self.build, "bin", "pictures.list")
        with open(data, "w") as out:
            out.write("one\n")
        tests.append(("helped", [script, probe, data, "--gtest_filter=Wrapped.*"]))
        self.write_tests(tests)
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        expected.update({os.path.basename(probe): ("PASS", "PASS"), "helped": ("PASS", "PASS")})
        self.assertEqual(self.table(done.stdout), expected, output)
        self.assertEqual(len(starts), 4, output)
        for program, reason in reasons.items():
            self.assertRegex(output, "\n  " + program + ": [^\n]*" + reason, output)
        self.assertEqual(done.returncode, 1, output)
        self.assertNotIn("every program passed", output)

    # A folder in which no test program is built yet: the call fails and names them, and does not
    # take the folder for one without tests.
    def test_a_folder_with_no_program_built_names_them(self):
        self.write_tests([("vlmimg_test_NOT_BUILT", ["vlmimg_test_NOT_BUILT"]),
                          ("Gone.One", [os.path.join(self.build, "bin", "gone_test"), "--gtest_filter=Gone.One"])])
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        self.assertEqual(done.returncode, 1, output)
        self.assertEqual(self.table(done.stdout), {"vlmimg_test": ("MISSING", "MISSING"),
                                                   "gone_test": ("MISSING", "MISSING")}, output)

    # A test that ends its program (an exit() in a test) passes when ctest runs it alone, and in a
    # whole run ends the program before the tests after it, whatever code it ends with. The run
    # fails and says so: GoogleTest's premature-exit file is still there. The reason names the test
    # that ended the program, not one that only failed before it (in the shuffled run's first
    # round, with the program ended in its second), and says so when the program ended outside
    # any test. A program whose tests run to their end passes.
    def test_a_program_that_a_test_ends_early_fails(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe, "--gtest_filter=Probe.*"]
        tests = ["RUN_WHOLE_PROBE_TESTS=1"]
        ended = "the program ended before its last test: Probe.EndsTheProgramWhenAsked ended it"
        untold = "the program ended before its last test, outside any test (which test ended it cannot be told)"
        cases = {  # name: (command, properties, {mode: (result, reason)})
            os.path.basename(probe): ([probe, "--gtest_filter=Case.One"],
                                      {"ENVIRONMENT": tests + ["RUN_WHOLE_PROBE_QUIT=0"]},
                                      dict.fromkeys(("plain", "shuffled"), ("FAIL", "exit 0: " + ended))),
            "exit 0": (wrapper, {"ENVIRONMENT": tests + ["RUN_WHOLE_PROBE_QUIT=0"]},
                       dict.fromkeys(("plain", "shuffled"), ("FAIL", "exit 0: " + ended))),
            "exit 3": (wrapper, {"ENVIRONMENT": tests + ["RUN_WHOLE_PROBE_QUIT=3"]},
                       dict.fromkeys(("plain", "shuffled"), ("FAIL", "exit 3: " + ended))),
            "exit with the skip code": (wrapper, {"ENVIRONMENT": tests + ["RUN_WHOLE_PROBE_QUIT=77"],
                                                  "SKIP_RETURN_CODE": 77},
                                        dict.fromkeys(("plain", "shuffled"), ("FAIL", "exit 77: " + ended))),
            "after a failure": (wrapper, {"ENVIRONMENT": tests + ["RUN_WHOLE_PROBE_FAIL=1", "RUN_WHOLE_PROBE_QUIT=3",
                                                                  "RUN_WHOLE_PROBE_QUIT_AT=2"]},
                                {"plain": ("FAIL", "exit 1: Probe.FailsWhenAsked"),
                                 "shuffled": ("FAIL", "exit 3: Probe.FailsWhenAsked; " + ended)}),
            "outside any test": (wrapper, {"ENVIRONMENT": tests + ["RUN_WHOLE_PROBE_QUIT_BETWEEN=0"]},
                                 dict.fromkeys(("plain", "shuffled"), ("FAIL", "exit 0: " + untold))),
            "to the end": (wrapper, {"ENVIRONMENT": tests}, dict.fromkeys(("plain", "shuffled"), ("PASS", ""))),
        }
        self.write_tests([("Case.One" if name == os.path.basename(probe) else name, argv, more)
                          for name, (argv, more, _) in cases.items()])
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        runs = self.lines(done.stdout)
        for name, (_, _, said) in cases.items():
            for mode in ("plain", "shuffled"):
                self.assertEqual(runs.get((name, mode)), said[mode], name + " " + mode + "\n" + output)

    # A report of any sanitizer fails the run though the program ended with 0: a child the test
    # does not watch wrote it. Text that only looks alike does not.
    def test_a_sanitizers_report_fails_a_run_that_ends_well(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        reports = {
            "asan": ("==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020",
                     "AddressSanitizer: heap-use-after-free"),
            "lsan": ("==4711==ERROR: LeakSanitizer: detected memory leaks", "LeakSanitizer: detected"),
            "ubsan": ("/src/a.cpp:12:7: runtime error: signed integer overflow", "runtime error: signed"),
            "tsan": ("WARNING: ThreadSanitizer: data race (pid=4711)", "ThreadSanitizer: data race"),
            "asan signal": ("==4711==ERROR: AddressSanitizer: SEGV on unknown address 0x000000000000",
                            "AddressSanitizer: SEGV on unknown address"),
            "ubsan signal": ("==4711==ERROR: UndefinedBehaviorSanitizer: SEGV on unknown address",
                             "UndefinedBehaviorSanitizer: SEGV on unknown address"),
            # The runtimes' own fatal errors: the program ends without a report of the usual form.
            "asan check": ('==4711==AddressSanitizer: CHECK failed: asan_allocator.cpp:188 "((res)) != (0)" (0x0, 0x0)',
                           "AddressSanitizer: CHECK failed"),
            "asan check, older form": ('==4711==AddressSanitizer CHECK failed: asan_rtl.cpp:51 "((0)) != (0)" (0x0, 0x0)',
                                       "AddressSanitizer CHECK failed"),
            "allocation": ("==4711==ERROR: AddressSanitizer failed to allocate 0x10000 (65536) bytes of "
                           "LargeMmapAllocator (error code: 12)", "AddressSanitizer failed to allocate"),
            "allocation warned": ("==4711==WARNING: AddressSanitizer failed to allocate 0x10000 bytes",
                                  "AddressSanitizer failed to allocate"),
            "internal allocator": ("==4711==FATAL: AddressSanitizer: internal allocator is out of memory trying "
                                   "to allocate 0x40 bytes", "AddressSanitizer: internal allocator is out of memory"),
            "lsan fatal": ("==4711==LeakSanitizer has encountered a fatal error.",
                           "LeakSanitizer has encountered a fatal error"),
            "bad options": ("AddressSanitizer: ERROR: expected '=' in ASAN_OPTIONS", "AddressSanitizer: ERROR"),
            "no report file": ("ERROR: Can't open file: /gone/report.4711", "Can't open file"),
        }
        tests = [("Case.One", [probe, "--gtest_filter=Case.One"])]
        for name, (said, _) in reports.items():
            tests.append((name, wrapper + ["--gtest_filter=Wrapped.*"],
                          {"ENVIRONMENT": ["RUN_WHOLE_PROBE_SAY=" + said]}))
        alike = {"alike": "3 runtime errors counted, see the Sanitizer page",
                 "alike allocation": "cover cache: failed to allocate 65536 bytes, CHECK failed: size > 0"}
        for name, said in alike.items():
            tests.append((name, wrapper + ["--gtest_filter=Wrapped.*"], {"ENVIRONMENT": ["RUN_WHOLE_PROBE_SAY=" + said]}))
        self.write_tests(tests)
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        expected = {name: ("FAIL", "FAIL") for name in reports}
        expected.update({name: ("PASS", "PASS") for name in [os.path.basename(probe)] + list(alike)})
        self.assertEqual(self.table(done.stdout), expected, output)
        runs = self.lines(done.stdout)
        for name, (_, reason) in reports.items():
            for mode in ("plain", "shuffled"):
                self.assertIn(reason, runs[(name, mode)][1], output)

    # The whole run has the environment of the program's cases whatever their order; a stress case
    # (left out) keeps its environment to itself, and a case with an environment of its own runs
    # with it, apart from the whole run.
    def test_a_case_with_an_environment_of_its_own_keeps_it_to_itself(self):
        probe = self.probe
        self.write_tests([
            ("long form", [probe, "--gtest_filter=Plain.One"],
             {"ENVIRONMENT": ["RUN_WHOLE_PROBE_MARK=stress"], "LABELS": ["demo", "stress"]}),
            ("Plain.One", [probe, "--gtest_filter=Plain.One"]),
            ("Own.Env", [probe, "--gtest_filter=Own.Env"], {"ENVIRONMENT": ["RUN_WHOLE_PROBE_MARK=own"]}),
            ("Plain.Two", [probe, "--gtest_filter=Plain.Two"]),
        ])
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        self.assertEqual(done.returncode, 0, output)
        self.assertEqual(sorted(starts), sorted([
            "--gtest_filter=-Own.Env", "--gtest_filter=-Own.Env --gtest_shuffle --gtest_repeat=2",
            "--gtest_filter=Own.Env mark=own", "--gtest_filter=Own.Env --gtest_shuffle --gtest_repeat=2 mark=own",
        ]), output)
        self.assertEqual(len(self.table(done.stdout)), 2, output)

    # A run that fails says why, also when it wrote nothing or ended with blank lines: the signal
    # that ended it, else its last words; only a run that outlived the limit was stopped.
    def test_every_failure_says_why(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        cases = {
            "segv": (["RUN_WHOLE_PROBE_SIGNAL=11"], "exit 139: killed by SIGSEGV"),
            "kill": (["RUN_WHOLE_PROBE_SIGNAL=9"], "exit 137: killed by SIGKILL"),
            "abort": (["RUN_WHOLE_PROBE_SIGNAL=6", "RUN_WHOLE_PROBE_SAY=about to go"],
                      "exit 134: killed by SIGABRT"),
            "blank end": (["RUN_WHOLE_PROBE_EXIT=3", "RUN_WHOLE_PROBE_SAY=cannot open the folder\n\n  "],
                          "exit 3: cannot open the folder"),
            "silent": (["RUN_WHOLE_PROBE_EXIT=3"], "exit 3: no output"),
        }
        self.write_tests([(name, wrapper + ["--gtest_filter=Wrapped.*"], {"ENVIRONMENT": env})
                          for name, (env, _) in cases.items()])
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        runs = self.lines(done.stdout)
        for name, (_, reason) in cases.items():
            for mode in ("plain", "shuffled"):
                self.assertEqual(runs.get((name, mode)), ("FAIL", reason), output)


    # A NUL byte in what a program wrote (a binary value printed, a cut line) hides neither a
    # sanitizer's report after it nor the last words of a failed run.
    def test_a_nul_byte_in_the_output_hides_nothing(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        cases = {
            "report": (["RUN_WHOLE_PROBE_NUL=1",
                        "RUN_WHOLE_PROBE_SAY===4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020"],
                       "AddressSanitizer: heap-use-after-free on address"),
            "last words": (["RUN_WHOLE_PROBE_NUL=1", "RUN_WHOLE_PROBE_EXIT=3",
                            "RUN_WHOLE_PROBE_SAY=cannot open the folder"], "exit 3: cannot open the folder"),
        }
        # What the reason holds: the report where it says one, the whole of it otherwise.
        self.write_tests([(name, wrapper + ["--gtest_filter=Wrapped.*"], {"ENVIRONMENT": env})
                          for name, (env, _) in cases.items()])
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        runs = self.lines(done.stdout)
        for name, (_, reason) in cases.items():
            for mode in ("plain", "shuffled"):
                result, said = runs.get((name, mode), ("", ""))
                self.assertEqual(result, "FAIL", output)
                if name == "report":
                    self.assertIn(reason, said, output)
                else:
                    self.assertEqual(said, reason, output)

    # A test program that runs a child and reads its output (as vlmtest::ChildProcess does) takes the
    # child's report away from the log; the run still fails with it. The child is a real program
    # built with AddressSanitizer and UndefinedBehaviorSanitizer, whose runtime GCC builds as a
    # library of its own: its report must reach the log as well.
    def test_a_report_of_a_child_whose_output_the_program_read_fails_the_run(self):
        child = os.environ.get("RUN_WHOLE_FAULTY_CHILD", "")
        if not child:
            self.skipTest("no sanitized child in this build")
        self.assertTrue(os.access(child, os.X_OK), child)
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        self.write_tests([
            ("Case.One", [probe, "--gtest_filter=Case.One"], {"ENVIRONMENT": ["RUN_WHOLE_PROBE_CHILD=" + child]}),
            ("overflow", wrapper + ["--gtest_filter=Wrapped.*"],
             {"ENVIRONMENT": ["RUN_WHOLE_PROBE_CHILD=" + child, "RUN_WHOLE_CHILD_FAULT=overflow"]}),
        ])
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        self.assertEqual(len(starts), 4, output)
        runs = self.lines(done.stdout)
        for name, reason in ((os.path.basename(probe), "AddressSanitizer: heap-use-after-free"),
                             ("overflow", "runtime error: signed integer overflow")):
            for mode in ("plain", "shuffled"):
                result, said = runs.get((name, mode), ("", ""))
                self.assertEqual(result, "FAIL", output)
                self.assertIn(reason, said, output)

    # A program that defines the writing calls itself (the failing writes of the test support) and
    # exports them: the sanitizers' runtime calls them while it starts, to make the folder of its
    # reports, before anything of the program is ready. The program starts, writes and passes.
    def test_a_program_with_the_failing_writes_runs_with_the_sanitizers_report_folder(self):
        program = os.environ.get("RUN_WHOLE_WRITE_FAULT_PROBE", "")
        if not program:
            self.skipTest("no sanitized program in this build")
        self.write_tests([("Case.One", [program, "--gtest_filter=Case.One"])])
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        self.assertEqual(self.table(done.stdout), {os.path.basename(program): ("PASS", "PASS")}, output)
        self.assertEqual(sorted(starts), ["", "--gtest_shuffle --gtest_repeat=2"], output)
        self.assertEqual(done.returncode, 0, output)

    # Two calls on one build folder at once, each for programs of its own: the first ends after the
    # second. Each keeps its logs, and its table and exit status are those of what it ran.
    def test_two_calls_on_one_build_folder_keep_their_own_logs_and_tables(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        release = os.path.join(self.root, "release")
        self.write_tests([
            ("first", wrapper + ["--gtest_filter=Wrapped.*"],
             {"ENVIRONMENT": ["RUN_WHOLE_PROBE_WAIT=" + release, "RUN_WHOLE_PROBE_EXIT=1"]}),
            ("second", wrapper + ["--gtest_filter=Wrapped.*"]),
        ])
        first = subprocess.Popen(["bash", SCRIPT, self.build, "-j", "2", "^first$"], env=self.environment(),
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            # The second call starts once the first runs its program.
            for _ in range(3000):
                if os.path.exists(self.starts):
                    with open(self.starts) as f:
                        if f.read().count("\n") >= 2:
                            break
                time.sleep(0.02)
            second, _ = self.run_whole("^second$")
        finally:
            with open(release, "w"):
                pass
            out, err = first.communicate(timeout=300)
        both = out + err + second.stdout + second.stderr
        self.assertEqual(self.table(second.stdout), {"second": ("PASS", "PASS")}, both)
        self.assertEqual(second.returncode, 0, both)
        self.assertEqual(self.table(out), {"first": ("FAIL", "FAIL")}, both)
        self.assertNotEqual(first.returncode, 0, both)
        self.assertEqual(sorted(self.logs()), sorted(["first.plain.log", "first.shuffled.log",
                                                      "second.plain.log", "second.shuffled.log"]), both)

    # A call that looks at the folders of others while one is being made, before its owner is
    # written (the first call is held inside the command that reads its own start time, by a
    # stand-in for `sed` on its PATH): the folder is no ended call's, and stays with its logs.
    def test_a_call_keeps_the_folder_of_a_call_that_is_just_starting(self):
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        self.write_tests([("first", wrapper + ["--gtest_filter=Wrapped.*"]),
                          ("second", wrapper + ["--gtest_filter=Wrapped.*"])])
        hold = os.path.join(self.root, "hold")
        shims = os.path.join(self.root, "shims")
        os.makedirs(hold)
        os.makedirs(shims)
        with open(os.path.join(shims, "sed"), "w") as shim:
            shim.write("#!/bin/sh\n"
                       "# The first call waits until the test lets it go; every call then does its work.\n"
                       'if mkdir "$RUN_WHOLE_HOLD/taken" 2>/dev/null; then\n'
                       '  : >"$RUN_WHOLE_HOLD/held"\n'
                       '  while [ ! -e "$RUN_WHOLE_HOLD/go" ]; do sleep 0.02; done\n'
                       "fi\n"
                       "exec " + shlex.quote(shutil.which("sed")) + ' "$@"\n')
        os.chmod(os.path.join(shims, "sed"), 0o755)
        env = dict(self.environment(), RUN_WHOLE_HOLD=hold, PATH=shims + os.pathsep + os.environ["PATH"])
        first = subprocess.Popen(["bash", SCRIPT, self.build, "-j", "2", "^first$"], env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            for _ in range(3000):
                if os.path.exists(os.path.join(hold, "held")) or first.poll() is not None:
                    break
                time.sleep(0.02)
            self.assertTrue(os.path.exists(os.path.join(hold, "held")), "the first call never read its start time")
            second, _ = self.run_whole("^second$")
        finally:
            with open(os.path.join(hold, "go"), "w"):
                pass
            out, err = first.communicate(timeout=300)
        both = out + err + second.stdout + second.stderr
        self.assertEqual(first.returncode, 0, both)
        self.assertEqual(self.table(out), {"first": ("PASS", "PASS")}, both)
        self.assertEqual(self.table(second.stdout), {"second": ("PASS", "PASS")}, both)
        self.assertEqual(sorted(self.logs()), sorted(["first.plain.log", "first.shuffled.log",
                                                      "second.plain.log", "second.shuffled.log"]), both)

    # A call takes away the log folders of calls that have ended, without following a link in them,
    # and nothing else in run-whole: no file or folder of someone else's, no link nor what it
    # points to, no folder without an owner yet (a call that is starting), no folder named
    # otherwise with an owner file. A run-whole that is a link is used where it points, and what
    # else is there stays too.
    def test_a_call_takes_away_only_the_log_folders_of_ended_calls(self):
        self.write_tests([("first", ["sh", "-c", 'exec "$0" "$@"', self.probe, "--gtest_filter=Wrapped.*"])])
        outside = os.path.join(self.root, "outside")
        kept = [os.path.join(outside, name) for name in ("file", "folder/file", "linked", "call/.owner")]
        logs = os.path.join(self.build, "run-whole")
        ended = os.path.join(logs, "20200101-000000.1")
        stays = [os.path.join(logs, name) for name in ("stray.txt", "notes/file", "old-call/.owner",
                                                        "20200101-000000.2/plain.log")]
        gone = [os.path.join(ended, name) for name in (".owner", "first.plain.log")]
        for path in kept + stays + gone:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as out:
                # An owner that ran once: no process has that id.
                out.write("999999999 1\n" if path.endswith(".owner") else "keep\n")
        links = {  # link: where it points
            os.path.join(logs, "to-file"): os.path.join(outside, "file"),
            os.path.join(logs, "to-folder"): os.path.join(outside, "folder"),
            os.path.join(logs, "20200101-000000.3"): os.path.join(outside, "call"),
            os.path.join(ended, "to-file"): os.path.join(outside, "linked"),
            os.path.join(ended, "to-folder"): os.path.join(outside, "folder"),
        }
        for link, target in links.items():
            os.symlink(target, link)
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        self.assertEqual(self.table(done.stdout), {"first": ("PASS", "PASS")}, output)
        for path in kept + stays:
            self.assertTrue(os.path.isfile(path), path + "\n" + output)
        for link, target in links.items():
            if not link.startswith(ended + "/"):
                self.assertEqual(os.readlink(link), target, output)
        self.assertFalse(os.path.lexists(ended), output)

        # run-whole a link to a folder elsewhere: the logs go there, and what else is there stays.
        elsewhere = os.path.join(self.root, "elsewhere")
        os.makedirs(os.path.join(elsewhere, "20200101-000000.4"))
        with open(os.path.join(elsewhere, "20200101-000000.4", ".owner"), "w") as out:
            out.write("999999999 1\n")
        with open(os.path.join(elsewhere, "notes.txt"), "w") as out:
            out.write("keep\n")
        shutil.rmtree(logs)
        os.symlink(elsewhere, logs)
        done, _ = self.run_whole()
        output = done.stdout + done.stderr
        self.assertEqual(self.table(done.stdout), {"first": ("PASS", "PASS")}, output)
        self.assertEqual(sorted(os.listdir(elsewhere)), sorted(["latest", "notes.txt", os.readlink(
            os.path.join(elsewhere, "latest"))]), output)
        self.assertIn("first.plain.log", os.listdir(os.path.join(elsewhere, "latest")), output)

    # A test killed while its small file system is mounted in its folders (the full-disk tests of
    # the save-fault support) leaves the mount behind; the script takes it away with the run's
    # folders, and no mount outside them.
    def test_a_mount_that_a_killed_test_left_is_taken_away_and_no_other(self):
        if os.geteuid() != 0:
            self.skipTest("mounting needs root")
        outside = os.path.join(self.root, "outside")
        os.makedirs(outside)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", outside]).returncode != 0:
            self.skipTest("no mounts here")
        probe = self.probe
        wrapper = ["sh", "-c", 'exec "$0" "$@"', probe]
        self.write_tests([("killed", wrapper + ["--gtest_filter=Wrapped.*"],
                           {"ENVIRONMENT": ["RUN_WHOLE_PROBE_MOUNT=full", "RUN_WHOLE_PROBE_SIGNAL=9"]})])
        done, starts = self.run_whole()
        output = done.stdout + done.stderr
        self.assertEqual(len(starts), 2, output)
        runs = self.lines(done.stdout)
        for mode in ("plain", "shuffled"):
            self.assertEqual(runs.get(("killed", mode)), ("FAIL", "exit 137: killed by SIGKILL"), output)
        self.assertEqual(self.table(done.stdout), {"killed": ("FAIL", "FAIL")}, output)
        self.assertEqual(self.mounts_under(self.root), [os.path.realpath(outside)], output)

    # Ctrl-C or SIGTERM to the script while its runs go on: each run stops, the test program that
    # ignores SIGTERM and the steps it started that ignore it too, in the run's process group and in
    # a session of their own; the runs' folders go; the script says so and ends with the signal's code.
    def test_a_signal_to_the_script_stops_its_runs_and_takes_their_folders_away(self):
        wrapped, pids = self.wrapper_with_steps(deaf=True)
        self.write_tests([("deaf", ["sh", wrapped, self.probe, "--gtest_filter=Wrapped.*"],
                           {"ENVIRONMENT": ["RUN_WHOLE_PROBE_WAIT=" + os.path.join(self.root, "never")]})])
        env = dict(self.environment(), RUN_WHOLE_PIDS=pids, VLM_WHOLE_STOP_SECONDS="2")
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid, start in noted(pids) if running(pid, start)])
        for sent, code in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=sent.name):
                if os.path.exists(pids):
                    os.remove(pids)
                # The script gets the signals' ordinary handling even where this test was started
                # with SIGINT ignored (a background job of a shell without job control), which a
                # shell script could not trap.
                script = subprocess.Popen(["bash", SCRIPT, self.build, "-j", "2"], env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True, preexec_fn=ordinary_signals)
                # Both runs (plain, shuffled) note their wrapper and its two steps.
                for _ in range(3000):
                    if len(noted(pids)) >= 6 or script.poll() is not None:
                        break
                    time.sleep(0.02)
                self.assertEqual(len(noted(pids)), 6, "the runs did not start")
                script.send_signal(sent)
                try:
                    output, _ = script.communicate(timeout=120)
                except subprocess.TimeoutExpired:
                    script.kill()
                    output, _ = script.communicate(timeout=120)
                    self.fail("run-whole did not end\n" + output)
                self.assertEqual(script.returncode, code, output)
                self.assertIn("run-whole: stopped by " + sent.name, output)
                self.assertEqual([pid for pid, start in noted(pids) if running(pid, start)], [], output)
                self.assertEqual([n for n in os.listdir(self.root) if n.startswith("tmp.")], [], output)

    # A run that outlives the time limit is stopped and fails, and so is what it started: the test
    # program, and steps that ignore SIGTERM in its process group and in a session of their own; a
    # run that ends well but leaves such steps running has them stopped too, and its log says so.
    def test_what_a_run_leaves_running_is_stopped_when_it_ends(self):
        wrapped, pids = self.wrapper_with_steps(deaf=False)
        self.write_tests([
            ("slow", ["sh", wrapped, self.probe, "--gtest_filter=Wrapped.*"],
             {"ENVIRONMENT": ["RUN_WHOLE_PROBE_WAIT=" + os.path.join(self.root, "never")]}),
            ("leaving", ["sh", wrapped, self.probe, "--gtest_filter=Wrapped.*"]),
        ])
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid, start in noted(pids) if running(pid, start)])
        env = dict(self.environment(), RUN_WHOLE_PIDS=pids, VLM_WHOLE_STOP_SECONDS="2", VLM_WHOLE_TIMEOUT="3")
        done = subprocess.run(["bash", SCRIPT, self.build, "-j", "4"], env=env, capture_output=True, text=True,
                              timeout=300)
        output = done.stdout + done.stderr
        self.assertNotEqual(done.returncode, 0, output)
        runs = self.lines(done.stdout)
        for mode in ("plain", "shuffled"):
            self.assertEqual(runs.get(("slow", mode)), ("FAIL", "exit 124: stopped after 3s"), output)
            self.assertEqual(runs.get(("leaving", mode), ("?",))[0], "PASS", output)
        self.assertEqual(len(noted(pids)), 12, output)  # each run's wrapper and its two steps
        self.assertEqual([pid for pid, start in noted(pids) if running(pid, start)], [], output)
        latest = os.path.join(self.build, "run-whole", "latest")
        with open(os.path.join(latest, "leaving.plain.log")) as log:
            self.assertIn("run-whole: the run left processes running (", log.read())

    # A count of jobs that is not a positive number is a mistake, said at once.
    def test_a_count_of_jobs_that_is_no_positive_number_is_refused(self):
        self.write_tests([("Case.One", [self.probe, "--gtest_filter=Case.One"])])
        for jobs in (["-j", "0"], ["-j0"], ["-j", "-1"], ["-j", "x"], ["-j", ""]):
            done = subprocess.run(["bash", SCRIPT, self.build, *jobs], env=self.environment(), capture_output=True,
                                  text=True, timeout=60)
            self.assertEqual(done.returncode, 2, str(jobs) + "\n" + done.stdout + done.stderr)
            self.assertIn("tools/run-whole <build folder>", done.stderr, jobs)
        for variable in ("0", "-2", "many"):
            env = dict(self.environment(), VLM_WHOLE_JOBS=variable)
            done = subprocess.run(["bash", SCRIPT, self.build], env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 2, variable + "\n" + done.stdout + done.stderr)

    # A relative build folder is the caller's, named from the folder it is in, from inside it (`.`)
    # or from beside it, also when the checkout holds a build folder of that name, which is never
    # run: the script is a copy in a checkout of the test's own.
    def test_a_relative_build_folder_is_taken_from_the_callers_folder(self):
        checkout = os.path.join(self.root, "checkout")
        script = os.path.join(checkout, "tools", "run-whole")
        os.makedirs(os.path.dirname(script))
        shutil.copy2(SCRIPT, script)
        os.symlink(os.path.join(os.path.dirname(SCRIPT), "sanitizers"), os.path.join(checkout, "tools", "sanitizers"))
        caller = os.path.join(self.root, "caller")
        os.makedirs(os.path.join(caller, "beside"))
        wrapper = ["sh", "-c", 'exec "$0" "$@"', self.probe, "--gtest_filter=Wrapped.*"]
        self.write_tests([("the checkout's", wrapper)], build=os.path.join(checkout, "bx"))
        self.write_tests([("the caller's", wrapper)], build=os.path.join(caller, "bx"))
        for cwd, given in ((caller, "bx"), (os.path.join(caller, "bx"), "."), (os.path.join(caller, "beside"), "../bx")):
            with self.subTest(cwd=cwd, given=given):
                done, _ = self.run_whole(build=given, cwd=cwd, script=script)
                output = done.stdout + done.stderr
                self.assertEqual(self.table(done.stdout), {"the caller's": ("PASS", "PASS")}, output)
                self.assertEqual(done.returncode, 0, output)
        self.assertFalse(os.path.exists(os.path.join(checkout, "bx", "run-whole")))


if __name__ == "__main__":
    # Cases named on the command line run alone (ctest runs each case as a test of its own).
    unittest.main(argv=sys.argv, verbosity=2)
