#!/usr/bin/env python3
"""Runs the CI workflow's job scripts here, the Windows ones under the project's Wine through cmd, as a table of cases: kit_job.cmd with stand-in kits, the release with a stand-in gh, unattended.bat under Wine's and a stand-in schtasks, the build job's failure artifact, and the workflow's facts.

Usage: tools/ci/check_windows_jobs.py BUILD_I686 BUILD_X86_64   (tested windows-i686 and windows-x86_64 build folders)

Each case is one row of CASES, below: its name, the line it prints when it
holds, what it runs (a small procedure that sets up and runs, and gives back
what the run showed) and what must be seen (a list of conditions, each with
the words a failure prints). One runner goes down the rows in order, prints
"ok   LINE" or "FAIL NAME: LINE" with every condition that did not hold and
what the run showed, and ends with "check_windows_jobs: N failure(s) in S s".
The rows run in their order: the release's rows read the stand-in kits'
verdicts, and the stand-in gh keeps one release from one row to the next.
Python rather than sh: a row is then a record whose conditions read as a
list, and a failure names its row and its condition, where a shell stretch
of set-up, run and grep had to be read whole to learn what it checked.

The real kit runs through tools\\ci\\kit_job.cmd in tools/release/check_selftest_kit.sh,
which runs it anyway: its notice, step summary and verdict are checked there.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import types

import yaml

HERE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORKFLOW = os.path.join(HERE, ".github", "workflows", "ci.yml")
VERSION = "0.0.0-check"
# The machine and desktop a stand-in kit reports, and two skips with their
# keys, as the kit writes them (a reason may hold parentheses).
WINDOWS_FACT = "Windows: Windows 11 Pro 24H2 (version 10.0 build 26100), 64-bit, processor ARM64, this program x86 (emulated)"
DESKTOP_FACT = "desktop: unseen -- window station Service-0x0-3e7$ not marked visible, session 0"
FACTS = ["run: stand-in", WINDOWS_FACT, DESKTOP_FACT]
SKIP_KIT = ("SKIPPED  32-bit receiver: FailingCalls.EndInTheirOutcome -- [kit] needs a test build of the sender whose "
            "Windows calls fail on request (--failing-calls=), which the self-test kit does not carry")
SKIP_UNSEEN = ("SKIPPED  32-bit receiver: BoxIcons.ShowTheExpectedPictures -- [unseen] no one sees this desktop, so "
               "tlv_send shows no box here (its text goes to standard error, which the other tests check)")
FAILED_LINE = "FAILED   32-bit receiver: Outcomes.Delivered -- no message arrived"
NO_SYSTEM_TASK = ("Wine's schtasks cannot register or start a task that runs as SYSTEM (its /ru SYSTEM, /sc and /run "
                  "are not implemented): this check needs Windows")
# What the kits of other machines report, for the release's skip rows.
ARM64_11 = "Windows: Windows 11 Pro 24H2 (version 10.0 build 26100), 64-bit, processor ARM64, this program x86 (emulated)"
ARM64_10 = "Windows: Windows 10 Pro 22H2 (version 10.0 build 19045), 64-bit, processor ARM64, this program x86 (emulated)"
X64_UNKNOWN = ("SKIPPED  64-bit receiver: every test -- [x64-unknown] the test program gave no answer whether this "
               "Windows runs x64 programs (exit code 2)")
ICONS_WINE = ("SKIPPED  32-bit receiver: BoxIcons.ShowTheExpectedPictures -- [wine] another program's icon cannot be "
              "drawn here: every box's icon is checked to be there, its picture is not")
# The pins, read from each action's own repository (its tag and action.yml's runs.using: node24).
PINS = {   # action: {commit: version}
    "actions/checkout": {"d23441a48e516b6c34aea4fa41551a30e30af803": "v6.1.0",
                         "3d3c42e5aac5ba805825da76410c181273ba90b1": "v7.0.1"},
    "actions/upload-artifact": {"b7c566a772e6b6bfb58ed0dc250532a479d7789f": "v6.0.0",
                                "bbbca2ddaa5d8feaa63e36b76fdaad77386f024f": "v7.0.0"},
    "actions/download-artifact": {"37930b1c2abaa49bbe596cd826c3c89aef350131": "v7.0.0",
                                  "3e5f45b2cfb9172054b4087a40e8e0b5a5461e7c": "v8.0.1"},
}
# The check's own work folder, kept on failure where tools/ci/keep_failure.sh gathers (the row work-folders).
WORK_FOLDER = "mktemp -d /tmp/tlv-ci-jobs-check.XXXXXX"
MACHINES_PUBLIC = '["windows-2022","windows-2025","windows-11-arm"]'
MACHINES_PRIVATE = '["windows-2022","windows-2025"]'

# The run's folders and state, set once by prepare() and the set-ups.
at = types.SimpleNamespace(failures=0, server="", work="")


# ---- small procedures -------------------------------------------------------

def windows(path):
    return "Z:" + path.replace("/", "\\")


def path(*names):
    return os.path.join(at.work, *names)


def read(name, strip_cr=True):
    """A file's text ("" when it is not there), without carriage returns."""
    try:
        with open(name, encoding="utf-8", errors="replace", newline="") as f:
            text = f.read()
    except OSError:
        return ""
    return text.replace("\r", "") if strip_cr else text


def write(name, text, crlf=False):
    os.makedirs(os.path.dirname(name), exist_ok=True)
    with open(name, "w", encoding="utf-8", newline="") as f:
        f.write(text.replace("\n", "\r\n") if crlf else text)


def same_bytes(one, other):
    try:
        with open(one, "rb") as a, open(other, "rb") as b:
            return a.read() == b.read()
    except OSError:
        return False


def lines(text):
    return text.split("\n")


def run(argv, out=None, cwd=None, env=None):
    """Runs a program, its output and errors together into the file out (or a scratch one); gives its exit status and
    output. Into a file, not a pipe: a wineserver started with -p, and Wine's services, keep what they were given open
    long after the program ends."""
    out = out or path("last-run.out")
    with open(out, "wb") as f:
        code = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.STDOUT,
                              ).returncode
    return code, read(out, strip_cr=False)


def wine(args, out=None, cwd=None, verdict=None, path_first=None, seconds=None):
    """tools/wine/run.sh in this check's own prefix, as a fresh Windows: only the launcher's variables, the job's
    step summary and verdict file, and what a run adds (a folder before Windows' PATH, the unattended check's wait)."""
    env = ["env", "-i", "PATH=" + os.environ["PATH"], "LANG=en_US.UTF-8", "LC_ALL=en_US.UTF-8",
           "TLV_WINEPREFIX=" + at.prefix]
    if os.environ.get("TLV_WINE_TREE"):
        env.append("TLV_WINE_TREE=" + os.environ["TLV_WINE_TREE"])
    env.append("GITHUB_STEP_SUMMARY=" + windows(at.summary))
    if verdict:
        env.append("KIT_JOB_VERDICT=" + windows(verdict))
    if path_first:
        env.append("WINEPATH=" + path_first)
    if seconds:
        env.append("TLV_UNATTENDED_SECONDS=" + str(seconds))
    return run(env + [os.path.join(HERE, "tools", "wine", "run.sh")] + args, out=out, cwd=cwd)


