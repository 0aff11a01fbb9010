#!/usr/bin/env python3
"""Time colpick against cat, cut, mawk and gawk on generated input, side by side.

Usage: bench/colpick.py [BUILD_DIR] [MiB] [ROUNDS] [BASELINE]
       (defaults: build/release, 512, 7, none)

Three shapes of input, each MiB in size, short of it by less than a line:
access-log lines (about 100 bytes, 11 fields, some runs of spaces), short
lines (about 15 bytes, 2 to 5 numeric fields, now and then double, leading or
trailing spaces) and long lines (about 2 KB, 200 fields).

The measure is the one that moves least with a shared machine's load: every
command runs pinned to one CPU (taskset; a pipeline's two commands to two),
once a round, in turn, for ROUNDS interleaved rounds, and a command's figure
is its fastest run over the fastest pinned cat of the same file. Where perf
counts them, the user-mode instructions of one run stand beside it: an exact
detector of a change in the code, blind to the kernel's copies and to
stalls, so never the goal. When the fastest cat of a run is more than 10%
slower than the quickest this machine has given (kept in bench/data), the
machine was too busy to judge, and the run says so. The inputs are locked
in memory while they are timed: some machines page out what has not been
read for a minute or so, the page cache too, and a run that reads its input
back from disk times the disk.

colpick runs once as shipped, choosing its kernels itself, and once under
each set of kernels the processor has (COLPICK_KERNELS). BASELINE, another
build directory or colpick program (from an earlier commit, say), is timed
beside it in the same rounds, under each set where it can be made to choose
one. Then: shapes of input that have been slow (one line of a great many
fields; lines whose output is long), many fields far apart against mawk, and
peak memory.

Beside cat stands the floor of this machine: bench/floor.cpp, built here
with -march=native, reads the input as colpick does and builds the masks
of every window, writing nothing; what colpick takes beyond it is its own
work. Where ../shared/prototypes/colpick-lines holds the speed-only sketches
of a line engine and they build here, each is timed beside colpick on the
requests whose output it gives exactly, checked on a part of each input.
"""
import ctypes
import json
import mmap
import os
import re
import shutil
import subprocess
import sys
import time

LOG_WORDS = ["GET", "POST", "200", "404", "-", "/index.html", "/api/v1/items", "Mozilla/5.0",
             "10.0.0.1", "192.168.7.42", "HTTP/1.1", "[20/Dec/2026:04:51:26", "+0000]", "gzip",
             "keep-alive", "text/html", "0.004", "upstream", "cache=hit", "id=83712",
             "/static/app.js?v=20261219", "\"https://example.org/search?q=colpick\""]
SETS = ("avx512", "bmi2", "avx2", "sse2", "neon", "plain")
# A run shorter than this, in seconds, is too short to judge a goal by: a
# few milliseconds of a busy machine's noise are a large part of it.
SHORTEST = 0.05
BUSY = 1.10  # fastest cat over the quickest seen: above it, too busy to judge


def spaced(rng, words, wide, lead, edges):
    """The words with a space between each, now and then wide instead, and
    with edges' chance of lead before them and of a space after them."""
    line = "".join(w + (wide if rng.random() < 0.1 else " ") for w in words[:-1]) + words[-1]
    if rng.random() < edges:
        line = lead + line
    if rng.random() < edges:
        line += " "
    return line


def log_line(rng):
    n = rng.randint(9, 13)
    return spaced(rng, [rng.choice(LOG_WORDS) for _ in range(n)], " " * 3, "  ", 0.05)


def short_line(rng):
    n = rng.randint(2, 5)
    return spaced(rng, [str(rng.randint(0, 10 ** rng.randint(1, 4))) for _ in range(n)], "  ", " ",
                  0.1)


def long_line(rng):
    return " ".join(rng.choice(LOG_WORDS)[:rng.randint(3, 16)] for _ in range(200))


SHAPES = {"log": log_line, "short": short_line, "long": long_line}
LONGEST = 4096  # bytes: more than any line of the three shapes


