#!/usr/bin/env python3
"""Checks the self-test kit as a Windows user uses it, as a table of cases: each row names the run it reads and what must be seen there; runs are made once, when a row first needs them."""
# Started by tools/release/check_selftest_kit.sh, which makes the work folder
# (/tmp/tlv-kit-check.XXXXXX, where tools/ci/keep_failure.sh finds it).
#
# The kit is made from the tested windows-i686 and windows-x86_64 build
# folders (or taken, --kit=ZIP), unpacked into a folder with blanks and
# letters no single ANSI code page holds, and run whole once, through the CI
# workflow's kit job, under a Wine whose Z:\usr\share can be written: 0
# failed, exactly the skips the kit's README.txt names for such a Wine, each
# with its reason, and no file left, changed or taken away outside the kit's
# folder. Short runs under the project's Wine, whose Z:\usr\share is
# read-only, then run the case that needs such a folder, and answer as
# Windows 10 on ARM64 (the test program's stand-in answers,
# TLV_SYSTEM_ANSWERS), which must skip the 64-bit receiver saying why, and as
# Windows 11 on ARM64, which must run it. Meanwhile the kit is made again, at
# a lower priority, from a copy of the sources elsewhere: byte for byte.
#
# A row: its name, the run it reads, what an "ok" line says, and its
# conditions, each a description and a test on the run's record. A failed
# condition prints "FAIL ROW: DESCRIPTION: what was seen". --only=ROW,...
# (names or shell patterns) keeps to those rows and the runs they need; the
# test command runs them all.
import fnmatch
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

USAGE = "usage: check_selftest_kit.sh [--kit=ZIP] [--only=ROW,...] BUILD_I686 BUILD_X86_64   (configured and built windows-i686 and windows-x86_64 folders)"
HERE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_SH = os.path.join(HERE, "tools", "wine", "run.sh")
SHARED = os.path.join(HERE, "tools", "release", "package_checks.sh")

# The facts each run reports (SystemFacts in tests/e2e/run_report.cpp), as
# they must read here: extended regular expressions, each from the start of
# its line, which starts with the fact's name and ": ". Under Wine a program
# runs in session 1 of WinSta0, a desktop someone sees.
facts = [
    r"Windows: Windows .*, 64-bit, processor x64, this program (x86 \(WOW64\)|x64)$",
    r"x64 programs: run here -- this is x64 Windows$",
    r"Wine: [0-9]",
    r"system code page: ANSI [0-9]+, OEM [0-9]+",
    r"desktop: seen -- window station WinSta0 marked visible, session 1;",
]

# A short run answers as Windows 10 on ARM64 (no GetMachineTypeAttributes,
# build 19045), which emulates no x64 programs: it must skip the 64-bit
# receiver, saying why.
NO_X64_ANSWERS = "IsWow64Process2=ARM64,GetMachineTypeAttributes=missing,RtlGetVersion=10.0.19045"
NO_X64_REASON = ("this Windows runs no x64 programs: this is Windows on ARM64 before Windows 11 "
                 "(version 10.0 build 19045), which emulates 32-bit x86 programs only")
# A short run answers as Windows 11 on ARM64, whose x64 programs run through
# emulation: its 64-bit receiver must run all the same.
ARM64_ANSWERS = "IsWow64Process2=ARM64,GetMachineTypeAttributes=user,RtlGetVersion=10.0.26100"
PREMISE_CASE = "Publisher.AFolderThatCannotBeWrittenIsSaidSo"

# Smart App Control, each value of the registry set in the kit's prefix:
# what tests\app_control.bat says and what it notes.
APP_CONTROL = [
    ("0", "Smart App Control: off.", "off (VerifiedAndReputablePolicyState 0)"),
    ("1", "Smart App Control is ON. Windows will refuse to start this kit's test",
     "on (VerifiedAndReputablePolicyState 1): Windows refuses to start unsigned programs it does not know, "
     "this kit's and tlv_send.exe among them"),
    ("2", "Smart App Control: evaluation; it blocks nothing yet.", "evaluation, nothing blocked yet (VerifiedAndReputablePolicyState 2)"),
    ("absent", "Smart App Control: not on this Windows.", "not on this Windows (no VerifiedAndReputablePolicyState)"),
]
POLICY = r"HKLM\SYSTEM\CurrentControlSet\Control\CI\Policy"

# Starts of tlv_send.exe that Windows' application control refuses, and the
# cases a run told to see every start fail so runs.
REFUSED = [
    ("4551", "ERROR_SYSTEM_INTEGRITY_POLICY_VIOLATION",
     "Outcomes.*:BoxIcons.ExpectedPicturesTellTheIconsApart:UnseenDesktop.TheBoxTestsCheckTheLinesThere"),
    ("1260", "ERROR_ACCESS_DISABLED_BY_POLICY", "Outcomes.Delivered"),
]
BLOCKED_LAST_LINE = ("Windows' application control blocked the run: it refused to start the unsigned tlv_send.exe "
                     "(README.txt, \"Windows that block unknown programs\")")


# ---- small helpers -----------------------------------------------------

