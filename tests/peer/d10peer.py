#!/usr/bin/env python3
"""d10peer: a second simulated Roland D-10/D-20 on a pseudo-terminal.

A development tool for trying memgrab, memput and memprep against a
synthesizer that was written apart from the suite's own simulator. It speaks
plain MIDI bytes on the master side of a pseudo-terminal; the programs open
the slave side with MPU_PORT=/dev/pts/N. Standard library only.

    d10peer.py [run] [options]          play the synthesizer (default)
    d10peer.py check-int FILE --state S compare a dump file with a memory
    d10peer.py compare S1 S2            compare two saved memories
    d10peer.py check-set SET --state S  compare a set file's records with a memory

See README.md next to this file for the options.
"""

import argparse
import collections
import errno
import json
import os
import random
import re
import select
import signal
import sys
import termios
import time
import tty

MANUFACTURER = 0x41
MODEL = 0x16
RQ1, DT1, WSD, RQD, DAT, ACK, EOD, ERR, RJC = 0x11, 0x12, 0x40, 0x41, 0x42, 0x43, 0x45, 0x4E, 0x4F
KIND_NAMES = {RQ1: "RQ1", DT1: "DT1", WSD: "WSD", RQD: "RQD", DAT: "DAT",
              ACK: "ACK", EOD: "EOD", ERR: "ERR", RJC: "RJC"}
BYTE_TIME_S = 320e-6  # one byte on a 31250 baud cable (10 bits)
ACTIVE_SENSING_S = 0.3


def lin(a, b, c):
    return a * 16384 + b * 128 + c


def addr3(linear):
    return [(linear >> 14) & 0x7F, (linear >> 7) & 0x7F, linear & 0x7F]


