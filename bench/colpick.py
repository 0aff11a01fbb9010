#!/usr/bin/env python3
"""Time colpick against cut, mawk, gawk and cat on a generated log, side by side.

Usage: bench/colpick.py [BUILD_DIR] [MiB]   (defaults: build/release, 128)

Each round runs every command once, in turn, reading the same file and writing
to /dev/null; the table shows the median of the rounds and the peak resident
memory of each command.
"""
import os
import random
import statistics
import subprocess
import sys
import time

ROUNDS = 7
WORDS = ["GET", "POST", "200", "404", "-", "/index.html", "/api/v1/items", "Mozilla/5.0",
         "10.0.0.1", "192.168.7.42", "HTTP/1.1", "[20/Dec/2026:04:51:26", "+0000]", "gzip",
         "keep-alive", "text/html", "0.004", "upstream", "cache=hit", "id=83712"]


def generate(path, mib):
    """A deterministic log: about 100 bytes a line, 8 to 14 fields, some runs
    of spaces, some leading and trailing spaces."""
    rng = random.Random(12345)
    target = mib << 20
    size = 0
    with open(path, "w", buffering=1 << 20) as f:
        while size < target:
            lines = []
            for _ in range(10000):
                n = rng.randint(8, 14)
                seps = [" " * (3 if rng.random() < 0.1 else 1) for _ in range(n - 1)]
                fields = [rng.choice(WORDS) for _ in range(n)]
                line = "".join(w + s for w, s in zip(fields, seps)) + fields[-1]
                if rng.random() < 0.05:
                    line = "  " + line
                if rng.random() < 0.05:
                    line += " "
                lines.append(line)
            chunk = "\n".join(lines) + "\n"
            f.write(chunk)
            size += len(chunk)


def run(argv, path):
    """Seconds that argv takes to read path and write to /dev/null."""
    with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
        start = time.perf_counter()
        subprocess.run(argv, stdin=fin, stdout=fout, check=True)
        return time.perf_counter() - start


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
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 128
    colpick = os.path.join(build, "colpick")
    os.makedirs("bench/data", exist_ok=True)
    data = f"bench/data/log-{mib}.txt"
    small = "bench/data/log-1.txt"
    for path, size in ((data, mib), (small, 1)):
        if not os.path.exists(path):
            print(f"generating {path}", file=sys.stderr)
            generate(path, size)

    # (workload, our command, [(peer name, peer command)], goal: times faster than each peer)
    rows = [
        ("colpick 1", [colpick, "1"], [("cut -d' ' -f1", ["cut", "-d", " ", "-f1"])], 5),
        ("colpick 2 1", [colpick, "2", "1"],
         [("mawk '{print $2, $1}'", ["mawk", "{print $2, $1}"]),
          ("gawk '{print $2, $1}'", ["gawk", "{print $2, $1}"])], 6),
        ("colpick 9 1", [colpick, "9", "1"],
         [("mawk '{print $9, $1}'", ["mawk", "{print $9, $1}"])], 3),
        ("colpick 2 1", [colpick, "2", "1"], [("cat (the I/O floor)", ["cat"])], None),
    ]
    commands, names = {}, {}
    for name, ours, peers, _ in rows:
        commands[tuple(ours)], names[tuple(ours)] = ours, name
        for pname, argv in peers:
            commands[tuple(argv)], names[tuple(argv)] = argv, pname
    times = {k: [] for k in commands}
    for _ in range(ROUNDS):  # interleaved: every command once a round
        for k, argv in commands.items():
            times[k].append(run(argv, data))
    med = {k: statistics.median(v) for k, v in times.items()}

    print(f"input: {os.path.getsize(data) / 2**20:.0f} MiB, {ROUNDS} interleaved rounds, median")
    print("| workload | time | peer | peer time | speed-up | goal |")
    print("|---|---|---|---|---|---|")
    for name, ours, peers, goal in rows:
        for pname, argv in peers:
            a, b = med[tuple(ours)], med[tuple(argv)]
            if goal is None:
                verdict = f"colpick takes {a / b:.2f} of cat's time"
            else:
                verdict = f">= {goal}x: {'met' if b / a >= goal else 'NOT met'}"
            print(f"| `{name}` | {a:.3f} s | `{pname}` | {b:.3f} s | {b / a:.1f}x | {verdict} |")

    print("\npeak resident memory (goal for colpick: at most 4 MiB, whatever the input size)")
    print("| command | 1 MiB input | %d MiB input |" % mib)
    print("|---|---|---|")
    for k, argv in commands.items():
        print(f"| `{names[k]}` | {peak_kib(argv, small) / 1024:.2f} MiB "
              f"| {peak_kib(argv, data) / 1024:.2f} MiB |")


if __name__ == "__main__":
    main()
