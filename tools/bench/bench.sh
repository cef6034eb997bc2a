#!/bin/sh
# Benchmark of tlv_send: builds what it needs in its own folder, then measures sizes, imports, start-up under Wine and instruction counts, and prints a Markdown table.
# Usage: tools/bench/bench.sh [--quick] [--flags] [--build DIR] [--prefix DIR]
#   --quick   fewer runs (about a minute instead of a few)
#   --flags   also relink the shipped exe with size-related flag variants and list their sizes
#   --build   build and scratch folder (default /tmp/bench-build)
#   --prefix  Wine prefix of the benchmark's own (default /tmp/bench-wine)
# Needs what tools/setup.sh installs, plus valgrind. It never writes into the
# repository's build/ folder or its Wine prefix.
set -eu
here=$(cd "$(dirname "$0")/../.." && pwd)
bench="$here/tools/bench"
build=/tmp/bench-build
prefix=/tmp/bench-wine
runs=200 probe_runs=100 calls=100 flags=no
while [ $# -gt 0 ]; do
    case "$1" in
    --quick) runs=30 probe_runs=20 calls=20 ;;
    --flags) flags=yes ;;
    --build) build=$2; shift ;;
    --prefix) prefix=$2; shift ;;
    *) echo "usage: $0 [--quick] [--flags] [--build DIR] [--prefix DIR]" >&2; exit 2 ;;
    esac
    shift
done
for tool in cmake ninja i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix valgrind python3 /usr/lib/wine/wine64; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is missing (tools/setup.sh, apt-get install valgrind)" >&2; exit 1; }
done
mkdir -p "$build/small"
log="$build/build.log"
: >"$log"
say() { echo "bench: $*" >&2; }

# The shipped exe and its 64-bit twin, from the presets, in folders of our own;
# no tests, so nothing runs under the repository's Wine prefix.
say "building tlv_send (windows-i686, windows-x86_64) in $build"
for preset in windows-i686 windows-x86_64; do
    cmake --preset "$preset" -B "$build/$preset" -DTLV_BUILD_TESTS=OFF >>"$log" 2>&1
    cmake --build "$build/$preset" --target tlv_send >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
done

# The shipped compile and link flags (CMakeLists.txt, MinSizeRel), for the
# programs that must be built exactly the same way.
shipped_compile="-Os -DNDEBUG -fno-exceptions -fno-rtti -ffunction-sections -fdata-sections -std=c++17"
shipped_link="-mwindows -Wl,--subsystem,windows:4.0 -static -Wl,--gc-sections -s"
small="$build/small"
say "building the small programs"
i686-w64-mingw32-windres -O coff -I "$here/resources" "$here/resources/tlv_send.rc" "$small/tlv_send.res"
for arch in i686 x86_64; do
    cxx=$arch-w64-mingw32-g++-posix
    unwind=""
    [ $arch = i686 ] && unwind="-fno-asynchronous-unwind-tables"   # as the shipped 32-bit build
    $cxx $shipped_compile $unwind -c "$bench/empty_gui.cpp" -o "$small/empty_gui_$arch.o"
    $cxx -Os $shipped_link "$small/empty_gui_$arch.o" -o "$small/empty_gui_$arch.exe"
done
i686-w64-mingw32-g++-posix -Os $shipped_link "$small/empty_gui_i686.o" "$small/tlv_send.res" -o "$small/empty_gui_rsrc_i686.exe"
x64=x86_64-w64-mingw32-g++-posix
for probe in USER32 SHELL32 BOTH; do
    defines="-DPROBE_$probe"
    [ $probe = BOTH ] && defines="-DPROBE_USER32 -DPROBE_SHELL32"
    $x64 $shipped_compile $defines -c "$bench/import_probe.cpp" -o "$small/probe_$probe.o"
    $x64 -Os $shipped_link "$small/probe_$probe.o" -o "$small/probe_$probe.exe"