def sha(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def read(path):
    """A file's text with its CRs taken out, as tr -d '\\r' gives it; "" when it is not there."""
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace").replace("\r", "")
    except OSError:
        return ""


def lines_of(text):
    parts = text.split("\n")
    return parts[:-1] if parts and parts[-1] == "" else parts


def last_line(text):
    found = lines_of(text)
    return found[-1] if found else ""


def last_nonblank(text):
    found = [line for line in lines_of(text) if line.strip()]
    return found[-1] if found else ""


def sed_range(text, start):
    """The lines from each one matching start to the next blank line, as sed -n '/START/,/^$/p' prints them."""
    out, on = [], False
    for line in lines_of(text):
        if on:
            out.append(line)
            on = line != ""
        elif re.search(start, line):
            out.append(line)
            on = True
    return out


def sort_lines(found):
    """Sorted as sort(1) sorts them here, so the digest below reads as before."""
    if not found:
        return []
    done = subprocess.run(["sort"], input="".join(line + "\n" for line in found), capture_output=True, text=True)
    return lines_of(done.stdout)


def windows_path(path):
    return "Z:" + path.replace("/", "\\")


def say(line):
    print(line, flush=True)


class Broken(Exception):
    """A run that could not be made: every row on it fails, saying why."""


# ---- the check's state: folders, the kit, the Wines, the rebuild ------

S = {"servers": [], "rebuild": None, "failures": 0}


def make_kit(source, b32, b64, out_dir, log, env=None):
    """Makes a kit with the project's maker; its zip's path, or None with the maker's output in log."""
    with open(log, "w") as out:
        status = subprocess.call(
            ["python3", os.path.join(source, "tools/release/make_selftest_kit.py"), "--source", source,
             "--exe", b32 + "/tlv_send.exe", "--e2e-32", b32 + "/tests/sender_e2e_test.exe",
             "--e2e-64", b64 + "/tests/sender_e2e_test.exe", "--receiver", b32 + "/tlv_receiver.exe",
             "--out-dir", out_dir], stdout=out, stderr=subprocess.STDOUT, env=env)
    if status != 0:
        return None
    for line in lines_of(read(log)):
        if line.startswith("self-test kit: "):
            return line[len("self-test kit: "):]
    return None


def shared(function, *args):
    """One check of package_checks.sh, which check_release.sh shares: (its status, its output lines)."""
    done = subprocess.run(
        ["sh", "-c", '. "$0"; ok() { echo "ok   $*"; }; fail() { echo "FAIL $*"; }; "$@"; echo "top=${top:-}"',
         SHARED, function, *args], capture_output=True, text=True)
    return done.returncode, lines_of(done.stdout + done.stderr)


def wine(args, prefix=None, out=None, cwd=None, **variables):
    """A program under Wine through tools/wine/run.sh, with only the launcher's own variables, a UTF-8
    locale and the ones given (usr_share, refused, answers, filter, or any named as they are); its status."""
    env = {"PATH": os.environ["PATH"], "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8",
           "TLV_WINEPREFIX": prefix or S["prefix"]}
    if os.environ.get("TLV_WINE_TREE"):
        env["TLV_WINE_TREE"] = os.environ["TLV_WINE_TREE"]
    names = {"usr_share": "TLV_WINE_WRITABLE_USR_SHARE", "refused": "TLV_REFUSED_START_ERROR",
             "answers": "TLV_SYSTEM_ANSWERS", "filter": "GTEST_FILTER"}
    for key, value in variables.items():
        if value:
            env[names.get(key, key)] = value
    sink = open(out, "w") if out else subprocess.DEVNULL
    try:
        return subprocess.call([RUN_SH, *args], env=env, stdin=subprocess.DEVNULL, stdout=sink,
                               stderr=subprocess.STDOUT, cwd=cwd or S["work"])
    finally:
        if out:
            sink.close()


def writable(args, **kw):
    """The same, under the Wine whose Z:\\usr\\share is the check's own folder, which can be written."""
    return wine(args, prefix=S["writable_prefix"], usr_share=S["usr_share"], **kw)


def in_kit(args, out, **kw):
    """A command line in the kit's folder, as a user at a prompt there types it (run.sh cannot start in a
    folder with blanks in its name, so cmd goes there itself first)."""
    return wine(["cmd", "/c", "cd", "/d", S["windows_kit"], "&&", *args], out=out, **kw)


def listing(folder, left_out=None):
    """What lies in a place a run could touch: files by size and SHA-256, links by target, folders by name;
    no times, which Wine's own work on a folder changes."""
    found = []

    def walk(path, relative):
        for entry in sorted(os.scandir(path), key=lambda e: e.name):
            name = relative + entry.name
            if name == left_out:
                continue
            if entry.is_symlink():
                found.append("link   %s/%s -> %s" % (folder, name, os.readlink(entry.path)))
            elif entry.is_dir():
                found.append("folder %s/%s" % (folder, name))
                walk(entry.path, name + "/")
            elif entry.is_file():
                found.append("file   %s/%s %d %s" % (folder, name, entry.stat().st_size, sha(entry.path)))
    if os.path.isdir(folder):
        walk(folder, "")
    return sorted(found)


def list_places():
    """Each prefix's drive C: (the Windows temporary folder, the user's profile, the system folders) and
    drive letters, the writable Z:\\usr\\share, and the folder the kit lies in, beside the kit."""
    found = []
    for place in (S["prefix"] + "/drive_c", S["prefix"] + "/dosdevices", S["writable_prefix"] + "/drive_c",
                  S["writable_prefix"] + "/dosdevices", S["usr_share"]):
        found += listing(place)
    return found + listing(S["folder"], S["top"])


# ---- the runs: each made once, when a row first reads it ---------------

def run_kit(r):
    """(a) The kit, made from the tested build folders as the build makes it, or taken as given;
    (b) unpacked as a user unpacks it, into a folder whose name has blanks and letters that no single
    ANSI code page holds together."""
    work = S["work"]
    if S["kit_zip"] is None:
        zip_path = make_kit(S["source"], S["i686"], S["x86_64"], S["i686"], work + "/kit.log")
        if zip_path is None:
            say(read(work + "/kit.log").rstrip("\n"))
            raise Broken("making the kit failed (see %s/kit.log)" % work)
        r["made"] = "kit made from %s and %s: %s (sha256 %s)" % (S["i686"], S["x86_64"], zip_path, sha(zip_path))
        if "rebuild" in S["wanted"]:
            start_rebuild(zip_path)
    else:
        zip_path = os.path.join(os.path.abspath(os.path.dirname(S["kit_zip"])), os.path.basename(S["kit_zip"]))
        if not os.path.isfile(zip_path):
            raise Broken("no kit at %s" % S["kit_zip"])
        r["made"] = "kit taken as given: %s (sha256 %s)" % (zip_path, sha(zip_path))
    folder = work + "/Prüfung Тест 検査"
    os.makedirs(folder)
    status, said = shared("unpack_one_folder", zip_path, folder)
    if status != 0:
        raise Broken("; ".join(line for line in said if line.startswith("FAIL")) or "unzip failed")
    top = [line for line in said if line.startswith("top=")][-1][4:]
    S.update(zip=zip_path, folder=folder, top=top, kit=folder + "/" + top)
    r.update(zip=zip_path, kit=S["kit"], kit_sha=sha(S["kit"] + "/tlv_send.exe"),
             release_zip=S["i686"] + "/" + re.sub(r"-selftest$", "-win32", top) + ".zip")


def start_rebuild(zip_path):
    """(e) The same sources in another folder, built again beside the runs under Wine, at a lower priority:
    those runs, which the check waits for, go first, and the compiler takes what they leave. Tracked and
    untracked (not ignored) files as they are in the working tree; build/ is ignored. The copy is no git
    checkout: it gets the commit time from here, as a release build would."""
    work = S["work"]
    epoch = os.environ.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", S["source"], "log", "-1", "--format=%ct"], capture_output=True, text=True).stdout.strip()
    copy = work + "/elsewhere/tlv-sources"
    shared("copy_sources", S["source"], copy)
    S["copy"] = copy
    # What the rebuild proves is a property of the sources, the toolchain and
    # the kit they give: once a copy of these very sources, built by this very
    # toolchain, gave this kit byte for byte, building them again proves
    # nothing new. A changed file, package or kit is built again.
    S["proof"] = "%s %s %s" % (sources_digest(copy, epoch), toolchain_digest(), sha(zip_path))
    recorded = read(PROOF_RECORD()).split("\n")
    if recorded[0] == S["proof"] and not os.environ.get("TLV_KIT_REBUILD"):
        S["proven"] = recorded[1] if len(recorded) > 1 else "an earlier run"
        return
    script = r'''copy=$1 work=$2 epoch=$3
log="$work/copy-build.log"
cmake --preset windows-i686 -S "$copy" -B "$copy/b32" >"$log" 2>&1 &&
nice -n 10 cmake --build "$copy/b32" --target tlv_send tlv_receiver sender_e2e_test >>"$log" 2>&1 &&
cmake --preset windows-x86_64 -S "$copy" -B "$copy/b64" -DTLV_SHIPPED_EXE="$copy/b32/tlv_send.exe" >>"$log" 2>&1 &&
nice -n 10 cmake --build "$copy/b64" --target sender_e2e_test >>"$log" 2>&1 &&
SOURCE_DATE_EPOCH=$epoch python3 "$copy/tools/release/make_selftest_kit.py" --source "$copy" \
    --exe "$copy/b32/tlv_send.exe" --e2e-32 "$copy/b32/tests/sender_e2e_test.exe" \
    --e2e-64 "$copy/b64/tests/sender_e2e_test.exe" --receiver "$copy/b32/tlv_receiver.exe" \
    --out-dir "$work/elsewhere" >"$work/copy-kit.log" 2>&1'''
    # A session of its own, so that ending the check ends the compilers too.
    S["rebuild"] = subprocess.Popen(["sh", "-c", script, "rebuild", copy, work, epoch],
                                    stdin=subprocess.DEVNULL, start_new_session=True)


def PROOF_RECORD():
    """Where the last rebuild that gave the kit byte for byte is noted, beside the tested build."""
    return S["i686"] + "/kit-rebuilt-identical.txt"


def sources_digest(copy, epoch):
    """The SHA-256 of the copied sources (each file's path and bytes, in order) and the commit time they get."""
    digest = hashlib.sha256(epoch.encode())
    for folder, folders, files in os.walk(copy):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            digest.update(os.path.relpath(path, copy).encode() + b"\0")
            with open(path, "rb") as f:
                digest.update(f.read())
    return digest.hexdigest()


def toolchain_digest():
    """The SHA-256 of the versions of the packages the build is made with."""
    listed = subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version}\\n", "*mingw-w64*", "cmake",
                             "ninja-build", "googletest", "libgtest-dev", "python3", "zip"],
                            capture_output=True, text=True).stdout
    return hashlib.sha256(listed.encode()).hexdigest()