def generate(path, shape, mib):
    """Lines drawn at random from a pool of 200,000 (fewer for a small file),
    too many for a branch predictor to learn, as many as mib MiB holds: the
    file is short of that by less than a line."""
    import random
    rng = random.Random(20261220)
    pool = [SHAPES[shape](rng) + "\n" for _ in range(min(200000, 4000 * mib))]
    room = mib << 20
    with open(path, "w", buffering=1 << 22) as f:
        while True:
            lines = rng.choices(pool, k=20000)
            chunk = "".join(lines)
            if len(chunk) > room:
                break
            f.write(chunk)
            room -= len(chunk)
        for line in lines:  # of the chunk that does not fit, the lines that do
            if len(line) > room:
                break
            f.write(line)
            room -= len(line)


def sized(path, size, slack=LONGEST):
    """Whether path holds size bytes, less than slack short."""
    have = os.path.getsize(path) if os.path.exists(path) else -1
    return size - slack < have <= size


def write_once(path, size, make, slack=LONGEST):
    """path, written by make(file) unless it already holds size bytes, less
    than slack short."""
    if not sized(path, size, slack):
        print(f"generating {path}", file=sys.stderr)
        with open(path, "w", buffering=1 << 22) as f:
            make(f)
    return path


class Held:
    """Files locked in memory for as long as this process lives, by a shared
    mapping of each: their pages stay in the page cache, whatever a machine
    that pages out memory left unread for a while does, and every pinned run
    reads them from there. Where they cannot be locked (a limit on locked
    memory, say), the bench says so once and goes on."""

    def __init__(self):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.mmap.restype = ctypes.c_void_p
        self.libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_int, ctypes.c_long]
        self.libc.mlock.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
        self.held, self.failed = set(), False

    def hold(self, path):
        if path in self.held or self.failed:
            return path
        size = os.path.getsize(path)
        if size == 0:
            return path
        fd = os.open(path, os.O_RDONLY)
        at = self.libc.mmap(None, size, mmap.PROT_READ, mmap.MAP_SHARED, fd, 0)
        os.close(fd)
        if at is None or at == ctypes.c_void_p(-1).value or self.libc.mlock(at, size) != 0:
            print(f"could not lock {path} in memory ({os.strerror(ctypes.get_errno())}): runs "
                  "that find their input paged out time the disk", file=sys.stderr)
            self.failed = True
        self.held.add(path)
        return path


class Runner:
    """Runs commands pinned to this process's last CPUs, on inputs held in
    memory."""

    def __init__(self):
        self.held = Held()
        cpus = sorted(os.sched_getaffinity(0))
        self.one = [str(cpus[-1])]
        self.two = [str(cpus[-1]), str(cpus[-2] if len(cpus) > 1 else cpus[-1])]
        self.perf = shutil.which("perf") and "<not supported>" not in subprocess.run(
            ["perf", "stat", "-x,", "-e", "instructions:u", "true"], capture_output=True,
            text=True).stderr

    def argv(self, cmd, cpu=0):
        """cmd (a list, or a pair of lists for a pipeline) pinned."""
        return ["taskset", "-c", self.two[cpu]] + cmd

    def run(self, cmd, path, env=None):
        """Seconds that cmd takes to read path and write to /dev/null."""
        self.held.hold(path)
        with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
            if isinstance(cmd, tuple):  # a pipeline of two
                start = time.perf_counter()
                a = subprocess.Popen(self.argv(cmd[0], 0), stdin=fin, stdout=subprocess.PIPE,
                                     env=env)
                b = subprocess.Popen(self.argv(cmd[1], 1), stdin=a.stdout, stdout=fout)
                a.stdout.close()
                if b.wait() != 0 or a.wait() != 0:
                    raise RuntimeError(f"{cmd} failed")
                return time.perf_counter() - start
            start = time.perf_counter()
            subprocess.run(self.argv(cmd), stdin=fin, stdout=fout, check=True, env=env)
            return time.perf_counter() - start

    def instructions(self, cmd, path, env=None):
        """User-mode instructions of one run of cmd, or None without perf."""
        if not self.perf or isinstance(cmd, tuple):
            return None
        with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
            r = subprocess.run(["perf", "stat", "-x,", "-e", "instructions:u", "--"] +
                               self.argv(cmd), stdin=fin, stdout=fout, stderr=subprocess.PIPE,
                               text=True, env=env, check=True)
        for line in r.stderr.splitlines():
            if "instructions" in line and line.split(",")[0].isdigit():
                return int(line.split(",")[0])
        return None


