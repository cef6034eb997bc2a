#!/bin/sh
# Benchmark of tlv_send: builds what it needs in its own folder, then measures sizes, imports, start-up under the project's Wine and instruction counts, and prints a Markdown table.
# Usage: tools/bench/bench.sh [--quick] [--flags] [--build DIR] [--prefix DIR] [--sender-before PATH]
#   --quick          fewer runs (under a minute instead of a few)
#   --flags          also relink the shipped exe with size-related flag variants and list their sizes
#   --build          build and scratch folder (default /tmp/bench-build)
#   --prefix         Wine prefix of the benchmark's own (default /tmp/bench-wine)
#   --sender-before  a second i686 tlv_send.exe (one built from an older commit, say), timed in the
#                    same alternated loop as the shipped one, so that before and after stand side by side
# Every Windows program runs through tools/wine/run.sh (Wine 10 in its private
# tree; 32-bit programs in its WoW64 mode). Needs what tools/setup.sh installs,
# plus valgrind. It never writes into the repository's build/ folder, and never
# starts or stops the wineserver of the repository's Wine prefix.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
bench="$here/tools/bench"
wine="$here/tools/wine/run.sh"
build=/tmp/bench-build
prefix=/tmp/bench-wine
before=""
runs=200 calls=100 flags=no
usage="usage: $0 [--quick] [--flags] [--build DIR] [--prefix DIR] [--sender-before PATH]"
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) runs=30 calls=20 ;;
    --flags) flags=yes ;;
    --build) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; build=$2; shift ;;
    --prefix) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; prefix=$2; shift ;;
    --sender-before) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; before=$2; shift ;;
    *) echo "$usage" >&2; exit 2 ;;
    esac
    shift
done
say() { echo "bench: $*" >&2; }
fail() { say "$*"; exit 1; }
for tool in cmake ninja i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix i686-w64-mingw32-objdump x86_64-w64-mingw32-objdump \
            bwrap valgrind python3; do
    command -v "$tool" >/dev/null || fail "$tool is missing (tools/setup.sh, apt-get install valgrind)"
done

# Absolute paths: Wine and the scripts below see them from other working folders.
build=$(realpath -m "$build")
prefix=$(realpath -m "$prefix")
# Wine sees /tmp and the checkout at the same paths as the host does. A prefix
# or build folder elsewhere is refused rather than bound: a prefix folder that
# Wine does not see would silently become a new prefix inside the Wine tree.
for folder in "$prefix" "$build"; do
    case "$folder/" in
        "$here"/build/*) fail "$folder is inside the repository's build/ folder; give one of the benchmark's own" ;;
        /tmp/?*|"$here"/?*) ;;
        *) fail "$folder is neither under /tmp nor in the checkout, where Wine sees it" ;;
    esac
done
if [ -n "$before" ]; then
    [ -f "$before" ] || fail "--sender-before: no file $before"
    before=$(realpath "$before")
    i686-w64-mingw32-objdump -f "$before" 2>/dev/null | grep -q 'file format pei-i386' ||
        fail "--sender-before: $before is not a 32-bit Windows program"
fi
mkdir -p "$build"
export TLV_WINEPREFIX="$prefix"

mkdir -p "$build/small"
log="$build/build.log"
: >"$log"

# The shipped exe and its 64-bit twin, from the presets, in folders of our own;
# no tests, so nothing runs under the repository's Wine prefix.
say "building tlv_send (windows-i686, windows-x86_64) in $build"
for preset in windows-i686 windows-x86_64; do
    cmake --preset "$preset" -S "$here" -B "$build/$preset" -DTLV_BUILD_TESTS=OFF >>"$log" 2>&1 ||
        { cat "$log" >&2; exit 1; }
    cmake --build "$build/$preset" --target tlv_send >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
done

# The compile and link flags CMake gave tlv_send, read back from its build
# file, so the comparison programs are built exactly as the shipped file is,
# whatever CMakeLists.txt says today.
ninja_variable() {   # build.ninja, start of a build statement, variable name
    awk -v head="$2" -v name="$3" '
        index($0, head) == 1 { inside = 1; next }
        inside && ($0 == "" || /^build /) { exit }
        inside && $1 == name && $2 == "=" { sub(/^[ \t]*[A-Z_]+ = /, ""); print; exit }' "$1"
}
flags_of() {   # preset, compile|link
    file="$build/$1/build.ninja"
    if [ "$2" = compile ]; then
        found=$(ninja_variable "$file" "build CMakeFiles/tlv_send.dir/sender/main.cpp.obj:" FLAGS)
    else
        found="$(ninja_variable "$file" "build tlv_send.exe:" FLAGS) $(ninja_variable "$file" "build tlv_send.exe:" LINK_FLAGS)"
    fi
    [ -n "$(echo $found)" ] || fail "no $2 flags of tlv_send in $file"
    # The link map is the shipped build's by-product for its header check;
    # the programs here would only write over it. The linker script stays:
    # the empty programs get the shipped file's section layout.
    echo $found | sed 's/ -Wl,-Map=[^ ]*//'
}
i686_compile=$(flags_of windows-i686 compile)
i686_link=$(flags_of windows-i686 link)
x64_compile=$(flags_of windows-x86_64 compile)
x64_link=$(flags_of windows-x86_64 link)