def size3(n):
    return [(n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F]


def addr_text(linear):
    return "%02X %02X %02X" % tuple(addr3(linear))


def checksum(values):
    return (128 - sum(values) % 128) % 128


# name, start, size, part of the dump "ALL", D-20 only
AREAS = [
    ("timbre temporary", lin(3, 0, 0), 8 * 16 + 16 + 4, False, False),
    ("patch temporary", lin(3, 4, 0), 38, False, False),
    ("tone temporary", lin(4, 0, 0), 8 * 246, False, False),
    ("timbre memory", lin(5, 0, 0), 1024, True, False),
    ("patch memory", lin(7, 0, 0), 4864, True, False),
    ("tone memory", lin(8, 0, 0), 16384, True, False),
    ("rhythm set-up", lin(9, 0, 0), 340, True, False),
    ("rhythm patterns", lin(0x0A, 0, 0), 16384, True, True),
    ("rhythm track", lin(0x0B, 0, 0), 2432, True, True),
    ("sequencer header", lin(0x0C, 0, 0), 502, True, True),
    ("system", lin(0x10, 0, 0), 50, True, False),
    ("display", lin(0x20, 0, 0), 32, False, False),
]
AREA = {a[0]: a for a in AREAS}
MEMORY_SIZE = lin(0x20, 0, 0) + 32

# The order of a dump of all data: system, timbres, patches, then tones and
# rhythm set-up as one run (08 00 00 to 09 02 53), then the D-20's areas.
DUMP_RUNS_D10 = [(lin(0x10, 0, 0), 50), (lin(5, 0, 0), 1024), (lin(7, 0, 0), 4864),
                 (lin(8, 0, 0), 16384 + 340)]
DUMP_RUNS_D20 = [(lin(0x0A, 0, 0), 16384), (lin(0x0B, 0, 0), 2432), (lin(0x0C, 0, 0), 502)]


def dump_runs(d20):
    return DUMP_RUNS_D10 + (DUMP_RUNS_D20 if d20 else [])


def log(msg):
    sys.stderr.write("d10peer: %s\n" % msg)
    sys.stderr.flush()


# ---------------------------------------------------------------- memory


class Memory:
    def __init__(self, d20):
        self.data = bytearray(MEMORY_SIZE)
        self.valid = bytearray(MEMORY_SIZE)
        for name, start, size, _, d20_only in AREAS:
            if d20 or not d20_only:
                self.valid[start:start + size] = b"\x01" * size

    def range_valid(self, start, n):
        if n <= 0 or start < 0 or start + n > MEMORY_SIZE:
            return False
        return all(self.valid[start:start + n])

    def fill(self, how):
        """Initial contents: zero, pattern, random[:SEED] or factory."""
        self.data = bytearray(MEMORY_SIZE)
        if how == "zero":
            return
        if how == "pattern" or how.startswith("random"):
            rng = random.Random(int(how.split(":")[1]) if ":" in how else 1)
            for name, start, size, _, _ in AREAS:
                for i in range(size):
                    L = start + i
                    if how == "pattern":
                        v = (L * 7 + (L >> 7) * 3 + (L >> 14)) & 0x7F
                    else:
                        v = rng.randrange(128)
                    self.data[L] = v
            self.clear_tone_padding()
            return
        if how == "factory":
            self.factory()
            return
        raise SystemExit("d10peer: unknown --init %r" % how)

    def clear_tone_padding(self):
        base = AREA["tone memory"][1]
        for t in range(64):
            s = base + t * 256 + 246
            self.data[s:s + 10] = bytes(10)

    def factory(self):
        t0 = AREA["timbre memory"][1]
        for i in range(128):
            self.data[t0 + 8 * i:t0 + 8 * i + 8] = bytes([i // 64, i % 64, 24, 50, 2, 2, 0, 0])
        p0 = AREA["patch memory"][1]
        for i in range(128):
            rec = [0, 30, 0, i % 64, 1, i % 64, 24, 24, 50, 50, 2, 2, 0, 0, 1, 1, 0, 5, 4, 50, 80]
            rec += list(("PATCH %3d" % (i + 1)).ljust(16).encode("ascii")) + [0]
            self.data[p0 + 38 * i:p0 + 38 * i + 38] = bytes(rec)
        n0 = AREA["tone memory"][1]
        for i in range(64):
            rec = bytearray(256)
            rec[0:10] = ("Tone %02d" % (i + 1)).ljust(10).encode("ascii")
            rec[10], rec[11], rec[12], rec[13] = 0, 0, 0x0E, 0
            for k in range(14, 246):
                rec[k] = (k * 5 + i) % 101
            self.data[n0 + 256 * i:n0 + 256 * i + 256] = rec
        self.clear_tone_padding()
        r0 = AREA["rhythm set-up"][1]
        for k in range(85):
            self.data[r0 + 4 * k:r0 + 4 * k + 4] = bytes([k % 64, 100, 7, 1])
        s0 = AREA["system"][1]
        sysarea = [0x40, 0, 5, 3] + [3, 2, 2, 2, 2, 1, 1, 1, 5] + list(range(1, 9)) + [9] + [80] * 9 + [7] * 9
        self.data[s0:s0 + 50] = bytes((sysarea + [0] * 50)[:50])
        seq = AREA["rhythm patterns"]
        for i in range(seq[2]):
            self.data[seq[1] + i] = (i * 3) % 128

    # State files: JSON (one hex string per area) or binary (the areas'
    # bytes one after another, in table order), chosen by the extension.
    def save(self, path):
        tmp = path + ".tmp"
        if path.endswith(".json"):
            doc = {"format": "d10peer memory 1",
                   "areas": {name: {"address": addr_text(start),
                                    "hex": self.data[start:start + size].hex()}
                             for name, start, size, _, _ in AREAS}}
            with open(tmp, "w") as f:
                json.dump(doc, f, indent=1)
        else:
            with open(tmp, "wb") as f:
                for name, start, size, _, _ in AREAS:
                    f.write(self.data[start:start + size])
        os.replace(tmp, path)

    def load(self, path):
        if path.endswith(".json"):
            with open(path) as f:
                doc = json.load(f)
            for name, start, size, _, _ in AREAS:
                raw = bytes.fromhex(doc["areas"][name]["hex"])
                if len(raw) != size:
                    raise SystemExit("d10peer: %s: area %s has %d bytes, not %d" % (path, name, len(raw), size))
                self.data[start:start + size] = raw
        else:
            with open(path, "rb") as f:
                raw = f.read()
            total = sum(a[2] for a in AREAS)
            if len(raw) != total:
                raise SystemExit("d10peer: %s: %d bytes, not %d" % (path, len(raw), total))
            pos = 0
            for name, start, size, _, _ in AREAS:
                self.data[start:start + size] = raw[pos:pos + size]
                pos += size

    def summary(self):
        lines = []
        n0 = AREA["tone memory"][1]
        names = [bytes(self.data[n0 + 256 * i:n0 + 256 * i + 10]).decode("latin-1") for i in range(64)]
        lines.append("tones: " + ", ".join(repr(n) for n in names[:8]) + " ...")
        p0 = AREA["patch memory"][1]
        pn = [bytes(self.data[p0 + 38 * i + 21:p0 + 38 * i + 37]).decode("latin-1") for i in range(128)]
        lines.append("patches: " + ", ".join(repr(n) for n in pn[:6]) + " ...")
        t0 = AREA["timbre memory"][1]
        lines.append("timbres 1-4: " + " | ".join(self.data[t0 + 8 * i:t0 + 8 * i + 8].hex(" ") for i in range(4)))
        return "\n".join(lines)


# ---------------------------------------------------------------- output


class Outgoing:
    __slots__ = ("data", "pos", "not_before", "on_sent", "label")

    def __init__(self, data, not_before, on_sent=None, label=""):
        self.data = bytes(data)
        self.pos = 0
        self.not_before = not_before
        self.on_sent = on_sent
        self.label = label


def parse_delay(text):
    """'50' -> (50, 50); '0-200' -> (0, 200), in milliseconds."""
    if "-" in text:
        lo, hi = text.split("-", 1)
        return float(lo), float(hi)
    return float(text), float(text)


def parse_fault(text):
    """'EVERY[:TIMES]' -> (every, times)."""
    if not text:
        return None
    every, _, times = text.partition(":")
    return int(every), int(times or 1)


class Peer:
    def __init__(self, args):
        self.args = args
        self.dev_id = args.unit - 1
        self.reply_id = int(args.reply_id, 0) if args.reply_id is not None else self.dev_id
        self.mem = Memory(args.d20)
        self.rng = random.Random(args.seed)
        if args.state and os.path.exists(args.state) and not args.clear:
            self.mem.load(args.state)
            log("memory loaded from %s" % args.state)
        else:
            self.mem.fill(args.init)
        self.delay_ms = parse_delay(args.reply_delay)
        self.dump_corrupt = parse_fault(args.dump_corrupt)
        self.load_err = parse_fault(args.load_err)
        self.log_file = open(args.log, "a") if args.log else None
        self.t0 = time.monotonic()

        self.txq = collections.deque()
        self.pending_write = b""
        self.wire_free = 0.0
        self.next_burst = 0.0
        self.next_fe = 0.0
        self.next_f8 = 0.0
        self.next_noise = 0.0
        self.noise_note = 0
        self.noise_left = []
        self.read_clock = 0.0

        self.rx = None
        self.rx_bad = False
        self.last_dt1 = -1e9
        self.dirty_since = None

        self.dump = None
        self.dump_at = None
        self.dump_wanted = False
        self.dumps_started = 0
        self.load = None  # {"dats": n, "errs": {...}} while a handshake load runs
        self.load_last = 0.0

        self.port_open = False
        self.quit = False
        self.stats = collections.Counter()

        self.master, slave = os.openpty()
        tty.setraw(slave)
        attrs = termios.tcgetattr(slave)
        attrs[2] |= termios.CLOCAL
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        self.slave_name = os.ttyname(slave)
        os.close(slave)
        os.set_blocking(self.master, False)

    # ---- bookkeeping

    def now(self):
        return time.monotonic()

    def trace(self, direction, msg, note=""):
        self.stats["%s %s" % (direction, self.kind_of(msg))] += 1
        if self.log_file:
            self.log_file.write("%9.3f %s %-3s %s%s\n" % (
                self.now() - self.t0, direction, self.kind_of(msg),
                bytes(msg[:16]).hex(" ") + (" ..(%d)" % len(msg) if len(msg) > 16 else ""),
                "  " + note if note else ""))
            self.log_file.flush()

    @staticmethod
    def kind_of(msg):
        if len(msg) >= 5 and msg[0] == 0xF0 and msg[1] == MANUFACTURER and msg[3] == MODEL:
            return KIND_NAMES.get(msg[4], "%02X" % msg[4])
        return "?"

    def reply_delay_s(self):
        lo, hi = self.delay_ms
        return (lo if lo == hi else self.rng.uniform(lo, hi)) / 1000.0

    def build(self, cmd, body=None, bad_checksum=False, device=None):
        msg = [0xF0, MANUFACTURER, self.reply_id if device is None else device, MODEL, cmd]
        if body is not None:
            cs = checksum(body)
            if bad_checksum:
                cs = (cs + 1) & 0x7F
            msg += body + [cs]
        msg.append(0xF7)
        return msg

    def send(self, msg, delay_s=None, on_sent=None, note=""):
        when = self.now() + (self.reply_delay_s() if delay_s is None else delay_s)
        if self.txq and self.args.msg_gap_ms:
            when = max(when, self.now() + self.args.msg_gap_ms / 1000.0)
        self.trace("out", msg, note)
        self.txq.append(Outgoing(msg, when, on_sent, label=self.now() - self.t0))

    # ---- the port

    def check_port(self):
        p = select.poll()
        p.register(self.master, select.POLLIN)
        ev = p.poll(0)
        hup = any(e & select.POLLHUP for _, e in ev)
        if hup and self.port_open:
            self.port_open = False
            log("port closed")
            self.txq.clear()
            self.pending_write = b""
            self.rx = None
        elif not hup and not self.port_open:
            self.port_open = True
            log("port opened")
            now = self.now()
            self.next_fe = now + ACTIVE_SENSING_S
            self.next_f8 = now
            if self.args.dump_after is not None and self.dumps_started == 0 and self.dump_at is None:
                self.dump_at = now + self.args.dump_after
        return self.port_open

    def read_input(self, now):
        limit = 4096
        if self.args.read_pace:
            # Take the computer's bytes no faster than a MIDI cable brings them.
            if self.read_clock < now - 0.002:
                self.read_clock = now - 0.002
            limit = int((now - self.read_clock) / BYTE_TIME_S)
            if limit <= 0:
                return
        try:
            data = os.read(self.master, limit)
        except OSError as e:
            if e.errno in (errno.EAGAIN, errno.EIO):
                return
            raise
        self.stats["bytes in"] += len(data)
        self.read_clock += len(data) * BYTE_TIME_S
        for b in data:
            self.feed(b, now)

    # ---- transmission

    def pick(self, now):
        head = self.txq[0] if self.txq else None
        mid = head is not None and head.pos > 0
        if self.args.clock_ms and now >= self.next_f8 and (mid or not self.args.clock_inside_only):
            self.next_f8 = max(self.next_f8 + self.args.clock_ms / 1000.0, now - 0.1)
            return 0xF8
        if self.args.noise_ms and now >= self.next_noise and not mid and not self.noise_left:
            # A key played on the panel: note on, then note off with running status.
            self.next_noise = now + self.args.noise_ms / 1000.0
            self.noise_note = 36 + (self.noise_note + 7) % 60
            self.noise_left = [self.noise_note, 0x64, self.noise_note, 0x00]
            return 0x90
        if self.noise_left and not mid:
            return self.noise_left.pop(0)
        if self.args.active_sensing and now >= self.next_fe and (not mid or self.args.fe_inside):
            self.next_fe = now + ACTIVE_SENSING_S
            return 0xFE
        if head is not None and head.not_before <= now:
            b = head.data[head.pos]
            head.pos += 1
            if head.pos == len(head.data):
                self.txq.popleft()
                if self.log_file:
                    self.log_file.write("%9.3f     sent %s (queued %.3f)\n" % (
                        now - self.t0, self.kind_of(head.data), head.label))
                if head.on_sent:
                    head.on_sent(now)
            return b
        return None

    def transmit(self, now):
        if not self.port_open:
            return
        out = bytearray()
        if self.args.burst:
            if now >= self.next_burst:
                while len(out) < self.args.burst:
                    b = self.pick(now)
                    if b is None:
                        break
                    out.append(b)
                if out:
                    self.next_burst = now + self.args.gap_ms / 1000.0
        elif self.args.fast:
            while True:
                b = self.pick(now)
                if b is None:
                    break
                out.append(b)
        else:
            if self.wire_free < now:
                self.wire_free = now
            while self.wire_free <= now + 0.001:
                b = self.pick(now)
                if b is None:
                    break
                out.append(b)
                self.wire_free += BYTE_TIME_S
        data = self.pending_write + bytes(out)
        if not data:
            return
        try:
            n = os.write(self.master, data)
        except OSError as e:
            if e.errno == errno.EAGAIN:
                n = 0
            elif e.errno == errno.EIO:
                self.pending_write = b""
                return
            else:
                raise
        self.stats["bytes out"] += n
        self.pending_write = data[n:]

    def busy(self):
        return bool(self.txq) or bool(self.pending_write)

    # ---- reception

    def feed(self, b, now):
        if b >= 0xF8:
            return
        if b == 0xF0:
            if self.rx is not None:
                self.trace("in ", self.rx, "cut short by a new F0")
            self.rx = [0xF0]
            self.rx_bad = False
            return
        if self.rx is None:
            return
        if b == 0xF7:
            msg = self.rx + [0xF7]
            bad = self.rx_bad
            self.rx = None
            self.handle(msg, bad, now)
            return
        if b & 0x80:
            self.rx_bad = True
            return
        self.rx.append(b)
        if len(self.rx) > 2048:
            self.trace("in ", self.rx, "overlong, dropped")
            self.rx = None

    def handle(self, msg, bad, now):
        if len(msg) < 6 or msg[1] != MANUFACTURER or msg[3] != MODEL:
            self.trace("in ", msg, "not for this model, ignored")
            return
        if msg[2] != self.dev_id:
            self.trace("in ", msg, "device ID %02X is not ours, ignored" % msg[2])
            return
        cmd = msg[4]
        body = msg[5:-1]
        if self.dump is not None:
            self.trace("in ", msg, "during the dump")
            self.dump_reply(cmd, now)
            return
        if now - self.last_dt1 < self.args.busy_ms / 1000.0:
            self.trace("in ", msg, "ignored: still busy with the last DT1 (%.1f ms ago)" % ((now - self.last_dt1) * 1000))
            return
        if bad:
            self.trace("in ", msg, "holds a status byte")
            if self.load is not None:
                self.send(self.build(ERR))
            return
        self.trace("in ", msg)
        if cmd == RQ1:
            self.on_rq1(body)
        elif cmd == DT1:
            self.on_dt1(body, now)
        elif cmd in (WSD, DAT, EOD, RJC):
            self.on_load(cmd, body, now)

    def on_rq1(self, body):
        if len(body) != 7 or checksum(body[:6]) != body[6]:
            log("RQ1 with a bad length or checksum ignored")
            return
        start = lin(*body[0:3])
        n = (body[3] << 14) | (body[4] << 7) | body[5]
        if not self.mem.range_valid(start, n):
            log("RQ1 for %s, %d bytes: not in memory, ignored" % (addr_text(start), n))
            return
        delay = self.reply_delay_s()
        for off in range(0, n, self.args.dt1_size):
            chunk = list(self.mem.data[start + off:start + off + min(self.args.dt1_size, n - off)])
            self.send(self.build(DT1, addr3(start + off) + chunk), delay_s=delay)

    def on_dt1(self, body, now):
        if len(body) < 5 or checksum(body[:-1]) != body[-1]:
            log("DT1 with a bad checksum ignored")
            return
        start = lin(*body[0:3])
        data = body[3:-1]
        if not self.mem.range_valid(start, len(data)):
            log("DT1 to %s, %d bytes: not in memory, ignored" % (addr_text(start), len(data)))
            return
        self.mem.data[start:start + len(data)] = bytes(data)
        self.last_dt1 = now
        self.dirty_since = now

    # ---- handshake load (we receive)

    def on_load(self, cmd, body, now):
        if cmd == WSD:
            if len(body) != 7 or checksum(body[:6]) != body[6]:
                self.send(self.build(ERR), note="WSD checksum")
                return
            start = lin(*body[0:3])
            size = (body[3] << 14) | (body[4] << 7) | body[5]
            if not self.mem.range_valid(start, 1):
                self.send(self.build(RJC), note="WSD for an illegal address")
                self.load = None
                return
            self.load = {"dats": 0, "errs": collections.Counter(), "bytes": 0, "size": size}
            self.load_last = now
            log("handshake load begins: %s, %d bytes announced" % (addr_text(start), size))
            self.send(self.build(ACK))
            return
        if self.load is None:
            log("%s outside a handshake load ignored" % KIND_NAMES[cmd])
            return
        self.load_last = now
        if cmd == RJC:
            log("handshake load rejected by the computer")
            self.load = None
            return
        if cmd == EOD:
            log("handshake load complete: %d DAT messages, %d bytes" % (self.load["dats"], self.load["bytes"]))
            self.load = None
            self.send(self.build(ACK))
            self.save_state()
            return
        # DAT
        if len(body) < 5 or checksum(body[:-1]) != body[-1]:
            self.send(self.build(ERR), note="DAT checksum")
            return
        start = lin(*body[0:3])
        data = body[3:-1]
        if len(data) > 256 or not self.mem.range_valid(start, len(data)):
            self.send(self.build(RJC), note="DAT to an illegal address or too long")
            self.load = None
            return
        k = self.load["dats"] + 1
        if self.args.load_rjc_at == k:
            self.send(self.build(RJC), note="rejection asked for by --load-rjc-at")
            self.load = None
            return
        if self.load_err and k % self.load_err[0] == 0 and self.load["errs"][k] < self.load_err[1]:
            self.load["errs"][k] += 1
            self.send(self.build(ERR), note="ERR asked for by --load-err")
            return
        self.mem.data[start:start + len(data)] = bytes(data)
        self.load["dats"] = k
        self.load["bytes"] += len(data)
        self.send(self.build(ACK))

    # ---- handshake dump (we send)

    def dump_messages(self):
        runs = dump_runs(self.args.d20)
        total = sum(n for _, n in runs)
        msgs = [self.build(WSD, addr3(runs[0][0]) + size3(total))]
        size = self.args.dat_size
        for start, n in runs:
            off = 0
            first = self.args.dat_first or size
            while off < n:
                take = min(first if off == 0 else size, n - off)
                msgs.append((start + off, take))
                off += take
        msgs.append(self.build(EOD))
        return msgs

    def start_dump(self, now):
        if self.dump is not None:
            return
        if not self.port_open:
            log("no program has the port open; the dump starts when one opens it")
            self.dump_wanted = True
            return
        if self.load is not None:
            log("a handshake load is running; no dump")
            return
        self.dumps_started += 1
        self.dump = {"msgs": self.dump_messages(), "idx": 0, "errs": 0, "sends": collections.Counter(),
                     "deadline": None, "start": now}
        log("handshake dump begins: %d messages" % len(self.dump["msgs"]))
        self.send_dump_message(delay_s=0.0)

    def send_dump_message(self, delay_s=None):
        d = self.dump
        i = d["idx"]
        item = d["msgs"][i]
        if isinstance(item, tuple):
            start, n = item
            dat_no = i  # 1-based among the DATs, since the WSD is message 0
            corrupt = (self.dump_corrupt is not None and dat_no % self.dump_corrupt[0] == 0
                       and d["sends"][i] < self.dump_corrupt[1])
            msg = self.build(DAT, addr3(start) + list(self.mem.data[start:start + n]), bad_checksum=corrupt)
            note = "bad checksum on purpose" if corrupt else ""
        else:
            msg, note = item, ""
        d["sends"][i] += 1
        d["deadline"] = None

        def sent(t, d=d):
            d["deadline"] = t + self.args.handshake_timeout

        self.send(msg, delay_s=delay_s, on_sent=sent, note=note)

    def dump_reply(self, cmd, now):
        d = self.dump
        if cmd == ACK:
            d["idx"] += 1
            d["errs"] = 0
            if d["idx"] == len(d["msgs"]):
                log("handshake dump complete in %.2f s" % (now - d["start"]))
                self.dump = None
                return
            self.send_dump_message()
        elif cmd == ERR:
            d["errs"] += 1
            if d["errs"] >= self.args.max_errs:
                log("message %d answered with ERR %d times: giving up with RJC" % (d["idx"] + 1, d["errs"]))
                self.send(self.build(RJC))
                self.dump = None
                return
            self.send_dump_message()
        elif cmd == RJC:
            log("handshake dump rejected by the computer at message %d" % (d["idx"] + 1))
            self.dump = None
        else:
            log("unexpected %02X during the dump ignored" % cmd)

    # ---- time

    def timers(self, now):
        if self.dump_at is not None and now >= self.dump_at:
            self.dump_at = None
            self.start_dump(now)
        if self.dump_wanted and self.port_open:
            self.dump_wanted = False
            self.start_dump(now)
        d = self.dump
        if d is not None and d["deadline"] is not None and now > d["deadline"]:
            log("no reply to message %d within %.1f s: giving up with RJC" % (d["idx"] + 1, self.args.handshake_timeout))
            self.send(self.build(RJC), delay_s=0.0)
            self.dump = None
        if self.load is not None and now - self.load_last > self.args.load_timeout:
            log("handshake load abandoned: no message for %.1f s" % self.args.load_timeout)
            self.load = None
        if self.dirty_since is not None and now - self.dirty_since > 0.3 and not self.busy():
            self.save_state()

    def save_state(self):
        self.dirty_since = None
        if self.args.state:
            self.mem.save(self.args.state)

    # ---- keys and the main loop

    def key(self, ch, now):
        if ch in ("d", "\n", "\r"):
            self.start_dump(now)
        elif ch == "s":
            sys.stderr.write(self.mem.summary() + "\n")
        elif ch == "w":
            self.save_state()
            log("memory saved")
        elif ch == "c":
            self.mem.fill("zero")
            log("memory cleared")
        elif ch == "q":
            self.quit = True

    def run(self):
        print("MPU_PORT=%s" % self.slave_name, flush=True)
        if self.args.port_file:
            with open(self.args.port_file, "w") as f:
                f.write(self.slave_name + "\n")
        usr1 = []
        signal.signal(signal.SIGUSR1, lambda *_: usr1.append("d"))
        signal.signal(signal.SIGUSR2, lambda *_: usr1.append("w"))
        signal.signal(signal.SIGTERM, lambda *_: usr1.append("q"))
        signal.signal(signal.SIGINT, lambda *_: usr1.append("q"))
        stdin_fd = sys.stdin.fileno() if not sys.stdin.closed else None
        saved_tty = None
        if stdin_fd is not None and os.isatty(stdin_fd):
            saved_tty = termios.tcgetattr(stdin_fd)
            tty.setcbreak(stdin_fd)
        try:
            while not self.quit:
                now = self.now()
                while usr1:
                    self.key(usr1.pop(0), now)
                open_ = self.check_port()
                if open_:
                    self.read_input(now)
                self.timers(now)
                self.transmit(now)
                wait_ms = 1 if self.busy() else 5
                fds = []
                if open_:
                    fds.append(self.master)
                if stdin_fd is not None:
                    fds.append(stdin_fd)
                try:
                    ready, _, _ = select.select(fds, [], [], wait_ms / 1000.0)
                except InterruptedError:
                    continue
                if stdin_fd is not None and stdin_fd in ready:
                    ch = os.read(stdin_fd, 1)
                    if not ch:
                        stdin_fd = None
                    else:
                        self.key(ch.decode("latin-1"), self.now())
        finally:
            if saved_tty is not None:
                termios.tcsetattr(sys.stdin.fileno(), termios.TCSADRAIN, saved_tty)
            self.save_state()
            if self.args.stats:
                log("; ".join("%s: %d" % kv for kv in sorted(self.stats.items())))


# ---------------------------------------------------------------- checks


def load_memory(path, d20=True):
    m = Memory(d20)
    m.load(path)
    return m


def int_messages(raw):
    msgs, i = [], 0
    while True:
        s = raw.find(b"\xf0", i)
        if s < 0:
            break
        e = raw.find(b"\xf7", s)
        if e < 0:
            msgs.append(raw[s:])
            break
        msgs.append(raw[s:e + 1])
        i = e + 1
    return msgs


def check_int(args):
    raw = open(args.file, "rb").read()
    mem = load_memory(args.state)
    msgs = int_messages(raw)
    problems = []
    kinds = [Peer.kind_of(m) for m in msgs]
    if not kinds or kinds[0] != "WSD":
        problems.append("the first message is not WSD")
    if not kinds or kinds[-1] != "EOD" or kinds.count("EOD") != 1:
        problems.append("EOD is not the one last message")
    if sum(len(m) for m in msgs) != len(raw):
        problems.append("bytes outside messages: file %d, messages %d" % (len(raw), sum(len(m) for m in msgs)))
    seen = bytearray(MEMORY_SIZE)
    image = bytearray(MEMORY_SIZE)
    for k, m in enumerate(msgs):
        if len(m) > 300:
            problems.append("message %d is %d bytes long" % (k + 1, len(m)))
        if m[2] != 0x10:
            problems.append("message %d has device ID %02X" % (k + 1, m[2]))
        if kinds[k] == "DAT":
            body = list(m[5:-1])
            if sum(body) % 128:
                problems.append("message %d has a bad checksum" % (k + 1))
            start = lin(*body[0:3])
            data = body[3:-1]
            for j, v in enumerate(data):
                if seen[start + j]:
                    problems.append("address %s given twice" % addr_text(start + j))
                seen[start + j] = 1
                image[start + j] = v
    runs = dump_runs(args.d20)
    covered = mismatches = missing = 0
    first_bad = []
    for start, n in runs:
        for L in range(start, start + n):
            if not seen[L]:
                missing += 1
                if len(first_bad) < 5:
                    first_bad.append("%s missing" % addr_text(L))
            else:
                covered += 1
                if image[L] != mem.data[L]:
                    mismatches += 1
                    if len(first_bad) < 5:
                        first_bad.append("%s file %02X memory %02X" % (addr_text(L), image[L], mem.data[L]))
    outside = sum(seen) - covered
    print("%s: %d messages (%s), %d bytes; %d addresses covered, %d missing, %d outside the dump, %d differ"
          % (args.file, len(msgs), ", ".join("%s %d" % (k, kinds.count(k)) for k in ("WSD", "DAT", "EOD")),
             len(raw), covered, missing, outside, mismatches))
    for p in problems[:10] + first_bad:
        print("  " + p)
    exact = not problems and missing == 0 and mismatches == 0 and outside == 0
    print("EXACT" if exact else "NOT EXACT")
    return 0 if exact else 1


def compare(args):
    a = load_memory(args.a)
    b = load_memory(args.b)
    total = 0
    for name, start, size, in_dump, d20_only in AREAS:
        if args.dump_only and (not in_dump or (d20_only and not args.d20)):
            continue
        diffs = [i for i in range(size) if a.data[start + i] != b.data[start + i]]
        total += len(diffs)
        if diffs:
            print("%-18s %5d bytes differ, first at %s (%02X / %02X)" % (
                name, len(diffs), addr_text(start + diffs[0]), a.data[start + diffs[0]], b.data[start + diffs[0]]))
    print("EXACT" if total == 0 else "NOT EXACT (%d bytes)" % total)
    return 0 if total == 0 else 1


def check_set(args):
    raw = open(args.set, "rb").read()
    mem = load_memory(args.state)
    ext = args.set.rsplit(".", 1)[-1].lower()
    size, base = (8, lin(5, 0, 0)) if ext == "tmb" else (38, lin(7, 0, 0))
    n, t = raw[27], raw[28]
    pos = 29 + 2 * n
    bad = 0
    touched = bytearray(MEMORY_SIZE)
    for k in range(n):
        rec = raw[pos:pos + size]
        pos += size
        got = bytes(mem.data[base + k * size:base + (k + 1) * size])
        touched[base + k * size:base + (k + 1) * size] = b"\x01" * size
        if got != rec:
            bad += 1
            print("record %d at %s: set %s, memory %s" % (k + 1, addr_text(base + k * size), rec.hex(" "), got.hex(" ")))
    for k in range(t):
        rec = raw[pos:pos + 246]
        pos += 246
        a = lin(8, 0, 0) + 256 * k
        got = bytes(mem.data[a:a + 246])
        touched[a:a + 246] = b"\x01" * 246
        if got != rec:
            bad += 1
            print("tone %d at %s differs" % (k + 1, addr_text(a)))
    others = 0
    if args.before:
        before = load_memory(args.before)
        for L in range(MEMORY_SIZE):
            if not touched[L] and before.data[L] != mem.data[L]:
                others += 1
                if others <= 3:
                    print("outside the set: %s was %02X, is %02X" % (addr_text(L), before.data[L], mem.data[L]))
    print("%s: %d %s records, %d tones; %d differ; %d bytes changed outside the set"
          % (args.set, n, "timbre" if size == 8 else "patch", t, bad, others))
    print("EXACT" if bad == 0 and others == 0 else "NOT EXACT")
    return 0 if bad == 0 and others == 0 else 1


def write_state(args):
    m = Memory(True)
    m.fill(args.init)
    m.save(args.state)
    return 0


# ---------------------------------------------------------------- command line


def suite_version():
    """The suite's version, as the top CMakeLists.txt gives it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as cmake:
            found = re.search(r"project\(\S+ VERSION (\S+)", cmake.read())
    except OSError:
        found = None
    return found.group(1) if found else "unknown"


class ArgumentParser(argparse.ArgumentParser):
    """A refused command line ends with exit code 1, as in the whole suite."""

    def error(self, message):
        self.print_usage(sys.stderr)
        self.exit(1, "%s: error: %s\n" % (self.prog, message))


def main(argv):
    if not argv or argv[0].startswith("-"):
        argv = ["run"] + argv
    version = "d10peer.py " + suite_version()
    ap = ArgumentParser(prog="d10peer.py", description="A simulated D-10/D-20 on a pseudo-terminal.")
    ap.add_argument("--version", action="version", version=version)
    sub = ap.add_subparsers(dest="command", required=True, parser_class=ArgumentParser)

    r = sub.add_parser("run", help="play the synthesizer (default)")
    r.add_argument("--version", action="version", version=version)
    r.add_argument("--unit", type=int, default=17, help="unit number 17-32 (device ID = unit - 1)")
    r.add_argument("--reply-id", help="device ID put into every message sent (default: our own)")
    r.add_argument("--state", help="memory file (.json or binary); loaded if present, saved on changes and at exit")
    r.add_argument("--init", default="factory", help="contents when no state is loaded: factory, pattern, random[:SEED], zero")
    r.add_argument("--clear", action="store_true", help="ignore an existing state file and start from --init")
    r.add_argument("--d20", action="store_true", help="hold the D-20 rhythm areas and include them in the dump")
    r.add_argument("--dat-size", type=int, default=256, help="data bytes per DAT of the dump (1-256)")
    r.add_argument("--dat-first", type=int, default=0, help="data bytes in the first DAT of each area (misaligns the rest)")
    r.add_argument("--dt1-size", type=int, default=256, help="data bytes per DT1 answering an RQ1")
    r.add_argument("--reply-delay", default="0", help="ms before each reply or answer: N or LO-HI (random)")
    r.add_argument("--msg-gap-ms", type=float, default=0.0, help="least gap between two messages sent back to back")
    r.add_argument("--busy-ms", type=float, default=0.0, help="ignore every message that comes this soon after a DT1")
    r.add_argument("--fast", action="store_true", help="send at once instead of at MIDI speed")
    r.add_argument("--burst", type=int, default=0, help="send N bytes at once, then wait --gap-ms")
    r.add_argument("--gap-ms", type=float, default=5.0)
    r.add_argument("--no-active-sensing", dest="active_sensing", action="store_false")
    r.add_argument("--fe-inside", action="store_true", help="active sensing may also fall inside a message")
    r.add_argument("--clock-ms", type=float, default=0.0, help="send timing clock F8 this often, anywhere")
    r.add_argument("--clock-inside-only", action="store_true", help="send F8 only inside messages")
    r.add_argument("--noise-ms", type=float, default=0.0, help="play a note (90 nn 64, nn 00) this often, between messages")
    r.add_argument("--read-pace", action="store_true", help="take the computer's bytes at MIDI speed, not at once")
    r.add_argument("--dump-after", type=float, help="start the handshake dump this many seconds after the port is opened")
    r.add_argument("--handshake-timeout", type=float, default=5.0, help="seconds to wait for ACK/ERR in a dump")
    r.add_argument("--max-errs", type=int, default=4, help="ERRs for one message after which the dump gives up with RJC")
    r.add_argument("--dump-corrupt", help="EVERY[:TIMES]: every EVERY-th DAT goes out TIMES times with a bad checksum")
    r.add_argument("--load-err", help="EVERY[:TIMES]: answer every EVERY-th DAT of a load TIMES times with ERR")
    r.add_argument("--load-rjc-at", type=int, default=0, help="answer the N-th DAT of a load with RJC")
    r.add_argument("--load-timeout", type=float, default=20.0)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--log", help="append every message in and out to this file")
    r.add_argument("--port-file", help="also write the slave path to this file")
    r.add_argument("--stats", action="store_true")

    c = sub.add_parser("check-int", help="compare a dump file's DAT data with a memory")
    c.add_argument("file")
    c.add_argument("--state", required=True)
    c.add_argument("--d20", action="store_true")

    m = sub.add_parser("compare", help="compare two memories")
    m.add_argument("a")
    m.add_argument("b")
    m.add_argument("--dump-only", action="store_true", help="only the areas a dump carries")
    m.add_argument("--d20", action="store_true", help="with --dump-only: the D-20 areas too")

    s = sub.add_parser("check-set", help="compare a set file's records with a memory")
    s.add_argument("set")
    s.add_argument("--state", required=True)
    s.add_argument("--before", help="memory before the set-up: nothing else may have changed")

    w = sub.add_parser("init", help="write a memory file")
    w.add_argument("state")
    w.add_argument("--init", default="factory")

    args = ap.parse_args(argv)
    if args.command == "run":
        if not 17 <= args.unit <= 32:
            ap.error("--unit takes 17 to 32")
        if not 1 <= args.dat_size <= 256 or not 1 <= args.dt1_size <= 256:
            ap.error("--dat-size and --dt1-size take 1 to 256")
        return Peer(args).run()
    return {"check-int": check_int, "compare": compare, "check-set": check_set, "init": write_state}[args.command](args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