class Colpick:
    """A colpick program, as shipped or made to take one set of kernels."""

    def __init__(self, prog, kernels=None, env_choice=True):
        self.prog, self.kernels = prog, kernels
        self.env = None
        if kernels and env_choice:
            self.env = dict(os.environ, COLPICK_KERNELS=kernels)

    def runs_here(self):
        """Whether it takes its set on this processor: a program made to
        take one it cannot run says so on standard error."""
        if not os.path.exists(self.prog):
            return False
        if self.kernels is None:
            return True
        env = self.env or dict(os.environ, COLPICK_NAME_KERNELS="1")
        r = subprocess.run([self.prog, "1"], input=b"a\n", capture_output=True, env=env)
        if self.env is None:  # an older test build capped at a set names its choice
            return r.stderr.decode() == f"colpick: {self.kernels} kernels\n"
        return r.returncode == 0 and r.stderr == b""


def builds(build, label):
    """The colpick programs of a build directory, or a lone program: as
    shipped, and under each set of kernels it can take here."""
    if os.path.isfile(build):
        return {label: Colpick(build)}
    prog = os.path.join(build, "colpick")
    found = {label: Colpick(prog)}
    # a program that takes its kernels from the environment says so of a
    # name that is no set's
    env = dict(os.environ, COLPICK_KERNELS="none")
    chooses = subprocess.run([prog], stdin=subprocess.DEVNULL, capture_output=True,
                             env=env).stderr != b""
    for kernels in SETS:
        capped = os.path.join(build, "tests", "colpick_" + kernels)  # older layouts
        if os.path.exists(capped):
            c = Colpick(capped, kernels, False)
        elif chooses:
            c = Colpick(prog, kernels)
        else:
            continue
        if c.runs_here():
            found[f"{label} {kernels}"] = c
    return found


SKETCHES = "../shared/prototypes/colpick-lines"


def native(source, out):
    """source built for this processor into out, or None where it does not
    build here (a sketch that needs a vector unit this processor lacks)."""
    cxx = os.environ.get("CXX") or shutil.which("c++") or "g++"
    r = subprocess.run([cxx, "-std=c++17", "-O2", "-fno-tree-slp-vectorize", "-march=native",
                        "-o", out, source], capture_output=True, text=True)
    return out if r.returncode == 0 else None


def sketches(shipped, data, fields):
    """The sketches that build here, each with the requests of fields (by
    shape) whose output it gives as the shipped program does, on the first
    MiB of each input."""
    found = {}
    if not os.path.isdir(SKETCHES):
        return found
    # each request's input and the shipped program's output, made once for
    # every sketch to be checked against
    cases = {}
    for shape, sets in fields.items():
        with open(data[shape], "rb") as src:
            part = src.read(1 << 20)
        part = part[:part.rfind(b"\n") + 1]
        for f in sets:
            want = subprocess.run([shipped.prog] + f, input=part, capture_output=True).stdout
            cases[(shape, tuple(f))] = (part, want)
    for name in sorted(os.listdir(SKETCHES)):
        if not name.endswith(".cpp"):
            continue
        prog = native(os.path.join(SKETCHES, name), f"bench/data/sketch-{name[:-4]}")
        if prog is None:
            print(f"sketch {name} does not build here: left out", file=sys.stderr)
            continue
        exact = set()
        for (shape, f), (part, want) in cases.items():
            if subprocess.run([prog, *f], input=part, capture_output=True).stdout == want:
                exact.add((shape, f))
            else:
                print(f"sketch {name} differs from colpick on {shape} `{' '.join(f)}`: "
                      "left out there", file=sys.stderr)
        found["sketch " + name[:-4]] = (prog, exact)
    return found


