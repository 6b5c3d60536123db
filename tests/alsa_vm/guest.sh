#!/bin/busybox sh
# The guest's /init (tests/alsa_vm/run.sh builds the initramfs around it):
# loads the sound modules, runs every program against d10sim over the
# sequencer and over rawmidi, and the errors a user meets there, then
# powers the guest off. Each check prints one line,
#   ALSA-VM-CHECK NAME PASS|FAIL what was seen
# and run.sh holds them to tests/alsa_vm/checks. The checks run in lanes at
# once, each lane against a d10sim of its own: a transfer at MIDI speed
# leaves the processor idle, and one after the other they would take
# minutes.
/bin/busybox --install -s /bin
export PATH=/bin HOME=/tmp LANG=en_US.UTF-8
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
# libjack, which the programs load for jack: ports, keeps its registry there
mkdir -p /dev/shm && mount -t tmpfs shm /dev/shm
# One writer to the console: lines that the lanes write at once would
# otherwise be cut into each other there. Each line into the FIFO is one
# write, which a FIFO keeps whole.
mkfifo /tmp/console
cat /tmp/console >/dev/console &
console=$!
exec >/tmp/console 2>&1
echo "ALSA-VM booted after $(cut -d' ' -f1 /proc/uptime) s"

FACTORY=/data/FACTORY.INT
SETS=/share/d10mem/sets
# memcomp over the records memload and memprep change
CHANGED=timbres,tones:i01-i08,patches:A-11..A-28

now() { cut -d' ' -f1 /proc/uptime; }
result() { # NAME PASS|FAIL DETAIL
    echo "ALSA-VM-CHECK $1 $2 $3"
}

# check NAME RC TEXT FILE INPUT COMMAND...: COMMAND with INPUT on its
# standard input must end with RC, say TEXT (on either stream; - for
# nothing) and leave FILE equal to the simulator's memory (- for none).
# Its output is kept in NAME.out and NAME.err.
check() {
    name=$1 want=$2 text=$3 file=$4 input=$5
    shift 5
    t0=$(now)
    printf '%s' "$input" | timeout "${limit:-120}" "$@" >"$name.out" 2>"$name.err"
    rc=$?
    seconds=$(awk -v a="$t0" -v b="$(now)" 'BEGIN {printf "%.1f", b - a}')
    verdict=PASS why="exit $rc"
    [ "$rc" = "$want" ] || { verdict=FAIL why="exit $rc, not $want"; }
    if [ "$text" != - ] && ! cat "$name.out" "$name.err" | tr '\r' '\n' | grep -qF -- "$text"; then
        verdict=FAIL why="$why, no \"$text\""
    fi
    if [ "$file" != - ] && ! cmp -s "$file" "$FACTORY"; then
        verdict=FAIL why="$why, $file is not the simulator's memory"
    fi
    result "$name" $verdict "$why, $seconds s: $*"
    [ $verdict = PASS ] || tail -n 5 "$name.out" "$name.err" | sed "s/^/  $name| /"
}

# check_error NAME RC LINES COMMAND...: COMMAND must end with RC and write
# exactly LINES on standard error.
check_error() {
    name=$1 want=$2 line=$3
    shift 3
    timeout 60 "$@" </dev/null >"$name.out" 2>"$name.err"
    rc=$?
    got=$(cat "$name.err")
    if [ "$rc" = "$want" ] && [ "$got" = "$line" ]; then
        result "$name" PASS "exit $rc: $(echo "$got" | head -n 1)"
    else
        result "$name" FAIL "exit $rc (want $want): \"$(echo "$got" | tr '\n' '|')\", want \"$(echo "$line" | tr '\n' '|')\""
    fi
}

