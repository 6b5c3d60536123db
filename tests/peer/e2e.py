#!/usr/bin/env python3
"""End-to-end sessions of memgrab, memput, memprep, memread and memcomp against d10peer.

    tests/peer/e2e.py [BUILD_DIR] [--only NAME,...] [--out DIR]

Each run starts d10peer with its options on a fresh pseudo-terminal, runs one
program against it with MPU_PORT set, stops the peer and compares what came
out (the dump file with the peer's memory, the restored memory with the
source, the set's records with the memory). One line per run; the screens,
the peer's logs and memories stay in DIR (default /tmp/d10peer-e2e).
A development tool: not part of the test suite.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PEER = os.path.join(HERE, "d10peer.py")


def peer_tool(*args):
    p = subprocess.run([sys.executable, PEER] + list(args), capture_output=True, text=True)
    return p.returncode, p.stdout.strip()


class Session:
    def __init__(self, out_dir, build):
        self.out = out_dir
        self.build = build
        self.rows = []

    def prog(self, name):
        return os.path.join(self.build, name, name)

    def run(self, name, program, args, peer_opts, keys=b"", init="random:7", state_from=None,
            timeout=90, env=None, interrupt_after=None, check=None, note="", prefile=None):
        d = os.path.join(self.out, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        state = os.path.join(d, "peer.json")
        before = os.path.join(d, "before.json")
        if state_from:
            shutil.copy(state_from, before)
        else:
            peer_tool("init", before, "--init", init)
        shutil.copy(before, state)
        for f in (args or []):
            if f.upper().endswith(".INT") and os.path.exists(f):
                shutil.copy(f, os.path.join(d, os.path.basename(f).upper()))
        if prefile:
            open(os.path.join(d, prefile[0]), "wb").write(prefile[1])
        port_file = os.path.join(d, "port")
        peer = subprocess.Popen([sys.executable, PEER, "--state", state, "--log", os.path.join(d, "peer.log"),
                                 "--port-file", port_file, "--stats"] + peer_opts,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=open(os.path.join(d, "peer.err"), "w"))
        for _ in range(100):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.05)
        port = open(port_file).read().strip()
        e = {"PATH": os.environ["PATH"], "HOME": os.environ.get("HOME", "/"), "LC_ALL": "C.UTF-8",
             "MPU_PORT": port}
        e.update(env or {})
        t0 = time.monotonic()
        child = subprocess.Popen([self.prog(program)] + [os.path.basename(a).upper() if a.upper().endswith(".INT") else a for a in args], cwd=d, env=e,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            if interrupt_after:
                child.stdin.write(keys)
                child.stdin.close()
                child.stdin = None
                time.sleep(interrupt_after)
                child.send_signal(signal.SIGINT)
                out, err = child.communicate(timeout=10)
            else:
                out, err = child.communicate(keys, timeout=timeout)
            rc = child.returncode
        except subprocess.TimeoutExpired:
            child.kill()
            out, err = child.communicate()
            rc = "killed"
        wall = time.monotonic() - t0
        peer.send_signal(signal.SIGTERM)
        peer.wait(10)
        open(os.path.join(d, "screen.txt"), "wb").write(out)
        open(os.path.join(d, "stderr.txt"), "wb").write(err)
        screen = out.decode("utf-8", "replace")
        result = check(d, screen) if check else ""
        peer_err = open(os.path.join(d, "peer.err")).read()
        self.rows.append((name, program, " ".join(args), " ".join(peer_opts), rc, "%.1fs" % wall,
                          outcome(screen, err.decode("utf-8", "replace")), result, note))
        print(" | ".join(str(x) for x in self.rows[-1]), flush=True)
        return d, screen, peer_err


def outcome(screen, err):
    """The last meaningful lines of the screen, shortened."""
    lines = [l.strip() for l in screen.replace("\r", "\n").replace("\x1b[K", "").replace("\x1b[A", "\n").split("\n")]
    lines = [l for l in lines if l]
    tail = " / ".join(lines[-2:])[-150:]
    if err.strip():
        tail += " [stderr: %s]" % err.strip()[-100:]
    return tail.replace("\a", "<BEL>").replace("\t", " ")


def int_check(d, screen):
    rc, text = peer_tool("check-int", os.path.join(d, "BACKUP.INT"), "--state", os.path.join(d, "peer.json"),
                         *(["--d20"] if os.path.exists(os.path.join(d, "D20")) else []))
    return text.splitlines()[-1] + " (" + text.splitlines()[0].split(": ", 1)[-1][:60] + ")" if text else "no file"


def suite_version():
    """The suite's version, as the top CMakeLists.txt gives it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
    try:
        with open(path, encoding="utf-8") as cmake:
            found = re.search(r"project\(\S+ VERSION (\S+)", cmake.read())
    except OSError:
        found = None
    return found.group(1) if found else "unknown"