def run_wines(r):
    """(c) Two fresh prefixes of the check's own, with no drive letter mapped, no variable of the project's
    set and no file outside the kit: one under the project's Wine, whose Z:\\usr\\share is its read-only tree,
    and one whose Z:\\usr\\share is a folder of the check's own that can be written, as another Wine run as
    root may let it (TLV_WINE_WRITABLE_USR_SHARE in tools/wine/run.sh). Their servers kept up until the
    check ends; then the probe of the writable one, and the listing of the places before the runs."""
    need("kit")
    work = S["work"]
    S.update(prefix=work + "/wine", writable_prefix=work + "/wine-writable", usr_share=work + "/usr-share",
             windows_kit=windows_path(S["kit"]))
    for made in (S["prefix"], S["writable_prefix"]):
        with open(work + "/prefix.log", "w") as log:
            status = subprocess.call([HERE + "/tools/wine/prefix.sh", made, "null", HERE + "/build/wineprefix-template"],
                                     stdout=log, stderr=subprocess.STDOUT)
        if status != 0:
            say(read(work + "/prefix.log").rstrip("\n"))
            raise Broken("no Wine prefix could be made in %s" % made)
    os.mkdir(S["usr_share"])
    wine(["--server", "-p"])
    S["servers"].append(S["prefix"])
    writable(["--server", "-p"])
    S["servers"].append(S["writable_prefix"])
    # Wine's own background services start with the first program and keep its output open.
    wine(["cmd", "/c", "exit"])
    writable(["cmd", "/c", "exit"])
    # The writable Wine is what it stands for: a file made in its Z:\usr\share lands in the check's folder.
    probe = S["usr_share"] + "/tlv-kit-check-probe.txt"
    writable(["cmd", "/c", "echo probe>Z:\\usr\\share\\tlv-kit-check-probe.txt"])
    r["probe_landed"] = os.path.isfile(probe)
    if r["probe_landed"]:
        os.remove(probe)
    S["places_before"] = list_places()


def run_whole(r):
    """The kit run whole as a user runs it, under the writable Wine, as the CI workflow's kit job runs it:
    cmd runs tools\\ci\\kit_job.cmd, which calls selftest.bat in the kit's folder and writes the notice,
    the step summary and the verdict."""
    need("wines")
    work = S["work"]
    summary_file, verdict_file = work + "/job-summary.md", work + "/job-verdict.txt"
    started = time.time()
    r["status"] = writable(["cmd", "/d", "/c", windows_path(HERE + "/tools/ci/kit_job.cmd"), "selftest", S["windows_kit"]],
                           out=work + "/job.out", GITHUB_STEP_SUMMARY=windows_path(summary_file),
                           KIT_JOB_VERDICT=windows_path(verdict_file))
    seconds = int(time.time() - started)
    r["job"] = read(work + "/job.out")
    # What selftest.bat itself printed: the job's lines between its own two.
    out = []
    for line in lines_of(r["job"]):
        if re.search(r"^== selftest.bat ended with exit status ", line):
            break
        if not re.search(r"^== selftest.bat in ", line):
            out.append(line)
    r["out"] = "".join(line + "\n" for line in out)
    with open(work + "/selftest.out", "w") as f:
        f.write(r["out"])
    r["closing"] = last_nonblank(r["out"])
    say("     kit run under the writable Wine, through the kit job: %d s, exit status %d, closing line: %s"
        % (seconds, r["status"], r["closing"]))
    r["has_results"] = os.path.isfile(S["kit"] + "/selftest-results.txt")
    r["results"] = read(S["kit"] + "/selftest-results.txt")
    with open(work + "/results.txt", "w") as f:
        f.write(r["results"])
    r["summary"] = read(summary_file)
    r["verdict"] = read(verdict_file)
    found = lines_of(r["results"])
    r["windows_fact"] = next((line for line in found if line.startswith("Windows: ")), "")
    r["desktop_fact"] = next((line for line in found if line.startswith("desktop: ")), "")
    # Every skip, with its reason, in the order of the run.
    r["skip_lines"] = [line for line in found if line.startswith("SKIPPED ")]
    # The run's result lines, sorted, by their digest, and its skips with their reasons: two runs of the
    # kit on the same Wine print the same.
    result_lines = sort_lines([line for line in found if re.match(r"(PASSED|FAILED|SKIPPED|BLOCKED) ", line)])
    with open(work + "/result-lines.txt", "w") as f:
        f.write("".join(line + "\n" for line in result_lines))
    say("     the run's %d result lines, sorted: sha256 %s; its skips:" % (len(result_lines), sha(work + "/result-lines.txt")))
    for line in sort_lines([line for line in found if line.startswith("SKIPPED")]):
        say("       " + line)


def run_app_control(r, state):
    """tests\\app_control.bat in the kit's folder, under the project's Wine, with the registry's value set."""
    need("wines")
    if state == "absent":
        wine(["reg", "delete", POLICY, "/v", "VerifiedAndReputablePolicyState", "/f"])
    else:
        wine(["reg", "add", POLICY, "/v", "VerifiedAndReputablePolicyState", "/t", "REG_DWORD", "/d", state, "/f"])
    noted = S["kit"] + "/app-control.txt"
    if os.path.exists(noted):
        os.remove(noted)
    out = "%s/app-control-%s.out" % (S["work"], state)
    in_kit(["tests\\app_control.bat", "app-control.txt"], out)
    r["out"], r["noted"] = read(out), read(noted)
    if os.path.exists(noted):
        os.remove(noted)
    if state == "absent":
        wine(["reg", "delete", POLICY, "/v", "VerifiedAndReputablePolicyState", "/f"])


