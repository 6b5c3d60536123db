#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs into fuzz/corpus/<target>/.

The seeds are small: a whole dump is 23 KB and a run of memput on it takes
long under the sanitizers, so the fuzzer starts from short dumps of the
same form and from the cases the programs' tests name.
Run from anywhere: fuzz/make_corpus.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SETS = os.path.join(HERE, "..", "sets")


def message(command, body=(), device=0x10):
    m = [0xF0, 0x41, device, 0x16, command] + list(body)
    if body:
        m.append((128 - sum(body) % 128) % 128)
    m.append(0xF7)
    return bytes(m)


WSD = message(0x40, [0x10, 0, 0, 0x01, 0x31, 0x06])
EOD = message(0x45)
TIMBRES = message(0x42, [0x05, 0, 0] + [0, 5, 0x18, 0x32, 2, 2, 0, 0, 1, 7, 0x18, 0x32, 12, 0, 1, 0])
SYSTEM = message(0x42, [0x10, 0, 0] + [0x40, 0, 5, 7, 3, 3, 3])
TONE = message(0x42, [0x08, 2, 0] + [0x21] * 246)
SMALL_DUMP = WSD + TIMBRES + SYSTEM + EOD


def bad_checksum(m):
    return m[:-2] + bytes([(m[-2] + 1) & 0x7F]) + m[-1:]


def seeds():
    big = message(0x42, [0x08, 0, 0] + [1] * 290)  # 300 bytes, the buffer's size
    too_long = message(0x42, [0x08, 0, 0] + [1] * 291)
    inner_f0 = TIMBRES[:6] + b"\xF0" + TIMBRES[6:]
    yield "memput", "small_dump", SMALL_DUMP
    yield "memput", "with_tone", WSD + TIMBRES + TONE + EOD
    yield "memput", "stray_bytes", b"\x00\xF7\x7F" + WSD + b"\xF7\x12\x80" + SYSTEM + EOD + TIMBRES
    yield "memput", "message_of_300", WSD + big + EOD
    yield "memput", "message_of_301", WSD + too_long + EOD
    yield "memput", "inner_f0", WSD + inner_f0 + EOD
    yield "memput", "no_eod", WSD + TIMBRES
    yield "memput", "ends_inside", WSD + TIMBRES[:9]
    yield "memput", "bad_checksum", WSD + bad_checksum(TIMBRES) + EOD

    yield "memgrab", "small_dump", SMALL_DUMP
    yield "memgrab", "repeated_after_err", WSD + bad_checksum(TIMBRES) + TIMBRES + SYSTEM + EOD
    yield "memgrab", "lost_f7", WSD + TIMBRES[:-1] + SYSTEM + SYSTEM + EOD
    yield "memgrab", "sensing_inside", WSD + TIMBRES[:7] + b"\xFE" + TIMBRES[7:] + EOD
    yield "memgrab", "other_unit", message(0x40, [0x10, 0, 0, 0, 0, 1], device=0x11) + SMALL_DUMP
    yield "memgrab", "rjc_and_short", message(0x4F) + b"\xF0\x41\x10\xF7" + SMALL_DUMP
    yield "memgrab", "message_of_300", WSD + message(0x42, [0x08, 0, 0] + [1] * 290) + EOD

    tmb = open(os.path.join(SETS, "demo.tmb"), "rb").read()
    ptc = open(os.path.join(SETS, "demo.ptc"), "rb").read()
    yield "memprep", "timbres_u17", b"\x00u17\x00" + tmb
    yield "memprep", "patches_u18", b"\x01u18\x00" + ptc
    yield "memprep", "summary_screen", b"\x02u20\x00" + tmb
    yield "memprep", "bad_record_byte", b"\x00g\x00" + tmb[:29 + 2 * tmb[27] + 17] + b"\x80" + tmb[29 + 2 * tmb[27] + 18:]
    yield "memprep", "short_file", b"\x00u\x00" + tmb[:28]
    yield "memprep", "too_many_tones", b"\x01U32\x00" + ptc[:28] + b"\x41" + ptc[29:]

    # The bank loader: the first byte picks the name (0 .syx, 1 .mid, 2 .INT,
    # 3 .tmb, 4 .ptc, 5 none).
    def dt1(body):
        return message(0x12, body)

    def vlq_event(status, data):
        return b"\x00" + bytes([status, len(data)]) + data

    def smf(track, after=b""):
        header = b"MThd" + (6).to_bytes(4, "big") + b"\x00\x00\x00\x01\x01\xe0"
        track += b"\x00\xff\x2f\x00"
        return header + b"MTrk" + len(track).to_bytes(4, "big") + track + after

    patch = dt1([0x07, 0, 0] + [2, 0, 2, 1, 2, 2] + [0x18, 0x32, 2, 0, 1] * 2 + [0, 7, 7, 50, 80] + list(b"Seed Patch      ") + [0])
    yield "bank", "syx_patch", b"\x00" + patch + dt1([0x08, 0, 0] + [0x41] * 246)
    yield "bank", "syx_problems", b"\x00\x12" + bad_checksum(patch) + b"\xF0\x43\x10\xF7" + patch[:9] + dt1([0x06, 0, 0, 1, 2])
    yield "bank", "mid_split", b"\x01" + smf(b"\x00\x90\x3c\x40\x00\x3c\x00" + vlq_event(0xF0, patch[1:20]) + vlq_event(0xF7, patch[20:]) + vlq_event(0xF7, TIMBRES), b"\x00\xf0junk")
    yield "bank", "int_dump", b"\x02" + SMALL_DUMP
    yield "bank", "tmb_set", b"\x03" + tmb
    yield "bank", "ptc_set_unnamed", b"\x05" + ptc

    for name, words in [
        ("timbres_unit_18", ["a.tmb", "u18", "g"]),
        ("patches_go", ["a.Ptc", "go"]),
        ("unit_wraps", ["a.TMB", "u274", "g"]),
        ("three_words", ["a.tmb", "u20", "g", "x"]),
        ("dump_name", ["dump"]),
        ("dos_path", ["c:\\synth\\backup.int"]),
        ("second_extension", ["dump.int.bak"]),
        ("dot_in_directory", ["..\\dump"]),
        ("signed_unit", ["set.tmb", "u- 5"]),
    ]:
        yield "command_line", name, b"\x00".join(w.encode() for w in words)


for target, name, data in seeds():
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
