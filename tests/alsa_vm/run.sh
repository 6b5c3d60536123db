#!/usr/bin/env bash
# The programs' ALSA ports on a real Linux kernel: Debian's own kernel
# (linux-image-amd64, fetched with apt-get download and unpacked, never
# installed) boots under QEMU with a busybox initramfs that holds the
# programs built here, their libraries and d10sim. Its sound modules give a
# real sequencer (snd-seq, snd-seq-dummy's Midi Through) and real rawmidi
# devices (snd-virmidi: a rawmidi device whose far end is a sequencer port).
# guest.sh, the guest's /init, runs the checks and prints one line for each;
# this side boots the guest and holds every check to its line.
#
#   tests/alsa_vm/run.sh BUILD_DIR SOURCE_DIR
#
# Exit code 0: every check passed; 1: a check failed or gave no line, or the
# guest did not boot or finish; 77 (ctest's skip) when qemu, busybox or the
# kernel cannot be had, except under CI=true, where that fails too. The
# kernel is kept in BUILD_DIR/alsa_vm/kernel for the next run. ALSA_VM_ACCEL
# (kvm or tcg) overrides the choice of KVM.
set -uo pipefail

build=$(cd "${1:?usage: run.sh BUILD_DIR SOURCE_DIR}" && pwd)
source=$(cd "${2:?usage: run.sh BUILD_DIR SOURCE_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$build/alsa_vm
mkdir -p "$work"
# The whole guest run takes about two minutes under emulation on two cores.
guest_timeout=${ALSA_VM_TIMEOUT:-300}

# Something needed is not at hand: skipped on a developer's machine, a
# failure in CI, where .ci/run installs it.
unavailable() {
    echo "alsa_vm: $*" >&2
    if [ "${CI:-}" = true ]; then exit 1; fi
    echo "alsa_vm: skipped (.ci/run installs qemu-system-x86 busybox-static alsa-utils kmod)" >&2
    exit 77
}
fail() {
    echo "alsa_vm: $*" >&2
    exit 1
}

command -v qemu-system-x86_64 >/dev/null || unavailable "no qemu-system-x86_64 (package qemu-system-x86)"
# The guest's shell: busybox linked statically (ldd refuses it).
[ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1 || unavailable "no static /bin/busybox (package busybox-static)"
for tool in aconnect amidi; do
    command -v $tool >/dev/null || unavailable "no $tool (package alsa-utils)"
done
command -v depmod >/dev/null || unavailable "no depmod (package kmod)"

# --- Debian's kernel with its sound modules, unpacked once ---------------------
kernel_root=$work/kernel
if ! ls "$kernel_root"/boot/vmlinuz-* >/dev/null 2>&1; then
    package() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/ {print $2; exit}'; }
    name=$(package)
    if [ -z "$name" ] && [ "$(id -u)" = 0 ]; then
        apt-get update -qq >/dev/null 2>&1
        name=$(package)
    fi
    [ -n "$name" ] || unavailable "apt-cache names no kernel for linux-image-amd64"
    download=$(mktemp -d)
    (cd "$download" && apt-get download -q "$name" >/dev/null 2>&1) || {
        rm -rf "$download"
        unavailable "apt-get download $name failed"
    }
    rm -rf "$kernel_root.new"
    dpkg-deb -x "$download"/*.deb "$kernel_root.new" || fail "dpkg-deb -x $name failed"
    rm -rf "$download"
    # The sound modules only: the others are hundreds of megabytes.
    find "$kernel_root.new"/lib/modules/*/kernel -mindepth 1 -maxdepth 1 ! -name sound -exec rm -rf {} +
    rm -rf "$kernel_root.new/usr"
    rm -rf "$kernel_root" && mv "$kernel_root.new" "$kernel_root"
fi
version=$(basename "$(ls -d "$kernel_root"/lib/modules/*/ | head -n 1)")
vmlinuz=$kernel_root/boot/vmlinuz-$version
[ -f "$kernel_root/lib/modules/$version/modules.dep" ] || depmod -b "$kernel_root" "$version" ||
    fail "depmod failed for $version"
grep -q '^CONFIG_SND_VIRMIDI=[ym]' "$kernel_root/boot/config-$version" || fail "kernel $version has no snd-virmidi"

# --- the initramfs ----------------------------------------------------------------
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,proc,sys,dev,tmp,data,modules,share/d10mem/sets,usr/share} || fail "cannot make $root"
cp /bin/busybox "$root/bin/"
programs="memgrab memput memprep memcomp memread memload memlist memconv memedit d10sim"
binaries=()
for program in $programs; do binaries+=("$build/$program/$program"); done
# bash for the README's main job; aconnect joins a virmidi device to d10sim.
binaries+=(/bin/bash "$(command -v aconnect)" "$(command -v amidi)")
for binary in "${binaries[@]}"; do
    cp "$binary" "$root/bin/" || fail "no $binary (build the project first)"
    for library in $(ldd "$binary" | awk '/=> \// {print $3} /^\t\// {print $1}'); do
        mkdir -p "$root$(dirname "$library")" && cp -nL "$library" "$root$library"
    done
done
cp -r /usr/share/alsa "$root/usr/share/alsa"
# The programs find their catalogs beside their folder (BINDIR/../locale),
# main-job.sh --path the sample sets (BINDIR/../share/d10mem/sets).
cp -r "$build/locale" "$root/locale"
cp "$source/sets/demo.tmb" "$source/sets/demo.ptc" "$root/share/d10mem/sets/"
cp "$source/scripts/main-job.sh" "$root/bin/"
cp "$here/guest.sh" "$root/init"
# The simulator's memory as a file: a backup from the built-in simulator,
# which starts from the same factory image as d10sim.
factory=$(mktemp -d)
(cd "$factory" && MPU_PORT="sim:$factory/d10.state" "$build/memgrab/memgrab" factory </dev/null >/dev/null 2>&1) ||
    fail "memgrab on the built-in simulator failed"
cp "$factory/FACTORY.INT" "$root/data/" && rm -rf "$factory"
# The modules in the order modprobe loads them.
for module in snd-virmidi snd-seq-dummy; do
    modprobe -d "$kernel_root" -S "$version" --show-depends "$module" | awk '$1 == "insmod" {print $2}'
done | awk '!seen[$0]++' | while read -r file; do
    cp "$file" "$root/modules/" && basename "$file" >>"$root/modules/order"
done
[ -s "$root/modules/order" ] || fail "modprobe found no snd-virmidi in $version"
initrd=$work/initrd.gz
(cd "$root" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null | gzip -1 >"$initrd") || fail "cpio failed"
rm -rf "$root"

# --- boot --------------------------------------------------------------------------
# KVM only where the processor offers it: /dev/kvm may be there without
# vmx or svm (a host that runs only its own kind of guest kernel).
accel=${ALSA_VM_ACCEL:-}
if [ -z "$accel" ]; then
    if [ -w /dev/kvm ] && grep -qwE 'vmx|svm' /proc/cpuinfo; then accel=kvm; else accel=tcg; fi
fi
case $accel in
    kvm) accel_options=(-accel kvm -cpu host) ;;
    *) accel_options=(-accel tcg,thread=multi) ;;