def run_job(name, job, source, out_arg, **wine_extra):
    """tools\\ci\\kit_job.cmd through cmd, from the work folder: its status, output (also in NAME.txt) and step summary."""
    write(at.summary, "")
    status, _ = wine(["cmd", "/d", "/c", windows(os.path.join(HERE, "tools", "ci", "kit_job.cmd")), job,
                      windows(source), out_arg], out=path(name + ".out"), cwd=at.work, **wine_extra)
    text = read(path(name + ".out"))
    write(path(name + ".txt"), text)
    return types.SimpleNamespace(status=status, text=text, lines=set(lines(text)), summary=read(at.summary),
                                 show=text)


def seen(show, **facts):
    """What a run showed, for a row that reads files rather than runs a job."""
    return types.SimpleNamespace(show=show, **facts)


# ---- conditions: (the words a failure prints, a test of what the run showed) ------------------------

def status(n):
    return ("exit status %s" % n, lambda r: r.status == n)


def says(line):
    return ("the output holds the line %r" % line, lambda r: line in r.lines)


def lacks(part):
    return ("the output does not hold %r" % part, lambda r: part not in r.text)


def holds(words, test):
    return (words, test)


def gh_asked(expected):
    return ("gh was asked %r" % expected, lambda r: r.asked == expected)


GH_NOT_ASKED = ("gh was asked nothing", lambda r: r.gh_log == "")


# ---- the set-up the whole check shares ------------------------------------

def prepare(i686, x86_64):
    """The kit as the build job makes it, unpacked where the job's RUNNER_TEMP may be (a blank in its name), and the
    check's Wine prefix with its server kept running; False, after a failure is printed, when one cannot be had."""
    os.makedirs(path("zip"))
    status, output = run(["python3", os.path.join(HERE, "tools", "release", "make_selftest_kit.py"), "--source", HERE,
                          "--exe", os.path.join(i686, "tlv_send.exe"),
                          "--e2e-32", os.path.join(i686, "tests", "sender_e2e_test.exe"),
                          "--e2e-64", os.path.join(x86_64, "tests", "sender_e2e_test.exe"),
                          "--receiver", os.path.join(i686, "tlv_receiver.exe"), "--out-dir", path("zip")],
                         out=path("kit.log"))
    if status != 0:
        print(output, end="")
        return fail("set-up", "making the kit failed")
    zip_file = re.search(r"^self-test kit: (.*)$", output, re.M).group(1)
    # Unpacked by Linux's unzip: Wine has no tar.exe, the job's unpacker (the row from-zip).
    at.jobs = path("ci run")
    os.makedirs(at.jobs)
    run(["unzip", "-q", zip_file, "-d", at.jobs])
    kits = [n for n in os.listdir(at.jobs) if re.fullmatch(r"tlv_send-.*-selftest", n)
            and os.path.isdir(os.path.join(at.jobs, n))]
    at.kit = os.path.join(at.jobs, kits[0]) if len(kits) == 1 else ""
    if not os.path.isfile(os.path.join(at.kit, "unattended.bat")):
        return fail("set-up", "the kit holds no unattended.bat")
    at.prefix = path("wine")
    status, output = run([os.path.join(HERE, "tools", "wine", "prefix.sh"), at.prefix, "null",
                          os.path.join(HERE, "build", "wineprefix-template")], out=path("prefix.log"))
    if status != 0:
        print(output, end="")
        return fail("set-up", "no Wine prefix could be made in " + at.prefix)
    at.summary = path("summary.md")
    at.verdicts = path("verdicts")
    at.server = at.prefix   # ended at the close however the run ends, even while it is being started
    wine(["--server", "-p"])
    wine(["cmd", "/c", "exit"])
    return True


# ---- (a) kit_job.cmd from the kit's zip -------------------------------------

def job_from_zip():
    # From the folder the artifact lands in: the zip, which Windows' own tar unpacks.
    r = run_job("from-zip", "selftest", path("zip"), windows(path("unpacked")))
    r.unpacked = os.path.exists(path("unpacked"))
    return r


# ---- (b) kit_job.cmd with stand-in kits ---------------------------------------

def closing_line(results):
    found = [line for line in results if re.match(r"^[0-9]+ passed, ", line)]
    return found[-1] if found else "no closing line"


def stand_in_kit(name, kit_status, results):
    """A selftest.bat that writes the results and ends with a status, run through the job with a verdict file."""
    folder = path("stand-in-" + name)
    write(os.path.join(folder, "selftest.bat"),
          "@echo off\nrem A stand-in for the kit's selftest.bat: %s, ending with status %d.\n" % (name, kit_status)
          + "".join(">>selftest-results.txt echo %s\n" % line for line in results)
          + "exit /b %d\n" % kit_status, crlf=True)
    verdict = os.path.join(at.verdicts, "kit-%s.txt" % name)
    r = run_job("stand-in-" + name, "selftest", folder, "", verdict=verdict)
    shutil.copy(at.summary, path("stand-in-%s.summary" % name))
    r.verdict = read(verdict)
    r.verdict_first = r.verdict.split("\n")[0]
    return r


def stand_in_case(name, kit_status, results, job_status, annotation, word, more=()):
    """A row of the stand-in kits: the job's status, its annotation, the step summary's closing line and the verdict;
    where the kit's status and closing line disagree the job must fail."""
    closing = closing_line(results)
    verdict = "%s: selftest.bat: %s" % (word, closing)
    return dict(
        name="stand-in-" + name,
        line=lambda r: "kit_job.cmd selftest, a stand-in kit (%s, status %d): job status %d, \"%s\", verdict \"%s\""
        % (name, kit_status, job_status, annotation, r.verdict_first),
        run=lambda: stand_in_kit(name, kit_status, results),
        expect=[status(job_status), says(annotation),
                holds("the step summary's selftest.bat line holds %r" % closing,
                      lambda r: any(line.startswith("selftest.bat ") and closing in line
                                    for line in lines(r.summary))),
                holds("the verdict's first line is %r" % verdict, lambda r: r.verdict_first == verdict)] + list(more))


def summary_names_the_machine(name):
    """The machine the kit saw, under the verdict in the step summary of a stand-in's run."""
    return dict(
        name="summary-machine-" + name,
        line="kit_job.cmd selftest, %s: the step summary names the Windows, its processor and the desktop the kit had"
        % name,
        run=lambda: seen(read(path("stand-in-%s.summary" % name)),
                         summary=set(lines(read(path("stand-in-%s.summary" % name))))),
        expect=[holds("the step summary holds the line - " + WINDOWS_FACT, lambda r: "- " + WINDOWS_FACT in r.summary),
                holds("the step summary holds the line - " + DESKTOP_FACT, lambda r: "- " + DESKTOP_FACT in r.summary)])


PASSED_VERDICT = "\n".join([
    "passed: selftest.bat: 1 passed, 0 failed, 2 skipped", WINDOWS_FACT, DESKTOP_FACT,
    "desktop kind: no one sees it -- box texts checked on standard error: no desktop", SKIP_KIT, SKIP_UNSEEN])