# sim_start NAME OPTION...: d10sim as the sequencer client NAME, its keys
# from the FIFO NAME.keys, which stays open in fd 3 of the caller (d10sim
# ends when it is closed).
sim_start() {
    sim=$1
    shift
    mkfifo "/tmp/$sim.keys"
    d10sim --seq "$sim" "$@" <"/tmp/$sim.keys" >"/tmp/$sim.log" 2>&1 &
    exec 3>"/tmp/$sim.keys"
    sim_wait "$sim"
}
# sim_start_keyless NAME OPTION...: the same without keys
sim_start_keyless() {
    sim=$1
    shift
    d10sim --seq "$sim" "$@" </dev/null >"/tmp/$sim.log" 2>&1 &
    sim_wait "$sim"
}
sim_wait() {
    for i in $(seq 100); do
        client_of "$1" >/dev/null && return 0
        usleep 100000
    done
    result "$1-started" FAIL "no sequencer client $1"
}
client_of() { # NAME: its sequencer client's number
    awk -v name="\"$1\"" '$1 == "Client" && $4 == name {print $2; found = 1; exit} END {exit !found}' \
        /proc/asound/seq/clients
}
virmidi_client() { # CARD DEVICE: the sequencer client of hw:CARD,DEVICE
    awk -v name="Virtual Raw MIDI $1-$2" '$1 == "Client" && index($0, "\"" name "\"") {print $2; exit}' \
        /proc/asound/seq/clients
}
# press_d_when_waiting OUTPUT: the d key once memgrab's screen asks for
# ENTER on the synthesizer (and it has reset the interface).
press_d_when_waiting() {
    for i in $(seq 200); do
        grep -q ENTER "$1" 2>/dev/null && break
        usleep 100000
    done
    sleep 1
    printf d >&3
}

# programs LANE PORT...: every program against d10sim over the ports named,
# one after the other in turn: backups by request and by the panel's dump,
# byte for byte the simulator's memory; a comparison; a load that makes it
# differ; a set-up; the restore, which makes it equal again.
programs() {
    lane=$1
    shift
    p1=$1 p2=${2:-$1} p3=${3:-$1} p4=${4:-$1}
    check $lane-memread 0 'Wrote BACKUP.INT' BACKUP.INT '' memread --port "$p1" backup
    press_d_when_waiting $lane-memgrab.out &
    check $lane-memgrab 0 'done' GRAB.INT '' memgrab --port "$p2" grab
    check $lane-memcomp 0 'Equal' - '' memcomp --port "$p3" BACKUP.INT
    check $lane-memload 0 'verified' - '' memload --port "$p4" $SETS/demo.ptc
    check $lane-memcomp-loaded 1 'Different' - '' memcomp --port "$p1" --only $CHANGED BACKUP.INT
    check $lane-memprep 0 - - y memprep --port "$p2" $SETS/demo.tmb
    check $lane-memput 0 'done' - ' ' memput --port "$p3" BACKUP
    check $lane-memcomp-restored 0 'Equal' - '' memcomp --port "$p4" BACKUP.INT
}

