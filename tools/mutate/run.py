"""Mutation testing of translation/, sender/ and the player's publisher: builds each mutant and runs the tests that should notice it.

Run through tools/mutate.sh, which says how. Each worker has a copy of the
checkout and its own builds and Wine prefix under build/mutate/; a mutant is
written into the copy, built, told apart from the unmutated build, tested,
and taken back out.

- A mutant whose build does not compile is counted apart.
- A mutant whose built code is byte for byte the unmutated one is equivalent
  by construction (the builds are reproducible); one whose build is byte for
  byte another mutant's shares that mutant's verdict without a test run.
- translation/: the host build's unit and protocol tests, then, for a
  mutant they miss or a line only 32-bit builds compile, the same tests of
  the 32-bit Linux build under qemu.
- sender/: for sender_flow.cpp first the host's build of the sender's pass
  under the sanitizers (tests/flow/sender_flow_test.cpp); then the shipped
  32-bit file's suites under Wine, one at a time,
  stopping at the first that fails (GTEST_FAIL_FAST within a suite): the
  short ones first, then in the order of the mutants each has killed per
  second of its runs so far. A line only the 64-bit build
  compiles runs that build's suites.
- Of the suites that start the sender, a mutant runs only the tests that
  run its lines: a test that never reaches the changed code cannot tell the
  mutant from the program. Which tests run which line is measured once per
  state of the sources (the test map, build/mutate/test-map/): a 32-bit
  build with gcov's counters runs those suites, and each test files the
  counts of the senders it starts in a folder of its own
  (tests/support/coverage_per_test.cpp). A mutant on a line that gcov does
  not count (a declaration, a constant, data) runs every test; the suites
  that look at the file itself (size, imports, headers, resources) always
  run, as does the unit suite.
- protocol/tlv_publish.c, the player's publisher, is not part of the
  shipped file: the test programs that run it compile it in (the end-to-end
  program, the code-page program). Its mutant rebuilds those programs, and
  the shipped tlv_send.exe is checked to stay byte for byte the same; it is
  equivalent by construction when their publisher's objects are the
  unmutated ones. It runs the suites of those programs only, limited by the
  same test map, in which the coverage build's test programs file the
  counts of their own counted publisher by test.
"""
import argparse
import hashlib
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mutants as generator  # noqa: E402

HERE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
INCLUDES = ["translation", "sender", "resources"]
FOLDERS = {"translation": ["host", "linux-i686"], "sender": ["windows-i686", "windows-x86_64"],
           "protocol": ["windows-i686"]}
# The player's publisher, the one source of protocol/ with code of its own to mutate.
PUBLISHER = "protocol/tlv_publish.c"


def code_pages():
    """The system code pages of the code-page suites, in the order of tests/e2e/code_pages.txt."""
    with open(os.path.join(HERE, "tests", "e2e", "code_pages.txt")) as f:
        return [int(m.group(1)) for m in (re.match(r"^(\d+) [A-Za-z_]+$", line.strip()) for line in f) if m]


CODE_PAGE_SUITES = ["code_page_%d_shipped" % page for page in code_pages()]
# The suites a sender mutant runs, in the order they start; the order then follows their kills.
# The short ones first; then each suite's kills per second of its runs decide.
SENDER_SUITES = {
    "windows-i686": ["unit", "dll_search_shipped", "past_the_path_limit_shipped"] + CODE_PAGE_SUITES[:1] +
                    ["end_to_end_shipped"] + CODE_PAGE_SUITES[1:] +
                    ["icons_on_screen_shipped", "resources_shipped", "pe_headers_shipped", "size_and_imports_shipped"],
    "windows-x86_64": ["unit", "end_to_end_x86_64_build", "dll_search_x86_64_build"],
}
# The suites of the shipped file that start the sender: GoogleTest programs that can file the
# counts per test and run a chosen few (GTEST_FILTER), and scripts that are measured whole.
PER_TEST_SUITES = ["end_to_end_shipped"] + CODE_PAGE_SUITES
WHOLE_SUITES = ["past_the_path_limit_shipped", "dll_search_shipped", "icons_on_screen_shipped"]
# The suites whose programs hold the publisher: the end-to-end program and the code-page program,
# which the two scripts also run, as the receiver that publishes.
PUBLISHER_SUITES = PER_TEST_SUITES + ["past_the_path_limit_shipped", "dll_search_shipped"]
# What a publisher mutant rebuilds: the programs that run it, and the compile checks of it
# (C89, C99, C++98, C++17, every warning an error), where a mutant may fail to compile.
PUBLISHER_TARGETS = ["sender_e2e_test", "code_page_test", "publisher_c90", "publisher_c99", "publisher_cpp98",
                     "publisher_cpp17"]