def run_refused(r, error):
    """A start of tlv_send.exe that Windows' application control refuses: the kit's test program, told to
    see every start fail with that error, then asked for the run's total."""
    need("wines")
    kit, work = S["kit"], S["work"]
    cases = next(row[2] for row in REFUSED if row[0] == error)
    if os.path.exists(kit + "/refused.txt"):
        os.remove(kit + "/refused.txt")
    in_kit(["tests\\end_to_end_32bit.exe", "--gtest_brief=1", "--sender=tlv_send.exe", "--scratch=selftest-scratch-refused",
            "--data=tests\\data", "--guide=docs\\user-guide.md", "--night-bat=docs\\examples\\night.bat",
            "--results=refused.txt", "--gtest_filter=" + cases], "%s/refused-%s.out" % (work, error), refused=error)
    r["status"] = in_kit(["tests\\end_to_end_32bit.exe", "--total=refused.txt"], "%s/refused-%s-total.out" % (work, error))
    r["results"] = read(kit + "/refused.txt")
    with open("%s/refused-%s.txt" % (work, error), "w") as f:
        f.write(r["results"])
    r["last"] = last_nonblank(read("%s/refused-%s-total.out" % (work, error)))
    if os.path.exists(kit + "/refused.txt"):
        os.remove(kit + "/refused.txt")
    shutil.rmtree(kit + "/selftest-scratch-refused", ignore_errors=True)


def run_short(r, name, cases, answers=""):
    """(d3) A short run of selftest.bat under the project's Wine, in its own prefix and the kit's folder,
    with GTEST_FILTER keeping each suite to the cases named, and TLV_SYSTEM_ANSWERS where it answers for
    another machine."""
    need("wines")
    results = S["kit"] + "/selftest-results.txt"
    if os.path.exists(results):
        os.remove(results)
    started = time.time()
    r["status"] = in_kit(["selftest.bat"], "%s/selftest-%s.out" % (S["work"], name), filter=cases, answers=answers)
    r["seconds"] = round(time.time() - started)
    r["out"], r["results"] = read("%s/selftest-%s.out" % (S["work"], name)), read(results)
    with open("%s/%s-results.txt" % (S["work"], name), "w") as f:
        f.write(r["results"])
    if os.path.exists(results):
        os.remove(results)
    r["closing"] = last_line(r["results"])


def run_places_after(r):
    """The places a run could touch besides the kit's folder, listed again after every run of the table."""
    need("wines")
    r["before"], r["after"] = S["places_before"], list_places()
    r["scratch"] = [name for name in sorted(os.listdir(S["kit"])) if "scratch" in name.lower()]


def run_rebuild(r):
    """The kit made again from the copy of the sources, started in the background after the kit was made."""
    need("kit")
    r["proven"] = S.get("proven")
    if r["proven"]:
        r.update(started=True, status=0, copy_zip=S["zip"], same=True)
        return
    r["started"] = S["rebuild"] is not None
    if not r["started"]:
        return
    r["status"] = S["rebuild"].wait()
    S["rebuild"] = None
    r["copy_zip"] = ""
    for line in lines_of(read(S["work"] + "/copy-kit.log")):
        if line.startswith("self-test kit: "):
            r["copy_zip"] = line[len("self-test kit: "):]
    r["same"] = bool(r["copy_zip"]) and os.path.isfile(r["copy_zip"]) and open(r["copy_zip"], "rb").read() == open(S["zip"], "rb").read()
    if r["status"] == 0 and r["same"]:
        with open(PROOF_RECORD(), "w") as f:
            f.write("%s\nthe rebuild in %s on %s\n" % (S["proof"], S["copy"], time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))
    elif os.path.exists(PROOF_RECORD()):
        os.remove(PROOF_RECORD())


RUNS = {
    "kit": run_kit, "wines": run_wines, "whole": run_whole, "places": run_places_after, "rebuild": run_rebuild,
    "short premise": lambda r: run_short(r, "premise", PREMISE_CASE),
    "short no-x64": lambda r: run_short(r, "no-x64", "Outcomes.Delivered", NO_X64_ANSWERS),
    "short arm64": lambda r: run_short(r, "arm64", "Outcomes.Delivered", ARM64_ANSWERS),
}
for _state, _, _ in APP_CONTROL:
    RUNS["app-control " + _state] = (lambda state: lambda r: run_app_control(r, state))(_state)
for _error, _, _ in REFUSED:
    RUNS["refused " + _error] = (lambda error: lambda r: run_refused(r, error))(_error)

MADE = {}


def need(name):
    """The record of a run, made the first time it is asked for; Broken when it could not be made."""
    if name not in MADE:
        record = {}
        try:
            RUNS[name](record)
            MADE[name] = record
        except Broken as broken:
            MADE[name] = broken
        except Exception as error:   # made once all the same: a run is not tried again for each row on it
            MADE[name] = Broken("%s: %s" % (type(error).__name__, error))
    if isinstance(MADE[name], Broken):
        raise MADE[name]
    return MADE[name]


# ---- what a row expects: conditions on a run's record ------------------
# Each gives (description, test); a test returns None where it holds, or
# what was seen. A key "RUN:NAME" reads another run's record; a value that is
# a function is worked out from the record.

SOME = "one or more"


def value(r, key):
    if ":" in key:
        run, key = key.split(":", 1)
        return need(run)[key]
    return r[key]


def wanted(r, expected):
    return expected(r) if callable(expected) else expected


def is_(key, expected, description=None):
    def test(r):
        seen, want = value(r, key), wanted(r, expected)
        return None if seen == want else "[%s], not [%s]" % (seen, want)
    return (description or "%s is %s" % (key, expected), test)


def text_is(key, expected, description):
    """A whole text, as $(cat FILE) gives it: its trailing line ends left out."""
    def test(r):
        seen, want = value(r, key).rstrip("\n"), wanted(r, expected)
        return None if seen == want else "it reads:\n%s\n     and should read:\n%s" % (seen, want)
    return (description, test)


def has_line(key, text, description=None):
    def test(r):
        want = wanted(r, text)
        found = lines_of(value(r, key))
        return None if want in found else "no line [%s] in %s; its first lines: [%s]" % (want, key, " | ".join(found[:2]))
    return (description or "a line [%s] in %s" % (text, key), test)


def count_is(key, pattern, expected, description=None, first=None):
    """How many lines (of the first N, where given) match a regular expression, searched as grep does: so
    many, or SOME (one or more)."""
    def test(r):
        found = lines_of(value(r, key))[:first]
        n = sum(1 for line in found if re.search(wanted(r, pattern), line))
        want = wanted(r, expected)
        held = n > 0 if want is SOME else n == want
        return None if held else "%d line(s) like [%s] in %s" % (n, wanted(r, pattern), key)
    return (description or "%s line(s) like [%s] in %s" % (expected, pattern, key), test)