def quietest(size, seconds):
    """The quickest pinned cat of size bytes this machine has given, counting
    this one: kept in bench/data, so that a busy run can be told."""
    path = "bench/data/quietest.json"
    seen = json.load(open(path)) if os.path.exists(path) else {}
    best = min(seconds, seen.get(str(size), seconds))
    seen[str(size)] = best
    with open(path, "w") as f:
        json.dump(seen, f)
    return best


def main():
    # the peer tools, mawk, gawk and GNU time, where they are missing
    subprocess.run(["scripts/deps", "bench"], check=True)
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    progs = builds(build, "shipped")
    if len(sys.argv) > 4:
        progs.update(builds(sys.argv[4], "baseline"))
    shipped = progs["shipped"]
    os.makedirs("bench/data", exist_ok=True)
    data = {}
    for shape in SHAPES:
        data[shape] = f"bench/data/{shape}-{mib}.txt"
        if not sized(data[shape], mib << 20):
            print(f"generating {data[shape]}", file=sys.stderr)
            generate(data[shape], shape, mib)
    runner = Runner()

    peers = {"cut -d' ' -f1": (["cut", "-d", " ", "-f1"], "log"),
             "mawk '{print $2, $1}'": (["mawk", "{print $2, $1}"], "log"),
             "gawk '{print $2, $1}'": (["gawk", "{print $2, $1}"], "log")}
    fields = {"log": [["1"], ["2", "1"], ["9", "1"]], "short": [["1"], ["2", "1"]],
              "long": [["1"], ["2", "1"]]}
    # (shape, command name) -> (argv, env)
    cmds = {}
    for shape, sets in fields.items():
        cmds[(shape, "cat")] = (["cat"], None)
        for f in sets:
            for name, c in progs.items():
                cmds[(shape, f"{name}: colpick {' '.join(f)}")] = ([c.prog] + f, c.env)
    for name, (argv, shape) in peers.items():
        cmds[(shape, name)] = (argv, None)
    floor = native("bench/floor.cpp", "bench/data/floor")
    if floor is None:
        print("bench/floor.cpp does not build here: no floor beside cat", file=sys.stderr)
    else:
        for shape in SHAPES:
            cmds[(shape, "floor")] = ([floor], None)
    sketched = sketches(shipped, data, fields)
    for name, (prog, exact) in sketched.items():
        for shape, f in exact:
            cmds[(shape, f"{name}: colpick {' '.join(f)}")] = ([prog] + list(f), None)

    best = {k: float("inf") for k in cmds}
    for _ in range(rounds):  # interleaved: every command once a round
        for k, (argv, env) in cmds.items():
            best[k] = min(best[k], runner.run(argv, data[k[0]], env))
    counts = {k: runner.instructions(argv, data[k[0]], env) for k, (argv, env) in cmds.items()}

    def t(shape, name):
        return best[(shape, name)]

    def verdict(met, a, b):
        if min(a, b) < SHORTEST:
            return "too short to judge"
        return "met" if met else "NOT met"

    print(f"input: {mib} MiB of each shape; every command pinned to CPU {runner.one[0]}; "
          f"fastest of {rounds} interleaved rounds, over the fastest pinned cat\n")
    busy = []
    for shape in SHAPES:
        cat = t(shape, "cat")
        q = quietest(os.path.getsize(data[shape]), cat)
        print(f"cat of the {shape} lines: {cat:.4f} s, the quickest seen {q:.4f} s" +
              (f"; the floor {t(shape, 'floor') / cat:.2f} of cat" if floor else ""))
        if cat > BUSY * q:
            busy.append(shape)
    if busy:
        print(f"\nTOO BUSY TO JUDGE: the fastest cat of the {', '.join(busy)} lines was more "
              f"than {round((BUSY - 1) * 100)}% slower than the quickest seen")

    # The goals, by the widest vector unit the shipped program takes.
    wide = "shipped avx512" in progs
    column = "AVX-512" if wide else "AVX2"
    print(f"\ngoals of the {column} column, for the shipped program")
    print("| workload | colpick | peer | ratio | goal |")
    print("|---|---|---|---|---|")
    goals = [("log", "colpick 1", 1.30, 1.40), ("log", "colpick 2 1", 1.45, 1.55),
             ("log", "colpick 9 1", 1.9, 2.1), ("short", "colpick 1", 1.25, 1.8),
             ("short", "colpick 2 1", 3.0, 3.3), ("long", "colpick 1", 1.05, 1.06),
             ("long", "colpick 2 1", 1.06, 1.08)]
    for shape, ours, g512, g2 in goals:
        goal = g512 if wide else g2
        a, b = t(shape, "shipped: " + ours), t(shape, "cat")
        judged = verdict(a / b <= goal, a, b) if shape not in busy else "too busy to judge"
        print(f"| {shape} `{ours}` / `cat` | {a:.4f} s | {b:.4f} s | {a / b:.2f} "
              f"| <= {goal}: {judged} |")
    for peer, ours, goal in (("cut -d' ' -f1", "colpick 1", 10),
                             ("mawk '{print $2, $1}'", "colpick 2 1", 15),
                             ("gawk '{print $2, $1}'", "colpick 2 1", 10)):
        a, b = t("log", "shipped: " + ours), t("log", peer)
        print(f"| log `{peer}` / `{ours}` | {a:.4f} s | {b:.3f} s | {b / a:.1f}x "
              f"| >= {goal}x: {verdict(b / a >= goal, a, b)} |")
    shortest = min(best.values())
    if shortest < SHORTEST:
        # what a run costs beyond its input, a start and an end, does not
        # grow with the input: the size asked for is from the time a MiB takes
        empty = os.path.join("bench/data", "empty.txt")
        open(empty, "w").close()
        start = min(runner.run(["cat"], empty) for _ in range(5))
        per = max(shortest - start, 1e-6) / mib
        more = 1
        while more * per < 1.25 * SHORTEST:
            more *= 2
        print(f"\nruns under {SHORTEST} s are too short to judge a goal by; the fastest "
              f"took {shortest:.4f} s, {start:.4f} s of it to start: give {more} MiB or more")

    print("\neach build of colpick, its fastest run over the fastest cat of the same input"
          + ("; instructions:u of one run in millions beside it" if runner.perf else
             " (perf counts no instructions here)"))
    columns = list(progs) + list(sketched)
    print("| workload | " + " | ".join(columns) + " |")
    print("|---|" + "---|" * len(columns))
    for shape, sets in fields.items():
        for f in sets:
            name = f"colpick {' '.join(f)}"
            row = []
            for p in columns:
                k = (shape, p + ": " + name)
                if k not in best:  # a sketch that gives other output here
                    row.append("differs")
                    continue
                cell = f"{best[k] / t(shape, 'cat'):.2f}"
                if counts[k] is not None:
                    cell += f" ({counts[k] / 1e6:.0f} M)"
                row.append(cell)
            print(f"| {shape} `{name}` | " + " | ".join(row) + " |")

    shapes_that_were_slow(runner, progs, mib)
    far_apart(runner, progs, mib)

    print("\npeak resident memory (goal for colpick: under 4 MiB, flat)")
    small = "bench/data/log-1.txt"
    if not sized(small, 1 << 20):
        generate(small, "log", 1)
    print(f"| command | 1 MiB input | {mib} MiB input |")
    print("|---|---|---|")
    for name, argv in (("colpick 2 1", [shipped.prog, "2", "1"]),
                       ("colpick 1", [shipped.prog, "1"]), ("cat", ["cat"]),
                       ("gawk '{print $2, $1}'", peers["gawk '{print $2, $1}'"][0])):
        print(f"| `{name}` | {peak_kib(argv, small) / 1024:.2f} MiB "
              f"| {peak_kib(argv, data['log']) / 1024:.2f} MiB |")