esac
log=$work/console.log
echo "alsa_vm: kernel $version, $accel, initramfs $(du -h "$initrd" | cut -f1)"
start=$SECONDS
timeout "$guest_timeout" qemu-system-x86_64 "${accel_options[@]}" -m 512 -smp 2 -nodefaults \
    -no-user-config -display none -serial stdio -no-reboot -kernel "$vmlinuz" -initrd "$initrd" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" </dev/null 2>&1 |
    tr -d '\r' | tee "$log"
qemu_status=${PIPESTATUS[0]}
echo "alsa_vm: the guest ran $((SECONDS - start)) s (qemu's exit code $qemu_status)"

# --- every check to its line ---------------------------------------------------------
grep -q '^ALSA-VM booted' "$log" || fail "the guest did not boot"
grep -q '^ALSA-VM finished' "$log" || echo "alsa_vm: the guest did not finish" >&2
status=0
while read -r check; do
    line=$(grep -m 1 "^ALSA-VM-CHECK $check " "$log")
    case $line in
        "ALSA-VM-CHECK $check PASS"*) ;;
        "") echo "alsa_vm: no line for $check" >&2; status=1 ;;
        *) echo "alsa_vm: $line" >&2; status=1 ;;
    esac
done < <(sed -n 's/^check \([a-z0-9-]*\)$/\1/p' "$here/checks")
# A check the list does not hold would pass unseen.
for check in $(sed -n 's/^ALSA-VM-CHECK \([^ ]*\) .*/\1/p' "$log"); do
    grep -qx "check $check" "$here/checks" || { echo "alsa_vm: $check is not in tests/alsa_vm/checks" >&2; status=1; }
done
grep -q '^ALSA-VM finished' "$log" || status=1
[ $status = 0 ] && echo "alsa_vm: every check passed"
exit $status
