#!/bin/sh
# The sender keeps DLL loads to the system folder before any window or box: Wine's trace of its calls shows it, and DLLs planted beside it are never loaded.
# Usage (inside tools/wine/suite.sh): tests/e2e/dll_search.sh SENDER RECEIVER PLANTED_DLL CONTROL SCRATCH OLDER
#
# RECEIVER is code_page_test.exe, which holds a receiver window, writes its
# handle into the index files and answers the sender's boxes and about box.
# PLANTED_DLL records every load of it in planted-loads.txt beside it; it is
# planted under the names of DLLs that Windows programs load by name. Wine
# prefers its own copy of a system DLL to one in the program's folder, where
# Windows takes the program's folder first; for uxtheme.dll, which the boxes
# load by name, the run tells Wine to do as Windows does. CONTROL loads
# uxtheme.dll by name from that folder and must be seen loading it, or the
# case could not see a load at all.
#
# Every way the sender ends (about box, the three notices, delivered, the about
# box without the shell) is run with Wine's relay trace of the calls that
# restrict the search, load a DLL or make a window or box: the sender's first
# such call must be SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32), and
# the DLLs it loads, and those it asks for itself, those of the table
# tests/e2e/dll_sets.txt (tests/e2e/check_dll_sets.py compares). OLDER is the sender's
# test build whose Windows calls fail on request (tests/e2e/failing_calls.cpp),
# run as on a system without that call (Windows 7 before its update): its
# first call must take the current folder out of the search instead.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 6 ] || { echo "usage: $0 SENDER RECEIVER PLANTED_DLL CONTROL SCRATCH OLDER" >&2; exit 2; }
sender=$1 receiver=$2 planted=$3 control=$4 scratch=$5 older=$6
run="$here/tools/wine/run.sh"
. "$here/tests/support/box_texts.sh"
windows() { echo "Z:$1" | tr / '\\'; }
failures=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

PLANTED_NAMES="uxtheme.dll msimg32.dll version.dll dwmapi.dll comctl32.dll propsys.dll cryptbase.dll"
export WINEDLLOVERRIDES="mscoree,mshtml=;uxtheme=n,b"
# The calls the trace shows; everything else stays out of it.
traced="KERNEL32.SetDefaultDllDirectories;KERNEL32.SetDllDirectoryA;KERNEL32.LoadLibraryA;KERNEL32.LoadLibraryExA"
traced="$traced;KERNEL32.LoadLibraryW;KERNEL32.LoadLibraryExW;user32.MessageBoxA;user32.MessageBoxIndirectA"
traced="$traced;user32.CreateWindowExA;user32.CreateWindowExW;shell32.ShellAboutA;user32.PostMessageA"
"$run" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /d "$traced" /f >/dev/null 2>&1

rm -rf "$scratch"
# One folder for each answer tlv.ind can give: the receiver's handle, a handle of no window, no file.
for folder in delivered not-found not-running; do
    mkdir -p "$scratch/$folder"
    cp "$sender" "$scratch/$folder/tlv_send.exe"
    for name in $PLANTED_NAMES; do cp "$planted" "$scratch/$folder/$name"; done
done
cp "$control" "$scratch/delivered/loads_by_name.exe"
mkdir -p "$scratch/older"
cp "$older" "$scratch/older/tlv_send.exe"
printf '65535\r\n' >"$scratch/not-found/tlv.ind"

holder_out="$scratch/receiver.out"
"$run" "$receiver" --hold-receiver=120 "$(windows "$scratch/delivered/tlv.ind")" >"$holder_out" 2>&1 &
holder=$!
waited=0
while [ ! -s "$scratch/delivered/tlv.ind" ] && [ $waited -lt 300 ]; do sleep 0.1; waited=$((waited + 1)); done

# The control first: a load by name from the folder is seen.
(cd "$scratch/delivered" && "$run" "$scratch/delivered/loads_by_name.exe" uxtheme.dll >/dev/null 2>&1 </dev/null) || true
if grep -q "^uxtheme.dll loaded by .*loads_by_name.exe" "$scratch/delivered/planted-loads.txt" 2>/dev/null; then
    ok "control: a program that loads uxtheme.dll by name loads the one planted in its folder"
else
    fail "control: loads_by_name.exe uxtheme.dll left no record; the case cannot see a planted load"
