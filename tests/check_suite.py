#!/usr/bin/python3
"""Every installed program speaks with one voice: --help in one shape (a
usage line, what it does, its options, the rows of the suite's exit table
that apply, the same rows as its man page's EXIT STATUS), --version in one
line, a wrong option refused in one line naming it and --help with exit
code 1, and a file it cannot read or write reported in one line with the
system's reason. Every reference in an installed help text, man page or
document resolves on the installed system: docs/NAME.md in the
documentation directory, a page NAME(N) among the installed man pages (or,
for another package's, named below), a link of an installed document to
another. The programs are the ones installed in ROOT/bin (or the
ones a package installed there, named after README), so that a new
program is held to the same rules as soon as it is installed.

    check_suite.py ROOT README [PROGRAM...]
"""
import gzip
import os
import re
import shlex
import subprocess
import sys
import tempfile

root, readme = sys.argv[1], sys.argv[2]
failures = []

# How each program meets a file it cannot read or write (a missing
# directory or file), and the exit code that gives. A program installed
# without a row here fails: say how it meets one.
MISSING_FILE = {
    "memgrab": (["nosuch/dir/X"], 1),
    "memput": (["nosuch"], 1),
    "memprep": (["nosuch.tmb", "g"], 1),
    "memcomp": (["nosuch.syx"], 1),
    "memread": (["nosuch/dir/x"], 1),
    "memlist": (["nosuch.syx"], 1),
    "memconv": (["nosuch.syx", "out.syx"], 1),
    "mkset": (["nosuch.txt", "out.tmb"], 1),
    "d10sim": (["--state", "nosuch/dir/state"], 2),
    "memload": (["nosuch.syx"], 1),
    "memedit": (["nosuch.syx", "system master tune=440.0"], 1),
}


# The pages of other packages that the pages refer to, by the package that
# installs them; looked up with man where it is installed.
OTHER_PAGES = {
    "amidi(1)": "alsa-utils",
    "pty(7)": "manpages",
    "cp(1)": "coreutils",
    "mv(1)": "coreutils",
}
DOCDIR = os.path.join(root, "share", "doc", "d10mem")
MANDIR = os.path.join(root, "share", "man")


def fail(program, text):
    failures.append(f"{program}: {text}")


def run(program, args, cwd):
    env = {"PATH": os.path.join(root, "bin") + ":/usr/bin:/bin", "HOME": cwd}
    return subprocess.run([os.path.join(root, "bin", program)] + args, cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=30)


def rows_of(lines):
    """The rows of an exit table, as {code: text} with the lines joined."""
    rows, code = {}, None
    for line in lines:
        match = re.match(r"^  (\S+) +(.*)$", line)
        if match and not line.startswith("   "):
            code = match.group(1)
            rows[code] = match.group(2).strip()
        elif code and line.strip():
            rows[code] += " " + line.strip()
    return rows


def clauses(text):
    return text.split(", or ")


def readme_table():
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index("    Exit codes:")
    table = []
    for line in lines[start + 1:]:
        if not line.startswith("    "):
            break
        table.append(line[4:])
    return rows_of(table)


def man_rows(program):
    path = os.path.join(root, "share", "man", "man1", program + ".1.gz")
    with gzip.open(path, "rt", encoding="utf-8") as f:
        page = f.read()
    section = page.split(".SH EXIT STATUS\n", 1)[1].split("\n.SH ", 1)[0]
    rows = {}
    for code, text in re.findall(r"^(\S+)\tT\{\n(.*?)\nT\}", section, re.M | re.S):
        plain = lambda t: re.sub(r"\\f[BIRP]", "", t)
        rows[plain(code)] = " ".join(plain(text).split())
    return rows


def check_references(where, text):
    """The documents and pages that `text` (a help text or a man page)
    names exist."""
    for document in set(re.findall(r"docs/[\w-]+\.md", text)):
        if not os.path.isfile(os.path.join(DOCDIR, document)):
            fail(where, f"names {document}, not installed in {DOCDIR}")
    for path in set(re.findall(r"/usr/share/doc/d10mem[\w/.-]*", text)):
        if not os.path.exists(os.path.join(root, path[len("/usr/"):])):
            fail(where, f"names {path}, which the package does not install")
    plain = re.sub(r"\\f[BIRP]", "", text)
    pages = set(re.findall(r"^\.BR (\S+) \((\d)\)", text, re.M))
    pages |= set(re.findall(r"\b([a-z][\w-]*)\((\d)\)", plain))
    for name, section in pages:
        page = f"{name}({section})"
        if os.path.exists(os.path.join(MANDIR, f"man{section}", f"{name}.{section}.gz")):
            continue
        if page not in OTHER_PAGES:
            fail(where, f"names {page}, which is no installed page nor one of OTHER_PAGES")
        elif subprocess.run(["man", "-w", f"{section}", name], capture_output=True).returncode:
            print(f"note: {where} names {page}, from {OTHER_PAGES[page]}, not installed here")


def check_document_links():
    """The relative links of the installed documents lead to installed files."""
    for folder, _, names in os.walk(DOCDIR):
        for name in names:
            if not name.endswith(".md"):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for link in re.findall(r"\]\(([^)\s]+)\)", text):
                target = link.split("#", 1)[0]
                if not target or re.match(r"^[a-z]+:", target):
                    continue
                if not os.path.exists(os.path.join(folder, target)):
                    fail(os.path.relpath(path, root), f"links to {link}, not installed")
            check_references(os.path.relpath(path, root), text)


