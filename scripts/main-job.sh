#!/usr/bin/env bash
# The suite's main job against the built-in simulated D-10: a backup (listed,
# and converted to a .syx and back byte for byte), a restore, a set-up over
# it, a second restore, and memcomp, which reads the synthesizer's memory
# back and proves that it holds exactly the backup. Then the circle without
# the panel: memread a backup, memload a bank, memcomp it, see what a patch
# does with memlist --record, change its reverb with memedit, diff the two
# by parameter, memload the edit, memload the backup back, memcomp Equal.
#
#   scripts/main-job.sh          builds into build/ (BUILD_DIR), as the
#                                README's test command does, and runs the
#                                programs built there
#   scripts/main-job.sh --path   builds nothing and runs the programs found
#                                in PATH (an installed package or prefix),
#                                with the sample set installed beside them
#   --port PORT                  (with either) every step on this MPU_PORT
#                                instead of the built-in simulator: d10sim
#                                --jack d10sim --dump-after 1 with --port
#                                jack:d10sim runs it over JACK
#   --keep DIR                   (with either) work in DIR (made when
#                                missing, else empty) and keep its files:
#                                the backups, the edited bank and the
#                                simulator's memory (d10.state, for
#                                MPU_PORT=sim:DIR/d10.state)
#
# The last line says whether every step held, or which one did not.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

case ${1:-} in
    --help | -h)
        sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$0"
        exit 0
        ;;
    --version)
        echo "main-job.sh $(sed -n 's/^project(d10mem VERSION \([^ )]*\).*/\1/p' "$top/CMakeLists.txt")"
        exit 0
        ;;
esac

use_path=
port=
keep=
while [ $# -gt 0 ]; do
    case $1 in
        --path) use_path=1 ;;
        --port)
            [ $# -ge 2 ] || { echo "main-job.sh: --port needs a port" >&2; exit 1; }
            port=$2
            shift
            ;;
        --keep)
            [ $# -ge 2 ] || { echo "main-job.sh: --keep needs a directory" >&2; exit 1; }
            keep=$2
            shift
            ;;
        *)
            echo "main-job.sh: unknown option \"$1\" (main-job.sh --help lists the options)" >&2
            exit 1
            ;;
    esac
    shift
done

if [ -n "$keep" ]; then
    mkdir -p -- "$keep" || exit 1
    if [ -n "$(ls -A -- "$keep")" ]; then
        echo "main-job.sh: $keep is not empty (--keep takes a new or empty directory)" >&2
        exit 1
    fi
fi

if [ -n "$use_path" ]; then
    for program in memgrab memput memprep memlist memconv memedit memcomp memread memload; do
        command -v "$program" >/dev/null || { echo "main-job.sh: $program is not in PATH" >&2; exit 2; }
    done
    memgrab=$(command -v memgrab)
    memput=$(command -v memput)
    memprep=$(command -v memprep)
    memcomp=$(command -v memcomp)
    memread=$(command -v memread)
    memload=$(command -v memload)
    memlist=$(command -v memlist)
    memconv=$(command -v memconv)
    memedit=$(command -v memedit)
    set_file=$(dirname "$memprep")/../share/d10mem/sets/demo.tmb
    bank_file=$(dirname "$memprep")/../share/d10mem/sets/demo.ptc
    [ -f "$set_file" ] || { echo "main-job.sh: no sample set at $set_file" >&2; exit 2; }
else
    build=${BUILD_DIR:-$top/build}
    # The flags of the README's test command, so that neither rebuilds the
    # other's work. The first build takes a minute or more: say so, and
    # show the build's own output only when it fails.
    echo "main-job.sh: building the programs into $build (the first time takes a minute or more)..."
    build_log=$(mktemp)
    if ! { cmake -S "$top" -B "$build" -DD10_WERROR=ON && cmake --build "$build" -j8; } >"$build_log" 2>&1; then
        tail -n 40 "$build_log"
        rm -f "$build_log"
        echo "main-job.sh: the build failed (above, its last lines); no step was run" >&2
        exit 1
    fi
    rm -f "$build_log"
    memgrab=$build/memgrab/memgrab
    memput=$build/memput/memput
    memprep=$build/memprep/memprep
    memcomp=$build/memcomp/memcomp
    memread=$build/memread/memread
    memload=$build/memload/memload
    memlist=$build/memlist/memlist
    memconv=$build/memconv/memconv
    memedit=$build/memedit/memedit
    set_file=$top/sets/demo.tmb
    bank_file=$top/sets/demo.ptc