PASSED_SUMMARY = "\n".join([
    "selftest.bat passed: 1 passed, 0 failed, 2 skipped", "- " + WINDOWS_FACT, "- " + DESKTOP_FACT,
    "- desktop kind: no one sees it -- box texts checked on standard error: no desktop", "- skipped: 2",
    "```", SKIP_KIT, SKIP_UNSEEN, "```"])


def passed_verdict_and_summary():
    verdict = read(os.path.join(at.verdicts, "kit-passed.txt")).rstrip("\n")
    summary = read(path("stand-in-passed.summary")).rstrip("\n")
    return seen(verdict + "\n" + summary, verdict=verdict, summary=summary)


def kit_job_script():
    text = read(os.path.join(HERE, "tools", "ci", "kit_job.cmd"))
    return seen("", lines=set(lines(text)), text=text)


# ---- (c) the release, with a stand-in gh ----------------------------------------

GH_STAND_IN = r'''#!/bin/sh
# A stand-in for the gh CLI's release commands: notes each call, and keeps one
# release in @GH_RELEASE@ (its files, and a mark while it is a draft); it
# refuses new files on a published release, as the service does where
# releases are immutable.
echo "gh $*" | tr '\n' ' ' | sed 's/ $//' >>"@WORK@/gh.log"
echo >>"@WORK@/gh.log"
what="$1 $2"
shift 3
draft=""
dir=""
files=""
while [ $# -gt 0 ]; do
    case $1 in
    --repo|--title|--notes|--json|--jq) shift 2 ;;
    --dir) dir=$2; shift 2 ;;
    --draft=*) draft=${1#--draft=}; shift ;;
    --*) shift ;;
    *) files="$files $1"; shift ;;
    esac
done
case $what in
"release view")
    [ -d "@GH_RELEASE@" ] || { echo "release not found" >&2; exit 1; }
    if [ -f "@GH_RELEASE@/draft" ]; then echo true; else echo false; fi ;;
"release create")
    [ ! -d "@GH_RELEASE@" ] || { echo "a release with the same tag name already exists" >&2; exit 1; }
    mkdir -p "@GH_RELEASE@/assets" && cp $files "@GH_RELEASE@/assets/" ;;
"release upload")
    [ -f "@GH_RELEASE@/draft" ] || { echo "HTTP 422: Cannot upload assets to an immutable release" >&2; exit 1; }
    cp $files "@GH_RELEASE@/assets/" ;;
"release edit")
    [ "$draft" != false ] || rm -f "@GH_RELEASE@/draft" ;;
"release download")
    cp "@GH_RELEASE@/assets/"* "$dir/" ;;
*) echo "the stand-in gh knows no $what" >&2; exit 1 ;;
esac
'''
RELEASE_FILES = ("tlv_send-%s-win32.zip" % VERSION, "tlv_send-%s-selftest.zip" % VERSION, "SHA256SUMS")


def release_folder(folder, program=True):
    """A release folder as the build job hands it on: the zip (with tlv_send.exe, or without), the kit's zip, SHA256SUMS."""
    win32 = "tlv_send-%s-win32" % VERSION
    os.makedirs(os.path.join(folder, win32))
    if program:
        write(os.path.join(folder, win32, "tlv_send.exe"), "stand-in tlv_send.exe\n")
    else:
        write(os.path.join(folder, win32, "README.txt"), "no program\n")
    run(["zip", "-q", "-r", win32 + ".zip", win32], cwd=folder)
    if program:
        kit = "tlv_send-%s-selftest" % VERSION
        os.makedirs(os.path.join(folder, kit))
        shutil.copy(os.path.join(HERE, "tools", "release", "selftest", "README.txt"), os.path.join(folder, kit))
        run(["zip", "-q", "-r", kit + ".zip", kit], cwd=folder)
    else:
        shutil.copy(os.path.join(at.release, RELEASE_FILES[1]), folder)
    run(["sh", "-c", "sha256sum %s %s >SHA256SUMS" % RELEASE_FILES[:2]], cwd=folder)


def release_stand_ins():
    """The release folder, the stand-in gh first on the PATH, and the verdicts of three machines: passed on
    windows-2022, blocked on windows-11-arm (the stand-in kits' verdicts), none from windows-2025's kit."""
    at.release = path("release")
    at.gh_release = path("gh-release")   # the stand-in's release: assets/, and draft while it is one
    release_folder(at.release)
    write(path("bin", "gh"), GH_STAND_IN.replace("@GH_RELEASE@", at.gh_release).replace("@WORK@", at.work))
    os.chmod(path("bin", "gh"), 0o755)
    for machine in ("windows-2022", "windows-2025", "windows-11-arm"):
        write(os.path.join(at.verdicts, "unattended-%s.txt" % machine),
              "passed: unattended.bat: 2 passed, 0 failed, 0 skipped\n")
    shutil.copy(os.path.join(at.verdicts, "kit-passed.txt"), os.path.join(at.verdicts, "kit-windows-2022.txt"))
    shutil.copy(os.path.join(at.verdicts, "kit-blocked.txt"), os.path.join(at.verdicts, "kit-windows-11-arm.txt"))


def no_release():
    shutil.rmtree(at.gh_release, ignore_errors=True)


def unexpected_skips():
    """Kits of two more machines: Windows 11 on ARM64 skipping what its README does not expect there, Windows 10 on
    ARM64 skipping the 64-bit receiver, which it expects; and no release yet."""
    write(os.path.join(at.verdicts, "kit-windows-2025.txt"), "\n".join([
        "passed: selftest.bat: 1 passed, 0 failed, 3 skipped", ARM64_11, "desktop kind: seen -- boxes checked on screen",
        SKIP_KIT, X64_UNKNOWN, ICONS_WINE]) + "\n")
    write(os.path.join(at.verdicts, "kit-windows-10-arm.txt"), "\n".join([
        "passed: selftest.bat: 1 passed, 0 failed, 2 skipped", ARM64_10, "desktop kind: seen -- boxes checked on screen",
        SKIP_KIT, "SKIPPED  64-bit receiver: every test -- [no-x64] this Windows runs no x64 programs"]) + "\n")
    shutil.copy(os.path.join(at.verdicts, "unattended-windows-2022.txt"),
                os.path.join(at.verdicts, "unattended-windows-10-arm.txt"))
    no_release()


def left_draft():
    """A draft left by a run killed mid-upload, with one file of three."""
    no_release()
    os.makedirs(os.path.join(at.gh_release, "assets"))
    write(os.path.join(at.gh_release, "draft"), "")
    with open(os.path.join(at.release, RELEASE_FILES[0]), "rb") as f:
        head = f.read(10)
    with open(os.path.join(at.gh_release, "assets", RELEASE_FILES[0]), "wb") as f:
        f.write(head)


def other_sums():
    """The published release's SHA256SUMS, another run's."""
    write(os.path.join(at.gh_release, "assets", "SHA256SUMS"), "another run's sums\n")


def hollow_zip():
    """A release zip without tlv_send.exe, SHA256SUMS made over it; and no release yet."""
    at.hollow = path("release-hollow")
    release_folder(at.hollow, program=False)
    no_release()