suite = readme_table()
for document in ("README.md", "docs/simulator.md", "docs/set-files.md", "docs/files.md"):
    if not os.path.isfile(os.path.join(DOCDIR, document)):
        failures.append(f"{DOCDIR}/{document} is not installed")
check_document_links()
if not suite:
    failures.append(f"{readme}: no exit table")
programs = sys.argv[3:] or sorted(os.listdir(os.path.join(root, "bin")))
with tempfile.TemporaryDirectory() as work:
    for program in programs:
        help_run = run(program, ["--help"], work)
        out = help_run.stdout.decode()
        lines = out.split("\n")
        if help_run.returncode != 0 or help_run.stderr:
            fail(program, f"--help: exit {help_run.returncode}, stderr {help_run.stderr!r}")
        if not re.match(rf"^Usage: {program}( |$)", lines[0]):
            fail(program, f"--help begins with {lines[0]!r}, not its usage line")
        usage_end = 1
        while usage_end < len(lines) and lines[usage_end].startswith(" " * 7 + program + " "):
            usage_end += 1
        if len(lines) <= usage_end or not lines[usage_end].strip() or \
                lines[usage_end].startswith(" "):
            fail(program, "--help does not say what the program does below its usage line")
        if not re.search(r"^  -h, --help +show this help$", out, re.M) or \
                not re.search(r"^  --version +show the version$", out, re.M):
            fail(program, "--help lists no -h, --help and --version")
        if "Exit codes:" not in lines:
            fail(program, "--help has no exit table")
            continue
        check_references(f"{program} --help", out)
        page = os.path.join(MANDIR, "man1", program + ".1.gz")
        if os.path.exists(page):
            with gzip.open(page, "rt", encoding="utf-8") as f:
                check_references(f"man {program}", f.read())
        table = lines[lines.index("Exit codes:") + 1:]
        if table[-1] == "":
            table.pop()
        # Each row's lines are filled towards 80 columns: a line broken far
        # short of them where its next word would still fit (d10sim's "or it
        # was told" / "to quit", a break made for a clause it does not have)
        # reads as a gap.
        for above, below in zip(table, table[1:]):
            if below.startswith(" " * 11) and below.strip() and len(above) < 64 and \
                    len(above) + 1 + len(below.split()[0]) < 80:
                fail(program, f"--help's exit table breaks {above!r} before "
                              f"{below.split()[0]!r}, which fits")
        rows = rows_of(table)
        for code, text in rows.items():
            if code not in suite:
                fail(program, f"exit code {code} is not in the suite's table")
            elif clauses(text)[0] != clauses(suite[code])[0] or \
                    not set(clauses(text)) <= set(clauses(suite[code])):
                fail(program, f"exit code {code}: {text!r} is not the suite's {suite[code]!r}")
        for code in ("0", "1"):
            if code not in rows:
                fail(program, f"--help has no row for exit code {code}")
        if man_rows(program) != rows:
            fail(program, f"man page's EXIT STATUS {man_rows(program)} is not --help's {rows}")

        version = run(program, ["--version"], work)
        if version.returncode != 0 or not re.match(rf"^{program} \S+\n$", version.stdout.decode()):
            fail(program, f"--version: exit {version.returncode}, {version.stdout!r}")
        elif os.path.exists(page):
            # Every page of the suite under one header and footer, the
            # version its program says (man shows them on every page).
            with gzip.open(page, "rt", encoding="utf-8") as f:
                heading = next((line for line in f if line.startswith(".TH ")), "")
            words = shlex.split(heading)
            wanted = ["d10mem " + version.stdout.decode().split()[1], "D-10 memory tools"]
            if words[4:6] != wanted:
                fail(program, f"man page's .TH says {words[4:6]}, not {wanted}")

        for wrong in (["--no-such-option"], ["-@"], ["--help=x"]):
            refused = run(program, wrong, work)
            err = refused.stderr.decode()
            name = wrong[0].split("=")[0]
            if refused.returncode != 1 or refused.stdout or err.count("\n") != 1 or \
                    not err.startswith(f"{program}: ") or f'"{name}"' not in err or \
                    f"{program} --help" not in err:
                fail(program, f"{wrong[0]}: exit {refused.returncode}, stdout "
                              f"{refused.stdout[:60]!r}, stderr {err!r}")

        if program not in MISSING_FILE:
            fail(program, "no row in check_suite.py's MISSING_FILE: say how it meets a missing file")
            continue
        args, code = MISSING_FILE[program]
        missing = run(program, args, work)
        reasons = [line for line in missing.stderr.decode().split("\n")
                   if line.startswith(f"{program}: ") and "nosuch" in line.lower() and
                   ": No such file or directory" in line]
        if missing.returncode != code or len(reasons) != 1:
            fail(program, f"{' '.join(args)}: exit {missing.returncode} (not {code}), stderr "
                          f"{missing.stderr.decode()!r}")

for failure in failures:
    print(failure)
print(f"{len(programs)} programs checked: {'ok' if not failures else 'FAILED'}")
sys.exit(1 if failures else 0)