fi

if [ -n "$keep" ]; then
    work=$(cd -- "$keep" && pwd)
else
    work=$(mktemp -d)
fi
# The last line: every step held, or the one that did not.
current=
finish() {
    local status=$?
    if [ "$status" -eq 0 ]; then
        echo
        echo "main-job.sh: every step held${keep:+; the files are in $work}"
    elif [ -z "$current" ]; then
        echo "main-job.sh: stopped before the first step (exit $status)" >&2
    else
        echo
        echo "main-job.sh: the step \"$current\" did not hold (exit $status)${keep:+; the files are in $work}" >&2
    fi
    [ -n "$keep" ] || rm -rf "$work"
}
trap finish EXIT
# One simulated synthesizer for every step: its memory lives in this file;
# or the synthesizer behind the port named.
export MPU_PORT=${port:-"sim:$work/d10.state"}
cd "$work"

step() {
    current=$*
    printf '\n\033[1m=== %s\033[m\n' "$*"
}

step "memgrab: save the synthesizer's whole memory into BACKUP.INT"
"$memgrab" backup
step "memlist: what BACKUP.INT holds (the first lines)"
"$memlist" BACKUP.INT >backup.txt
head -n 16 backup.txt
echo "  ... $(wc -l <backup.txt) lines in all"
step "memconv: BACKUP.INT to backup.syx and back to ROUNDTRIP.INT"
"$memconv" BACKUP.INT backup.syx
"$memconv" backup.syx ROUNDTRIP.INT
if cmp -s BACKUP.INT ROUNDTRIP.INT; then
    echo "The .syx holds the backup byte for byte ($(wc -c <backup.syx) bytes of DT1 messages)."
else
    echo "The .syx does not convert back to the backup." >&2
    exit 1
fi
step "memput: put BACKUP.INT back (memput leaves the interface prepared for memprep)"
printf ' ' | "$memput" backup
step "memprep: write a timbre set over the memory (answering Y at the summary)"
printf 'y' | "$memprep" "$set_file"
step "memput: restore BACKUP.INT over the set"
printf ' ' | "$memput" backup
step "memcomp: read the memory back and compare it with BACKUP.INT"
if "$memcomp" BACKUP.INT; then
    echo "The restored synthesizer holds exactly what was backed up."
else
    echo "The restored synthesizer differs from the backup." >&2
    exit 1
fi
step "memread: a second backup, READ.INT, by data request, without the synthesizer's panel"
"$memread" read
step "memload: a bank (the sample patch set) into the synthesizer, every record verified"
"$memload" "$bank_file"
step "memcomp: the synthesizer holds the bank"
"$memcomp" "$bank_file" | tail -n 1
step "memlist --record: what patch A-11 of READ.INT does (the first lines)"
"$memlist" --record patch:A-11 READ.INT | head -n 12
step "memedit: EDITED.INT, READ.INT with patch A-11's reverb changed"
cp READ.INT EDITED.INT
"$memedit" EDITED.INT 'patch:A-11 reverb type=Plate' 'patch:A-11 reverb level=7'
step "memlist --diff: READ.INT and EDITED.INT by parameter"
if "$memlist" --diff READ.INT EDITED.INT; then
    echo "memedit changed nothing." >&2
    exit 1
fi
step "memload: EDITED.INT into the synthesizer"
"$memload" EDITED.INT
step "memload: READ.INT back, again without the panel"
"$memload" READ.INT
step "memcomp: read the memory back and compare it with READ.INT"
if "$memcomp" READ.INT; then
    echo "The synthesizer holds exactly the backup again, and no step was taken on its panel."
else
    echo "The synthesizer differs from the backup." >&2
    exit 1
fi
