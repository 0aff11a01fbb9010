#!/usr/bin/env python3
"""Time colpick against cat, cut, mawk and gawk on generated input, side by side.

Usage: bench/colpick.py [BUILD_DIR] [MiB] [ROUNDS] [BASELINE]
       (defaults: build/release, 512, 7, none)

Three shapes of input, each MiB in size, short of it by less than a line:
access-log lines (about 100 bytes, 11 fields, some runs of spaces), short
lines (about 15 bytes, 2 to 5 numeric fields, now and then double, leading or
trailing spaces) and long lines (about 2 KB, 200 fields). Each round runs
every command once, in turn, reading a file and writing to /dev/null; a
command's time is the fastest of its rounds, and the goals are ratios of
those times, judged only when both times are 0.05 s or more: a shorter run is
mostly the machine's noise. The test builds of colpick capped to each set of
kernels that this processor runs (tests/colpick_avx2, tests/colpick_plain, ...)
are timed beside the one that takes the widest the processor has, and so is
BASELINE, another colpick program (one built from an earlier commit, say),
in the same rounds. A last table times many fields far apart, on short lines,
against mawk printing the same fields.
"""
import os
import random
import subprocess
import sys
import time

LOG_WORDS = ["GET", "POST", "200", "404", "-", "/index.html", "/api/v1/items", "Mozilla/5.0",
             "10.0.0.1", "192.168.7.42", "HTTP/1.1", "[20/Dec/2026:04:51:26", "+0000]", "gzip",
             "keep-alive", "text/html", "0.004", "upstream", "cache=hit", "id=83712",
             "/static/app.js?v=20261219", "\"https://example.org/search?q=colpick\""]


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
# A run shorter than this, in seconds, is too short to judge a goal by: a
# few milliseconds of a busy machine's noise are a large part of it.
SHORTEST = 0.05


def generate(path, shape, mib):
    """Lines drawn at random from a pool of 200,000, too many for a branch
    predictor to learn, as many as mib MiB holds: the file is short of that by
    less than a line."""
    rng = random.Random(20261220)
    pool = [SHAPES[shape](rng) + "\n" for _ in range(200000)]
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


def sized(path, mib):
    """Whether path holds mib MiB, less than a line short, as generate
    writes it; files of another size are written again."""
    size = os.path.getsize(path) if os.path.exists(path) else -1
    return (mib << 20) - LONGEST < size <= mib << 20


def run(cmd, path):
    """Seconds that cmd takes to read path and write to /dev/null; a string
    is a shell pipeline."""
    with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
        start = time.perf_counter()
        subprocess.run(cmd, stdin=fin, stdout=fout, check=True, shell=isinstance(cmd, str))
        return time.perf_counter() - start


def runs_here(prog, kernels):
    """Whether prog, a test build capped at a set of kernels, chooses that set
    on this processor: the test builds name their choice when asked."""
    if not os.path.exists(prog):
        return False
    r = subprocess.run([prog], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       env=dict(os.environ, COLPICK_NAME_KERNELS="1"), check=True)
    return r.stderr == f"colpick: {kernels} kernels\n"