def publish(name, machines, folder=None):
    """publish_release.sh with the stand-in gh: its status, output, gh's calls, and the stand-in's release."""
    write(path("gh.log"), "")
    env = dict(os.environ, PATH=path("bin") + ":" + os.environ["PATH"], GITHUB_REPOSITORY="tlv/check")
    code, text = run(["sh", os.path.join(HERE, "tools", "ci", "publish_release.sh"), "v" + VERSION,
                      folder() if folder else at.release, at.verdicts, machines], out=path(name + ".txt"), env=env)
    gh_log = read(path("gh.log"))
    asked = "".join(re.sub(r"^gh (release [a-z]+) .*", r"\1", line) + ";" for line in gh_log.split("\n")[:-1])
    published = not os.path.exists(os.path.join(at.gh_release, "draft")) and all(
        same_bytes(os.path.join(at.release, f), os.path.join(at.gh_release, "assets", f)) for f in RELEASE_FILES)
    return types.SimpleNamespace(
        status=code, text=text, lines=set(lines(text)), gh_log=gh_log, gh_lines=lines(gh_log), asked=asked,
        published_as_made=published, draft=os.path.exists(os.path.join(at.gh_release, "draft")),
        sums=read(os.path.join(at.gh_release, "assets", "SHA256SUMS")),
        show="gh asked [%s], draft still: %s, output:\n%s" % (gh_log, os.path.exists(os.path.join(at.gh_release, "draft")), text))


def release_case(name, line, machines, expect, setup=None, folder=None):
    """A row of the release: the stand-in gh's release set up as it names, then publish_release.sh."""
    def go():
        if setup:
            setup()
        return publish(name, machines, folder)
    return dict(name=name, line=line, run=go, expect=expect)


PUBLISHED_AS_MADE = ("the stand-in's release is published and holds this run's three files, byte for byte",
                     lambda r: r.published_as_made)


def gh_called(pattern):
    return ("gh's calls hold one matching %r" % pattern, lambda r: any(re.search(pattern, c) for c in r.gh_lines))


# ---- (d) and (e) unattended.bat ---------------------------------------------------------------------

def listing():
    return set(run(["find", at.jobs, os.path.join(at.prefix, "drive_c")])[1].split("\n")) - {""}


def unattended_under_wine():
    # It cannot run a task as SYSTEM under Wine: it must say so, fail the job, leave no task behind (it deletes it)
    # and write nothing but its results file, in the kit's folder.
    before = listing()
    r = run_job("unattended", "unattended", at.kit, "")
    after = listing()
    at.unattended_new, at.unattended_gone = sorted(after - before), sorted(before - after)
    r.results = set(lines(read(os.path.join(at.kit, "unattended-results.txt"))))
    r.summary_lines = set(lines(r.summary))
    return r


def stand_in_schtasks():
    """The stand-in schtasks.exe, built once; None with its compiler's words when it cannot be."""
    if not hasattr(at, "schtasks"):
        os.makedirs(path("schtasks"))
        code, output = run(["x86_64-w64-mingw32-gcc", "-Os", "-s", "-o", path("schtasks", "schtasks.exe"),
                            os.path.join(HERE, "tools", "ci", "schtasks_stand_in.c")], out=path("schtasks.log"))
        at.schtasks = path("schtasks", "schtasks.exe") if code == 0 else None
        at.schtasks_error = output
    return at.schtasks


def unattended_with_schtasks(name, last, starts, wait):
    """A copy of the kit, and a stand-in schtasks.exe first on the PATH: its queries give this last result until the
    task is ended, and 267014 after /end; /run starts the case /create last named, or nothing."""
    if not stand_in_schtasks():
        return seen("the stand-in schtasks.exe could not be built:\n" + at.schtasks_error, status=None, lines=set(),
                    results=[])
    copy = path("unattended-" + name, os.path.basename(at.kit))
    shutil.copytree(at.kit, copy, symlinks=True)
    if os.path.exists(os.path.join(copy, "unattended-results.txt")):
        os.remove(os.path.join(copy, "unattended-results.txt"))
    bin_folder = path("unattended-" + name, "bin")
    os.makedirs(bin_folder)
    shutil.copy(at.schtasks, bin_folder)
    write(os.path.join(bin_folder, "last.txt"), "%s\r\n" % last)
    if starts:
        write(os.path.join(bin_folder, "run.cmd"),
              "@echo off\nrem The task, as the stand-in schtasks /run starts it, for the case /create named.\n"
              'call "%s\\unattended.bat" --as-task %%1\n' % windows(copy), crlf=True)
    r = run_job("unattended-" + name, "unattended", copy, "", path_first=windows(bin_folder), seconds=wait)
    results = read(os.path.join(copy, "unattended-results.txt"))
    write(path("unattended-%s-results.txt" % name), results)
    r.results = lines(results)
    r.show = "unattended-results.txt:\n%s\n%s" % (results, "\n".join(r.text.rstrip("\n").split("\n")[-5:]))
    return r


def case_line_then_query(case, reason, last):
    """The case's own line in the results, then the task's query output below it, in the lines indented under it."""
    line = "FAILED   unattended: TaskAsSystem.%s -- %s" % (case, reason)
    query = "    Last Result:   %s" % last

    def test(r):
        found = queried = False
        for text in r.results:
            if text == line:
                found = True
                continue
            if found and text == query:
                queried = True
            if found and not text.startswith("    "):
                found = False
        return queried
    return ("unattended-results.txt holds %r with %r below it" % (line, query), test)


def schtasks_case(name, last, starts, wait, reason):
    """A row of unattended.bat's failure paths: the stand-in's answers (the task's last result, and whether /run starts
    it, here as this user), the seconds the script waits (for a task that starts, enough for a loaded machine to start
    it, so that its file is there), and the reason each case's line must give. The stand-in ends a task as the service
    does (its last result becomes 267014): a last result read, or a query taken, after /end fails the row."""
    return dict(
        name="schtasks-" + name,
        line="unattended.bat, a task whose last result is %s (/run starts it: %s): each case's line says \"%s\", the "
        "task's query below it; the job fails" % (last, "yes" if starts else "no", reason),
        run=lambda: unattended_with_schtasks(name, last, starts, wait),
        expect=[status(1)] + [case_line_then_query(case, reason, last) for case in ("InvalidCommandWord", "NoIndexFile")]
        + [says("::error title=unattended.bat failed::0 passed, 2 failed, 0 skipped (the failed tests are above and in "
                "the artifact unattended-results.txt)")])


SCHTASKS_ROWS = ("never-started", "last-result-1", "sender-waits", "still-running")


def registrations():
    """What each stand-in schtasks was asked to /create."""
    created = {name: read(path("unattended-" + name, "bin", "created.txt")) for name in SCHTASKS_ROWS}
    return seen("\n".join("%s: %s" % item for item in created.items()), created=created)


def registered_on_start(name):
    return ("%s: two /create lines with /ru SYSTEM and /sc onstart" % name,
            lambda r: sum(1 for line in lines(r.created[name])
                          if re.search(r"/create .*/ru SYSTEM .*/sc onstart ", line)) == 2)


def no_date_or_time(name):
    return ("%s: no /st, /sd, /et or /ed" % name,
            lambda r: not re.search(r" /(st|sd|et|ed) ", r.created[name], re.I))


# ---- (f) the build job's failure artifact ------------------------------------------------------------

