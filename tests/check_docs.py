#!/usr/bin/python3
"""What the documents say holds on the built programs, so that a script
written from them tests the right thing:

- every test a document names (`Group.Name`, `fuzz_NAME`) exists;
- every line a document shows for an interface that cannot be opened, or a
  bad MPU_WAIT_MS, is the line the program prints for that name here (the
  names this machine can reproduce: ALSA names without a card, plain
  files, devices that carry no MIDI);
- the claims below, each a text that stands in a document, hold when the
  command it speaks of is run;
- README's quick start runs on the simulator and gives what it quotes;
- README's test command is the one .ci/run runs, and README's package line
  holds every package .ci/run installs for the build and the tests;
- every man page that explains MPU_PORT names each kind of port README's
  table names.

    check_docs.py BUILD_DIR SOURCE_DIR
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
failures = []


def fail(where, text):
    failures.append(f"{where}: {text}")


def read(path):
    with open(os.path.join(source, path), encoding="utf-8") as f:
        return f.read()


DOCUMENTS = ["README.md"] + sorted(os.path.relpath(p, source)
                                   for p in glob.glob(os.path.join(source, "docs", "*.md")))
TEXTS = {doc: read(doc) for doc in DOCUMENTS}


def program(name):
    return os.path.join(build, name, name)


def run(name, args, cwd, env=None, stdin=b""):
    full = {"PATH": "/usr/bin:/bin", "HOME": cwd, "LANGUAGE": "en", "LANG": "C.UTF-8"}
    full.update(env or {})
    return subprocess.run([program(name)] + args, cwd=cwd, env=full, input=stdin,
                          capture_output=True, timeout=60)


# The tests the documents name.
tests = set()
for executable in glob.glob(os.path.join(build, "tests", "test_*")):
    if os.path.isdir(executable) or not os.access(executable, os.X_OK):
        continue
    listing = subprocess.run([executable, "--gtest_list_tests"], capture_output=True, text=True,
                             env=dict(os.environ, LANGUAGE="ja")).stdout
    suite = None
    for line in listing.split("\n"):
        if line and not line.startswith(" "):
            suite = line.split()[0].rstrip(".")
        elif line.strip() and suite:
            tests.add(suite + "." + line.split()[0])
if not tests:
    fail(build, "no GoogleTest executables under tests/")
for doc, text in TEXTS.items():
    # Group.Name, not a file name such as BACKUP.INT.
    for name in sorted(set(re.findall(r"`([A-Z]\w*\.[A-Z][a-z]\w+)`", text)) - {"Group.Name"}):
        if name not in tests:
            fail(doc, f"names the test {name}, which no test executable lists")
    for target in sorted(set(re.findall(r"`(fuzz_[a-z_]+)`", text))):
        if not os.path.isfile(os.path.join(source, "fuzz", target + ".cpp")):
            fail(doc, f"names the fuzz target {target}, which fuzz/ does not hold")

with tempfile.TemporaryDirectory() as work:
    # A backup for memput and memcomp to take, and a plain file as a port.
    made = run("memgrab", ["backup"], work)
    if made.returncode != 0:
        fail("memgrab", f"no backup on the simulator: {made.stderr!r}")
    with open(os.path.join(work, "d10.state"), "w") as f:
        f.write("not a device\n")
    # What each program needs to reach the interface.
    reach = {"memgrab": (["new"], b""), "memput": (["backup"], b" "),
             "memprep": ([os.path.join(source, "sets", "demo.tmb"), "g"], b""),
             "memcomp": (["BACKUP.INT"], b""), "memread": (["new"], b""),
             "memload": (["BACKUP.INT"], b"")}

    def reproducible(name):
        if re.match(r"^hw:", name):
            # A card of that number or id here would answer otherwise.
            return not os.path.exists("/dev/snd") or not glob.glob("/dev/snd/midiC*")
        if name.startswith("/dev/snd/"):
            return not os.path.exists(name)
        return name in ("d10.state", "/dev/zero", "/dev/null", "/dev/full", "/dev/urandom")

    for doc, text in TEXTS.items():
        for line in sorted(set(re.findall(r"^ *(?:\| `)?((mem\w+): cannot open MIDI interface "
                                          r"\"([^\"]+)\"[^`\n]*)", text, re.M))):
            shown, name, port = line
            if name not in reach or not reproducible(port):
                continue
            args, keys = reach[name]
            result = run(name, args, work, {"MPU_PORT": port}, keys)
            if result.returncode != 2 or shown not in result.stderr.decode().split("\n"):
                fail(doc, f"shows {shown!r}; MPU_PORT={port} {name} gives exit "
                          f"{result.returncode}, {result.stderr.decode()!r}")
        for shown, name, value in set(re.findall(r"`((mem\w+): MPU_WAIT_MS: [^`]*\"([^\"]*)\")`",
                                                 text)):
            args, keys = reach[name]
            result = run(name, args, work, {"MPU_WAIT_MS": value}, keys)
            if result.returncode != 2 or shown not in result.stderr.decode().split("\n"):
                fail(doc, f"shows {shown!r}; MPU_WAIT_MS={value} gives exit "
                          f"{result.returncode}, {result.stderr.decode()!r}")

    # A file larger than any bank, made sparse.
    with open(os.path.join(work, "big.syx"), "wb") as f:
        f.truncate(16 * 1024 * 1024 + 1)

    # (document, the text it holds, program, arguments, exit code, a line of
    # standard error or None)
    CLAIMS = [
        ("docs/files.md", "1 when a file has problems (`--diff`: they differ),\n"
         "the command line is wrong, or a file cannot be read",
         "memlist", ["nosuch.syx"], 1, "memlist: nosuch.syx: No such file or directory"),
        ("docs/files.md", "or larger than 16 MiB",
         "memlist", ["big.syx"], 1, "memlist: big.syx: more than 16 MiB, larger than any bank file"),
        ("docs/bad-input.md", "one line \"more than 16 MiB, larger than any bank file\" | 1 |",
         "memconv", ["big.syx", "out.syx"], 1,
         "memconv: big.syx: more than 16 MiB, larger than any bank file"),
        ("docs/bad-input.md", "one line \"more than 16 MiB, larger than any bank file\" | 1 |",
         "memcomp", ["big.syx"], 1, None),
        ("docs/bad-input.md", "one line on standard error that ends \"(memcomp --help lists the "
         "options)\"", "memcomp", ["a.syx", "b.syx"], 1, None),
        ("docs/using.md", "    memcomp: unknown option \"--frob\" (memcomp --help lists the options)",
         "memcomp", ["--frob"], 1,
         "memcomp: unknown option \"--frob\" (memcomp --help lists the options)"),
        ("docs/files.md", "Both speak the locale's language (English, or Japanese under a "
         "Japanese\nlocale", "memlist", ["nosuch.syx"], 1, None),
    ]
    for doc, text, name, args, code, line in CLAIMS:
        if text not in TEXTS.get(doc, ""):
            fail(doc, f"no longer says {text!r}: change the claim in check_docs.py with it")
            continue
        result = run(name, args, work)
        err = result.stderr.decode()
        if result.returncode != code or (line is not None and line not in err.split("\n")):
            fail(doc, f"says {text!r}; {name} {' '.join(args)} gives exit {result.returncode}, "
                      f"{err!r}")
        if "--help lists the options)\"" in text and not err.endswith(
                f"({name} --help lists the options)\n"):
            fail(doc, f"says {text!r}; {name} {' '.join(args)} says {err!r}")
    # The tools follow the locale: the claim above in Japanese.
    japanese = run("memlist", ["--frob"], work, {"LANGUAGE": "ja", "LANG": "ja_JP.UTF-8"})
    if japanese.stderr == run("memlist", ["--frob"], work).stderr:
        fail("docs/files.md", "memlist's refusal is the same under a Japanese locale: "
                              f"{japanese.stderr.decode()!r}")

    # README's quick start, on the simulator in place of the USB interface:
    # each command as shown, the result it quotes.
    quick = TEXTS["README.md"].split("## Quick start", 1)[-1].split("\n## ", 1)[0]
    commands = re.findall(r"^    (mem\w+) ([^#\n]*?) *(?:# (.*))?$", quick, re.M)
    if not any(name == "memcomp" for name, _, _ in commands):
        fail("README.md", "its quick start shows no memcomp")
    state = {"MPU_PORT": "sim:" + os.path.join(work, "quick.state")}
    os.mkdir(os.path.join(work, "quick"))
    for name, args, comment in commands:
        if args.startswith("--list-ports"):
            result = run(name, ["--list-ports"], work)
            if result.returncode != 0:
                fail("README.md", f"{name} --list-ports gives exit {result.returncode}")
            continue
        result = run(name, args.split(), os.path.join(work, "quick"), state)
        quoted = re.search(r"\"(.*)\"", comment or "")
        if result.returncode != 0 or (quoted and quoted.group(1) not in result.stdout.decode()):
            fail("README.md", f"quick start: {name} {args} gives exit {result.returncode}, "
                              f"{result.stdout.decode()[-200:]!r} {result.stderr.decode()!r}")

# README's test command is the one .ci/run runs.
readme = TEXTS["README.md"]
ci = read(".ci/run")
command = re.search(r"^    (cmake -S \. -B build .*ctest .*)$", readme, re.M)
if not command:
    fail("README.md", "shows no test command (cmake ... && ctest ...)")
elif f"'{command.group(1)}'" not in ci:
    fail("README.md", f"its test command {command.group(1)!r} is not the one .ci/run runs")
if not os.access(os.path.join(source, "scripts", "main-job.sh"), os.X_OK) or \
        "    scripts/main-job.sh\n" not in readme:
    fail("README.md", "shows no main job, or scripts/main-job.sh cannot be run")
# README's packages: every one .ci/run installs but those of its own extra
# steps (the clang, Release and sanitizer builds, fuzzing, the Debian
# package's checks, the JACK tests' second run on PipeWire).
CI_ONLY = {"clang", "dpkg-dev", "lintian", "pipewire", "pipewire-jack"}
apt_line = re.search(r"apt-get install (cmake (?:\\\n|[^\n`])*)", readme)
listed = set(apt_line.group(1).replace("\\\n", " ").split()) if apt_line else set()
for package in sorted(set(re.findall(r"missing\+=\(([^)]*)\)", ci)) - CI_ONLY):
    for name in package.split():
        if name not in listed and name not in CI_ONLY:
            fail("README.md", f"its apt-get line lacks {name}, which .ci/run installs")

# The man pages' MPU_PORT names every kind of port of README's table.
kinds = re.findall(r"^\| `(sim:|hw:|seq:|jack:)", readme, re.M)
if len(kinds) < 4:
    fail("README.md", f"its MPU_PORT table names {kinds}, not sim:, hw:, seq: and jack:")
for page in sorted(glob.glob(os.path.join(source, "man", "*.1"))):
    text = open(page, encoding="utf-8").read()
    environment = text.split(".SH ENVIRONMENT\n", 1)[1].split("\n.SH ", 1)[0] \
        if ".SH ENVIRONMENT\n" in text else ""
    if not re.search(r"^\.B MPU_PORT$", environment, re.M) or "d10sim.1" in page:
        continue
    plain = re.sub(r"\\f[BIRP]|\\c", "", environment)
    plain = re.sub(r"^\.\w+ ?", "", plain, flags=re.M).replace(" ", "")
    for kind in kinds:
        if kind not in plain:
            fail(os.path.relpath(page, source), f"MPU_PORT does not name {kind}")

for failure in failures:
    print(failure)
print(f"{len(DOCUMENTS)} documents checked: {'ok' if not failures else 'FAILED'}")
sys.exit(1 if failures else 0)