def has_match(key, pattern, description=None, first=None):
    return count_is(key, pattern, SOME, description or "a line like [%s] in %s" % (pattern, key), first)


def lacks_match(key, pattern, description=None):
    return count_is(key, pattern, 0, description or "no line like [%s] in %s" % (pattern, key))


def matches(key, pattern, description=None):
    def test(r):
        seen = value(r, key)
        return None if re.fullmatch(pattern, seen) else "[%s]" % seen
    return (description or "%s like [%s]" % (key, pattern), test)


def holds(description, test, seen=lambda r: "it does not"):
    return (description, lambda r: None if test(r) else seen(r))


def shared_check(function, *args):
    """A check of package_checks.sh, shared with check_release.sh: it holds where it says ok, and says so."""
    def test(r):
        status, said = shared(function, *[wanted(r, a) for a in args])
        r["shared_said"] = next((line[5:] for line in said if line.startswith("ok   ")), "")
        failed = [line for line in said if not line.startswith(("ok   ", "top="))]
        return None if status == 0 and r["shared_said"] and not failed else " / ".join(failed)
    return ("%s of tools/release/package_checks.sh" % function, test)


# ---- the table ---------------------------------------------------------

def case(name, run, says, *expect, shows=None, when=None):
    """A row: its name, the run it reads, what its ok line says, its conditions; shows prints what helps
    on failure; when, a premise that the row is not for where it does not hold (it says so)."""
    return {"name": name, "run": run, "says": says, "expect": expect, "shows": shows, "when": when}


def kit_file(name):
    return lambda r: r["kit"] + "/" + name


def receiver_counts(r, run):
    found = lines_of(r["results"])
    count = lambda kind: sum(1 for line in found if re.match("%s *%s: " % (kind, re.escape(run)), line))
    return "%d passed, %d failed, %d skipped" % (count("PASSED"), count("FAILED"), count("SKIPPED"))


def end_summary(r, run):
    return "\n".join(line[len("END %s: " % run):] for line in lines_of(r["results"]) if line.startswith("END %s: " % run))


def reported_facts(r):
    """The facts the runs report: the lines between each run's "run:" line and its "sender:" line."""
    found, on = set(), False
    for line in lines_of(r["results"]):
        if on:
            if line.startswith("sender: "):
                on = False
            elif not line.startswith("run: "):
                found.add(line)
        elif line.startswith("run: "):
            on = True
    return sorted(found)


def fact_name(line):
    return line.split(": ", 1)[0]


def readme(r):
    return read(need("kit")["kit"] + "/README.txt")


def readme_holds(r):
    """The kit's README.txt's list of what selftest-results.txt holds: the paragraph after "holds:"."""
    out, on = [], False
    for line in lines_of(readme(r)):
        if on and line.split():
            out.append(line)
        elif on and out:
            break
        elif re.search(r"selftest-results.txt, written beside selftest.bat, holds:", line):
            on = True
    return " ".join(" ".join(out).split()).lower()


def named_skips(r, heading, pattern=r"^    ([A-Za-z].*)$"):
    return [m.group(1) for line in sed_range(readme(r), heading) for m in [re.match(pattern, line)] if m]


def expected_skips(r, receivers=("32", "64")):
    """The skips README.txt names for the writable Wine: those for Wine and those for such a Wine, in each
    receiver run; a receiver this Windows cannot run whole, in one line; and the checks outside the runs,
    named with their label."""
    both = sorted(set(named_skips(r, r"^Skipped under Wine:") + named_skips(r, r"^Skipped also under a Wine")))
    out = ["%s-bit receiver: %s" % (bits, name) for bits in receivers for name in both]
    out += ["%s-bit receiver: every test" % bits for bits in ("32", "64") if bits not in receivers]
    out += named_skips(r, r"^Skipped once, before the runs", r"^    ([a-z]*: [A-Za-z].*)$")
    return sorted(out)


def skipped(r):
    return sorted(m.group(1) for line in lines_of(r["results"]) for m in [re.match(r"^SKIPPED  (.*) -- .*$", line)] if m)


def show_skips(r):
    want, seen = expected_skips(r), skipped(r)
    for line in sorted(set(want) - set(seen)):
        say("     < " + line)
    for line in sorted(set(seen) - set(want)):
        say("     > " + line)


def show_failed_tests(r):
    shown = False
    for line in lines_of(r["results"]):
        if line.startswith("FAILED"):
            shown = True
            say(line)
        elif line.startswith("    "):
            if shown:
                say(line)
        else:
            shown = False


def job_summary(r):
    skips = "\n".join(r["skip_lines"])
    return ("selftest.bat passed: %s\n- %s\n- %s\n- desktop kind: seen -- boxes checked on screen\n- skipped: %d\n```\n%s\n```"
            % (r["closing"], r["windows_fact"], r["desktop_fact"], len(r["skip_lines"]), skips))


def job_verdict(r):
    return ("passed: selftest.bat: %s\n%s\n%s\ndesktop kind: seen -- boxes checked on screen\n%s"
            % (r["closing"], r["windows_fact"], r["desktop_fact"], "\n".join(r["skip_lines"])))


def closing_numbers(r):
    m = re.fullmatch(r"([0-9]*) passed, ([0-9]*) failed, [0-9]* skipped", r["closing"])
    return (m.group(1), m.group(2)) if m and m.group(1) else None


def grep_lines(key, pattern):
    return lambda r: "|".join(line for line in lines_of(value(r, key)) if re.search(pattern, line))


def show_lines(pattern):
    return lambda r: [say(line) for line in lines_of(r["results"]) if re.search(pattern, line)]


def blocked_pattern(error, name):
    return (r"^BLOCKED  32-bit receiver: .* -- Windows' application control refused to start tlv_send\.exe: error %s, %s" % (error, name))


def blocked_count(r, error, name):
    return sum(1 for line in lines_of(r["results"]) if re.search(blocked_pattern(error, name), line))


PASSING_SHORT = r"^[1-9][0-9]* passed, 0 failed, [0-9]+ skipped$"
ARM64_X86 = r"^Windows: .*, 64-bit, processor ARM64, this program x86 \(emulated\)$"

