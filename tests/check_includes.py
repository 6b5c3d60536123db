#!/usr/bin/env python3
"""The include rules of the layers: which folder's code may include which.

Every #include "FOLDER/..." in a layer's or a program's folder must name the
folder itself or one below it in LAYERS; the bottom layers (d10/, midi/)
include nothing of the system but the C++ standard library (<name>, without
an extension or a directory). The harnesses (tests, fuzz targets, the
benchmark, the soak) drive the programs and may include any folder.
The operating system's own headers (unistd.h, termios.h, windows.h, ...)
are included in host/ and the programs only by a seam's file, one per
system (host/posix/, host/windows/), so that another system is a new file
there and not a change through the layers.

    check_includes.py [--root DIR]

prints one line per broken rule (FILE:LINE: what) and exits 1, or exits 0
when every include keeps the rules. A folder of the tree that the table
does not know is a broken rule too, so that a new folder is placed in the
house when it is made.
"""
import argparse
import os
import re
import sys

# What each folder may include besides itself.
LAYERS = {
    "d10": [],
    "midi": ["d10"],
    "host": ["midi", "d10"],
    "banks": ["host", "d10"],
    "ports": ["host", "midi", "d10"],
    "synth": ["d10"],
    "simstack": ["ports", "host", "synth", "midi", "d10"],
}
PROGRAM_USES = ["simstack", "synth", "ports", "banks", "host", "midi", "d10"]
PROGRAMS = ["memgrab", "memput", "memprep", "memcomp", "memread", "memload", "memlist", "memconv",
            "memedit",
            "d10sim", "tools"]
HARNESSES = ["tests", "fuzz", "bench", "soak"]
# The bottom layers use the standard library alone.
STANDARD_ONLY = {"d10", "midi"}
# Folders without C++ code.
NOT_CODE = {"cmake", "docs", "man", "packaging", "po", "scripts", "sets"}

# The system's own headers, and where they may be included. ports/,
# simstack/ and d10sim/ (Linux's ports, the simulator's pty) are not yet
# held to it.
SYSTEM_HEADERS = {"unistd.h", "termios.h", "poll.h", "dirent.h", "strings.h", "signal.h",
                  "windows.h", "io.h", "mmsystem.h", "sys/file.h", "sys/stat.h",
                  "sys/ioctl.h", "sys/time.h", "sys/wait.h", "sys/socket.h", "sys/eventfd.h",
                  "sys/prctl.h", "sys/resource.h"}
SEAM_FOLDERS = ("host/posix/", "host/windows/")
SEAMED = {"host", "banks", "memgrab", "memput", "memprep", "memcomp", "memread", "memload",
          "memlist", "memconv", "memedit", "tools"}

SOURCE_ENDINGS = (".cpp", ".h", ".inc")
QUOTED = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def allowed(folder):
    if folder in LAYERS:
        return set(LAYERS[folder]) | {folder}
    if folder in PROGRAMS:
        return set(PROGRAM_USES) | {folder}
    return None


def check_file(root, folder, path, problems):
    uses = allowed(folder)
    relative = os.path.relpath(path, root)
    with open(path, encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            quoted = QUOTED.match(line)
            if quoted:
                target = quoted.group(1).split("/")[0] if "/" in quoted.group(1) else folder
                if target not in uses:
                    problems.append(f"{relative}:{number}: {folder}/ may not include "
                                    f"{target}/ (\"{quoted.group(1)}\")")
                continue
            angled = ANGLED.match(line)
            if (angled and folder in SEAMED and angled.group(1) in SYSTEM_HEADERS
                    and not relative.replace(os.sep, "/").startswith(SEAM_FOLDERS)):
                problems.append(f"{relative}:{number}: <{angled.group(1)}> is the system's: "
                                "only a seam's file (host/posix/, host/windows/) includes it")
                continue
            if angled and folder in STANDARD_ONLY:
                name = angled.group(1)
                if "." in name or "/" in name:
                    problems.append(f"{relative}:{number}: {folder}/ uses the standard library "
                                    f"alone, not <{name}>")


def main():
    parser = argparse.ArgumentParser(description="Check the include rules of the layers.")
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."),
                        help="the tree to check (default: this one)")
    root = parser.parse_args().root
    problems = []
    for folder in sorted(os.listdir(root)):
        top = os.path.join(root, folder)
        if (not os.path.isdir(top) or folder.startswith(".") or folder in NOT_CODE
                or folder.startswith("build")):
            continue
        if folder in HARNESSES:
            continue
        if allowed(folder) is None:
            problems.append(f"{folder}/: a folder the include rules do not place "
                            "(tests/check_includes.py)")
            continue
        for directory, _, names in os.walk(top):
            for name in sorted(names):
                if name.endswith(SOURCE_ENDINGS):
                    check_file(root, folder, os.path.join(directory, name), problems)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