def failure_artifact():
    """A failure forced here under Wine (a ctest test whose Windows program fails, and a check's kept work folder with
    a Wine prefix in it), gathered by tools/ci/keep_failure.sh into the folder the workflow uploads on failure."""
    checkout = path("failed-job")
    kept_check = path("tmp", "tlv-forced-check.000000")
    os.makedirs(path("failed-job", "build", "forced"))
    os.makedirs(os.path.join(kept_check, "wine", "drive_c"))
    write(path("failed-job", "build", "forced", "CTestTestfile.cmake"),
          "# A test that fails under Wine, for the failure artifact's check.\n"
          'add_test(forced_failure_under_wine "%s" cmd /c "echo forced failure & exit 3")\n'
          'set_tests_properties(forced_failure_under_wine PROPERTIES ENVIRONMENT "TLV_WINEPREFIX=%s")\n'
          % (os.path.join(HERE, "tools", "wine", "run.sh"), at.prefix))
    forced, _ = run(["ctest", "--output-on-failure"], cwd=path("failed-job", "build", "forced"),
                    out=path("failed-job", "build", "test-forced.log"))
    write(os.path.join(kept_check, "out.txt"), "a kept output\n")
    write(os.path.join(kept_check, "wine", "system.reg"), "")
    _, said = run(["sh", os.path.join(HERE, "tools", "ci", "keep_failure.sh"), checkout, path("tmp")],
                  out=path("keep-failure.txt"))
    steps = yaml.safe_load(open(WORKFLOW))["jobs"]["build"]["steps"]
    upload = " ".join(s["with"]["path"] for s in steps
                      if s.get("uses", "").startswith("actions/upload-artifact@") and "failure()" in s.get("if", ""))
    tree = run(["sh", "-c", '. "$here/tools/wine/tree.conf" && printf %s "$TLV_WINE_TREE"'],
               env=dict(os.environ, here=HERE))[1]
    return seen("keep_failure.sh said:\n" + said, forced=forced, upload=upload,
                kept=os.path.join(checkout, upload.rstrip("/")), tree_log=os.path.isfile(tree + ".log"),
                workflow=read(WORKFLOW))


def kept(file):
    return ("the upload holds %s, not empty" % file, lambda r: os.path.getsize(os.path.join(r.kept, file)) > 0)


def work_folders():
    """The folder name each check under tools/ makes in /tmp for its work, by its file."""
    names = {}
    for room, _, files in os.walk(os.path.join(HERE, "tools")):
        if os.path.relpath(room, HERE).count(os.sep) > 1:
            continue
        for f in sorted(files):
            if f.endswith((".sh", ".py")):
                m = re.search(r"mktemp -d /tmp/([^ )\"']*)", read(os.path.join(room, f)))
                if m:
                    names[os.path.relpath(os.path.join(room, f), HERE)] = m.group(1)
    return seen("\n".join("%s: /tmp/%s" % item for item in sorted(names.items())), names=names)


# ---- (g) and (h) the workflow, read ---------------------------------------------------------------------

def workflow_faults():
    """Actions pinned to commits of Node 24 majors with the version beside each; uploads that may overwrite; checkouts
    without credentials; the build container's locale; the Windows machines and verdicts as the scripts take them."""
    text = read(WORKFLOW)
    flow = yaml.safe_load(text)
    bad = []
    for line in text.splitlines():
        m = re.search(r"uses:\s*(\S+)", line)
        if not m:
            continue
        action, _, ref = m.group(1).partition("@")
        comment = re.search(r"#\s*(v\S+)\s*$", line)
        if PINS.get(action, {}).get(ref) is None:
            bad.append("%s@%s is no pinned commit of a Node 24 major" % (action, ref))
        elif not comment or comment.group(1) != PINS[action][ref]:
            bad.append("%s@%s says [%s], not its version %s" % (action, ref, comment and comment.group(1),
                                                                 PINS[action][ref]))
    for name, job in flow["jobs"].items():
        for s in job["steps"]:
            uses = s.get("uses", "")
            if uses.startswith("actions/upload-artifact@") and s["with"].get("overwrite") is not True:
                bad.append("%s: the upload %s may not overwrite (a re-run fails)" % (name, s["with"]["name"]))
            if uses.startswith("actions/checkout@") and s.get("with", {}).get("persist-credentials") is not False:
                bad.append("%s: a checkout keeps its credentials" % name)
    build = flow["jobs"]["build"]
    if build["container"].get("env", {}).get("LANG") != "C.UTF-8":
        bad.append("the build container has no LANG=C.UTF-8")
    matrix = "${{ fromJSON(needs.build.outputs.windows) }}"
    for name in ("kit", "unattended"):
        job = flow["jobs"][name]
        if job["strategy"]["matrix"].get("os") != matrix:
            bad.append("%s: its machines are not %s" % (name, matrix))
        verdict = [s for s in job["steps"] if s.get("env", {}).get("KIT_JOB_VERDICT")]
        if not verdict or not verdict[0]["env"]["KIT_JOB_VERDICT"].endswith("\\%s-${{ matrix.os }}.txt" % name):
            bad.append("%s: the job writes no verdict %s-MACHINE.txt" % (name, name))
    machines = [s for s in build["steps"] if s.get("id") == "machines"]
    if not machines or "tools/ci/windows_machines.sh" not in machines[0]["run"] or \
            build["outputs"].get("windows") != "${{ steps.machines.outputs.windows }}" or \
            machines[0]["env"].get("PRIVATE") != "${{ github.event.repository.private }}":
        bad.append("the build job does not give the machines of tools/ci/windows_machines.sh from "
                   "github.event.repository.private")
    release = flow["jobs"]["release"]
    runs = " ".join(s.get("run", "") for s in release["steps"])
    envs = {k: v for s in release["steps"] for k, v in s.get("env", {}).items()}
    if '"$RUNNER_TEMP/verdicts" "$MACHINES"' not in runs or \
            envs.get("MACHINES") != "${{ join(fromJSON(needs.build.outputs.windows), ' ') }}" or \
            not any(s.get("with", {}).get("pattern") == "verdict-*" for s in release["steps"]):
        bad.append("the release does not check every machine's verdict")
    return bad


def hang_keeps_logs():
    """A hang keeps its logs: the build step's own limit is below the job's, and the failure steps run also when
    cancelled (no hang can be forced on the service from here, so the workflow is read)."""
    build = yaml.safe_load(open(WORKFLOW))["jobs"]["build"]
    bad = []
    step = [s for s in build["steps"] if s.get("run") == "sh tools/ci/build_job.sh"]
    if not step or not 0 < step[0].get("timeout-minutes", 0) < build["timeout-minutes"]:
        bad.append("the step running build_job.sh has timeout-minutes %s, not below the job's %s"
                   % (step and step[0].get("timeout-minutes"), build["timeout-minutes"]))
    for s in build["steps"]:
        if "keep_failure.sh" in s.get("run", "") or s.get("with", {}).get("name") == "build-failure":
            if s.get("if", "").replace(" ", "") != "failure()||cancelled()":
                bad.append("the step %s runs on [%s], not failure() || cancelled()"
                           % (s.get("name") or s["with"]["name"], s.get("if")))
    return bad


