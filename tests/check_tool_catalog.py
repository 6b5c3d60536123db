#!/usr/bin/env python3
"""Checks a catalog of the tools' own texts (po/tools/LANG.po) against the
texts the tools show.

    check_tool_catalog.py --xgettext XGETTEXT --catalog po/tools/ja.po \
        --root SOURCE_DIR SOURCE...

The tools' texts are what xgettext finds in the sources: the texts given to
host::tool_text and those marked host::translatable where they are defined
(a help constant, a table), and the data layer's: the formats given to
d10::sentence and d10::translated and those marked d10::wording. Every one must have a translation in the
catalog, and every entry of the catalog must be a text some source still
holds (an entry whose English was changed or removed is never shown). Each
translation must keep its English text's printf conversions in the same
order (the tools pass the translation to printf with the English text's
arguments) and end in as many line feeds (a line, a blank line or a text
that a later one continues).

Each problem is one line on standard output, naming the source line or the
catalog line and saying what to do; exit status 1 when there is any.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

from check_catalog import read_po, shown

CONVERSION = re.compile(
    r"%(?:[0-9]+\$)?[-+ #0']*(?:\*|[0-9]+)?(?:\.(?:\*|[0-9]+))?(?:hh|h|ll|l|L|q|j|z|t)?[diouxXeEfFgGaAcspnm%]")


def trailing_line_feeds(text):
    return len(text) - len(text.rstrip("\n"))


def tool_texts(xgettext, sources, root):
    """The texts of the sources: a list of (text, "file:line")."""
    with tempfile.NamedTemporaryFile(suffix=".pot") as pot:
        subprocess.run([xgettext, "--from-code=UTF-8", "--language=C++", "--keyword",
                        "--keyword=tool_text", "--keyword=translatable", "--keyword=sentence",
                        "--keyword=translated", "--keyword=wording", "--no-wrap",
                        "--force-po", "-o", pot.name] + [os.path.relpath(s, root) for s in sources],
                       check=True, cwd=root, stderr=subprocess.DEVNULL)
        return [(msgid, where) for msgid, _, _, where in read_po(pot.name) if msgid]


def brief(text):
    """A text as C source would spell it, cut short when long."""
    spelled = shown(text)
    return spelled if len(spelled) <= 72 else spelled[:60] + '"...'


def po_string(text):
    """A text as a PO file spells it, one line of the text a line."""
    def quoted(piece):
        return '"' + piece.replace("\\", "\\\\").replace('"', '\\"').replace(
            "\t", "\\t").replace("\n", "\\n") + '"'
    pieces = text.splitlines(keepends=True)
    if len(pieces) <= 1:
        return quoted(text)
    return '""\n' + "\n".join(quoted(piece) for piece in pieces)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xgettext", default="xgettext")
    parser.add_argument("--catalog", required=True)
    parser.add_argument("--root", default=".")
    parser.add_argument("--missing", help="writes the missing entries there, to be filled in")
    parser.add_argument("sources", nargs="+")
    args = parser.parse_args()
    catalog_name = os.path.relpath(args.catalog, args.root)

    texts = tool_texts(args.xgettext, args.sources, args.root)
    entries = [entry for entry in read_po(args.catalog) if entry[0]]
    translated = {msgid: msgstr for msgid, msgstr, flags, _ in entries
                  if msgstr and "fuzzy" not in flags}

    problems = []
    missing = [(msgid, where) for msgid, where in texts if msgid not in translated]
    for msgid, where in missing:
        problems.append(
            "%s: no translation of %s in %s: add an entry there (this text as msgid, its "
            "translation as msgstr, not fuzzy) in its program's section" % (
                where, brief(msgid), catalog_name))
    if missing and args.missing:
        with open(args.missing, "w", encoding="utf-8") as f:
            for msgid, where in missing:
                f.write("#: %s\nmsgid %s\nmsgstr \"\"\n\n" % (where, po_string(msgid)))
        problems.append("%s: the %d missing entries, msgstr to be written, to copy into %s" % (
            args.missing, len(missing), catalog_name))
    shown_texts = {msgid for msgid, _ in texts}
    for msgid, msgstr, flags, where in entries:
        where = os.path.relpath(where, args.root) if os.path.isabs(where) else where
        if msgid not in shown_texts:
            problems.append(
                "%s: no source shows %s any more: if its English was changed, give this entry "
                "the new text as msgid and mend the translation; if it was removed, remove the "
                "entry" % (where, brief(msgid)))
        if not msgstr or "fuzzy" in flags:
            continue
        english, translation = CONVERSION.findall(msgid), CONVERSION.findall(msgstr)
        if english != translation:
            problems.append("%s: the translation of %s has the conversions %s, not %s: the "
                            "tools pass it the English text's arguments, in their order" % (
                                where, brief(msgid), " ".join(translation) or "(none)",
                                " ".join(english) or "(none)"))
        if trailing_line_feeds(msgid) != trailing_line_feeds(msgstr):
            problems.append("%s: the translation of %s ends in %d line feeds, not %d as its "
                            "English" % (where, brief(msgid), trailing_line_feeds(msgstr),
                                         trailing_line_feeds(msgid)))
    for problem in problems:
        print(problem)
    print("%d tool texts, %d translations, %d problems" % (len(shown_texts), len(translated),
                                                           len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