CASES = [
    case("kit-made", "kit", lambda r: r["made"]),
    case("kit-sums", "kit", lambda r: r["shared_said"], shared_check("check_sums", lambda r: r["kit"])),
    case("kit-exe", "kit",
         lambda r: "the kit's tlv_send.exe is %s byte for byte (sha256 %s)" % (S["exe"], r["kit_sha"]),
         holds("the kit's tlv_send.exe is the tested build's, byte for byte",
               lambda r: open(r["kit"] + "/tlv_send.exe", "rb").read() == open(S["exe"], "rb").read(),
               lambda r: "the kit's (sha256 %s) differs from %s (sha256 %s)" % (r["kit_sha"], S["exe"], sha(S["exe"])))),
    case("kit-exe-in-release", "kit",
         lambda r: "the kit's tlv_send.exe is the one in %s" % os.path.basename(r["release_zip"]),
         holds("the kit's tlv_send.exe is the one in the release zip",
               lambda r: hashlib.sha256(subprocess.run(
                   ["unzip", "-p", r["release_zip"], os.path.basename(r["release_zip"])[:-4] + "/tlv_send.exe"],
                   capture_output=True).stdout).hexdigest() == r["kit_sha"],
               lambda r: "it is not the one in %s" % r["release_zip"]),
         when=lambda r: os.path.isfile(r["release_zip"]) or "no release zip beside the build"),
    *[case("kit-crlf " + text, "kit", lambda r: r["shared_said"], shared_check("check_crlf", kit_file(text)))
      for text in ("selftest.bat", "README.txt", "LICENSE.txt")],

    case("writable-usr-share", "wines",
         lambda r: "under the writable Wine, Z:\\usr\\share can be written: a file made there lands in %s" % S["usr_share"],
         holds("a file made in Z:\\usr\\share under the writable Wine lands in the check's folder",
               lambda r: r["probe_landed"], lambda r: "it did not land in %s" % S["usr_share"])),

    # The whole run, through the kit job.
    case("whole-passed", "whole", lambda r: "cmd /c selftest.bat: %s, exit status 0" % r["closing"],
         holds("the run ended with \"N passed, N failed, N skipped\"", lambda r: closing_numbers(r),
               lambda r: "its closing line is [%s] (see %s/selftest.out)" % (r["closing"], S["work"])),
         holds("0 failed", lambda r: closing_numbers(r) and closing_numbers(r)[1] == "0", lambda r: r["closing"]),
         holds("more than 0 passed", lambda r: closing_numbers(r) and int(closing_numbers(r)[0]) > 0, lambda r: r["closing"]),
         is_("status", 0, "exit status 0"),
         shows=show_failed_tests),
    case("results-closing", "whole", "selftest-results.txt ends with the closing line",
         holds("there is a selftest-results.txt in the kit's folder", lambda r: r["has_results"]),
         holds("selftest-results.txt ends with the closing line", lambda r: last_line(r["results"]) == r["closing"],
               lambda r: "it ends with [%s]" % last_line(r["results"]))),
    *[case(run, "whole", lambda r, run=run: "the run began and ended, %s, one line per test" % end_summary(r, run),
           has_line("results", "BEGIN " + run, "the run began"),
           holds("its end line counts its lines", lambda r, run=run: end_summary(r, run) == receiver_counts(r, run),
                 lambda r, run=run: "its end says [%s], its lines count [%s]" % (end_summary(r, run), receiver_counts(r, run))))
      for run in ("32-bit receiver", "64-bit receiver")],
    case("sender-sha256", "whole", "both runs name the SHA-256 of the kit's tlv_send.exe, computed on the Windows side",
         holds("the runs name the kit's tlv_send.exe's SHA-256",
               lambda r: sorted({l[len("sender SHA-256: "):] for l in lines_of(r["results"]) if l.startswith("sender SHA-256: ")}) == [need("kit")["kit_sha"]],
               lambda r: "they name [%s], not %s" % (grep_lines("results", "^sender SHA-256: ")(r), need("kit")["kit_sha"])),
         count_is("results", r"^sender SHA-256: ", 2, "two runs name it")),
    # One row per line of the facts list.
    *[case("fact " + fact_name(fact), "whole",
           lambda r, fact=fact: "both runs say \"%s\"" % next(l for l in lines_of(r["results"]) if re.match(fact, l)),
           count_is("results", "^" + fact, 2, "the runs do not both say a line like \"%s\"" % fact))
      for fact in facts],
    # A fact that a run reports and this check does not know, or that the kit's README.txt does not name
    # where it says what selftest-results.txt holds, would go out unchecked and unexplained.
    case("facts-known", "whole", lambda r: "the runs report %d facts, each in the facts list and the README's" % len(reported_facts(r)),
         holds("the kit's README.txt says what selftest-results.txt holds", readme_holds,
               lambda r: "the kit's README.txt no longer says what selftest-results.txt holds"),
         holds("the runs report facts between their run: and sender: lines", reported_facts,
               lambda r: "the runs report no facts between their run: and sender: lines"),
         holds("each fact the runs report is in the facts list",
               lambda r: all(any(f.startswith(fact_name(l) + ": ") for f in facts) for l in reported_facts(r)),
               lambda r: "; ".join("the runs report \"%s\", a fact the facts list of tools/release/check_selftest_kit.py does not know" % l
                                   for l in reported_facts(r) if not any(f.startswith(fact_name(l) + ": ") for f in facts))),
         holds("each fact the runs report is named in the kit's README.txt",
               lambda r: all(fact_name(l).lower() in readme_holds(r) for l in reported_facts(r)),
               lambda r: "; ".join("the runs report the fact \"%s\", which the kit's README.txt does not name where it says what selftest-results.txt holds" % fact_name(l)
                                   for l in reported_facts(r) if fact_name(l).lower() not in readme_holds(r)))),
    # The skips: exactly those README.txt names for Wine and for a Wine whose Z:\usr\share can be written,
    # in each run, each with its reason, and nothing else. Nothing a run skips may depend on what else runs
    # on the machine (the index-file cases read numbers that can name no window), so two runs on the same
    # Wine skip the same cases.
    case("skips", "whole",
         lambda r: "skipped under the writable Wine: exactly the %d README.txt names for it (%s in each run), each with its reason"
         % (len(expected_skips(r)), " ".join(sorted(set(named_skips(r, r"^Skipped under Wine:") + named_skips(r, r"^Skipped also under a Wine"))))),
         holds("README.txt names skips under Wine", lambda r: named_skips(r, r"^Skipped under Wine:")),
         holds("README.txt names skips under a Wine whose Z:\\usr\\share can be written", lambda r: named_skips(r, r"^Skipped also under a Wine")),
         holds("the skips under the writable Wine are those README.txt names for it", lambda r: expected_skips(r) == skipped(r),
               lambda r: "the skips under the writable Wine differ from those README.txt names for it (< named, > skipped):"),
         count_is("results", r"^SKIPPED(?!  .* -- ..*$)", 0, "every skip says why (\"SKIPPED  NAME -- REASON\")"),
         shows=show_skips),
    # Wine has no integrity levels: each run notes that the sender at lower integrity cannot be arranged
    # here, and why, with the levels and EnableLUA it read (neither passed nor failed).
    case("integrity", "whole",
         lambda r: "a sender at lower integrity: each run says it cannot be arranged under Wine (%s)"
         % next(l for l in lines_of(r["results"]) if "a sender at lower integrity: " in l).rsplit("; ", 1)[-1],
         count_is("results", r"^NOTE     (32|64)-bit receiver: a sender at lower integrity: cannot be arranged here -- Wine does not separate "
                  r"integrity levels; receiver [A-Za-z]+ \(0x[0-9A-F]{4}\), EnableLUA .+$", 2, "both runs say it cannot be arranged under Wine"),
         count_is("results", r"a sender at lower integrity: ", 2, "two lines name the sender at lower integrity"),
         shows=show_lines("lower integrity")),
    # Smart App Control's state, read where Windows keeps it, in the first lines of the run and of its
    # results; here the prefix has no such value.
    case("app-control-first", "whole", "the run's first lines and selftest-results.txt say Smart App Control is not on this Windows",
         has_match("out", r"^Smart App Control: not on this Windows\.$", "the run's first 4 lines say so", first=4),
         has_match("results", r"^NOTE     Smart App Control: not on this Windows \(no VerifiedAndReputablePolicyState\)$",
                   "the first 3 lines of selftest-results.txt note it", first=3)),
    # (d1) The kit job's script on the real kit's result: its status line, the notice, the step summary
    # with the machine the kit saw (its Windows and processor, and its desktop), and the verdict the
    # release reads.
    case("ci-kit-job", "whole",
         lambda r: "kit_job.cmd selftest on the real kit: exit status 0, the notice, the step summary and the verdict say \"%s\", "
         "\"%s\", \"%s\", the desktop kind (seen) and the %d skips with their reasons"
         % (r["closing"], r["windows_fact"], r["desktop_fact"], len(r["skip_lines"])),
         is_("status", 0, "exit status 0"),
         has_line("job", lambda r: "== selftest.bat ended with exit status 0: " + r["closing"], "the job's status line"),
         holds("the job's last line is its notice", lambda r: last_line(r["job"]) == "::notice title=selftest.bat passed::" + r["closing"],
               lambda r: "it is [%s]" % last_line(r["job"])),
         holds("the results name the Windows", lambda r: r["windows_fact"]),
         holds("the results name the desktop", lambda r: r["desktop_fact"]),
         holds("the run skipped something, each with its reason", lambda r: r["skip_lines"]),
         text_is("summary", job_summary, "the step summary"),
         text_is("verdict", job_verdict, "the verdict file"),
         shows=lambda r: say("\n".join(lines_of(r["job"])[-4:]))),

    # (d2) Windows' application control: the state for each value of the registry.
    *[case("app-control " + state, "app-control " + state,
           "app_control.bat says \"%s\" and notes \"%s\"" % (said, note),
           has_line("out", said, "app_control.bat says [%s]" % said),
           text_is("noted", "NOTE     Smart App Control: " + note, "app_control.bat notes it"))
      for state, said, note in APP_CONTROL],
    # A start of tlv_send.exe that Windows' application control refuses: those tests count as blocked,
    # not failed, and the closing line says why.
    *[case("refused " + error, "refused " + error,
           lambda r, error=error, name=name: "a start refused with error %s (%s): %d test(s) blocked, none failed, exit status 3, and the last line says so"
           % (error, name, blocked_count(r, error, name)),
           is_("status", 3, "exit status 3"),
           count_is("results", blocked_pattern(error, name), SOME, "tests blocked, each naming the error"),
           lacks_match("results", r"^FAILED", "no test failed"),
           has_match("results", lambda r, error=error, name=name: r"^[0-9]+ passed, 0 failed, 0 skipped, %d blocked$" % blocked_count(r, error, name),
                     "the closing line counts them blocked"),
           is_("last", BLOCKED_LAST_LINE, "the last line says the run was blocked"))
      for error, name, _ in REFUSED],

    # (d3) The unwritable-folder case skipped in the whole run, saying why (its premise, a folder it cannot
    # write, failed under the writable Wine), and runs and passes, in both receivers, where Z:\usr\share
    # is read-only.
    case("unwritable-folder", "short premise",
         lambda r: "%s: skipped in both receivers' runs under the writable Wine, saying Z:\\usr\\share can be written; "
         "passed in both under the project's Wine (%s, in %d s)" % (PREMISE_CASE, r["closing"], r["seconds"]),
         is_("status", 0, "exit status 0"),
         count_is("whole:results", r"^SKIPPED  [0-9]*-bit receiver: %s -- \[writable\] Z:\\usr\\share can be written here" % re.escape(PREMISE_CASE), 2,
                  "both receivers' runs under the writable Wine skip it for a writable Z:\\usr\\share"),
         count_is("results", r"^PASSED   [0-9]*-bit receiver: %s$" % re.escape(PREMISE_CASE), 2, "both pass it under the project's Wine")),
    # (d4) As Windows 10 on ARM64, which emulates no x64 programs, a short run skips the 64-bit receiver,
    # saying why, on screen and in its results, and names the ARM64 processor and the 32-bit program's
    # own, emulated.
    case("windows10-arm64", "short no-x64",
         lambda r: "answering as Windows 10 on ARM64: the 64-bit receiver skipped with \"%s\", %s, in %d s" % (NO_X64_REASON, r["closing"], r["seconds"]),
         is_("status", 0, "exit status 0"),
         matches("closing", PASSING_SHORT[1:-1], "it passed"),
         has_match("results", r"^stand-in answers: TLV_SYSTEM_ANSWERS=%s -- " % re.escape(NO_X64_ANSWERS), "it names the stand-in answers"),
         has_line("results", "SKIPPED  64-bit receiver: every test -- [no-x64] " + NO_X64_REASON, "the 64-bit receiver skipped, saying why"),
         lacks_match("results", r"^BEGIN 64-bit receiver", "the 64-bit receiver did not begin"),
         has_match("results", ARM64_X86, "the ARM64 processor and the x86 program, emulated"),
         has_line("results", "x64 programs: do not run here -- " + NO_X64_REASON.split(": ", 1)[1], "x64 programs do not run, saying why"),
         has_line("out", "== No 64-bit receiver: " + NO_X64_REASON, "it says so on screen"),
         shows=show_lines("64-bit receiver|^Windows: |^x64 programs: |^stand-in answers: ")),
    # As Windows 11 on ARM64, whose x64 programs run through emulation, a short run must run the 64-bit
    # receiver's suite, and its facts name the ARM64 processor and each test program's own, emulated.
    case("windows11-arm64", "short arm64",
         lambda r: "answering as Windows 11 on ARM64: \"%s\", \"%s\", the 64-bit receiver's suite ran; %s, in %d s"
         % (next(l for l in lines_of(r["results"]) if re.match(r"^Windows: .*this program x86", l)).split(", 64-bit, ", 1)[1],
            next(l for l in lines_of(r["results"]) if l.startswith("x64 programs: ")), r["closing"], r["seconds"]),
         is_("status", 0, "exit status 0"),
         matches("closing", PASSING_SHORT[1:-1], "it passed"),
         count_is("results", r"^stand-in answers: TLV_SYSTEM_ANSWERS=%s -- " % re.escape(ARM64_ANSWERS), 2, "both runs name the stand-in answers"),
         count_is("results", ARM64_X86, 1, "the 32-bit run names the ARM64 processor and its x86 program, emulated"),
         count_is("results", r"^Windows: .*, 64-bit, processor ARM64, this program x64 \(emulated\)$", 1,
                  "the 64-bit run names the ARM64 processor and its x64 program, emulated"),
         count_is("results", r"^x64 programs: run here -- this is Windows on ARM64, which emulates them: ", 2, "both say x64 programs run, emulated"),
         count_is("results", r"^BEGIN 64-bit receiver$", 1, "the 64-bit receiver's suite began"),
         count_is("results", r"^END 64-bit receiver: [1-9]", 1, "the 64-bit receiver's suite passed tests"),
         shows=show_lines("64-bit receiver|^Windows: |^x64 programs: |^stand-in answers: ")),

    # Nothing left outside the kit's folder by the runs, nor by the rows above in the kit's prefix.
    case("nothing-left-outside", "places",
         lambda r: "no file left, changed or taken away outside the kits' folders: %d entries of both prefixes' drive C: and drive letters, "
         "the writable Z:\\usr\\share and the kits' parent folders as before" % len(r["before"]),
         holds("the places outside the kit's folder list as before the runs", lambda r: r["before"] == r["after"],
               lambda r: "the runs left, changed or took away outside the kits' folders (< before, > after):"),
         shows=lambda r: [say(line) for line in (["< " + l for l in sorted(set(r["before"]) - set(r["after"]))]
                                                  + ["> " + l for l in sorted(set(r["after"]) - set(r["before"]))])[:40]]),
    case("no-scratch-left", "places", "the run left no scratch folder in the kit",
         holds("no scratch folder in the kit", lambda r: not r["scratch"], lambda r: "the run left %s in the kit" % " ".join(r["scratch"]))),

    # (e) The same sources in another folder, built again, give the same kit.
    case("rebuilt-identical", "rebuild",
         lambda r: ("kit rebuilt from a copy of the sources in %s is identical (sha256 %s)" % (S["copy"], sha(r["copy_zip"]))
                    if not r["proven"] else
                    "kit (sha256 %s) already rebuilt identical from the same sources and toolchain, by %s; not built again "
                    "(TLV_KIT_REBUILD=1 builds it anyway)" % (sha(S["zip"]), r["proven"])),
         is_("status", 0, "building the copy and making its kit succeeded"),
         holds("the copy's kit was made", lambda r: r["copy_zip"]),
         holds("it has the kit's name", lambda r: os.path.basename(r["copy_zip"]) == os.path.basename(S["zip"]),
               lambda r: "it is %s" % r["copy_zip"]),
         holds("it is the kit, byte for byte", lambda r: r["same"], lambda r: "%s differs from %s" % (r["copy_zip"], S["zip"])),
         shows=lambda r: show_rebuild(r),
         when=lambda r: r["started"] or "a kit given with --kit= is not made again here"),
]