def peak_kib(argv, path):
    """Peak resident memory of argv, from GNU time: a small parent of its own,
    since a child forked from this interpreter would inherit its high-water
    mark."""
    with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=fin, stdout=fout,
                           stderr=subprocess.PIPE, text=True, check=True)
    return int(r.stderr.split()[-1])


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 512
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    paths = {"widest": os.path.join(build, "colpick")}
    for kernels in ("avx512", "bmi2", "avx2", "sse2", "neon", "plain"):
        prog = os.path.join(build, "tests", "colpick_" + kernels)
        if runs_here(prog, kernels):
            paths[kernels] = prog
    if len(sys.argv) > 4:
        paths["baseline"] = sys.argv[4]
    os.makedirs("bench/data", exist_ok=True)
    data = {}
    for shape in SHAPES:
        data[shape] = f"bench/data/{shape}-{mib}.txt"
        if not sized(data[shape], mib):
            print(f"generating {data[shape]}", file=sys.stderr)
            generate(data[shape], shape, mib)
    small = "bench/data/log-1.txt"
    if not sized(small, 1):
        generate(small, "log", 1)

    cp = paths["widest"]
    peers = {
        "cat": ["cat"],
        "cut -d' ' -f1": ["cut", "-d", " ", "-f1"],
        "mawk '{print $2, $1}'": ["mawk", "{print $2, $1}"],
        "gawk '{print $2, $1}'": ["gawk", "{print $2, $1}"],
        "cat | cat": "cat | cat",
        "colpick 2 1 | cat": f"{cp} 2 1 | cat",
    }
    fields = {"log": [["1"], ["2", "1"], ["9", "1"]], "short": [["1"], ["2", "1"]],
              "long": [["1"], ["2", "1"]]}
    # (shape, name) -> command
    cmds = {}
    for shape, sets in fields.items():
        cmds[(shape, "cat")] = peers["cat"]
        for f in sets:
            for path, prog in paths.items():
                cmds[(shape, f"{path}: colpick {' '.join(f)}")] = [prog] + f
    for name in ("cut -d' ' -f1", "mawk '{print $2, $1}'", "gawk '{print $2, $1}'",
                 "cat | cat", "colpick 2 1 | cat"):
        cmds[("log", name)] = peers[name]

    best = {k: float("inf") for k in cmds}
    for _ in range(rounds):  # interleaved: every command once a round
        for k, cmd in cmds.items():
            best[k] = min(best[k], run(cmd, data[k[0]]))

    def t(shape, name):
        return best[(shape, name)]

    def verdict(met, a, b):
        if min(a, b) < SHORTEST:
            return "too short to judge"
        return "met" if met else "NOT met"

    print(f"input: {mib} MiB of each shape; fastest of {rounds} interleaved rounds\n")
    print("| workload | colpick | peer | ratio | goal |")
    print("|---|---|---|---|---|")
    wide = "avx512" in paths  # some goals are tighter where AVX-512 runs
    goals = [
        ("log", "colpick 1", "cat", "<=", 1.6),
        ("log", "colpick 2 1", "cat", "<=", 1.8),
        ("log", "colpick 9 1", "cat", "<=", 2.4),
        ("short", "colpick 1", "cat", "<=", 1.8 if wide else 2.4),
        ("short", "colpick 2 1", "cat", "<=", 5.5),
        ("long", "colpick 2 1", "cat", "<=", 1.1),
    ]
    for shape, ours, peer, _, goal in goals:
        a, b = t(shape, "widest: " + ours), t(shape, peer)
        print(f"| {shape} `{ours}` / `{peer}` | {a:.3f} s | {b:.3f} s | {a / b:.2f} "
              f"| <= {goal}: {verdict(a / b <= goal, a, b)} |")
    a, b = t("log", "colpick 2 1 | cat"), t("log", "cat | cat")
    pipe = 0.30 if wide else 0.38
    print(f"| log `colpick 2 1 \\| cat` / `cat \\| cat` | {a:.3f} s | {b:.3f} s | {a / b:.2f} "
          f"| <= {pipe}: {verdict(a / b <= pipe, a, b)} |")
    for peer, ours, goal in (("cut -d' ' -f1", "colpick 1", 12),
                             ("mawk '{print $2, $1}'", "colpick 2 1", 15),
                             ("gawk '{print $2, $1}'", "colpick 2 1", 12)):
        a, b = t("log", "widest: " + ours), t("log", peer)
        print(f"| log `{peer}` / `{ours}` | {a:.3f} s | {b:.3f} s | {b / a:.1f}x "
              f"| >= {goal}x: {verdict(b / a >= goal, a, b)} |")
    shortest = min(best.values())
    if shortest < SHORTEST:
        more = mib
        while more * shortest / mib < SHORTEST:
            more *= 2
        print(f"\nruns under {SHORTEST} s are too short to judge a goal by; the fastest "
              f"took {shortest:.3f} s: give {more} MiB or more")

    print("\neach build of colpick, as a ratio to cat on the same input")
    print("| workload | " + " | ".join(paths) + " |")
    print("|---|" + "---|" * len(paths))
    for shape, sets in fields.items():
        for f in sets:
            name = f"colpick {' '.join(f)}"
            row = [f"{t(shape, p + ': ' + name) / t(shape, 'cat'):.2f}" for p in paths]
            print(f"| {shape} `{name}` | " + " | ".join(row) + " |")

    far = [str(f) for f in range(100, 25601, 100)]
    pairs = "bench/data/pairs.txt"  # a million lines of two short fields
    if not os.path.exists(pairs):
        with open(pairs, "w") as f:
            f.write("a b\n" * 1000000)
    print("\nmany fields far apart on short lines, against mawk printing the same fields")
    print("| request | " + " | ".join(paths) + " | mawk |")
    print("|---|" + "---|" * (len(paths) + 1))
    back = [str(f) for f in range(256, 0, -1)]
    for name, want in (("100, 200, ... 25600", far), ("256, 255, ... 1", back)):
        awk = "{print " + ", ".join("$" + f for f in want) + "}"
        cmds = {p: [prog] + want for p, prog in paths.items()}
        cmds["mawk"] = ["mawk", awk]
        times = {k: min(run(c, pairs) for _ in range(3)) for k, c in cmds.items()}
        print(f"| `colpick {name}` | " + " | ".join(f"{times[k]:.2f} s" for k in cmds) + " |")

    print("\npeak resident memory (goal for colpick: at most 4 MiB, flat)")
    print(f"| command | 1 MiB input | {mib} MiB input |")
    print("|---|---|---|")
    for name, argv in (("colpick 2 1", [cp, "2", "1"]), ("colpick 1", [cp, "1"]),
                       ("cat", ["cat"]), ("gawk '{print $2, $1}'", peers["gawk '{print $2, $1}'"])):
        print(f"| `{name}` | {peak_kib(argv, small) / 1024:.2f} MiB "
              f"| {peak_kib(argv, data['log']) / 1024:.2f} MiB |")


if __name__ == "__main__":
    main()