fi

traced_run() {   # name, folder, expected first call, arguments...
    name=$1 folder=$2 expected=$3
    shift 3
    trace="$scratch/$name.trace"
    # A sender that does not end (a box no one answers) fails its case, not the whole run:
    # the suite's end (tools/wine/suite.sh) takes down what is left of it.
    status=0
    (cd "$scratch/$folder" && WINEDEBUG=+relay,+loaddll timeout 60 "$run" "$scratch/$folder/tlv_send.exe" "$@" \
        >/dev/null 2>"$trace" </dev/null) || status=$?
    if [ "$status" -eq 124 ]; then
        fail "$name: the sender did not end within 60 s"
        return
    fi
    thread=$(grep -a 'Loaded L".*tlv_send.exe"' "$trace" | head -n 1 | cut -d: -f1)
    first=$(grep -a -E "^$thread:Call [A-Za-z0-9_]+\.[A-Za-z0-9_]+\(" "$trace" | head -n 1 | sed "s/^[0-9a-f]*:Call \\(.*\\) ret=[0-9a-f]*\$/\\1/")
    case "$first" in
    $expected)
        ok "$name: the first traced call is $first, before any DLL load, window or box" ;;
    *)
        fail "$name: the first traced call of the sender is '${first:-none}', not $expected; its calls:"
        grep -a -E "^$thread:Call [A-Za-z0-9_]+\.[A-Za-z0-9_]+\(" "$trace" | head -n 5 | cut -c1-160 | sed 's/^/     /' ;;
    esac
    # The DLLs the process loaded, and those the program asked for itself.
    if verdict=$(python3 "$here/tests/e2e/check_dll_sets.py" "$here/tests/e2e/dll_sets.txt" "$name" "$trace" \
        "$scratch/$folder/tlv_send.exe"); then
        echo "$verdict"
    else
        echo "$verdict"
        failures=$((failures + 1))
    fi
}
restricted="KERNEL32.SetDefaultDllDirectories(00000800)"
traced_run about delivered "$restricted"
traced_run invalid_command delivered "$restricted" Plays
traced_run delivered delivered "$restricted" SETVOL 55
traced_run window_not_found not-found "$restricted" SETVOL 55
traced_run not_running not-running "$restricted" SETVOL 55
# The empty name: the current folder leaves the search (the program's own stays in it there).
export TLV_FAILING_CALL=SetDefaultDllDirectories
traced_run older_windows older 'KERNEL32.SetDllDirectoryA(*"")' SETVOL 55
unset TLV_FAILING_CALL
# A Windows whose shell cannot be loaded: the about box falls back to a plain box.
overrides=$WINEDLLOVERRIDES
export WINEDLLOVERRIDES="$overrides;shell32="
traced_run about_without_shell delivered "$restricted"
export WINEDLLOVERRIDES="$overrides"
sleep 0.5    # a message posted just before the end still reaches the receiver
touch "$scratch/delivered/tlv.ind.stop"
wait "$holder" || true

# What the receiver saw: each way once, in the order run (the plain about box
# shows its two lines).
seen="about box
box: $(box_text INVALID_PREFIX)Plays
message: wParam 0x00370006 lParam 0x00000000
box: $(box_text WINDOW_PREFIX)65535$(box_text WINDOW_SUFFIX)
box: $(box_text NOT_RUNNING)
box: $(box_text NOT_RUNNING)
box: $(box_text ABOUT_LINE_1)
$(box_text ABOUT_LINE_2)"
if [ "$(tr -d '\r' <"$holder_out")" = "$seen" ]; then
    ok "the receiver saw the about box, the three notices, the message and the plain about box, each once"
else
    fail "the receiver saw, instead of the about box, the three notices, the message and the plain about box:"
    sed 's/^/     /' "$holder_out"
fi

loads=$(cat "$scratch"/*/planted-loads.txt 2>/dev/null | tr -d '\r' | grep "loaded by .*tlv_send.exe" || true)
if [ -z "$loads" ]; then
    ok "no planted DLL ($PLANTED_NAMES) was loaded by the sender"
else
    fail "the sender loaded DLLs planted beside it:"
    printf '%s\n' "$loads" | sed 's/^/     /'
fi
exit $((failures != 0))
