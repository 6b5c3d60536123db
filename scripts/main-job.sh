#!/usr/bin/env bash
# The suite's main job against the built-in simulated D-10: a backup (listed,
# and converted to a .syx and back byte for byte), a restore, a set-up over
# it, a second restore, and a second backup that must equal the first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j8 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# One simulated synthesizer for every step: its memory lives in this file.
export MPU_PORT="sim:$work/d10.state"
cd "$work"

step() { printf '\n\033[1m=== %s\033[m\n' "$*"; }

step "memgrab: save the synthesizer's whole memory into BACKUP.INT"
"$build/memgrab/memgrab" backup
step "memlist: what BACKUP.INT holds (the first lines)"
"$build/memlist/memlist" BACKUP.INT >backup.txt
head -n 16 backup.txt
echo "  ... $(wc -l <backup.txt) lines in all"
step "memconv: BACKUP.INT to backup.syx and back to ROUNDTRIP.INT"
"$build/memconv/memconv" BACKUP.INT backup.syx
"$build/memconv/memconv" backup.syx ROUNDTRIP.INT
if cmp -s BACKUP.INT ROUNDTRIP.INT; then
    echo "The .syx holds the backup byte for byte ($(wc -c <backup.syx) bytes of DT1 messages)."
else
    echo "The .syx does not convert back to the backup." >&2
    exit 1
fi
step "memput: put BACKUP.INT back (memput leaves the interface prepared for memprep)"
printf ' ' | "$build/memput/memput" backup
step "memprep: write a timbre set over the memory (answering Y at the summary)"
printf 'y' | "$build/memprep/memprep" "$top/sets/demo.tmb"
step "memput: restore BACKUP.INT over the set"
printf ' ' | "$build/memput/memput" backup
step "memgrab: save again into CHECK.INT"
"$build/memgrab/memgrab" check
step "compare"
if cmp -s BACKUP.INT CHECK.INT; then
    echo "The restored synthesizer holds exactly what was backed up ($(wc -c <BACKUP.INT) bytes)."
else
    echo "The restored synthesizer differs from the backup." >&2
    exit 1
fi