small="$build/small"
say "building the small programs"
i686-w64-mingw32-windres -O coff -I "$here/resources" "$here/resources/tlv_send.rc" "$small/tlv_send.res"
i686=i686-w64-mingw32-g++-posix
x64=x86_64-w64-mingw32-g++-posix
$i686 $i686_compile -c "$bench/empty_gui.cpp" -o "$small/empty_gui_i686.o"
$i686 $i686_link "$small/empty_gui_i686.o" -o "$small/empty_gui_i686.exe"
$i686 $i686_link "$small/empty_gui_i686.o" "$small/tlv_send.res" -o "$small/empty_gui_rsrc_i686.exe"
$x64 $x64_compile -c "$bench/empty_gui.cpp" -o "$small/empty_gui_x86_64.o"
$x64 $x64_link "$small/empty_gui_x86_64.o" -o "$small/empty_gui_x86_64.exe"
# Empty 32-bit programs with the shipped file's imports: USER32 alone (what the
# sender needs), and USER32 with SHELL32 (what earlier builds of it imported).
for probe in USER32 BOTH; do
    defines="-DPROBE_$probe"
    [ $probe = BOTH ] && defines="-DPROBE_USER32 -DPROBE_SHELL32"
    $i686 $i686_compile $defines -c "$bench/import_probe.cpp" -o "$small/probe_${probe}_i686.o"
    $i686 $i686_link "$small/probe_${probe}_i686.o" -o "$small/probe_${probe}_i686.exe"
done
# The 64-bit sender's floor: an empty 64-bit program with its imports.
$x64 $x64_compile -DPROBE_USER32 -c "$bench/import_probe.cpp" -o "$small/probe_USER32_x86_64.o"
$x64 $x64_link "$small/probe_USER32_x86_64.o" -o "$small/probe_USER32_x86_64.exe"
# The receiver is a 64-bit program: a 32-bit sender posting to a 64-bit window is the common case.
$x64 -O2 -std=c++17 "$bench/bench_receiver.cpp" -static -mwindows -o "$small/bench_receiver.exe"
# The translation code at the shipped optimisation level, for callgrind: a
# 64-bit and a 32-bit x86 Linux build (the C library's strtod is glibc's here,
# the shipped exe uses msvcrt's, so number-heavy cases differ there).
for arch in x86_64 i686; do
    machine=""
    [ $arch = i686 ] && machine="-m32 -march=i686"
    g++ $machine $i686_compile -I"$here/translation" -I"$here/tests/support" \
        "$bench/translate_cost.cpp" "$here/translation/text_values.cpp" "$here/translation/command_table.cpp" \
        "$here/tests/support/case_files.cpp" -static -o "$small/translate_cost_$arch" >>"$log" 2>&1 ||
        { [ $arch = i686 ] && say "no 32-bit Linux build of translate_cost (see $log)"; [ $arch = i686 ] || exit 1; }
done