def writes(argv, path):
    """The write(2) calls argv makes reading path, counted by strace."""
    if not shutil.which("strace"):
        return None
    with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
        r = subprocess.run(["strace", "-f", "-c", "-e", "trace=write"] + argv, stdin=fin,
                           stdout=fout, stderr=subprocess.PIPE, text=True, check=True)
    m = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?write$", r.stderr, re.M)
    return int(m.group(1)) if m else None


def shapes_that_were_slow(runner, progs, mib):
    """One line of a great many fields against the same bytes in lines of
    60 KiB, and lines whose output may pass the output buffer (256 fields
    asked for of lines of 1,100 bytes) against shorter ones: 200 MB of each at
    512 MiB, less for a smaller size."""
    size = max(2 << 20, (200_000_000 * mib // 512) & ~0xfffff)
    n = size // 2  # fields of the one line
    one = write_once(f"bench/data/onefield-{size}.txt", size,
                     lambda f: f.writelines("a " * (1 << 19) for _ in range(size >> 20)), 1)
    split = write_once(f"bench/data/splitfield-{size}.txt", size,
                       lambda f: f.writelines("a " * 30719 + "a\n" for _ in range(size // 61440)),
                       61440)
    lines = {}
    for width in (1100, 900):
        line = "a" + " b" * ((width - 2) // 2) + "\n"
        lines[width] = write_once(f"bench/data/line{width}-{size}.txt", size,
                                  lambda f, s=line: f.writelines(s for _ in range(size // len(s))),
                                  len(line))
    many = ["1"] * 256
    shipped = progs["shipped"]
    print(f"\nshapes that have been slow, {size / 1e6:.0f} MB of each, the shipped program, "
          "fastest of 3 pinned runs")
    print("| input | request | time | write(2) calls |")
    print("|---|---|---|---|")
    for path, what, argv in ((one, f"one line of {n:,} fields", [str(n)]),
                             (split, "the same bytes in lines of 60 KiB", [str(n)]),
                             (lines[1100], "lines of 1,100 bytes", many),
                             (lines[900], "lines of 900 bytes", many)):
        cmd = [shipped.prog] + argv
        secs = min(runner.run(cmd, path) for _ in range(3))
        w = writes(cmd, path)
        req = "256 times `1`" if argv is many else f"`{argv[0]}`"
        print(f"| {what} | {req} | {secs:.3f} s | {w if w is not None else 'n/a'} |")


def far_apart(runner, progs, mib):
    far = [str(f) for f in range(100, 25601, 100)]
    back = [str(f) for f in range(256, 0, -1)]
    lines = max(1000, 2000 * mib)  # a million at 512 MiB
    pairs = write_once(f"bench/data/pairs-{lines}.txt", 4 * lines,
                       lambda f: f.write("a b\n" * lines), 1)
    print(f"\nmany fields far apart on {lines:,} lines of two short fields, against mawk "
          "printing the same fields, fastest of 3 pinned runs")
    print("| request | " + " | ".join(progs) + " | mawk |")
    print("|---|" + "---|" * (len(progs) + 1))
    for name, want in (("100, 200, ... 25600", far), ("256, 255, ... 1", back)):
        awk = "{print " + ", ".join("$" + f for f in want) + "}"
        cells = []
        for c in progs.values():
            secs = min(runner.run([c.prog] + want, pairs, c.env) for _ in range(3))
            cells.append(f"{secs:.3f} s")
        secs = min(runner.run(["mawk", awk], pairs) for _ in range(3))
        print(f"| `colpick {name}` | " + " | ".join(cells) + f" | {secs:.3f} s |")


def peak_kib(argv, path):
    """Peak resident memory of argv, from GNU time: a small parent of its own,
    since a child forked from this interpreter would inherit its high-water
    mark."""
    with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=fin, stdout=fout,
                           stderr=subprocess.PIPE, text=True, check=True)
    return int(r.stderr.split()[-1])


if __name__ == "__main__":
    main()