done
$x64 -O2 -std=c++17 "$bench/bench_receiver.cpp" -static -mwindows -o "$small/bench_receiver.exe"
# The translation code at the shipped optimisation level, for callgrind: a
# 64-bit and a 32-bit x86 Linux build (the C library's strtod is glibc's here,
# the shipped exe uses msvcrt's, so number-heavy cases differ there).
for arch in x86_64 i686; do
    machine=""
    [ $arch = i686 ] && machine="-m32 -march=i686"
    g++ $machine $shipped_compile -I"$here/translation" -I"$here/tests/support" \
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
            i686-w64-mingw32-g++-posix -I"$here/sender" -I"$here/resources" -I"$here/translation" \
                $shipped_compile $1 -c "$here/$source.cpp" -o "$trials/$(basename $source).o"
        done
        if i686-w64-mingw32-g++-posix -Os $shipped_link "$trials"/*.o "$small/tlv_send.res" $2 -o "$trials/t.exe" >>"$log" 2>&1; then
            printf '%s\t%s\n' "$(stat -c %s "$trials/t.exe")" "$3" >>"$flag_sizes"
        else
            printf '0\t%s (link failed)\n' "$3" >>"$flag_sizes"
        fi
    }
    trial "" "" "rebuilt with the shipped flags"
    trial "-fno-asynchronous-unwind-tables" "" "-fno-asynchronous-unwind-tables"
    trial "-fno-ident" "" "-fno-ident"
    trial "" "-Wl,--no-seh" "-Wl,--no-seh"
    trial "" "-Wl,--file-alignment=512" "-Wl,--file-alignment=512"
    trial "" "-Wl,--file-alignment=16 -Wl,--section-alignment=16" "-Wl,--file-alignment=16 -Wl,--section-alignment=16"
    trial "" "-Wl,--disable-runtime-pseudo-reloc" "-Wl,--disable-runtime-pseudo-reloc"
    trial "" "-Wl,--disable-reloc-section" "-Wl,--disable-reloc-section"
    trial "-Oz" "" "-Oz instead of -Os"
    trial "-fno-asynchronous-unwind-tables" "-Wl,--disable-runtime-pseudo-reloc -Wl,--disable-reloc-section" \
        "-fno-asynchronous-unwind-tables -Wl,--disable-runtime-pseudo-reloc -Wl,--disable-reloc-section"
fi

# The benchmark's own headless Wine prefix and a warm wineserver for it.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/.bench-ready" ]; then
    say "creating the Wine prefix $prefix"
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
    touch "$prefix/.bench-ready"
fi
# A server of this prefix that is already running (left persistent by an
# earlier run) refuses a second one; it is used as it is.
/usr/lib/wine/wineserver -p 2>/dev/null || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
# Wine's background services start with the first program and would hold its
# output open; a throwaway program starts them before anything is timed.
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null

say "measuring ($runs runs per timed program)"
python3 "$bench/measure.py" --work "$build/work" --prefix "$prefix" \
    --shipped "$build/windows-i686/tlv_send.exe" \
    --empty-i686 "$small/empty_gui_i686.exe" --empty-rsrc-i686 "$small/empty_gui_rsrc_i686.exe" \
    --sender-x64 "$build/windows-x86_64/tlv_send.exe" --empty-x64 "$small/empty_gui_x86_64.exe" \
    --probe-user32-x64 "$small/probe_USER32.exe" --probe-shell32-x64 "$small/probe_SHELL32.exe" \
    --probe-both-x64 "$small/probe_BOTH.exe" --receiver-x64 "$small/bench_receiver.exe" \
    --cost-x64 "$small/translate_cost_x86_64" \
    $( [ -x "$small/translate_cost_i686" ] && echo --cost-i686 "$small/translate_cost_i686" ) \
    --cases "$here/tests/data/translation_cases.txt" \
    --runs "$runs" --probe-runs "$probe_runs" --calls "$calls" \
    ${flag_sizes:+--flag-sizes "$flag_sizes"}