# Size trials: the shipped sources recompiled and relinked with one flag set
# each. Only sizes are taken here; behaviour is not checked by this script.
flag_sizes=""
if [ $flags = yes ]; then
    say "relinking the shipped exe with flag variants"
    trials="$build/flag-trials"
    mkdir -p "$trials"
    flag_sizes="$trials/sizes.txt"
    : >"$flag_sizes"
    trial() {   # compile flags, link flags, description
        rm -f "$trials"/*.o
        for source in sender/main sender/sender_flow sender/windows_calls translation/text_values translation/command_table; do
            $i686 -I"$here/sender" -I"$here/resources" -I"$here/translation" \
                $i686_compile $1 -c "$here/$source.cpp" -o "$trials/$(basename $source).o"
        done
        if $i686 $i686_link "$trials"/*.o "$small/tlv_send.res" $2 -o "$trials/t.exe" >>"$log" 2>&1; then
            printf '%s\t%s\n' "$(stat -c %s "$trials/t.exe")" "$3" >>"$flag_sizes"
        else
            printf '0\t%s (link failed)\n' "$3" >>"$flag_sizes"
        fi
    }
    trial "" "" "rebuilt with the shipped flags"
    trial "-fno-ident" "" "-fno-ident"
    trial "" "-Wl,--no-seh" "-Wl,--no-seh"
    trial "" "-Wl,--file-alignment=512" "-Wl,--file-alignment=512"
    trial "" "-Wl,--file-alignment=16 -Wl,--section-alignment=16" "-Wl,--file-alignment=16 -Wl,--section-alignment=16"
    trial "" "-Wl,--disable-runtime-pseudo-reloc" "-Wl,--disable-runtime-pseudo-reloc"
    trial "" "-Wl,--disable-reloc-section" "-Wl,--disable-reloc-section"
    trial "-Oz" "" "-Oz instead of -Os"
    trial "" "-Wl,--disable-runtime-pseudo-reloc -Wl,--disable-reloc-section" \
        "-Wl,--disable-runtime-pseudo-reloc -Wl,--disable-reloc-section"
fi

# The benchmark's own headless Wine prefix, made like the project's own.
"$here/tools/wine/prefix.sh" "$prefix" null || exit 1
# A warm wineserver for the prefix during the timings, stopped at the end. A
# server of this prefix that is already running (left persistent by an earlier
# run) refuses a second one; it is used as it is.
"$wine" --server -p 2>/dev/null || true
trap '"$wine" --server -k 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
# Wine's background services start with the first program and would hold its
# output open; a throwaway program starts them before anything is timed.
"$wine" cmd /c exit >/dev/null 2>&1 </dev/null

say "measuring ($runs runs per timed program)"
# -B: measure.py runs as a script and leaves no compiled copy beside itself.
python3 -B "$bench/measure.py" --work "$build/work" --prefix "$prefix" --wine-run "$wine" \
    --shipped "$build/windows-i686/tlv_send.exe" \
    ${before:+--sender-before "$before"} \
    --empty-i686 "$small/empty_gui_i686.exe" --empty-rsrc-i686 "$small/empty_gui_rsrc_i686.exe" \
    --probe-user32-i686 "$small/probe_USER32_i686.exe" --probe-both-i686 "$small/probe_BOTH_i686.exe" \
    --sender-x64 "$build/windows-x86_64/tlv_send.exe" --empty-x64 "$small/empty_gui_x86_64.exe" \
    --probe-user32-x64 "$small/probe_USER32_x86_64.exe" \
    --receiver-x64 "$small/bench_receiver.exe" --tree "$(. "$here/tools/wine/tree.conf" && echo "$TLV_WINE_TREE")" \
    --cost-x64 "$small/translate_cost_x86_64" \
    $( [ -x "$small/translate_cost_i686" ] && echo --cost-i686 "$small/translate_cost_i686" ) \
    --cases "$here/tests/data/translation_cases.txt" \
    --runs "$runs" --calls "$calls" \
    --shipped-flags "$i686_compile | $i686_link" \
    ${flag_sizes:+--flag-sizes "$flag_sizes"}