# errors: each as a user meets it, its one line and exit code; card 1's
# devices are joined to nothing.
errors() {
    check_error error-no-client 2 'memread: cannot open MIDI interface "seq:nosuch:0": no ALSA sequencer port "nosuch:0" (aconnect -l lists them)' \
        memread --port seq:nosuch:0 x
    check_error error-no-card 2 'memgrab: cannot open MIDI interface "hw:NoSuchCard,0": no ALSA card of that name (amidi -l or --list-ports lists them)' \
        memgrab --port hw:NoSuchCard,0 x
    check_error error-no-device 2 'memcomp: cannot open MIDI interface "hw:1,7": no such ALSA rawmidi device (amidi -l or --list-ports lists them)' \
        memcomp --port hw:1,7 $FACTORY
    # the system's announce port only sends
    check_error error-sends-only 2 'memread: cannot open MIDI interface "seq:0:1": the sequencer would not connect to "0:1" (a port that only sends or only takes? aconnect -l shows it)' \
        memread --port seq:0:1 x
    not_written='memread: "X.INT" not written: 1 request could not be read'
    check_error error-nobody-there 1 "memread: the synthesizer answers no data requests (nothing came back at all: is the synthesizer on, at unit 17, connected both ways, and in its play mode?)
$not_written" memread --port hw:1,0 x
    # the kernel's Midi Through sends back whatever it is sent
    check_error error-echo 1 "memread: the synthesizer answers no data requests (only the program's own messages came back, unchanged: a loop in the cabling, MIDI thru on the interface or a port that echoes (Midi Through) sends them back; is the synthesizer at unit 17, connected both ways, and in its play mode?)
$not_written" memread --port seq:14:0 x
    # one subdevice named in full is one program's: a second is refused
    memgrab --port hw:1,1,0 held </dev/null >held.out 2>&1 &
    holder=$!
    for i in $(seq 200); do
        grep -q ENTER held.out && break
        usleep 100000
    done
    check_error error-busy 2 'memcomp: cannot open MIDI interface "hw:1,1,0": Device or resource busy: another program holds it; a sound server such as PipeWire may hold hw:1,1,0: use its JACK port (jack:..., --list-ports lists them)' \
        memcomp --port hw:1,1,0 $FACTORY
    kill $holder
    wait $holder
    rc=$?
    [ $rc = 143 ] && result error-busy-holder-ends PASS "exit $rc after SIGTERM" ||
        result error-busy-holder-ends FAIL "exit $rc after SIGTERM, not 143"
    # a client that listens to the far end is no reason to refuse; one that
    # sends to it is, unless told to share
    aconnect d10shared:0 14:0
    check error-shared-listened 0 'Wrote LISTENED.INT' - '' memread --port seq:d10shared:0 listened
    aconnect -d d10shared:0 14:0
    aconnect 14:0 d10shared:0
    check_error error-shared 2 'memread: cannot open MIDI interface "seq:d10shared:0": another program already sends to d10shared:0 (from 14:0 (Midi Through)): two at once leave the synthesizer holding a mix of both (--share-port sends alongside it)' \
        memread --port seq:d10shared:0 x
    check error-shared-allowed 0 'Wrote SHARED.INT' - '' memread --share-port --port seq:d10shared:0 shared
}

# dump_waits SIM PORT [CARD DEVICE]: d10sim --dump-after 1 holds its dump
# until a program is there: a program subscribed to its port, or, for a
# rawmidi device of snd-virmidi, the device joined to it with aconnect once
# memgrab has it open.
dump_waits() {
    sim=$1 port=$2
    sleep 3
    if grep -q -e 'dump started' -e 'a program opened the port' /tmp/$sim.log; then
        result $sim-waits FAIL "before any program: $(tr '\n' ' ' </tmp/$sim.log)"
    else
        result $sim-waits PASS "no dump for 3 s without a program"
    fi
    if [ -n "${3:-}" ]; then
        (
            for i in $(seq 200); do
                grep -q ENTER $sim-memgrab.out 2>/dev/null && break
                usleep 100000
            done
            virmidi=$(virmidi_client $3 $4)
            aconnect "$virmidi:0" $sim:0 && aconnect $sim:0 "$virmidi:0"
        ) &
    fi
    check $sim-memgrab 0 'done' GRAB.INT '' memgrab --port "$port" grab
}

# The README's main job, every step over the sequencer, as main-job.sh
# --path runs it with the programs and the sample sets installed.
main_job() {
    limit=170
    check main-job 0 'main-job.sh: every step held' - '' \
        bash /bin/main-job.sh --path --port seq:d10job:0
}

# far_end_goes: a backup over the sequencer whose far end ends two seconds
# in: the interface's line at once, not the rest of the requests waited
# through.
far_end_goes() {
    sim_start_keyless d10gone
    simpid=$!
    (sleep 2 && kill $simpid) &
    check seq-far-end-killed 2 "failed: the far end's sequencer port" - '' \
        memread --port seq:d10gone:0 gone
}

# lane NAME FUNCTION ARGUMENT...: FUNCTION in /tmp/NAME, at once with the
# other lanes.
lane() {
    name=$1
    shift
    mkdir -p "/tmp/$name" && (cd "/tmp/$name" && "$@") &
    lanes="$lanes $!"
}

