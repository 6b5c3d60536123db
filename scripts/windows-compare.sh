#!/usr/bin/env bash
# The Windows build's programs under wine against the Linux build's, byte
# for byte: standard output, standard error, exit code and every file they
# write, in both languages: the file tools on the factory bank (saved from
# the built-in simulator by the Linux memgrab), the sample sets, and refused
# command lines; the programs that talk to the synthesizer on the built-in
# simulator, fresh and with a state file (sim:PATH, which they write too),
# their screens in UTF-8 and in Shift-JIS.
#
#   scripts/windows-compare.sh LINUX_BUILD WINDOWS_BUILD
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
linux=$(cd "$1" && pwd)
windows=$(cd "$2" && pwd)
export WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$windows/wine}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bank"
(cd "$work/bank" && MPU_PORT="sim:$work/d10.state" "$linux/memgrab/memgrab" factory </dev/null >/dev/null)
cp "$top/sets/demo.tmb" "$top/sets/demo.ptc" "$top/sets/demo.tmb.txt" "$work/bank/"
cp "$work/d10.state" "$work/bank/d10.state"

failures=0
runs=0
# wine makes its configuration on its first run, and says so.
wine cmd /c exit >/dev/null 2>&1 </dev/null || true

# compare PROGRAM ARGUMENT... (PROGRAM as the build tree holds it): the same run in two fresh copies of bank/.
compare() {
    local program=$1
    shift
    runs=$((runs + 1))
    local side
    for side in linux windows; do
        rm -rf "$work/$side"
        cp -r "$work/bank" "$work/$side"
    done
    local code_linux=0 code_windows=0
    (cd "$work/linux" && "$linux/$program" "$@" >../linux.out 2>../linux.err </dev/null) ||
        code_linux=$?
    (cd "$work/windows" && wine "$windows/$program.exe" "$@" >../windows.out \
        2>../windows.err </dev/null) || code_windows=$?
    local what="$program $* (LANGUAGE=${LANGUAGE:-})"
    if [ "$code_linux" != "$code_windows" ]; then
        echo "differs: $what: exit code $code_linux on Linux, $code_windows on Windows"
        failures=$((failures + 1))
    elif ! cmp -s "$work/linux.out" "$work/windows.out" || ! cmp -s "$work/linux.err" "$work/windows.err" ||
        ! diff -r "$work/linux" "$work/windows" >/dev/null; then
        echo "differs: $what"
        diff <(cat "$work/linux.out" "$work/linux.err") <(cat "$work/windows.out" "$work/windows.err") | head -n 8 || true
        diff -r "$work/linux" "$work/windows" | head -n 4 || true
        failures=$((failures + 1))
    fi
}

for language in en ja; do
    export LANGUAGE=$language LANG=C.UTF-8
    compare memlist/memlist FACTORY.INT
    compare memlist/memlist --json FACTORY.INT
    compare memlist/memlist --record patch:A-11 FACTORY.INT
    compare memlist/memlist demo.tmb
    compare memlist/memlist demo.ptc
    compare memlist/memlist FACTORY.INT demo.ptc
    for out in out.syx out.mid OUT.INT out.tmb out.ptc out.d10 out.json; do
        compare memconv/memconv FACTORY.INT "$out"
    done
    compare memconv/memconv --only patches:A-11..A-18 FACTORY.INT part.syx
    compare memconv/memconv demo.ptc FACTORY.INT
    compare memconv/memconv --force demo.ptc FACTORY.INT
    compare memedit/memedit FACTORY.INT 'patch:A-11 reverb type=Plate'
    compare memedit/memedit --dry-run FACTORY.INT 'tone:i05 name=Soft Pad'
    compare tools/mkset demo.tmb.txt made.tmb
    # Refused command lines: one line and the exit code, never a crash.
    compare memconv/memconv --force=yes FACTORY.INT x.syx
    compare memlist/memlist --json=1 FACTORY.INT
    compare memlist/memlist --record
    compare memlist/memlist --no-such-option FACTORY.INT
    compare memconv/memconv FACTORY.INT
    # The programs on the built-in simulator: its memory fresh, then kept
    # in the copy's own state file, which each side writes.
    for encoding in C.UTF-8 ja_JP.SJIS; do
        export LANG=$encoding
        compare memgrab/memgrab backup
        compare memread/memread read
    done
    export LANG=C.UTF-8
    export MPU_PORT=sim:d10.state
    compare memgrab/memgrab backup
    compare memput/memput FACTORY
    compare memprep/memprep demo.tmb g
    compare memprep/memprep demo.ptc u18 g
    compare memcomp/memcomp FACTORY.INT
    compare memcomp/memcomp demo.ptc
    compare memread/memread read
    compare memload/memload demo.ptc
    compare memload/memload FACTORY.INT
    unset MPU_PORT
    # The system's reasons: glibc says them in the locale's language,
    # Windows' C runtime in English only.
    if [ "$language" = en ]; then
        compare memlist/memlist NONE.INT
        compare memlist/memlist .
    fi
done
# Windows' own: a word of a Linux port is refused in one line, exit 2,
# by every program that talks to the synthesizer (Linux would open it).
for run in "memgrab backup" "memput FACTORY" "memprep demo.tmb g" "memcomp FACTORY.INT" \
    "memread read" "memload FACTORY.INT"; do
    read -r program argument more <<<"$run"
    for word in jack:d10 seq:20:0 hw:1,0 COM1; do
        runs=$((runs + 1))
        code=0
        (cd "$work/bank" && wine "$windows/$program/$program.exe" --port "$word" $argument \
            $more >../windows.out 2>../windows.err </dev/null) || code=$?
        if [ "$code" != 2 ] || [ -s "$work/windows.out" ] || [ "$(wc -l <"$work/windows.err")" != 1 ]; then
            echo "differs: $program --port $word on Windows: exit $code, not one line and 2"
            cat "$work/windows.out" "$work/windows.err" | head -n 4
            failures=$((failures + 1))
        fi
    done
done
echo "windows-compare: $((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