def downloads_of_this_run():
    """Re-runs fetch this run's artifacts: each download names this run with a token, its job may read actions."""
    bad = []
    for name, job in yaml.safe_load(open(WORKFLOW))["jobs"].items():
        for s in job["steps"]:
            if not s.get("uses", "").startswith("actions/download-artifact@"):
                continue
            w = s["with"]
            if w.get("run-id") != "${{ github.run_id }}" or w.get("github-token") != "${{ github.token }}":
                bad.append("%s: the download %s has run-id [%s] and github-token [%s]"
                           % (name, w.get("name") or w.get("pattern"), w.get("run-id"), w.get("github-token")))
            if job.get("permissions", {}).get("actions") != "read":
                bad.append("%s: downloads by run-id without permissions actions: read" % name)
    return bad


def one_release_at_a_time():
    c = yaml.safe_load(open(WORKFLOW))["jobs"]["release"].get("concurrency")
    if not isinstance(c, dict) or "github.ref" not in str(c.get("group")) or c.get("cancel-in-progress") is not False:
        return ["its concurrency is [%s]" % (c,)]
    return []


def workflow_case(name, line, faults):
    """A row that reads the workflow: every fault it finds is a condition that did not hold."""
    def go():
        found = faults()
        return seen("\n".join("     " + f for f in found), faults=found)
    return dict(name=name, line="ci.yml: " + line, run=go,
                expect=[("the workflow shows none of these faults", lambda r: not r.faults)])


def machines_step():
    """The machine list's step, run as the service runs it (its shell: with -e; bash adds pipefail): once with the
    repository's visibility unsaid, so that windows_machines.sh fails, once for a public repository."""
    step = [s for s in yaml.safe_load(open(WORKFLOW))["jobs"]["build"]["steps"] if s.get("id") == "machines"][0]
    shell = {"bash": "bash --noprofile --norc -eo pipefail", "sh": "sh -e", None: "bash -e"}.get(step.get("shell"),
                                                                                               "unknown")
    write(path("machines-run.sh"), step["run"] + "\n")
    said = {}
    for private in ("", "false"):
        write(path("machines-output.txt"), "")
        said[private] = run(shell.split() + [path("machines-run.sh")], cwd=HERE,
                            env=dict(os.environ, PRIVATE=private, GITHUB_OUTPUT=path("machines-output.txt")))[0]
    output = read(path("machines-output.txt")).rstrip("\n")
    return seen("status %s when windows_machines.sh fails, %s for a public repository, output [%s]"
                % (said[""], said["false"], output), shell=shell, unsaid=said[""], public=said["false"], output=output)


def machine_lists():
    script = os.path.join(HERE, "tools", "ci", "windows_machines.sh")
    public = run(["sh", script, "false"])
    private = run(["sh", script, "true"])
    unsaid = run(["sh", script, ""])
    return seen("public [%s], private [%s]" % (public[1], private[1]), public=public[1].rstrip("\n"),
                private=private[1].rstrip("\n"), unsaid=unsaid[0])


def toolchain_versions():
    code, text = run(["sh", os.path.join(HERE, "tools", "ci", "toolchain_versions.sh")], out=path("versions.txt"))
    order = " ".join(line for line in lines(read(os.path.join(HERE, "tools", "ci", "build_job.sh")))
                     if re.fullmatch(r"sh tools/(ci/toolchain_versions|test)\.sh", line))
    return seen("build_job.sh runs [%s]; it printed:\n%s" % (order, text), status=code, text=text, order=order)


def version_of(tool):
    return ("toolchain_versions.sh prints %s's version" % tool,
            lambda r: re.search(r"^%s[ :(].*[0-9]+\.[0-9]+" % re.escape(tool), r.text, re.M))


# ---- the cases, in the order they run -------------------------------------------------------------------

STAND_IN_PASSED = ["BEGIN 32-bit receiver"] + FACTS + ["PASSED   32-bit receiver: Outcomes.About", SKIP_KIT, SKIP_UNSEEN,
                                                       "END 32-bit receiver: 1 passed, 0 failed, 2 skipped",
                                                       "1 passed, 0 failed, 2 skipped"]
DISAGREE = "::error title=selftest.bat exit status and closing line disagree::"