# --- the sound modules --------------------------------------------------------
for module in $(cat /modules/order); do
    case $module in
        # two cards of four devices: hw:0,* for the programs, hw:1,* for errors
        snd-virmidi.ko) insmod /modules/$module enable=1,1 ;;
        *) insmod /modules/$module ;;
    esac || echo "insmod $module failed"
done
if [ -c /dev/snd/seq ] && [ -c /dev/snd/midiC1D3 ] && grep -q '"Midi Through"' /proc/asound/seq/clients; then
    result modules PASS "$(ls /dev/snd | tr '\n' ' ')"
else
    result modules FAIL "$(ls /dev/snd 2>&1 | tr '\n' ' ')"
fi

# --- the simulators, each for a lane ----------------------------------------------
cd /tmp
# the sequencer by name and by number
sim_start d10name && exec 4>&3
sim_start d10number && exec 5>&3
# rawmidi hw:0,D joined to a d10sim of its own with aconnect
for device in 0 1 2 3; do
    sim_start d10hw$device
    eval "exec $((6 + device))>&3"
    virmidi=$(virmidi_client 0 $device)
    if aconnect "$virmidi:0" d10hw$device:0 && aconnect d10hw$device:0 "$virmidi:0"; then
        result aconnect-$device PASS "$virmidi:0 (hw:0,$device) <-> d10hw$device:0"
    else
        result aconnect-$device FAIL "virmidi client \"$virmidi\" of hw:0,$device"
    fi
done
sim_start_keyless d10job --dump-after 1
# the sequencer port that another client sends to
sim_start_keyless d10shared
# the dump waits for a program, over the sequencer and through virmidi
sim_start_keyless d10dump --dump-after 1
sim_start_keyless d10dumphw --dump-after 1

# --- every port listed, each with its word ----------------------------------------
memgrab --list-ports >list-ports.out 2>&1
rc=$?
missing=
for card in 0 1; do
    for device in 0 1 2 3; do
        grep -q "^hw:$card,$device,0  *ALSA rawmidi in and out: Virtual Raw MIDI$" list-ports.out ||
            missing="$missing hw:$card,$device,0"
    done
done
for sim in d10name d10number d10hw0; do
    word=seq:$(client_of $sim):0
    grep -q "^$word  *ALSA sequencer: $sim: $sim$" list-ports.out || missing="$missing $word"
done
grep -q '^seq:14:0  *ALSA sequencer: Midi Through: Midi Through Port-0$' list-ports.out ||
    missing="$missing seq:14:0"
grep -q '^seq:16:0  *ALSA sequencer: Virtual Raw MIDI 0-0: VirMIDI 0-0$' list-ports.out ||
    missing="$missing seq:16:0"
if [ $rc = 0 ] && [ -z "$missing" ]; then
    result list-ports PASS "$(wc -l <list-ports.out) lines"
else
    result list-ports FAIL "exit $rc, not listed:$missing"
    sed 's/^/  list-ports| /' list-ports.out
fi

# --- the lanes ---------------------------------------------------------------------
lane seq-name programs seq-name seq:d10name:0 3>&4
lane seq-number programs seq-number "seq:$(client_of d10number):0" 3>&5
# the four names of a rawmidi device, one lane each, so every program meets each
lane hw-card-device programs hw-card-device hw:0,0 3>&6
lane hw-subdevice programs hw-subdevice hw:0,1,0 3>&7
lane hw-card-id programs hw-card-id hw:VirMIDI,2 3>&8
lane hw-path programs hw-path /dev/snd/midiC0D3 3>&9
lane errors errors
lane main-job main_job
lane dump-waits dump_waits d10dump seq:d10dump:0
lane dump-waits-hw dump_waits d10dumphw hw:1,2 1 2
lane far-end-goes far_end_goes
wait $lanes
echo "ALSA-VM finished after $(now) s"
exec >/dev/console 2>&1
for i in $(seq 50); do
    kill -0 $console 2>/dev/null || break
    usleep 100000
done
poweroff -f