# The publisher's objects in those programs, in the build folder: what its tests run, as bytes.
PUBLISHER_OBJECTS = ["tests/CMakeFiles/%s.dir/__/protocol/tlv_publish.c.obj" % target
                     for target in ("sender_e2e_test", "code_page_test")]
# The host's tests of each folder: translation's unit and protocol tests, and the sender's pass
# built for the host under the sanitizers (tests/flow/), for the sender's files it compiles.
HOST_TESTS = {"translation": ["tests/unit_tests", "tests/protocol_roundtrip_test"],
              "sender": ["tests/sender_flow_test"]}
SENDER_ON_HOST = ["sender/sender_flow.cpp"]
TEST_TIMEOUT = 300
LISTED_HEADING = "## Mutants that cannot be observed"


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def run(command, cwd=None, env=None, timeout=None, log=None):
    """The exit status; 124 for a time-out. Output goes to LOG (a path), appended."""
    with open(log or os.devnull, "ab") as out:
        try:
            return subprocess.run(command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return 124


def changed_lines(revision, path):
    """The lines of PATH that differ from REVISION (added or changed), from git's diff."""
    diff = subprocess.run(["git", "-C", HERE, "diff", "-U0", revision, "--", path],
                          capture_output=True, text=True, check=True).stdout
    lines = set()
    for start, count in re.findall(r"^@@ -\S+ \+(\d+)(?:,(\d+))? @@", diff, re.M):
        count = 1 if count == "" else int(count)
        lines.update(range(int(start), int(start) + count))
    return lines


def checkout_files():
    """The checkout's files, tracked or not yet, outside build/ and ignored files."""
    files = subprocess.run(["git", "-C", HERE, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           capture_output=True, check=True).stdout.split(b"\0")
    return [name for name in (f.decode() for f in files if f)
            if not name.startswith("build/") and os.path.exists(os.path.join(HERE, name))]


class TestMap:
    """Which tests of the suites that start the sender run each line of sender/.

    Measured with a 32-bit build with gcov's counters (a stand-in, as in
    tools/coverage.sh): each suite of that build runs once; a GoogleTest
    suite files the counts of the senders each of its tests starts under
    the test's name, a script suite is counted whole. Kept in
    build/mutate/test-map/map.json for one state of the sources.
    """

    def __init__(self, root, jobs, log):
        self.root, self.jobs, self.log = os.path.join(root, "test-map"), jobs, log
        self.lines = {}         # path -> {line: {suite: [tests], or None for all of the suite}}
        self.executable = {}    # path -> lines that gcov counts
        self.seconds = {}       # suite -> how long it ran in the measuring build

    @staticmethod
    def state():
        """A digest of every file the tests or the builds may read (this page of results aside)."""
        digest = hashlib.sha256()
        for name in sorted(checkout_files()):
            if name != "docs/testing.md":
                with open(os.path.join(HERE, name), "rb") as f:
                    digest.update(name.encode() + b"\0" + hashlib.sha256(f.read()).digest())
        return digest.hexdigest()

    def load(self):
        """Reads the map of these sources, measuring it first when there is none; the seconds it took."""
        started = time.time()
        state = self.state()
        saved = os.path.join(self.root, "map.json")
        if os.path.exists(saved):
            with open(saved, encoding="utf-8") as f:
                kept = json.load(f)
            if kept.get("state") == state:
                self.lines = {path: {int(n): suites for n, suites in lines.items()}
                              for path, lines in kept["lines"].items()}
                self.executable = {path: set(lines) for path, lines in kept["executable"].items()}
                self.seconds = kept["seconds"]
                return None
        self.measure()
        with open(saved, "w", encoding="utf-8") as f:
            json.dump({"state": state, "lines": self.lines, "seconds": self.seconds,
                       "executable": {path: sorted(lines) for path, lines in self.executable.items()}}, f)
        return time.time() - started

    def measure(self):
        folder = os.path.join(self.root, "build")
        runs = os.path.join(self.root, "runs")
        shutil.rmtree(runs, ignore_errors=True)
        os.makedirs(runs)
        configure = ["cmake", "--preset", "windows-i686", "-S", HERE, "-B", folder, "-DCMAKE_BUILD_TYPE=Debug",
                     "-DTLV_COVERAGE=ON"]
        if run(configure, cwd=HERE, log=self.log) or run(["cmake", "--build", folder], log=self.log):
            raise RuntimeError("the test map's build failed (see %s)" % self.log)
        suites = queue.Queue()
        for suite in PER_TEST_SUITES + WHOLE_SUITES:
            suites.put(suite)
        failed = []

        def measure_suites():
            while True:
                try:
                    suite = suites.get_nowait()
                except queue.Empty:
                    return
                # The counts go to the object files' Unix paths under the folder given; Z: reaches it.
                env = dict(os.environ, GCOV_PREFIX="Z:" + os.path.join(runs, suite, "whole-suite"))
                if suite in PER_TEST_SUITES:
                    env["TLV_COVERAGE_PER_TEST"] = "Z:" + os.path.join(runs, suite)
                name = suite.replace("_shipped", "_i686_coverage_build")
                began = time.time()
                if run(["ctest", "--test-dir", folder, "-R", "^%s$" % name, "--timeout", "600"], env=env,
                       log=self.log):
                    failed.append(name)
                self.seconds[suite] = time.time() - began
        threads = [threading.Thread(target=measure_suites) for _ in range(self.jobs)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if failed:
            raise RuntimeError("the test map's suites failed: %s (see %s)" % (", ".join(failed), self.log))
        for suite in sorted(os.listdir(runs)):
            for test in sorted(os.listdir(os.path.join(runs, suite))):
                # A sender started outside any test, or by a script, runs whenever the suite does.
                name = None if test in ("whole-suite", "outside-tests") else test.replace("~", "/")
                for path, number in self.lines_run(os.path.join(runs, suite, test)):
                    entry = self.lines.setdefault(path, {}).setdefault(number, {})
                    if name is None or (suite in entry and entry[suite] is None):
                        entry[suite] = None
                    elif name not in entry.setdefault(suite, []):
                        entry[suite].append(name)

    def lines_run(self, place):
        """(path, line) of every line of sender/ and of the publisher that the counts under PLACE show run;
        notes every line counted."""
        counts = [os.path.join(top, name) for top, _, names in os.walk(place) for name in names
                  if name.endswith(".gcda")]
        for data in counts:
            notes = data[:-len(".gcda")] + ".gcno"
            if not os.path.lexists(notes):
                os.symlink(notes[len(place):], notes)     # the build's own notes, at the object's path
        if not counts:
            return
        output = subprocess.run(["i686-w64-mingw32-gcov", "--json-format", "--stdout"] + counts, cwd=place,
                                capture_output=True, text=True, check=True).stdout
        for document in output.splitlines():
            for source in json.loads(document)["files"]:
                path = os.path.relpath(source["file"], HERE)
                if not path.startswith("sender/") and path != PUBLISHER:
                    continue
                for line in source["lines"]:
                    self.executable.setdefault(path, set()).add(line["line_number"])
                    if line["count"] > 0:
                        yield path, line["line_number"]

    def time_limit(self, suite):
        """How long a mutant may take in SUITE before it counts as hanging: four times the
        measuring build's run (slower itself, with its counters) and a minute for a busy machine."""
        return int(4 * self.seconds[suite] + 60) if suite in self.seconds else TEST_TIMEOUT

    def chosen(self, path, first, last):
        """The tests that run any of the lines FIRST to LAST of PATH, as {suite: [tests], or None for all of it};
        None when gcov counts none of those lines (every test runs then)."""
        counted = [n for n in range(first, last + 1) if n in self.executable.get(path, ())]
        if not counted:
            return None
        chosen = {}
        for number in counted:
            for suite, tests in self.lines.get(path, {}).get(number, {}).items():
                if tests is None or (suite in chosen and chosen[suite] is None):
                    chosen[suite] = None
                else:
                    chosen[suite] = sorted(set(chosen.get(suite, [])) | set(tests))
        return chosen


def listed_equivalents():
    """(file, source line, change) of every mutant docs/testing.md lists as one that cannot be observed."""
    listed = set()
    path = os.path.join(HERE, "docs", "testing.md")
    if not os.path.exists(path):
        return listed
    inside = False
    for line in open(path, encoding="utf-8"):
        if line.startswith("## "):
            inside = line.strip() == LISTED_HEADING
            continue
        # Cells are split at every | that is not written \| (a | inside the code).
        cells = ([cell.strip() for cell in re.split(r"(?<!\\)\|", line.strip().strip("|"))]
                 if inside and line.startswith("| `") else [])
        if len(cells) >= 4:
            unquote = lambda cell: cell[1:-1].replace("\\|", "|") if cell.startswith("`") else cell
            listed.add((unquote(cells[0]), unquote(cells[1]), unquote(cells[2])))
    return listed


class Worker:
    """A copy of the checkout with its builds, where one mutant at a time is built and tested."""

    def __init__(self, number, root, presets):
        self.number = number
        self.src = os.path.join(root, "worker-%d" % number, "src")
        self.log = os.path.join(root, "worker-%d" % number, "log.txt")
        self.presets = presets
        self.env = dict(os.environ, TLV_WINEPREFIX=os.path.join(self.src, "build", "wineprefix"),
                        GTEST_FAIL_FAST="1")

    def build_dir(self, preset):
        return os.path.join(self.src, "build", "mutate-" + preset)

    def prepare(self):
        """Brings the worker's copy of the checkout up to date and builds everything, so that each
        mutant rebuilds only its own file. The builds of an earlier run are kept: only what changed
        since (a mutant left behind by a run that was stopped among it) is copied and rebuilt."""
        os.makedirs(self.src, exist_ok=True)
        for name in checkout_files():
            source, copy = os.path.join(HERE, name), os.path.join(self.src, name)
            with open(source, "rb") as f:
                wanted = f.read()
            if os.path.exists(copy):
                with open(copy, "rb") as f:
                    if f.read() == wanted:
                        continue
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            # Written, not copied with its time: the copy is newer than what was built from it.
            with open(copy, "wb") as f:
                f.write(wanted)
            shutil.copymode(source, copy)
        open(self.log, "wb").close()
        for preset in self.presets:
            if preset == "host":
                # Optimised and without debugging information, so that the same code gives
                # the same object; with the sanitizers of the host preset, so that a leak,
                # an overflowing conversion or a read past a text fails the tests.
                configure = ["cmake", "-S", self.src, "-B", self.build_dir(preset), "-G", "Ninja",
                             "-DCMAKE_BUILD_TYPE=Release", "-DTLV_SANITIZE=ON"]
            else:
                configure = ["cmake", "--preset", preset, "-S", self.src, "-B", self.build_dir(preset)]
                if preset == "windows-x86_64":
                    configure.append("-DTLV_SHIPPED_EXE=" + os.path.join(self.build_dir("windows-i686"), "tlv_send.exe"))
            if run(configure, cwd=self.src, log=self.log) or run(["cmake", "--build", self.build_dir(preset)],
                                                                   log=self.log):
                raise RuntimeError("worker %d: building %s failed (see %s)" % (self.number, preset, self.log))
        if any(p.startswith("windows") for p in self.presets):
            template = os.path.join(self.src, "build", "wineprefix-template")
            shutil.rmtree(template, ignore_errors=True)
            subprocess.run(["cp", "-a", os.path.join(HERE, "build", "wineprefix-template"), template], check=True)
            wine_prefix = os.path.join(self.src, "tools", "wine", "prefix.sh")
            if run([wine_prefix, self.env["TLV_WINEPREFIX"], "null", template], log=self.log):
                raise RuntimeError("worker %d: no Wine prefix (see %s)" % (self.number, self.log))
            wine_run = os.path.join(self.src, "tools", "wine", "run.sh")
            run([wine_run, "--server", "-p"], env=self.env, log=self.log)
            # Wine's background services start with the first program and keep its
            # output open: started here, they stay away from the tests' pipes.
            subprocess.run([wine_run, "cmd", "/c", "exit"], env=self.env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.originals = {preset: self.fingerprint(preset) for preset in self.presets}
        if "windows-i686" in self.presets:
            self.originals["protocol"] = self.fingerprint("windows-i686", "protocol")

    def stop(self):
        if any(p.startswith("windows") for p in self.presets):
            run([os.path.join(self.src, "tools", "wine", "run.sh"), "--server", "-k"], env=self.env, log=self.log)

    def fingerprint(self, preset, source_folder=None):
        """What the tests of a preset run, as bytes: the translation object on the host, the sender elsewhere;
        for the publisher, its objects in the test programs that run it."""
        folder = self.build_dir(preset)
        if source_folder == "protocol":
            return hashlib.sha256("".join(sha(os.path.join(folder, o)) for o in PUBLISHER_OBJECTS).encode()).hexdigest()
        if preset == "host" or preset == "linux-i686":
            objects = [os.path.join(folder, "CMakeFiles", "translation.dir", "translation", name + ".o")
                       for name in ("text_values.cpp", "command_table.cpp")]
            if preset == "host":
                objects.append(os.path.join(folder, "tests", "CMakeFiles", "sender_flow_test.dir", "__", "sender",
                                            "sender_flow.cpp.o"))
            return hashlib.sha256("".join(sha(o) for o in objects).encode()).hexdigest()
        return sha(os.path.join(folder, "tlv_send.exe"))

    def build(self, preset, source_folder=None):
        targets = {"host": HOST_TESTS["translation"] + HOST_TESTS["sender"],
                   "linux-i686": HOST_TESTS["translation"]}.get(preset, [])
        if source_folder == "protocol":
            targets = PUBLISHER_TARGETS
        return run(["cmake", "--build", self.build_dir(preset)] + [arg for t in targets for arg in ("--target", os.path.basename(t))],
                   log=self.log) == 0

    def host_tests(self, preset, source_folder):
        """The name of the first test that fails, or None."""
        folder = self.build_dir(preset)
        prefix = ["qemu-i386"] if preset == "linux-i686" else []
        for test in HOST_TESTS[source_folder]:
            # In the worker's own build folder, as CTest runs them: the unit tests write their index files there.
            status = run(prefix + [os.path.join(folder, test), "--gtest_fail_fast", "--gtest_brief=1"],
                         cwd=folder, timeout=60, log=self.log)
            if status:
                return "%s %s%s" % (preset, os.path.basename(test), " (time-out)" if status == 124 else "")
        return None

    def windows_suites(self, preset, order, timed, chosen, time_limit, only=None):
        """The name of the first suite that fails, or None. CHOSEN, when given, names the tests of the
        suites that start the sender that may run (TestMap.chosen); the other suites all run. ONLY,
        when given, keeps to those suites."""
        for suite in order(preset):
            if only is not None and suite not in only:
                continue
            env = self.env
            if chosen is not None and suite in PER_TEST_SUITES + WHOLE_SUITES:
                if suite not in chosen:
                    continue
                if chosen[suite] is not None:
                    env = dict(self.env, GTEST_FILTER=":".join(chosen[suite]))
            started = time.time()
            limit = time_limit(suite)
            status = run(["ctest", "--test-dir", self.build_dir(preset), "-R", "^%s$" % suite, "--timeout",
                          str(limit)], env=env, log=self.log)
            seconds = time.time() - started
            timed(suite, seconds)
            if status:
                return suite + (" (did not end within %d s)" % limit if seconds >= limit else "")
        return None


class Campaign:
    def __init__(self, args, test_map):
        self.args = args
        self.test_map = test_map
        self.kills = {}
        self.timings = {}       # suite -> (runs, seconds)
        self.lock = threading.Lock()
        self.results = []
        self.by_build = {}      # (preset, fingerprint) -> verdict of the first mutant with that build

    def order(self, preset):
        """The suites by kills per second so far; those not run yet in their first order."""
        with self.lock:
            suites = SENDER_SUITES[preset]

            def rate(suite):
                runs, seconds = self.timings.get(suite, (0, 0.0))
                return self.kills.get(suite, 0) / (seconds / runs) if runs else float("inf")
            return sorted(suites, key=lambda s: (-rate(s), suites.index(s)))

    def time_limit(self, suite):
        return self.test_map.time_limit(suite) if self.test_map is not None else TEST_TIMEOUT

    def timed(self, suite, seconds):
        with self.lock:
            runs, total = self.timings.get(suite, (0, 0.0))
            self.timings[suite] = (runs + 1, total + seconds)

    def judge(self, worker, mutant, folder):
        path = os.path.join(worker.src, mutant.path)
        with open(path, "rb") as f:
            original = f.read()
        try:
            with open(path, "wb") as f:
                f.write(mutant.apply(original))
            chosen = None
            if folder in ("sender", "protocol") and self.test_map is not None:
                chosen = self.test_map.chosen(mutant.path, original[:mutant.start].count(b"\n") + 1,
                                              original[:mutant.end].count(b"\n") + 1)
            return self.judge_built(worker, mutant, folder, chosen)
        finally:
            with open(path, "wb") as f:
                f.write(original)

    def judge_built(self, worker, mutant, folder, chosen):
        changed = False
        for preset in test_presets(folder, mutant):
            if not worker.build(preset, folder):
                return ("did not compile", "")
            if folder == "protocol":
                # The shipped file holds no publisher: a publisher mutant that changed it would be a
                # fault of the build, not a verdict on the mutant.
                if worker.fingerprint(preset) != worker.originals[preset]:
                    raise RuntimeError("%s:%d %s changed the shipped tlv_send.exe" % (mutant.path, mutant.line,
                                                                                    mutant.change()))
                key = (preset, folder, worker.fingerprint(preset, folder))
                original = worker.originals[folder]
            else:
                key = (preset, folder, worker.fingerprint(preset))
                original = worker.originals[preset]
            if key[2] == original:
                continue
            changed = True
            with self.lock:
                prior = self.by_build.get(key)
                if prior is None:
                    self.by_build[key] = ("testing", "", mutant)
            if prior is not None and prior[0] == "testing":
                return None     # the same build is being tested now: ask again later
            if prior is not None and prior[0] == "killed":
                return ("killed", "%s; the same build as line %d, %s" % (prior[1], prior[2].line, prior[2].change()))
            if prior is None:
                # The test map is of the 32-bit build: a line only the 64-bit build compiles runs every test.
                killer = (worker.host_tests(preset, folder) if preset in ("host", "linux-i686")
                          else worker.windows_suites(preset, self.order, self.timed,
                                                     chosen if preset == "windows-i686" else None,
                                                     self.time_limit,
                                                     PUBLISHER_SUITES if folder == "protocol" else None))
                with self.lock:
                    self.by_build[key] = ("killed" if killer else "passed", killer, mutant)
                    if killer:
                        suite = killer.split(" (")[0]
                        self.kills[suite] = self.kills.get(suite, 0) + 1
                if killer:
                    return ("killed", killer)
        if not changed:
            return ("equivalent", "the build is the unmutated one, byte for byte")
        if chosen is not None and folder in ("sender", "protocol"):
            ran = ["%s (%s)" % (suite, "all" if tests is None else "%d tests" % len(tests))
                   for suite, tests in sorted(chosen.items())]
            return ("survived", "tests that run the line: " + (", ".join(ran) or "none"))
        return ("survived", "")


def test_presets(folder, mutant):
    """The builds that compile the mutated line and whose tests judge it, in the order they run."""
    if folder == "protocol":
        return ["windows-i686"]
    if folder == "sender":
        return ((["host"] if mutant.path in SENDER_ON_HOST else []) +
                (["windows-i686"] if "windows-i686" in mutant.targets else ["windows-x86_64"]))
    return [p for p in FOLDERS[folder] if p in mutant.targets]


def main():
    parser = argparse.ArgumentParser(prog="tools/mutate.sh", description=__doc__.split("\n")[0])
    parser.add_argument("files", nargs="*", help="sources of translation/ or sender/, or %s, to mutate "
                        "(default: all)" % PUBLISHER)
    parser.add_argument("--since", metavar="REV", help="only the lines changed since REV")
    parser.add_argument("--jobs", type=int, help="workers (default: twice the cores, as Wine's suites leave "
                        "the cores half idle while they wait for windows and programs)")
    parser.add_argument("--minutes", type=float, help="start no mutant after this many minutes; the rest are "
                        "counted as not run")
    args = parser.parse_args()
    started = time.time()

    files = args.files or sorted("%s/%s" % (folder, name) for folder in ("translation", "sender")
                                 for name in os.listdir(os.path.join(HERE, folder)) if name.endswith(".cpp"))
    files = files if args.files else files + [PUBLISHER]
    plan = []
    for name in files:
        name = os.path.relpath(os.path.abspath(name), HERE)
        folder = name.split(os.sep)[0]
        if name != PUBLISHER and (folder not in ("translation", "sender") or not name.endswith(".cpp")):
            sys.exit("mutate: %s is not a source of translation/ or sender/, nor %s" % (name, PUBLISHER))
        lines = changed_lines(args.since, name) if args.since else None
        os.chdir(HERE)
        for mutant in generator.generate(name, FOLDERS[folder], INCLUDES):
            if lines is None or mutant.line in lines:
                plan.append((folder, mutant))
    print("mutate: %d mutants in %s%s" % (len(plan), ", ".join(files), " (lines changed since %s)" % args.since
                                            if args.since else ""), flush=True)
    if not plan:
        return 0

    needed = {p for folder, m in plan for p in test_presets(folder, m)}
    if "windows-x86_64" in needed:
        needed.add("windows-i686")      # the 64-bit build's suites also run the 32-bit file
    presets = sorted(needed, key=["host", "linux-i686", "windows-i686", "windows-x86_64"].index)
    root = os.path.join(HERE, "build", "mutate")
    # Only the first worker builds the 64-bit sender, and judges the lines only that build compiles.
    jobs = max(1, args.jobs or 2 * (os.cpu_count() or 1))
    workers = [Worker(n, root, presets if n == 0 else [p for p in presets if p != "windows-x86_64"])
               for n in range(jobs)]
    print("mutate: preparing %d workers (%s) in %s" % (len(workers), ", ".join(presets), root), flush=True)
    errors = []

    def prepare(worker):
        try:
            worker.prepare()
        except Exception as e:   # noqa: BLE001 - reported below
            errors.append(str(e))
    threads = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    test_map = None
    if "windows-i686" in presets:
        test_map = TestMap(root, 2, os.path.join(root, "test-map.log"))

        def measure():
            try:
                seconds = test_map.load()
                print("mutate: test map of sender/ %s" % ("measured in %d s" % seconds if seconds is not None
                                                          else "kept from an earlier run of these sources"),
                      flush=True)
            except Exception as e:   # noqa: BLE001 - reported below
                errors.append(str(e))
        threads.append(threading.Thread(target=measure))
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        sys.exit("mutate: " + errors[0])
    print("mutate: prepared in %d s" % (time.time() - started), flush=True)

    campaign = Campaign(args, test_map)
    work, first_only = queue.Queue(), queue.Queue()
    for folder, mutant in plan:
        (first_only if "windows-x86_64" in test_presets(folder, mutant) else work).put((folder, mutant))
    done = [0]

    def serve(worker):
        while True:
            if args.minutes is not None and time.time() - started > args.minutes * 60:
                return
            try:
                folder, mutant = (first_only if worker.number == 0 and not first_only.empty() else work).get_nowait()
            except queue.Empty:
                return
            verdict = campaign.judge(worker, mutant, folder)
            while verdict is None:      # a mutant with the same build is still being tested
                time.sleep(0.5)
                verdict = campaign.judge(worker, mutant, folder)
            with campaign.lock:
                campaign.results.append((folder, mutant, verdict))
                done[0] += 1
                if verdict[0] == "survived" or done[0] % 10 == 0:
                    print("mutate: %d/%d %s %s:%d %s%s" % (done[0], len(plan), verdict[0].upper(), mutant.path,
                                                         mutant.line, mutant.change(),
                                                         " [%s]" % verdict[1] if verdict[1] else ""), flush=True)
    threads = [threading.Thread(target=serve, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for worker in workers:
        worker.stop()
    for left in (work, first_only):
        while not left.empty():
            folder, mutant = left.get_nowait()
            campaign.results.append((folder, mutant, ("not run", "")))
    return report(campaign, files, started)


def report(campaign, files, started):
    listed = listed_equivalents()
    sources = {}
    survivors = []
    rows = {}
    for folder, mutant, (verdict, reason) in sorted(campaign.results, key=lambda r: (r[1].path, r[1].line)):
        row = rows.setdefault(folder, dict.fromkeys(["generated", "did not compile", "equivalent (same build)",
                                                     "killed", "survived, listed", "survived", "not run"], 0))
        row["generated"] += 1
        if verdict == "survived":
            if mutant.path not in sources:
                with open(os.path.join(HERE, mutant.path), encoding="utf-8") as f:
                    sources[mutant.path] = f.read().splitlines()
            line_text = sources[mutant.path][mutant.line - 1].strip()
            change = mutant.change()
            if (mutant.path, line_text, change) in listed:
                row["survived, listed"] += 1
            else:
                row["survived"] += 1
                survivors.append("SURVIVED %s:%d  %s%s\n    | `%s` | `%s` | `%s` | (why no one can observe it) |"
                                 % (mutant.path, mutant.line, change, "  [%s]" % reason if reason else "", mutant.path,
                                    line_text.replace("|", "\\|"), change.replace("|", "\\|")))
        elif verdict == "equivalent":
            row["equivalent (same build)"] += 1
        else:
            row[verdict] += 1
    print()
    for line in survivors:
        print(line)
    print()
    print("| folder | generated | did not compile | equivalent (same build) | killed | survived, listed as equivalent | survived, unlisted | not run (time) |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- |")
    for folder, row in sorted(rows.items()):
        print("| `%s/` | %d | %d | %d | %d | %d | %d | %d |" % (folder, row["generated"], row["did not compile"],
              row["equivalent (same build)"], row["killed"], row["survived, listed"], row["survived"],
              row["not run"]))
    print()
    kills = ", ".join("%s %d" % kv for kv in sorted(campaign.kills.items(), key=lambda kv: -kv[1]))
    print("mutate: kills by test: %s" % (kills or "none"))
    if campaign.timings:
        print("mutate: runs by suite: %s" % ", ".join(
            "%s %d in %d s" % (suite, runs, seconds)
            for suite, (runs, seconds) in sorted(campaign.timings.items(), key=lambda kv: -kv[1][1])))
    print("mutate: %d s on %d cores" % (time.time() - started, os.cpu_count() or 0))
    not_run = sum(row["not run"] for row in rows.values())
    if not_run:
        print("mutate: %d mutants not run within the time given: the run is incomplete" % not_run)
    return 1 if survivors or not_run else 0


if __name__ == "__main__":
    sys.exit(main())