def show_rebuild(r):
    if r["status"] != 0:
        for log in ("copy-build.log", "copy-kit.log"):
            say("\n".join(lines_of(read(S["work"] + "/" + log))[-20:]))
        return
    unpacked = S["work"] + "/copy-unpacked"
    os.makedirs(unpacked, exist_ok=True)
    if r["copy_zip"] and subprocess.call(["unzip", "-q", r["copy_zip"], "-d", unpacked]) == 0:
        subprocess.call(["sh", "-c", 'cd "$1" && sha256sum -c --quiet SHA256SUMS 2>/dev/null; diff SHA256SUMS "$2/SHA256SUMS"',
                         "diff", unpacked + "/" + S["top"], S["kit"]])


# ---- the runner --------------------------------------------------------

def run_case(row):
    name = row["name"]
    try:
        r = need(row["run"])
        premise = row["when"](r) if row["when"] else True
        if premise is not True:
            say("skip %s: %s" % (name, premise))
            return
        failed = []
        for description, test in row["expect"]:
            seen = test(r)
            if seen is not None:
                failed.append((description, seen))
    except Broken as broken:
        failed, r = [("its run, %s, could be made" % row["run"], str(broken))], None
    except Exception as error:   # a row that cannot even read its run fails, naming itself
        failed, r = [("its run, %s, could be read" % row["run"], "%s: %s" % (type(error).__name__, error))], None
    if not failed:
        says = row["says"]
        say("ok   %s: %s" % (name, says(r) if callable(says) else says))
        return
    S["failures"] += 1
    for description, seen in failed:
        say("FAIL %s: %s: %s" % (name, description, seen))
    if row["shows"] and r is not None:
        try:
            row["shows"](r)
        except Exception:
            pass


