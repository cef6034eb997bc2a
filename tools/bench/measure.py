"""Measurement half of the benchmark: sizes, imports, start-to-exit times under the project's Wine and instruction counts; prints a Markdown table.

Called by tools/bench/bench.sh after it has built everything, the Wine prefix
is made and its wineserver is kept running; see there for the arguments. Only
the standard library is used. Run it as a script (python3 -B), not as a module.

How start-to-exit time is taken: each run is one subprocess.run of
tools/wine/run.sh with the program, timed with time.perf_counter() on the
Linux side, stdin/stdout/stderr on /dev/null. That includes the launcher's
shell, entering the Wine tree through bubblewrap, Wine's loader (32-bit
programs start directly in its WoW64 mode), the connection to the already
running wineserver, DLL loading, the program itself and the process exit:
what a user starting the program pays, plus the launcher, whose own share is
timed alongside (bubblewrap running /bin/true in the tree). The programs being
compared run alternately in one loop, in a random order within each round
(fixed seed), so drifts of the machine (other processes, caches, CPU clock)
fall on all alike. A short untimed pause comes before each run, so that the
work a finished Wine run leaves behind on the two cores does not land in the
next run's time: started back to back, a third of the empty program's runs
took 30 to 60 ms longer here; after a 50 ms pause, one in ten or fewer did.
A few rounds come first and are not counted. Reported:
median and interquartile range of each, the ratios of the medians, and the
median of the per-round differences.
"""

import argparse
import datetime
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import time

# Reads both 32-bit and 64-bit PE files.
OBJDUMP = "x86_64-w64-mingw32-objdump"
SETVOL = ["SETVOL", "55"]
# The message SETVOL 55 arrives as (wParam, lParam), as the receiver prints it.
SETVOL_MESSAGE = ("0x00370006", "0x00000000")
# Rounds run before the counted ones, in every alternated loop.
WARMUP = 5


def windows_path(path):
    """Wine shows the tree's root, where the host's folders are bound at the same paths, as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_output(command, env=None):
    return subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout


# ---------------------------------------------------------------- sizes, imports

def section_sizes(exe):
    """Section name -> (size in memory, offset in file) from objdump -h."""
    sections = {}
    for line in run_output([OBJDUMP, "-h", exe]).splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[0].isdigit():
            sections[fields[1]] = (int(fields[2], 16), int(fields[5], 16))
    return sections


def size_limit():
    """The shipped file's size limit, where its test keeps it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "shipped",
                        "check_size_and_imports.py")
    with open(path) as f:
        return int(re.search(r"^MOST_BYTES = (\d+)$", f.read(), re.M).group(1))


def file_alignment(exe):
    match = re.search(r"FileAlignment\s+([0-9a-fA-F]+)", run_output([OBJDUMP, "-p", exe]))
    return int(match.group(1), 16) if match else 512


def imported_dlls(exe):
    """The DLLs the loader maps at load time (objdump -p), in the order objdump lists them."""
    return re.findall(r"DLL Name: (\S+)", run_output([OBJDUMP, "-p", exe]))


def dll_set(exe):
    return {name.lower() for name in imported_dlls(exe)}


# ---------------------------------------------------------------- timing under Wine

class Wine:
    """Starts Windows programs through tools/wine/run.sh in the benchmark's prefix."""

    def __init__(self, wine_run, prefix):
        self.wine_run = wine_run
        self.env = dict(os.environ)
        self.env["TLV_WINEPREFIX"] = prefix
        self.env["WINEDEBUG"] = "-all"
        self.env["WINEDLLOVERRIDES"] = "mscoree,mshtml="

    def command(self, program, arguments=()):
        return [self.wine_run, program, *arguments]

    def run(self, program, arguments=()):
        """One start-to-exit time in seconds, and the exit status."""
        return timed(self.command(program, arguments), self.env)

    def version(self):
        return run_output([self.wine_run, "--version"], self.env).strip()


def timed(command, env, limit=60):
    """One start-to-exit time in seconds, and the exit status. A sender that
    shows a box waits for it to be closed, which nobody does here: a run that
    outlasts the limit ends the benchmark (bench.sh then stops the prefix's
    wineserver, and with it the box)."""
    start = time.perf_counter()
    try:
        done = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=limit)
    except subprocess.TimeoutExpired:
        raise SystemExit("measure: %s did not end within %d s (a box waiting for OK?)" % (" ".join(command), limit))
    return time.perf_counter() - start, done.returncode


