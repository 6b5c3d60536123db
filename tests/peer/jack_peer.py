#!/usr/bin/env python3
"""jack_peer: d10peer.py behind JACK MIDI ports made by python3-rtmidi.

Runs d10peer.py on its pseudo-terminal, opens that as a program would, and
carries its bytes to and from two JACK clients of python-rtmidi's own,
NAME-out (port "out") and NAME-in (port "in"). Prints the MPU_PORT word that
reaches it, then runs until standard input ends or SIGTERM.

    jack_peer.py [--name NAME] [--split N] -- [d10peer.py run options]

--split N sends every exclusive message from the peer as several events, the
first N bytes long, the rest 3 bytes each, the way some interfaces and
bridges hand a long message over.
Needs a running JACK server and python3-rtmidi (Debian).
"""

import argparse
import os
import select
import signal
import subprocess
import sys
import time
import tty

import rtmidi

HERE = os.path.dirname(os.path.abspath(__file__))


def end_with_parent():
    """The peer ends when this bridge does, however it ends (Linux)."""
    try:
        import ctypes
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def data_bytes_after(status):
    if status < 0xF0:
        return 1 if (status & 0xE0) == 0xC0 else 2
    return {0xF1: 1, 0xF2: 2, 0xF3: 1}.get(status, 0)


class Cutter:
    """Cuts the peer's byte stream into whole MIDI messages."""

    def __init__(self):
        self.pending = []
        self.expected = 0
        self.running = 0

    def take(self, byte):
        if byte >= 0xF8:
            return [byte]
        if byte == 0xF7 and self.pending[:1] == [0xF0]:
            message, self.pending = self.pending + [byte], []
            return message
        if byte >= 0x80:
            self.pending = [byte]
            self.running = byte if byte < 0xF0 else 0
            self.expected = 0 if byte == 0xF0 else data_bytes_after(byte) + 1
            if byte != 0xF0 and self.expected == 1:
                message, self.pending = self.pending, []
                return message
            return None
        if self.pending[:1] == [0xF0]:
            self.pending.append(byte)
            return None
        if not self.pending:
            if not self.running:
                return None
            self.pending = [self.running]
            self.expected = data_bytes_after(self.running) + 1
        self.pending.append(byte)
        if len(self.pending) < self.expected:
            return None
        message, self.pending = self.pending, []
        return message


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--name", default="d10peer")
    ap.add_argument("--split", type=int, default=0)
    ap.add_argument("peer_args", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    peer_args = [a for a in args.peer_args if a != "--"]

    peer = subprocess.Popen([sys.executable, os.path.join(HERE, "d10peer.py"), "run"] + peer_args,
                            stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True,
                            preexec_fn=end_with_parent)
    line = peer.stdout.readline().strip()
    if not line.startswith("MPU_PORT="):
        sys.exit("jack_peer: d10peer printed no port: " + line)
    fd = os.open(line[len("MPU_PORT="):], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    tty.setraw(fd)

    midi_out = rtmidi.MidiOut(rtmidi.API_UNIX_JACK, name=args.name + "-out")
    midi_out.open_virtual_port("out")
    midi_in = rtmidi.MidiIn(rtmidi.API_UNIX_JACK, name=args.name + "-in")
    midi_in.open_virtual_port("in")
    midi_in.ignore_types(sysex=False, timing=False, active_sense=False)
    reader, writer = os.pipe()

    def came(event, _data):
        os.write(writer, bytes(event[0]))

    midi_in.set_callback(came)
    print("MPU_PORT=jack:%s-out:out,%s-in:in" % (args.name, args.name), flush=True)

    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    cutter = Cutter()
    to_peer = b""
    try:
        while not stop:
            watched = [fd, reader, sys.stdin]
            ready, _, _ = select.select(watched, [fd] if to_peer else [], [], 0.1)
            if sys.stdin in ready and not sys.stdin.buffer.read1(4096):
                break
            if reader in ready:
                to_peer += os.read(reader, 65536)
            if to_peer:
                try:
                    to_peer = to_peer[os.write(fd, to_peer):]
                except BlockingIOError:
                    pass
            if fd in ready:
                try:
                    data = os.read(fd, 4096)
                except BlockingIOError:
                    data = b""
                for byte in data:
                    message = cutter.take(byte)
                    if not message:
                        continue
                    if args.split and message[0] == 0xF0:
                        # python-rtmidi takes a piece without the F0 only
                        # up to 3 bytes long: the rest goes 3 at a time.
                        midi_out.send_message(message[:args.split])
                        for at in range(args.split, len(message), 3):
                            midi_out.send_message(message[at:at + 3])
                    else:
                        midi_out.send_message(message)
    finally:
        # The JACK clients close here, not whenever the interpreter ends.
        midi_in.close_port()
        midi_out.close_port()
        midi_in.delete()
        midi_out.delete()
        peer.send_signal(signal.SIGTERM)
        try:
            peer.wait(10)
        except subprocess.TimeoutExpired:
            peer.kill()


if __name__ == "__main__":
    main()
