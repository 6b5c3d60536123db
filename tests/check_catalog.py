#!/usr/bin/env python3
"""Checks a message catalog (po/LANG.po) against the programs' texts.

    check_catalog.py --xgettext XGETTEXT --catalog po/en.po SOURCE...

The designed texts are what xgettext finds in the sources: the formats of
console_printf and the texts marked N_(). Every designed text with a
character beyond ASCII (every Japanese one) must have a translation; a text
of ASCII alone may have one. Each translation must keep its text's control
sequences in the same order (escape sequences, bells, tabs, line feeds and
carriage returns, printf conversions) and be ASCII itself, so that it reads
the same in every locale's encoding. A translation of a text that no program
prints any more is reported too: the text was changed or removed, and its
new form needs the translation.

Each problem is one line on standard output naming the text, with C escapes;
exit status 1 when there is any.
"""

import argparse
import re
import subprocess
import sys
import tempfile

ESCAPES = {"n": "\n", "t": "\t", "a": "\a", "r": "\r", "b": "\b", "f": "\f", "v": "\v",
           '"': '"', "\\": "\\"}

# One control sequence: an escape sequence (CSI with its parameters, or ESC
# and one character), a control character, or a printf conversion.
CONTROL = re.compile(
    r"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b.|[\x00-\x1f\x7f]"
    r"|%(?:[0-9]+\$)?[-+ #0']*(?:\*|[0-9]+)?(?:\.(?:\*|[0-9]+))?(?:hh|h|ll|l|L|q|j|z|t)?[diouxXeEfFgGaAcspnm%]")


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        nxt = text[i + 1]
        if nxt in ESCAPES:
            out.append(ESCAPES[nxt])
            i += 2
        elif nxt == "x":
            m = re.match(r"[0-9a-fA-F]+", text[i + 2:])
            out.append(chr(int(m.group(0), 16)))
            i += 2 + len(m.group(0))
        elif nxt in "01234567":
            m = re.match(r"[0-7]{1,3}", text[i + 1:])
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
        else:
            raise ValueError("unknown escape \\" + nxt)
    return "".join(out)


def shown(text):
    """A text as C source would spell it, on one line."""
    names = {"\n": "\\n", "\t": "\\t", "\a": "\\a", "\r": "\\r", '"': '\\"', "\\": "\\\\"}
    return '"' + "".join(names.get(c, "\\033" if c == "\x1b" else c) for c in text) + '"'


def read_po(path):
    """The entries of a PO file: a list of (msgid, msgstr, flags, where)."""
    entries = []
    entry = None
    field = None

    def finish():
        if entry is not None and "msgid" in entry:
            entries.append((unescape(entry["msgid"]), unescape(entry.get("msgstr", "")),
                            entry["flags"], entry["where"]))

    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#~"):
                continue
            starts_entry = line.startswith("#") or line.startswith("msgid ")
            if entry is None or (starts_entry and "msgstr" in entry):
                finish()
                entry = {"flags": set(), "where": "%s:%d" % (path, number)}
                field = None
            if line.startswith("#,"):
                entry["flags"].update(flag.strip() for flag in line[2:].split(","))
            elif line.startswith("#:"):
                entry["where"] = line[2:].split()[0]
            elif line.startswith("#"):
                pass
            elif line.startswith('"') and line.endswith('"') and field:
                entry[field] += line[1:-1]
            else:
                m = re.match(r'(msgctxt|msgid|msgid_plural|msgstr|msgstr\[\d+\])\s+"(.*)"$', line)
                if not m:
                    raise SystemExit("%s:%d: not understood: %s" % (path, number, line))
                field = m.group(1)
                if field == "msgid" and entry["where"].startswith(path + ":"):
                    entry["where"] = "%s:%d" % (path, number)
                entry[field] = m.group(2)
    finish()
    return entries


def controls(text):
    return [m.group(0) for m in CONTROL.finditer(text)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xgettext", default="xgettext")
    parser.add_argument("--catalog", required=True)
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()

    with tempfile.NamedTemporaryFile(suffix=".pot") as pot:
        subprocess.run([args.xgettext, "--from-code=UTF-8", "--language=C++", "--keyword",
                        "--keyword=console_printf", "--keyword=N_", "--no-wrap", "--force-po",
                        "-o", pot.name] + args.sources,
                       check=True, stderr=subprocess.DEVNULL)
        designed = [entry for entry in read_po(pot.name) if entry[0]]

    catalog = {}
    for msgid, msgstr, flags, where in read_po(args.catalog):
        if msgid and msgstr and "fuzzy" not in flags:
            catalog[msgid] = (msgstr, where)

    problems = []
    designed_texts = set()
    for msgid, _, _, where in designed:
        designed_texts.add(msgid)
        if msgid not in catalog:
            if not msgid.isascii():
                problems.append("%s: no translation in %s for %s" % (where, args.catalog,
                                                                     shown(msgid)))
            continue
        msgstr, po_where = catalog[msgid]
        if controls(msgid) != controls(msgstr):
            problems.append("%s: the translation of %s is %s: control sequences %s, not %s" % (
                po_where, shown(msgid), shown(msgstr), shown("".join(controls(msgstr))),
                shown("".join(controls(msgid)))))
        if not msgstr.isascii():
            problems.append("%s: the translation of %s is not ASCII: %s" % (
                po_where, shown(msgid), shown(msgstr)))
    for msgid, (msgstr, po_where) in sorted(catalog.items(), key=lambda item: item[1][1]):
        if msgid not in designed_texts:
            problems.append("%s: a translation of a text no program prints: %s" % (
                po_where, shown(msgid)))

    for problem in problems:
        print(problem)
    print("%d designed texts, %d translations, %d problems" % (
        len(designed_texts), len(catalog), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