CASES = [
    dict(name="from-zip",
         line="kit_job.cmd from the kit's zip: Wine has no tar.exe, and the job fails with exit status 2 saying so",
         run=job_from_zip,
         expect=[status(2),
                 says("::error title=kit_job::no C:\\windows\\System32\\tar.exe on this Windows, which Windows 10 1803 "
                      "and later have: unpack the kit and give its folder"),
                 holds("nothing was unpacked", lambda r: not r.unpacked)]),
    # Stand-in kits: each way of reading a status and a closing line; where they disagree the job must fail.
    # name, its status, its results' lines, the job's status, the annotation it must print, the verdict's word.
    stand_in_case("passed", 0, STAND_IN_PASSED, 0,
                  "::notice title=selftest.bat passed::1 passed, 0 failed, 2 skipped", "passed"),
    summary_names_the_machine("passed"),
    stand_in_case("failed", 1, ["BEGIN 32-bit receiver", "PASSED   32-bit receiver: Outcomes.About", FAILED_LINE,
                                "1 passed, 1 failed, 0 skipped"], 1,
                  "::error title=selftest.bat failed::1 passed, 1 failed, 0 skipped (the failed tests are above and in "
                  "the artifact selftest-results.txt)", "failed", more=[says(FAILED_LINE)]),
    stand_in_case("blocked", 3, FACTS + ["BLOCKED  32-bit receiver: Outcomes.Delivered -- refused",
                                         "1 passed, 0 failed, 0 skipped, 1 blocked"], 0,
                  "::warning title=selftest.bat blocked by application control::Windows refused to start the unsigned "
                  "tlv_send.exe: 1 passed, 0 failed, 0 skipped, 1 blocked. No result from this machine, so a tag is "
                  "not released; selftest-results.txt names the blocked tests.", "blocked"),
    summary_names_the_machine("blocked"),
    stand_in_case("cannot", 2, [], 2, "::error title=selftest.bat could not run::exit status 2: no closing line",
                  "could not run"),
    stand_in_case("zero-but-failed", 0, [FAILED_LINE, "1 passed, 1 failed, 0 skipped"], 1,
                  DISAGREE + "exit status 0, closing line: 1 passed, 1 failed, 0 skipped", "failed"),
    stand_in_case("one-but-passed", 1, ["2 passed, 0 failed, 0 skipped"], 1,
                  DISAGREE + "exit status 1, closing line: 2 passed, 0 failed, 0 skipped", "failed"),
    stand_in_case("zero-no-closing", 0, ["BEGIN 32-bit receiver"], 1,
                  DISAGREE + "exit status 0, closing line: no closing line", "failed"),
    stand_in_case("three-none-blocked", 3, ["2 passed, 0 failed, 0 skipped"], 1,
                  DISAGREE + "exit status 3, closing line: 2 passed, 0 failed, 0 skipped", "failed"),
    # What the passed run showed: the machine, the desktop and what its box tests checked there (here no one saw
    # it), the count of skips and each skip with its reason.
    dict(name="passed-shows-its-run",
         line="kit_job.cmd selftest, passed: the verdict and the step summary carry the Windows, the desktop and its "
              "kind (no one sees it), and each skip with its reason",
         run=passed_verdict_and_summary,
         expect=[holds("the verdict is, whole:\n" + PASSED_VERDICT, lambda r: r.verdict == PASSED_VERDICT),
                 holds("the step summary is, whole:\n" + PASSED_SUMMARY, lambda r: r.summary == PASSED_SUMMARY)]),
    # The kit runs within the job's own cmd (call), so that its exit /b status is the one read, not that of a cmd
    # started around it.
    dict(name="kit-by-call", line="kit_job.cmd starts the kit's script with call", run=kit_job_script,
         expect=[holds("kit_job.cmd holds the line call \"%script%\" <nul", lambda r: 'call "%script%" <nul' in r.lines),
                 holds("kit_job.cmd does not hold cmd /d /c %script%",
                       lambda r: "cmd /d /c %script%" not in r.text.lower())]),
    # The release after those verdicts: it refuses while a machine's verdict is blocked or missing, naming the
    # machine; with every verdict passed it creates the release; a re-run publishes a draft left behind, leaves a
    # published release with the same files as it is, and fails on one whose files differ, never replacing them.
    release_case("release-blocked", "publish_release.sh after a blocked run: refuses, naming windows-11-arm (blocked) "
                 "and windows-2025 (no verdict), and asks gh nothing", "windows-2022 windows-2025 windows-11-arm",
                 setup=release_stand_ins,
                 expect=[status(1), GH_NOT_ASKED,
                         says("    windows-11-arm gave no result: its kit job says \"blocked: selftest.bat: 1 passed, 0 "
                              "failed, 0 skipped, 1 blocked\""),
                         says("    windows-2025 gave no result: no verdict of its kit job (kit-windows-2025.txt)"),
                         lacks("windows-2022")]),
    release_case("release-skips", "publish_release.sh refuses a machine whose kit skipped what its README does not "
                 "expect there (the 64-bit receiver on Windows 11 on ARM64, the icons on a seen desktop), naming each "
                 "skip; Windows 10 on ARM64's 64-bit receiver and the [kit] skips pass", "windows-2025 windows-10-arm",
                 setup=unexpected_skips,
                 expect=[status(1), GH_NOT_ASKED]
                 + [says("    windows-2025 skipped what the kit's README.txt does not expect on %s: %s"
                         % (ARM64_11[len("Windows: "):], skip)) for skip in (X64_UNKNOWN, ICONS_WINE)]
                 + [holds("the output names two things, no more",
                          lambda r: sum(1 for line in lines(r.text) if line.startswith("    ")) == 2)]),
    release_case("release-first", "publish_release.sh with every verdict passed and no release: creates it with the "
                 "three files, its notes saying per machine what the kit showed (here: box texts checked on standard "
                 "error: no desktop)", "windows-2022", setup=no_release,
                 expect=[status(0), gh_asked("release view;release create;"), PUBLISHED_AS_MADE,
                         gh_called(r"^gh release create v%s --repo tlv/check --verify-tag --title tlv_send %s --notes "
                                   % (re.escape(VERSION), re.escape(VERSION))),
                         gh_called(re.escape(" - windows-2022: selftest.bat: 1 passed, 0 failed, 2 skipped; box texts "
                                             "checked on standard error: no desktop; unattended.bat: 2 passed, 0 "
                                             "failed, 0 skipped; on %s " % WINDOWS_FACT[len("Windows: "):]))]),
    release_case("release-again", "publish_release.sh run again on its published release, the same bytes: downloads "
                 "and compares, leaves it as it is, succeeds", "windows-2022",
                 expect=[status(0), gh_asked("release view;release download;"), PUBLISHED_AS_MADE,
                         says("v%s is already published with these three files, byte for byte: left as it is"
                              % VERSION)]),
    release_case("release-draft", "publish_release.sh on a draft an earlier run left: uploads the three files "
                 "(--clobber, a draft's), then publishes it (--draft=false)", "windows-2022", setup=left_draft,
                 expect=[status(0), gh_asked("release view;release upload;release edit;"), PUBLISHED_AS_MADE,
                         gh_called(r"^gh release upload v%s --repo tlv/check --clobber " % re.escape(VERSION)),
                         gh_called(r"^gh release edit .* --draft=false$")]),
    release_case("release-differs", "publish_release.sh on a published release whose SHA256SUMS differs: fails naming "
                 "SHA256SUMS, and replaces none of its files", "windows-2022", setup=other_sums,
                 expect=[status(1), gh_asked("release view;release download;"),
                         holds("the output names SHA256SUMS as differing",
                               lambda r: re.search(r"^    SHA256SUMS: differs from this run's \(published SHA-256 ",
                                                   r.text, re.M)),
                         holds("the output names no zip as differing",
                               lambda r: not re.search(r"tlv_send-%s-.*: differs" % re.escape(VERSION), r.text)),
                         holds("the published SHA256SUMS is left as it was",
                               lambda r: r.sums == "another run's sums\n")]),
    release_case("release-hollow", "publish_release.sh with a zip that holds no tlv_send.exe: fails naming it, and "
                 "asks gh nothing", "windows-2022", setup=hollow_zip, folder=lambda: at.hollow,
                 expect=[status(1), GH_NOT_ASKED,
                         holds("the output names the zip without tlv_send.exe",
                               lambda r: re.search(r"^publish_release: tlv_send-%s-win32.zip holds no tlv_send-%s-win32/"
                                                   r"tlv_send.exe" % (re.escape(VERSION), re.escape(VERSION)),
                                                   r.text, re.M))]),
    # The kit's unattended.bat, through the job, under Wine's own schtasks.
    dict(name="unattended-under-wine",
         line="unattended.bat under Wine: it says that Wine cannot run its task as SYSTEM, and the job fails with exit "
              "status 2",
         run=unattended_under_wine,
         expect=[status(2), says("The check could not run: " + NO_SYSTEM_TASK),
                 says("::error title=unattended.bat could not run::exit status 2: SKIPPED  unattended: every case -- "
                      + NO_SYSTEM_TASK),
                 holds("the step summary says it could not run",
                       lambda r: "unattended.bat could not run: exit status 2, SKIPPED  unattended: every case -- "
                       + NO_SYSTEM_TASK in r.summary_lines),
                 holds("unattended-results.txt says why",
                       lambda r: "SKIPPED  unattended: every case -- " + NO_SYSTEM_TASK in r.results)]),
    dict(name="unattended-writes-only-its-results",
         line="unattended.bat wrote only unattended-results.txt in the kit's folder, and removed its scratch folder",
         run=lambda: seen("new [%s], gone [%s]" % (" ".join(at.unattended_new), " ".join(at.unattended_gone))),
         expect=[holds("its only new file is the kit's unattended-results.txt",
                       lambda r: at.unattended_new == [os.path.join(at.kit, "unattended-results.txt")]),
                 holds("nothing is gone", lambda r: not at.unattended_gone)]),
    # unattended.bat's failure paths, with a stand-in schtasks.exe found first on the PATH, in a copy of the kit each.
    # name, the task's last result, whether /run starts it, the script's wait in seconds, the reason.
    schtasks_case("never-started", 267011, False, 2,
                  "the task never started within 2 s of schtasks /run: its last result is 267011, has not run"),
    schtasks_case("last-result-1", 1, False, 2, "the task ended with last result 1 before it began the case: SYSTEM "
                  "could not start this file or enter unattended-scratch"),
    schtasks_case("sender-waits", 267009, True, 15,
                  "the sender did not end within 15 s of schtasks /run: a box waits where no one can see it"),
    schtasks_case("still-running", 267009, False, 2,
                  "the task started but did not begin the case within 2 s: it is still running, last result 267009"),
    # The task's trigger holds no date or time, whose format follows the locale.
    dict(name="schtasks-registration",
         line="unattended.bat registers its task with /sc onstart and no /st or /sd: nothing in it depends on the locale",
         run=registrations,
         expect=[c for name in SCHTASKS_ROWS for c in (registered_on_start(name), no_date_or_time(name))]),
    # The build job's failure artifact: each file must be where the upload's path names it.
    dict(name="failure-artifact",
         line=lambda r: "a failure forced under Wine: the upload on failure (%s) holds ctest's LastTest.log, the logs, "
         "the kept folder without its Wine prefix%s" % (r.upload, " and the Wine tree's log" if r.tree_log else ""),
         run=failure_artifact,
         expect=[holds("the forced ctest failure failed", lambda r: r.forced != 0),
                 holds("the upload on failure is build/ci/failure/", lambda r: r.upload == "build/ci/failure/")]
         + [kept(f) for f in ("ctest/forced/LastTest.log", "logs/test-forced.log",
                              "kept/tlv-forced-check.000000/out.txt", "contents.txt")]
         + [holds("LastTest.log holds the test's output",
                  lambda r: "forced failure" in read(os.path.join(r.kept, "ctest", "forced", "LastTest.log"))),
            holds("the kept folder's Wine prefix is left out",
                  lambda r: not os.path.exists(os.path.join(r.kept, "kept", "tlv-forced-check.000000", "wine"))),
            holds("the upload holds wine-tree.log, where the tree has its log",
                  lambda r: not r.tree_log or os.path.getsize(os.path.join(r.kept, "wine-tree.log")) > 0),
            holds("ci.yml runs tools/ci/keep_failure.sh . /tmp",
                  lambda r: re.search(r"run: sh tools/ci/keep_failure.sh \. /tmp$", r.workflow, re.M))]),
    # Every check that keeps a work folder on failure keeps it where keep_failure.sh looks (tlv-*-check.*).
    dict(name="work-folders",
         line="every check that keeps its work folder in /tmp keeps it as tlv-*-check.XXXXXX, which keep_failure.sh "
              "gathers",
         run=work_folders,
         expect=[holds("this check is among them", lambda r: "tools/ci/check_windows_jobs.py" in r.names),
                 holds("each is named tlv-*-check.XXXXXX",
                       lambda r: all(re.fullmatch(r"tlv-.*-check\.XXXXXX", n) for n in r.names.values()))]),
    # The workflow, read.
    workflow_case("workflow-pins", "every action pinned to a commit of a Node 24 major with its version beside it, "
                  "every upload may overwrite, no checkout keeps credentials, LANG=C.UTF-8, the machines and verdicts "
                  "as the scripts take them", workflow_faults),
    workflow_case("workflow-hang", "the build step has a time limit below the job's, and the failure artifact is kept "
                  "on failure() || cancelled()", hang_keeps_logs),
    workflow_case("workflow-downloads", "every download-artifact names this run (run-id) with a token, in a job that "
                  "grants actions: read", downloads_of_this_run),
    workflow_case("workflow-concurrency", "the release runs one at a time per tag (concurrency on github.ref, "
                  "cancel-in-progress false)", one_release_at_a_time),
    dict(name="workflow-machines-step",
         line=lambda r: "ci.yml: the machines step (%s) fails when windows_machines.sh fails (status %s), and gives its "
         "list when it works" % (r.shell, r.unsaid),
         run=machines_step,
         expect=[holds("it fails when windows_machines.sh fails", lambda r: r.unsaid != 0),
                 holds("it succeeds for a public repository", lambda r: r.public == 0),
                 holds("it gives windows=" + MACHINES_PUBLIC, lambda r: r.output == "windows=" + MACHINES_PUBLIC)]),
    # windows-11-arm, which the service offers to public repositories only.
    dict(name="windows-machines",
         line="windows_machines.sh: windows-11-arm in a public repository, the other two in a private one, and no "
              "guess when it is not said",
         run=machine_lists,
         expect=[holds("public: " + MACHINES_PUBLIC, lambda r: r.public == MACHINES_PUBLIC),
                 holds("private: " + MACHINES_PRIVATE, lambda r: r.private == MACHINES_PRIVATE),
                 holds("it fails when it is not said", lambda r: r.unsaid != 0)]),
    # The toolchain's versions, printed by the build job before the test command.
    dict(name="toolchain-versions",
         line="the build job prints the versions of MinGW-w64, binutils, CMake, Wine and Node before the test command",
         run=toolchain_versions,
         expect=[status(0)] + [version_of(tool) for tool in ("MinGW-w64", "binutils", "CMake", "Wine", "Node")]
         + [holds("no package is \"not installed\"", lambda r: "not installed" not in r.text),
            holds("build_job.sh runs toolchain_versions.sh, then the test command",
                  lambda r: r.order == "sh tools/ci/toolchain_versions.sh sh tools/test.sh")]),
]