def finish():
    for running in S["servers"]:
        subprocess.call([RUN_SH, "--server", "-k"], env=dict(os.environ, TLV_WINEPREFIX=running), stderr=subprocess.DEVNULL)
    if S["rebuild"] is not None:
        try:
            os.killpg(S["rebuild"].pid, signal.SIGTERM)
        except OSError:
            pass
    say("check_selftest_kit: %d failure(s) in %d s" % (S["failures"], int(time.time() - S["started"])))
    if S["failures"] == 0:
        shutil.rmtree(S["work"], ignore_errors=True)
    else:
        say("check_selftest_kit: logs, the unpacked kit and copies kept in %s" % S["work"])


def stop(signum, frame):
    # Killed or interrupted, it still ends its servers, and with them their programs.
    sys.exit(130 if signum == signal.SIGINT else 143)


def main(argv):
    S["started"] = time.time()
    work, kit_zip, only, args = None, None, None, []
    for arg in argv:
        if arg.startswith("--work="):
            work = arg[len("--work="):]
        elif arg.startswith("--kit="):
            kit_zip = arg[len("--kit="):]
        elif arg.startswith("--only="):
            only = arg[len("--only="):].split(",")
        else:
            args.append(arg)
    usable = work and len(args) == 2 and all(os.path.isfile(a + "/CMakeCache.txt") for a in args)
    if usable:
        i686, x86_64 = (os.path.abspath(a) for a in args)
        missing = [f for f in (i686 + "/tlv_send.exe", i686 + "/tests/sender_e2e_test.exe",
                               x86_64 + "/tests/sender_e2e_test.exe", i686 + "/tlv_receiver.exe") if not os.path.isfile(f)]
    rows = [row for row in CASES if only is None or any(fnmatch.fnmatchcase(row["name"], o) for o in only)]
    if not usable or missing or not rows:
        if work and os.path.isdir(work) and not os.listdir(work):
            os.rmdir(work)
        if not usable:
            print(USAGE, file=sys.stderr)
        elif missing:
            print("check_selftest_kit: no %s; build and test both folders first" % missing[0], file=sys.stderr)
        else:
            print("check_selftest_kit: no row is named %s; the rows: %s" % (",".join(only), " ".join(r["name"] for r in CASES)), file=sys.stderr)
        return 2
    cache = read(i686 + "/CMakeCache.txt")
    # The sources of those builds: the copy must be of these, not of wherever this script lies.
    source = next((l.split("=", 1)[1] for l in lines_of(cache) if l.startswith("CMAKE_HOME_DIRECTORY:INTERNAL=")), "")
    S.update(work=work, kit_zip=kit_zip, i686=i686, x86_64=x86_64, source=source, exe=i686 + "/tlv_send.exe",
             wanted={row["run"] for row in rows})
    signal.signal(signal.SIGINT, stop)
    signal.signal(signal.SIGTERM, stop)
    try:
        for row in rows:
            run_case(row)
            if row["run"] in ("kit", "wines") and isinstance(MADE.get(row["run"]), Broken):
                break   # nothing else can run without the kit or its Wines
    finally:
        finish()
    return 0 if S["failures"] == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