def alternate(env, commands, runs, rng, pause):
    """commands: list of (label, argv). Runs them in shuffled rounds; label -> times, one per counted round."""
    times = {label: [] for label, _ in commands}
    for round_number in range(WARMUP + runs):
        order = list(commands)
        rng.shuffle(order)
        for label, command in order:
            time.sleep(pause)
            seconds, status = timed(command, env)
            if status != 0:
                raise SystemExit("measure: %s ended with status %d" % (" ".join(command), status))
            if round_number >= WARMUP:
                times[label].append(seconds)
    return times


def quartiles(values):
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def describe(values):
    low, high = quartiles(values)
    return "%.1f ms (IQR %.1f–%.1f, min %.1f)" % (statistics.median(values) * 1e3, low * 1e3, high * 1e3,
                                                  min(values) * 1e3)


def paired_difference(a, b):
    """Median of the differences within each round, in milliseconds."""
    return statistics.median([x - y for x, y in zip(a, b)]) * 1e3


def ratio_text(a, b):
    """Ratio of the medians and the paired difference, with the ratio itself for a target check."""
    ratio = statistics.median(a) / statistics.median(b)
    return ratio, "%.3f (paired difference %.1f ms)" % (ratio, paired_difference(a, b))


class Receiver:
    """The long-lived 64-bit receiver window, started under Wine, writing the given index files."""

    def __init__(self, wine, exe, index_paths, most, seconds):
        self.index_paths = index_paths
        for path in index_paths:
            if os.path.exists(path):
                os.remove(path)
        self.process = subprocess.Popen(wine.command(exe, [str(most), str(seconds)] +
                                                     [windows_path(p) for p in index_paths]),
                                        env=wine.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while not all(os.path.exists(p) for p in index_paths):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("measure: the receiver did not start: %s" % self.process.communicate()[1])
            time.sleep(0.05)

    def finish(self, wine, sender):
        """Ends the receiver with a SHUTDOWN sent by the real sender; message -> count."""
        if self.process.poll() is None:
            wine.run(sender, ["SHUTDOWN"])
        out, _ = self.process.communicate(timeout=60)
        counts = {}
        for line in out.splitlines():
            match = re.match(r"message (0x\w+) (0x\w+) count (\d+)", line)
            if match:
                counts[(match.group(1), match.group(2))] = int(match.group(3))
        return counts, out


# ---------------------------------------------------------------- instruction counts

def case_texts(case_file):
    """Line number -> the case as the file writes it, without the column's padding:
    the report names a case by its content, which stays true when rows are
    added above it (callgrind's dumps are labelled by the line, for the run)."""
    texts = {}
    with open(case_file, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.strip() and not line.lstrip().startswith("#") and "=>" in line:
                arguments, _, result = line.partition("=>")
                texts[number] = (arguments.strip() + " => " + result.strip()).lstrip()
    return texts


def instructions_per_call(program, case_file, calls, out_dir):
    """Line number -> instructions per TranslateCommand call, from callgrind dumps."""
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(out_dir)
    out_file = os.path.join(out_dir, "callgrind.out")
    subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no",
                    "--toggle-collect=TranslateCommand*", "--callgrind-out-file=" + out_file,
                    program, case_file, str(calls)],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    per_call = {}
    for name in os.listdir(out_dir):
        with open(os.path.join(out_dir, name)) as f:
            text = f.read()
        label = re.search(r"desc: Trigger: Client Request: line (\d+)", text)
        summary = re.search(r"^summary: (\d+)", text, re.M)
        if label and summary:
            per_call[int(label.group(1))] = int(summary.group(1)) / calls
    if not per_call:
        raise SystemExit("measure: callgrind gave no dumps for %s" % program)
    return per_call


# ---------------------------------------------------------------- main

def main():
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True, help="scratch folder for index files and copies")
    p.add_argument("--prefix", required=True, help="Wine prefix, made and with a running wineserver")
    p.add_argument("--wine-run", default=os.path.join(repo, "tools", "wine", "run.sh"),
                   help="launcher of Windows programs (default: tools/wine/run.sh of this checkout)")
    p.add_argument("--shipped", required=True, help="i686 tlv_send.exe from the windows-i686 preset")
    p.add_argument("--sender-before", help="a second i686 tlv_send.exe, timed beside the shipped one")
    p.add_argument("--empty-i686", required=True, help="empty i686 GUI program, shipped flags")
    p.add_argument("--empty-rsrc-i686", required=True, help="the same with tlv_send.rc linked in")
    p.add_argument("--probe-user32-i686", required=True, help="empty i686 program importing USER32")
    p.add_argument("--probe-both-i686", required=True, help="empty i686 program importing USER32 and SHELL32")
    p.add_argument("--tree", help="the Wine tree, to time entering it alone")
    p.add_argument("--sender-x64", required=True)
    p.add_argument("--empty-x64", required=True)
    p.add_argument("--probe-user32-x64", required=True, help="empty x86_64 program importing USER32")
    p.add_argument("--receiver-x64", required=True)
    p.add_argument("--cost-x64", required=True, help="translate_cost for the host")
    p.add_argument("--cost-i686", help="translate_cost for 32-bit Linux")
    p.add_argument("--cases", required=True)
    p.add_argument("--runs", type=int, default=200)
    p.add_argument("--calls", type=int, default=100)
    p.add_argument("--pause", type=float, default=0.05, help="untimed seconds before each timed run")
    p.add_argument("--shipped-flags", help="the compile and link flags the programs were built with, for the notes")
    p.add_argument("--flag-sizes", help="file of 'bytes<TAB>description' lines from the flag trials")
    a = p.parse_args()

    rows = []
    notes = []
    # Other work on the machine shows in the times; the load is reported with them.
    load_before = os.getloadavg()

    def row(what, value, target=""):
        rows.append((what, value, target))

    def verdict(limit, met):
        return "%s: %s" % (limit, "met" if met else "MISSED")

    # 1. Sizes
    shipped = os.path.getsize(a.shipped)
    limit = size_limit()
    row("1 shipped i686 tlv_send.exe", "%d bytes" % shipped, verdict("≤ %d" % limit, shipped <= limit))
    if a.sender_before:
        row("1 before: i686 tlv_send.exe (--sender-before)", "%d bytes" % os.path.getsize(a.sender_before))
    row("1 empty GUI program, same flags", "%d bytes" % os.path.getsize(a.empty_i686))
    row("1 empty GUI program + tlv_send.rc", "%d bytes" % os.path.getsize(a.empty_rsrc_i686))
    sections = section_sizes(a.shipped)
    if ".rsrc" in sections:
        rsrc = sections[".rsrc"][0]
        align = file_alignment(a.shipped)
        row("1 .rsrc section of the shipped exe", "%d bytes (0x%X; %d in the file)" %
            (rsrc, rsrc, -(-rsrc // align) * align))
    other = ", ".join("%s %d" % (name, size) for name, (size, _) in sections.items() if name != ".rsrc")
    notes.append("Other sections of the shipped exe (bytes in memory): " + other + ".")
    if a.shipped_flags:
        notes.append("Flags of the shipped file, read from its build.ninja and used for every empty "
                     "program (compile | link): `%s`." % a.shipped_flags)

    # 2. Imports: the shipped file's, and the comparison programs', which must
    # be exactly what their labels say or the comparison means nothing.
    dlls = imported_dlls(a.shipped)
    row("2 imported DLLs of the shipped exe", ", ".join(dlls),
        verdict("only KERNEL32/USER32/msvcrt", {d.lower() for d in dlls} == {"kernel32.dll", "user32.dll", "msvcrt.dll"}))
    if a.sender_before:
        row("2 imported DLLs of the before file", ", ".join(imported_dlls(a.sender_before)))
    comparisons = [(a.empty_i686, {"kernel32.dll", "msvcrt.dll"}),
                   (a.probe_user32_i686, {"kernel32.dll", "user32.dll", "msvcrt.dll"}),
                   (a.probe_both_i686, {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll"}),
                   (a.empty_x64, {"kernel32.dll", "msvcrt.dll"}),
                   (a.probe_user32_x64, {"kernel32.dll", "user32.dll", "msvcrt.dll"})]
    for exe, wanted in comparisons:
        if dll_set(exe) != wanted:
            raise SystemExit("measure: %s imports %s, not %s" % (exe, ", ".join(imported_dlls(exe)),
                                                                ", ".join(sorted(wanted))))
    notes.append("Imports of the comparison programs, checked with objdump -p: " + "; ".join(
        "%s: %s" % (os.path.basename(exe), ", ".join(imported_dlls(exe))) for exe, _ in comparisons) + ".")

    # 3. and 4. Start-to-exit times under Wine. Every sender runs from a
    # folder of its own, where the receiver writes the index file it reads.
    wine = Wine(a.wine_run, a.prefix)
    rng = random.Random(20240601)
    copies = {"i686": a.shipped, "x86_64": a.sender_x64, "small": a.shipped, "large": a.shipped}
    if a.sender_before:
        copies["before"] = a.sender_before
    sender, index = {}, {}
    for name, exe in copies.items():
        folder = os.path.join(a.work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        sender[name] = os.path.join(folder, "tlv_send.exe")
        index[name] = os.path.join(folder, "tlv.ind")
        shutil.copy2(exe, sender[name])
    # SETVOL 55 is sent once per round by each sender in the 32-bit loop, the
    # 64-bit pair and the two index files.
    setvol_runs = (WARMUP + a.runs) * ((2 if a.sender_before else 1) + 1 + 2)
    receiver = Receiver(wine, a.receiver_x64, list(index.values()), setvol_runs + 10, 3600)
    # The same handle token in each; then the 10-byte and the 1 GiB file differ
    # only in the zero bytes after "<handle>\r\n" (a sparse extension).
    with open(index["small"], "rb") as f:
        token = f.read()
    os.truncate(index["small"], max(10, len(token)))
    os.truncate(index["large"], 1 << 30)
    notes.append("Index files: %r, then zero bytes up to %d bytes (small) or 1 GiB, sparse (large); "
                 "written by a 64-bit receiver window, which every sender posts to."
                 % (token.decode(), max(10, len(token))))

    # 3. The shipped file against empty 32-bit programs, in one loop; the
    # before file and the launcher alone join it when they are given.
    loop = [("sender", wine.command(sender["i686"], SETVOL)),
            ("empty", wine.command(a.empty_i686)),
            ("user32", wine.command(a.probe_user32_i686)),
            ("both", wine.command(a.probe_both_i686))]
    if a.sender_before:
        loop.append(("before", wine.command(sender["before"], SETVOL)))
    if a.tree:
        loop.append(("launcher", ["bwrap", "--bind", a.tree, "/", "--dev-bind", "/dev", "/dev", "--proc", "/proc",
                                  "--bind", "/tmp", "/tmp", "--bind", repo, repo, "/bin/true"]))
    t = alternate(wine.env, loop, a.runs, rng, a.pause)
    row("3 shipped i686 tlv_send SETVOL 55, delivered", describe(t["sender"]))
    if a.sender_before:
        row("3 before: i686 tlv_send SETVOL 55, delivered", describe(t["before"]))
    row("3 bare empty i686 program (imports KERNEL32, msvcrt)", describe(t["empty"]))
    row("3 empty i686 program importing KERNEL32, USER32, msvcrt", describe(t["user32"]))
    row("3 empty i686 program importing KERNEL32, USER32, SHELL32, msvcrt", describe(t["both"]))
    if a.tree:
        row("3 entering the Wine tree alone (bubblewrap running /bin/true)", describe(t["launcher"]))
    senders = [("sender", "shipped")] + ([("before", "before")] if a.sender_before else [])
    for reference, text, limit in (("user32", "empty with KERNEL32, USER32, msvcrt", 1.03),
                                   ("empty", "bare empty", None),
                                   ("both", "empty with KERNEL32, USER32, SHELL32, msvcrt", None)):
        for label, name in senders:
            ratio, value = ratio_text(t[label], t[reference])
            target = verdict("≤ %.2f" % limit, ratio <= limit) if limit and label == "sender" else ""
            row("3 ratio of medians, %s / %s" % (name, text), value, target)
    if a.sender_before:
        row("3 ratio of medians, shipped / before", ratio_text(t["sender"], t["before"])[1])

    # 3b. The 64-bit pair, against the empty 64-bit program with the same
    # load-time imports; the bare empty program stays as a reference.
    t = alternate(wine.env, [("sender", wine.command(sender["x86_64"], SETVOL)),
                             ("user32", wine.command(a.probe_user32_x64)),
                             ("empty", wine.command(a.empty_x64))], a.runs, rng, a.pause)
    row("3b x86_64 tlv_send SETVOL 55, delivered", describe(t["sender"]))
    row("3b empty x86_64 program importing KERNEL32, USER32, msvcrt", describe(t["user32"]))
    row("3b bare empty x86_64 GUI program (imports KERNEL32, msvcrt)", describe(t["empty"]))
    ratio, value = ratio_text(t["sender"], t["user32"])
    row("3b ratio of medians, x86_64 sender / empty with KERNEL32, USER32, msvcrt", value,
        verdict("≤ 1.03", ratio <= 1.03))
    row("3b ratio of medians, x86_64 sender / bare empty", ratio_text(t["sender"], t["empty"])[1])

    # 4. The index file's length, with the shipped file.
    t = alternate(wine.env, [("large", wine.command(sender["large"], SETVOL)),
                             ("small", wine.command(sender["small"], SETVOL))], a.runs, rng, a.pause)
    row("4 shipped i686 SETVOL 55 with a 1 GiB sparse tlv.ind", describe(t["large"]))
    row("4 shipped i686 SETVOL 55 with a 10-byte tlv.ind", describe(t["small"]))
    ratio, value = ratio_text(t["large"], t["small"])
    row("4 ratio of medians, 1 GiB / 10 bytes", value, verdict("≤ 1.05", ratio <= 1.05))

    counts, receiver_output = receiver.finish(wine, sender["i686"])
    delivered = counts.get(SETVOL_MESSAGE, 0)
    notes.append("Receiver counted %d SETVOL 55 messages for %d SETVOL 55 runs (warm-up runs included)%s."
                 % (delivered, setvol_runs, "" if delivered == setvol_runs else " — NOT ALL DELIVERED"))
    if delivered != setvol_runs:
        notes.append("Receiver said: " + receiver_output.strip().replace("\n", "; "))
        print("measure: not every SETVOL 55 reached the receiver (%d of %d)" % (delivered, setvol_runs),
              file=sys.stderr)

    # 5. Instructions per call
    texts = case_texts(a.cases)
    builds = [("x86_64 Linux", a.cost_x64)] + ([("i686 Linux", a.cost_i686)] if a.cost_i686 else [])
    for name, program in builds:
        per_call = instructions_per_call(program, a.cases, a.calls, os.path.join(a.work, "callgrind-" + name.split()[0]))
        costliest = max(per_call, key=per_call.get)
        typical = next((line for line, text in texts.items()
                        if text.split("=>")[0].split() == ['"play"', '"7"', '"80"', '"120"', '"true"', '"1.5"']), None)
        row("5 TranslateCommand, costliest case (%s)" % name,
            "%.0f instructions/call: `%s`" % (per_call[costliest], texts.get(costliest, "?")))
        for line in sorted(per_call, key=per_call.get, reverse=True)[1:3]:
            row("5 next costliest (%s)" % name,
                "%.0f instructions/call: `%s`" % (per_call[line], texts.get(line, "?")))
        if typical in per_call:
            row("5 typical case (%s)" % name, "%.0f instructions/call: `%s`" %
                (per_call[typical], texts[typical]))
        row("5 median over all %d cases (%s)" % (len(per_call), name),
            "%.0f instructions/call" % statistics.median(per_call.values()))

    # Size trials of flag variants, when bench.sh made them.
    if a.flag_sizes and os.path.exists(a.flag_sizes):
        with open(a.flag_sizes) as f:
            for line in f:
                size, _, description = line.rstrip("\n").partition("\t")
                row("6 i686 tlv_send.exe " + description, "%s bytes (%+d)" % (size, int(size) - shipped))

    # The report
    model = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    print("## tlv_send benchmark, %s" % datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z"))
    print()
    print("Machine: %s, %d cores (nproc), %s; %s through tools/wine/run.sh (32-bit programs in WoW64 mode); "
          "%s runs per timed program, each after a pause of %g s; %s calls per case."
          % (platform.node(), os.cpu_count(), model, wine.version(), a.runs, a.pause, a.calls))
    commit = subprocess.run(["git", "-C", repo, "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip() or "?"
    print("Sources: commit %s of %s, as they were when bench.sh built them." % (commit, repo))
    if a.sender_before:
        print("Before file: %s." % a.sender_before)
    print()
    print("| # | measured | result | target |")
    print("| --- | --- | --- | --- |")
    for what, value, target in rows:
        number, _, text = what.partition(" ")
        print("| %s | %s | %s | %s |" % (number, text, value.replace("|", "\\|"), target))
    print()
    notes.append("Load average (1, 5, 15 min) before the timings: %.2f %.2f %.2f, at the end: %.2f %.2f %.2f."
                 % (load_before + os.getloadavg()))
    for note in notes:
        print("- " + note)


if __name__ == "__main__":
    sys.exit(main())