# ---- the runner ------------------------------------------------------------------------------------------

def fail(name, words):
    print("FAIL %s: %s" % (name, words), flush=True)
    at.failures += 1
    return False


def holds_safely(test, r):
    try:
        return bool(test(r))
    except Exception:   # a file the condition reads is not there: the condition does not hold
        return False


def run_case(case):
    try:
        r = case["run"]()
    except Exception as e:
        return fail(case["name"], "the case could not run: %r" % e)
    wrong = [words for words, test in case["expect"] if not holds_safely(test, r)]
    line = case["line"](r) if callable(case["line"]) else case["line"]
    if not wrong:
        print("ok   " + line, flush=True)
        return True
    fail(case["name"], line)
    for words in wrong:
        print("     not: " + words.replace("\n", "\n          "))
    if getattr(r, "show", ""):
        print(r.show.rstrip("\n"))
    return False


def main(argv):
    if len(argv) != 3 or not all(os.path.isfile(os.path.join(a, "CMakeCache.txt")) for a in argv[1:]):
        print("usage: %s BUILD_I686 BUILD_X86_64   (configured and built windows-i686 and windows-x86_64 folders)"
              % argv[0], file=sys.stderr)
        return 2
    started = time.time()
    i686, x86_64 = (os.path.abspath(a) for a in argv[1:])
    at.work = subprocess.run(["sh", "-c", WORK_FOLDER], stdout=subprocess.PIPE, check=True, text=True).stdout.strip()
    # Killed or interrupted, it still ends its server, and with it its programs.
    signal.signal(signal.SIGINT, lambda *_: sys.exit(130))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        if prepare(i686, x86_64):
            for case in CASES:
                run_case(case)
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if at.server:
            wine(["--server", "-k"])
        print("check_windows_jobs: %d failure(s) in %d s" % (at.failures, time.time() - started), flush=True)
        if at.failures == 0:
            shutil.rmtree(at.work, ignore_errors=True)
        else:
            print("check_windows_jobs: outputs and kits kept in " + at.work, flush=True)
    return 1 if at.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
