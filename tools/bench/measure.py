"""Measurement half of the benchmark: sizes, imports, start-to-exit times under Wine and instruction counts; prints a Markdown table.

Called by tools/bench/bench.sh after it has built everything; see there for the
arguments. Only the standard library is used.

How start-to-exit time is taken: each run is one subprocess.run of
/usr/lib/wine/wine64 with the program, timed with time.perf_counter() on the
Linux side, stdin/stdout/stderr on /dev/null. That includes the Linux fork and
exec, Wine's loader, the connection to the (already running, persistent)
wineserver, DLL loading, the program itself and the process exit, which is
what a user starting the program pays. The programs being compared run
alternately in one loop, in a random order within each pair (fixed seed), so
drifts of the machine (other processes, caches, CPU clock) fall on both
alike. A few runs of each come first and are not counted. Reported: median
and interquartile range of each, the ratio of the medians, and the median of
the per-pair differences.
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

WINE = "/usr/lib/wine/wine64"


def wine_env(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


def windows_path(path):
    """Wine shows the Linux tree as drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_output(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# ---------------------------------------------------------------- sizes, imports

def section_sizes(objdump, exe):
    """Section name -> (size in memory, offset in file) from objdump -h."""
    sections = {}
    for line in run_output([objdump, "-h", exe]).splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[0].isdigit():
            sections[fields[1]] = (int(fields[2], 16), int(fields[5], 16))
    return sections


def file_alignment(objdump, exe):
    match = re.search(r"FileAlignment\s+([0-9a-fA-F]+)", run_output([objdump, "-p", exe]))
    return int(match.group(1), 16) if match else 512


def imported_dlls(objdump, exe):
    return re.findall(r"DLL Name: (\S+)", run_output([objdump, "-p", exe]))


# ---------------------------------------------------------------- timing under Wine

class Wine:
    def __init__(self, prefix):
        self.env = wine_env(prefix)

    def run(self, program, arguments=()):
        """One start-to-exit time in seconds, and the exit status."""
        start = time.perf_counter()
        done = subprocess.run([WINE, program, *arguments], env=self.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.perf_counter() - start, done.returncode


def alternate(wine, programs, runs, warmup, rng):
    """programs: list of (label, exe, arguments). Runs them in shuffled rounds; label -> times."""
    times = {label: [] for label, _, _ in programs}
    for round_number in range(warmup + runs):
        order = list(programs)
        rng.shuffle(order)
        for label, exe, arguments in order:
            seconds, status = wine.run(exe, arguments)
            if status != 0:
                raise SystemExit("measure: %s %s ended with status %d" % (exe, " ".join(arguments), status))
            if round_number >= warmup:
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
    return statistics.median([x - y for x, y in zip(a, b)]) * 1e3


class Receiver:
    """The long-lived receiver window, started under Wine, writing the given index files."""

    def __init__(self, wine, exe, index_paths, most, seconds):
        self.index_paths = index_paths
        for path in index_paths:
            if os.path.exists(path):
                os.remove(path)
        self.process = subprocess.Popen([WINE, exe, str(most), str(seconds)] +
                                        [windows_path(p) for p in index_paths],
                                        env=wine.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        deadline = time.monotonic() + 60
        while not all(os.path.exists(p) for p in index_paths):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("measure: the receiver did not start: %s" % self.process.communicate()[1])
            time.sleep(0.05)

    def finish(self, wine, sender):
        """Ends the receiver with a SHUTDOWN sent by the real sender; message -> count."""
        wine.run(sender, ["SHUTDOWN"])
        out, err = self.process.communicate(timeout=60)
        counts = {}
        for line in out.splitlines():
            match = re.match(r"message (0x\w+) (0x\w+) count (\d+)", line)
            if match:
                counts[(match.group(1), match.group(2))] = int(match.group(3))
        return counts, out


# ---------------------------------------------------------------- instruction counts

def case_texts(case_file):
    """Line number -> the arguments as written in the case file."""
    texts = {}
    with open(case_file, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.strip() and not line.lstrip().startswith("#") and "=>" in line:
                texts[number] = line.split("=>")[0].strip() or "(none)"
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


def short(text, limit=44):
    return text if len(text) <= limit else text[:limit - 1] + "…"


# ---------------------------------------------------------------- main

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--work", required=True, help="scratch folder for index files and copies")
    p.add_argument("--prefix", required=True, help="Wine prefix")
    p.add_argument("--shipped", required=True, help="i686 tlv_send.exe")
    p.add_argument("--empty-i686", required=True)
    p.add_argument("--empty-rsrc-i686", required=True)
    p.add_argument("--sender-x64", required=True)
    p.add_argument("--empty-x64", required=True)
    p.add_argument("--probe-user32-x64", required=True)
    p.add_argument("--probe-shell32-x64", required=True)
    p.add_argument("--probe-both-x64", required=True)
    p.add_argument("--receiver-x64", required=True)
    p.add_argument("--cost-x64", required=True, help="translate_cost for the host")
    p.add_argument("--cost-i686", help="translate_cost for 32-bit Linux")
    p.add_argument("--cases", required=True)
    p.add_argument("--runs", type=int, default=200)
    p.add_argument("--probe-runs", type=int, default=100)
    p.add_argument("--calls", type=int, default=100)
    p.add_argument("--flag-sizes", help="file of 'bytes<TAB>description' lines from the flag trials")
    a = p.parse_args()

    objdump = "i686-w64-mingw32-objdump"
    rows = []
    notes = []
    # Other work on the machine shows in the times; the load is reported with them.
    load_before = os.getloadavg()

    def row(what, value, target=""):
        rows.append((what, value, target))

    # 1. Sizes
    shipped = os.path.getsize(a.shipped)
    row("1 shipped i686 tlv_send.exe", "%d bytes" % shipped,
        ("≤ 49152: met" if shipped <= 49152 else "≤ 49152: MISSED"))
    row("1 empty GUI program, same flags", "%d bytes" % os.path.getsize(a.empty_i686))
    row("1 empty GUI program + tlv_send.rc", "%d bytes" % os.path.getsize(a.empty_rsrc_i686))
    sections = section_sizes(objdump, a.shipped)
    if ".rsrc" in sections:
        rsrc = sections[".rsrc"][0]
        align = file_alignment(objdump, a.shipped)
        row("1 .rsrc section of the shipped exe", "%d bytes (0x%X; %d in the file)" %
            (rsrc, rsrc, -(-rsrc // align) * align))
    other = ", ".join("%s %d" % (name, size) for name, (size, _) in sections.items() if name != ".rsrc")
    notes.append("Other sections of the shipped exe (bytes in memory): " + other + ".")

    # 2. Imports
    dlls = imported_dlls(objdump, a.shipped)
    expected = {"kernel32.dll", "user32.dll", "shell32.dll", "msvcrt.dll"}
    row("2 imported DLLs of the shipped exe", ", ".join(dlls),
        "only KERNEL32/USER32/SHELL32/msvcrt: " + ("met" if {d.lower() for d in dlls} == expected else "MISSED"))

    # 3. and 4. Start-to-exit times under Wine
    wine = Wine(a.prefix)
    rng = random.Random(20240601)
    folders = {name: os.path.join(a.work, name) for name in ("plain", "small", "large")}
    for folder in folders.values():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy2(a.sender_x64, os.path.join(folder, "tlv_send.exe"))
    sender = {name: os.path.join(folder, "tlv_send.exe") for name, folder in folders.items()}
    index = {name: os.path.join(folder, "tlv.ind") for name, folder in folders.items()}
    warmup = 5
    # Parts 3 and 4 send SETVOL 55 three times per round, the probes once.
    setvol_runs = 3 * (a.runs + warmup) + (a.probe_runs + warmup)
    receiver = Receiver(wine, a.receiver_x64, list(index.values()), setvol_runs + 10, 3600)
    # The same handle token in each; then the 10-byte and the 1 GiB file differ
    # only in the zero bytes after "<handle>\r\n" (a sparse extension).
    with open(index["small"], "rb") as f:
        token = f.read()
    os.truncate(index["small"], max(10, len(token)))
    os.truncate(index["large"], 1 << 30)
    notes.append("Index files: %r, then zero bytes up to %d bytes (small) or 1 GiB, sparse (large)."
                 % (token.decode(), max(10, len(token))))

    setvol = ["SETVOL", "55"]
    def compare(number, a_label, a_program, b_label, b_program, ratio_label, target):
        """Times two programs alternately and writes their medians and the ratio a / b."""
        times = alternate(wine, [("a",) + a_program, ("b",) + b_program], a.runs, warmup, rng)
        ratio = statistics.median(times["a"]) / statistics.median(times["b"])
        row("%d %s" % (number, a_label), describe(times["a"]))
        row("%d %s" % (number, b_label), describe(times["b"]))
        row("%d ratio of medians (%s)" % (number, ratio_label), "%.3f (paired difference %.1f ms)" %
            (ratio, paired_difference(times["a"], times["b"])),
            "≤ %.2f: " % target + ("met" if ratio <= target else "MISSED"))

    compare(3, "x86_64 tlv_send SETVOL 55, delivered", (sender["plain"], setvol),
            "empty x86_64 GUI program", (a.empty_x64, []), "sender / empty", 1.10)
    compare(4, "SETVOL 55 with a 1 GiB sparse tlv.ind", (sender["large"], setvol),
            "SETVOL 55 with a 10-byte tlv.ind", (sender["small"], setvol), "1 GiB / 10 bytes", 1.05)

    # Where the start-up time goes: the same empty program importing one more DLL each time.
    probes = [("empty", a.empty_x64, []), ("user32", a.probe_user32_x64, []),
              ("shell32", a.probe_shell32_x64, []), ("both", a.probe_both_x64, []),
              ("sender", sender["plain"], setvol)]
    tp = alternate(wine, probes, a.probe_runs, warmup, rng)
    base = statistics.median(tp["empty"])
    for label, text in (("empty", "empty (KERNEL32, msvcrt)"), ("user32", "empty + USER32 import"),
                        ("shell32", "empty + SHELL32 import"), ("both", "empty + USER32 + SHELL32 imports"),
                        ("sender", "tlv_send SETVOL 55, delivered")):
        m = statistics.median(tp[label])
        row("3b " + text, "%.1f ms, %.3f × empty" % (m * 1e3, m / base))
    row("3b ratio tlv_send / empty with the same imports", "%.3f" % (statistics.median(tp["sender"]) /
                                                                  statistics.median(tp["both"])))

    counts, receiver_output = receiver.finish(wine, sender["plain"])
    delivered = counts.get(("0x00370006", "0x00000000"), 0)
    notes.append("Receiver counted %d SETVOL 55 messages for %d SETVOL 55 runs (warm-up runs included)%s."
                 % (delivered, setvol_runs, "" if delivered == setvol_runs else " — NOT ALL DELIVERED"))
    if delivered != setvol_runs:
        notes.append("Receiver said: " + receiver_output.strip().replace("\n", "; "))

    # 5. Instructions per call
    texts = case_texts(a.cases)
    builds = [("x86_64 Linux", a.cost_x64)] + ([("i686 Linux", a.cost_i686)] if a.cost_i686 else [])
    for name, program in builds:
        per_call = instructions_per_call(program, a.cases, a.calls, os.path.join(a.work, "callgrind-" + name.split()[0]))
        costliest = max(per_call, key=per_call.get)
        typical = next((line for line, text in texts.items()
                        if text.split() == ['"play"', '"7"', '"80"', '"120"', '"true"', '"1.5"']), None)
        row("5 TranslateCommand, costliest case (%s)" % name,
            "%.0f instructions/call: line %d, %s" % (per_call[costliest], costliest, short(texts.get(costliest, "?"))))
        for line in sorted(per_call, key=per_call.get, reverse=True)[1:3]:
            row("5 next costliest (%s)" % name,
                "%.0f instructions/call: line %d, %s" % (per_call[line], line, short(texts.get(line, "?"))))
        if typical in per_call:
            row("5 typical case (%s)" % name, "%.0f instructions/call: line %d, %s" %
                (per_call[typical], typical, texts[typical]))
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
    print("Machine: %s, %d cores (nproc), %s; %s; %s runs per timed program, %s per start-up probe, %s calls per case."
          % (platform.node(), os.cpu_count(), model, run_output([WINE, "--version"]).strip(),
             a.runs, a.probe_runs, a.calls))
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    commit = subprocess.run(["git", "-C", repo, "describe", "--always", "--dirty"],
                            capture_output=True, text=True).stdout.strip() or "?"
    print("Sources: commit %s of %s, as they were when bench.sh built them." % (commit, repo))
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
