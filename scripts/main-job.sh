#!/usr/bin/env bash
# The suite's main job against the built-in simulated D-10: a backup, a
# restore, a set-up over it, a second restore, and memcomp, which reads the
# synthesizer's memory back and proves that it holds exactly the backup.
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
step "memput: put BACKUP.INT back (memput leaves the interface prepared for memprep)"
printf ' ' | "$build/memput/memput" backup
step "memprep: write a timbre set over the memory (answering Y at the summary)"
printf 'y' | "$build/memprep/memprep" "$top/sets/demo.tmb"
step "memput: restore BACKUP.INT over the set"
printf ' ' | "$build/memput/memput" backup
step "memcomp: read the memory back and compare it with BACKUP.INT"
if "$build/memcomp/memcomp" BACKUP.INT; then
    echo "The restored synthesizer holds exactly what was backed up."
else
    echo "The restored synthesizer differs from the backup." >&2
    exit 1
fi