def main(argv):
    build = os.path.join(ROOT, "build")
    out = "/tmp/d10peer-e2e"
    only = None
    i = 0
    while i < len(argv):
        if argv[i] in ("--help", "-h"):
            sys.stdout.write(__doc__.lstrip())
            sys.exit(0)
        if argv[i] == "--version":
            print("e2e.py " + suite_version())
            sys.exit(0)
        if argv[i] == "--only":
            only = set(argv[i + 1].split(","))
            i += 2
        elif argv[i] == "--out":
            out = argv[i + 1]
            i += 2
        elif argv[i].startswith("-"):
            sys.exit("e2e.py: unknown option \"%s\" (e2e.py --help lists the options)" % argv[i])
        else:
            build = os.path.abspath(argv[i])
            i += 1
    os.makedirs(out, exist_ok=True)
    s = Session(out, build)

    def want(name):
        return only is None or name in only or any(name.startswith(o) for o in only)

    # ---- memgrab: back up the peer, compare the file's DAT data with its memory
    def grab(name, opts, d20=False, **kw):
        if not want(name):
            old = os.path.join(out, name)
            return old if os.path.exists(os.path.join(old, "BACKUP.INT")) else None

        def check(d, screen):
            if d20:
                open(os.path.join(d, "D20"), "w").close()
            return int_check(d, screen)
        d, _, _ = s.run(name, "memgrab", ["backup"], opts + ["--dump-after", "1"] + (["--d20"] if d20 else []),
                        check=check, **kw)
        return d

    g1 = grab("G01-default", [])
    grab("G02-dat128", ["--dat-size", "128"])
    grab("G03-dat200-first37", ["--dat-size", "200", "--dat-first", "37"])
    g4 = grab("G04-d20", [], d20=True)
    grab("G05-d20-dat200", ["--dat-size", "200"], d20=True)
    grab("G06-delay0-200", ["--reply-delay", "0-200"])
    grab("G07-burst64-gap15", ["--burst", "64", "--gap-ms", "15"])
    grab("G08-burst32-gap30", ["--burst", "32", "--gap-ms", "30"])
    grab("G09-fe-inside-clock10", ["--fe-inside", "--clock-ms", "10"])
    grab("G10-clock1-inside", ["--clock-ms", "1", "--clock-inside-only", "--fe-inside"])
    grab("G11-corrupt7", ["--dump-corrupt", "7:1"])
    grab("G12-corrupt5x3-giveup", ["--dump-corrupt", "5:9", "--max-errs", "3"], timeout=20,
         note="peer gives up with RJC; memgrab waits (no time-out by design)")
    grab("G13-unit18", ["--unit", "18", "--handshake-timeout", "2"], timeout=12)
    grab("G14-replyid11", ["--reply-id", "0x11", "--max-errs", "3"], timeout=12)
    grab("G15-fast", ["--fast", "--no-active-sensing"])
    if want("G16-ctrl-c"):
        s.run("G16-ctrl-c", "memgrab", ["backup"], ["--dump-after", "1"], interrupt_after=4,
              check=lambda d, sc: "file %d bytes" % os.path.getsize(os.path.join(d, "BACKUP.INT")))

    grab("G17-overwrite-y", [], keys=b"ky", prefile=("BACKUP.INT", b"old contents"))
    if want("G18-overwrite-n"):
        s.run("G18-overwrite-n", "memgrab", ["backup"], ["--dump-after", "1"], keys=b"n",
              prefile=("BACKUP.INT", b"old contents"),
              check=lambda d, sc: "file kept" if open(os.path.join(d, "BACKUP.INT"), "rb").read() == b"old contents"
              else "FILE CHANGED")
    if want("G19-dump-at-open"):
        s.run("G19-dump-at-open", "memgrab", ["backup"], ["--dump-after", "0"], timeout=15,
              check=int_check, note="dump starts while memgrab resets the interface")
    g20 = grab("G20-kitchen-sink", ["--dat-size", "200", "--dat-first", "37", "--reply-delay", "0-200",
                                    "--burst", "48", "--gap-ms", "12", "--fe-inside", "--clock-ms", "7",
                                    "--dump-corrupt", "11:2"], d20=True, timeout=150)
    grab("G22-noise-readpace", ["--noise-ms", "20", "--read-pace"])
    if want("G21-own-sim"):
        # A backup from the suite's own built-in simulator, for restoring into the peer.
        d = os.path.join(out, "G21-own-sim")
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        p = subprocess.run([s.prog("memgrab"), "backup"], cwd=d, capture_output=True,
                           env={"PATH": os.environ["PATH"], "LC_ALL": "C.UTF-8", "MPU_PORT": "sim:" + d + "/sim.state"})
        print("G21-own-sim | memgrab | backup | MPU_PORT=sim | %d | %s" % (p.returncode, outcome(p.stdout.decode(), "")))
    g21 = os.path.join(out, "G21-own-sim")

    # ---- memput: restore into a cleared peer, compare with the source memory
    def put(name, opts, src_dir, d20=False, **kw):
        if not want(name) or src_dir is None:
            return
        src_int = os.path.join(src_dir, "BACKUP.INT")
        src_state = os.path.join(src_dir, "peer.json")

        def check(d, screen):
            rc, text = peer_tool("compare", os.path.join(d, "peer.json"), src_state, "--dump-only", *(["--d20"] if d20 else []))
            return text.splitlines()[-1]
        s.run(name, "memput", [src_int], opts + ["--clear", "--init", "zero"] + (["--d20"] if d20 else []),
              keys=b"x", check=check, **kw)

    put("P01-default", [], g1)
    put("P02-delay0-200", ["--reply-delay", "0-200"], g1)
    put("P03-burst2-gap10", ["--burst", "2", "--gap-ms", "10"], g1)
    put("P04-fe-inside-clock5", ["--fe-inside", "--clock-ms", "5"], g1)
    put("P05-err10x1", ["--load-err", "10:1"], g1)
    put("P06-err10x3", ["--load-err", "10:3"], g1)
    put("P07-err10x4", ["--load-err", "10:4"], g1, note="5th sending gives up")
    put("P08-rjc5", ["--load-rjc-at", "5"], g1)
    put("P09-replyid11", ["--reply-id", "0x11"], g1)
    put("P10-unit18", ["--unit", "18"], g1, timeout=30)
    put("P11-d20", [], g4, d20=True)
    put("P12-d20-into-d10", [], g4, note="D-20 areas illegal on a D-10")
    # Gaps of 30 ms inside the replies: within the default MPU_WAIT_MS, and
    # past a shorter one, which cuts the replies.
    put("P13-burst3-gap30", ["--burst", "3", "--gap-ms", "30"], g1)
    put("P14-burst3-gap30-wait20", ["--burst", "3", "--gap-ms", "30"], g1, env={"MPU_WAIT_MS": "20"},
        note="reply cut by gaps over MPU_WAIT_MS")
    put("P15-delay200-fast", ["--reply-delay", "200", "--fast"], g1)

    put("P16-kitchen-sink", ["--reply-delay", "0-200", "--burst", "5", "--gap-ms", "8", "--fe-inside",
                             "--clock-ms", "3", "--load-err", "13:2"], g20, d20=True, timeout=150)
    put("P18-noise-readpace", ["--noise-ms", "20", "--read-pace"], g1)
    put("P19-readpace-dat128", ["--read-pace", "--reply-delay", "0-50"], os.path.join(out, "G02-dat128"))
    if want("P17-own-sim-into-peer") and os.path.exists(os.path.join(g21, "BACKUP.INT")):
        s.run("P17-own-sim-into-peer", "memput", [os.path.join(g21, "BACKUP.INT")], ["--clear", "--init", "zero", "--d20"],
              keys=b"x", check=lambda d, sc: peer_tool("check-int", os.path.join(d, "BACKUP.INT"), "--state",
                                                        os.path.join(d, "peer.json"), "--d20")[1].splitlines()[-1]
              + " / D-10 part: " + peer_tool("check-int", os.path.join(d, "BACKUP.INT"), "--state",
                                            os.path.join(d, "peer.json"))[1].splitlines()[-1])

    # ---- memread: back up by request, compare the file with the peer's memory
    def read(name, opts, args=None, **kw):
        if not want(name):
            old = os.path.join(out, name)
            return old if os.path.exists(os.path.join(old, "BACKUP.INT")) else None
        d, _, _ = s.run(name, "memread", args or ["backup"], opts, check=int_check, **kw)
        return d

    r1 = read("R01-default", [])
    read("R02-dt1size100", ["--dt1-size", "100"], note="each answer in three DT1")
    read("R03-dt1size64-delay0-200", ["--dt1-size", "64", "--reply-delay", "0-200"])
    read("R04-delay300", ["--reply-delay", "300"],
         note="answers come after the search gave up: the next attempt takes them")
    read("R05-fe-inside-clock5-noise40", ["--fe-inside", "--clock-ms", "5", "--noise-ms", "40",
                                          "--dt1-size", "200"])
    read("R06-verify-burst64-gap30", ["--burst", "64", "--gap-ms", "30", "--reply-delay", "0-100"],
         args=["--verify", "backup"])
    read("R07-unit20", ["--unit", "20", "--dt1-size", "128"], args=["--unit", "20", "backup"])
    put("P20-from-memread", [], r1)

    # ---- memcomp: the peer's memory against a backup of it (or of another)
    def comp(name, opts, src_dir, expect="Equal", same_memory=True, **kw):
        if not want(name) or src_dir is None:
            return

        def check(d, screen):
            ends = [l for l in screen.splitlines() if l.strip()]
            return "as expected" if ends and ends[-1].startswith(expect) else "NOT " + expect
        s.run(name, "memcomp", [os.path.join(src_dir, "BACKUP.INT")], opts,
              state_from=os.path.join(src_dir, "peer.json") if same_memory else None,
              init="random:3", check=check, **kw)

    comp("C01-after-grab", [], g1)
    comp("C02-dt1size128-delay0-80", ["--dt1-size", "128", "--reply-delay", "0-80"], g1)
    comp("C03-after-memread-fe-clock", ["--fe-inside", "--clock-ms", "5", "--dt1-size", "50"], r1)
    comp("C04-other-memory", [], g1, expect="Different", same_memory=False)

    # ---- memprep: set up the peer, compare the set's records and the rest
    def prep(name, set_file, opts, args_extra=None, keys=b"", **kw):
        if not want(name):
            return

        def check(d, screen):
            rc, text = peer_tool("check-set", os.path.join(ROOT, "sets", set_file), "--state",
                                 os.path.join(d, "peer.json"), "--before", os.path.join(d, "before.json"))
            return text.splitlines()[-1] + " (" + text.splitlines()[-2][:70] + ")"
        s.run(name, "memprep", [os.path.join(ROOT, "sets", set_file)] + (["g"] if args_extra is None else args_extra), opts,
              keys=keys, check=check, **kw)

    prep("S01-tmb", "demo.tmb", [])
    prep("S02-ptc", "demo.ptc", [])
    prep("S03-tmb-yes", "demo.tmb", [], args_extra=[], keys=b"y")
    prep("S04-ptc-no", "demo.ptc", [], args_extra=[], keys=b"n")
    prep("S05-ptc-delay0-200", "demo.ptc", ["--reply-delay", "0-200"])
    prep("S06-tmb-busy20", "demo.tmb", ["--busy-ms", "20"])
    prep("S07-ptc-busy20", "demo.ptc", ["--busy-ms", "20"])
    prep("S08-ptc-burst16-gap10", "demo.ptc", ["--burst", "16", "--gap-ms", "10"])
    prep("S09-ptc-clock3-fe-inside", "demo.ptc", ["--clock-ms", "3", "--fe-inside"])
    prep("S10-tmb-replyid11", "demo.tmb", ["--reply-id", "0x11"])
    prep("S11-tmb-unit18-u18", "demo.tmb", ["--unit", "18"], args_extra=["u18", "g"])
    prep("S12-tmb-unit18-u17", "demo.tmb", ["--unit", "18"])
    prep("S13-ptc-dt1size128", "demo.ptc", ["--dt1-size", "128"], note="answer split in two DT1")
    prep("S14-ptc-delay240", "demo.ptc", ["--reply-delay", "240"])
    prep("S15-ptc-delay300", "demo.ptc", ["--reply-delay", "300"])
    prep("S16-tmb-d20", "demo.tmb", ["--d20", "--dat-size", "200"])

    prep("S17-tmb-unit32-u32", "demo.tmb", ["--unit", "32"], args_extra=["u32", "g"])
    prep("S18-ptc-kitchen-sink", "demo.ptc", ["--reply-delay", "0-200", "--burst", "7", "--gap-ms", "6",
                                              "--fe-inside", "--clock-ms", "2", "--busy-ms", "20"])
    prep("S20-ptc-noise-readpace", "demo.ptc", ["--noise-ms", "5", "--read-pace"])
    prep("S21-tmb-noise2-busy20", "demo.tmb", ["--noise-ms", "2", "--busy-ms", "20", "--read-pace"])
    prep("S19-ptc-yes-slow", "demo.ptc", ["--reply-delay", "150", "--busy-ms", "20"], args_extra=[], keys=b"y")

    print()
    print("| run | program | args | peer options | exit | wall | screen (end) | result | note |")
    print("|---|---|---|---|---|---|---|---|---|")
    for r in s.rows:
        print("| " + " | ".join(str(x).replace("|", "/") for x in r) + " |")


if __name__ == "__main__":
    main(sys.argv[1:])
