#!/usr/bin/env python3
"""Time colpick against cat, cut, mawk and gawk on generated input, side by side.

Usage: bench/colpick.py [BUILD_DIR] [MiB|auto] [ROUNDS] [BASELINE]
       (defaults: build/release, auto, 7, none)

BUILD_DIR is a build directory that holds colpick (cmake --preset release &&
cmake --build --preset programs makes build/release), or a colpick program.
BASELINE, another of either (from an earlier commit, say), is timed beside it
in the same rounds. `bench/colpick.py build/release 4 1` tries the script in
seconds. With no MiB, or auto, the inputs are sized so that the goals can be
judged here: 512 MiB, doubled until a pinned cat of the log lines takes at
least 0.1 s, twice the shortest run a goal is judged by, as timed on 16 MiB
of them; but no more than half the memory now available can hold, since
every input is locked in memory, about 14 times the size in all. Where that
caps it, the run says what cat took and what size to give on a machine with
more memory. A MiB given is taken as it is.

Thirteen shapes of input, each MiB in size, short of it by less than a line,
are generated into bench/data on first use: access-log lines (log: about 100
bytes, 11 fields, some runs of spaces), short lines (short: about 15 bytes, 2
to 5 numeric fields, now and then double, leading or trailing spaces) and
long lines (long: about 2 KB, 200 fields); and from them, for the options
that name another separator or line end, the log lines with every space a
tab (tablog) or a comma (commalog), with every space a space, a tab or two of
them mixed (blanklog), with a zero byte for every newline (nullog), and the
long lines with tabs (longtab); two shapes that have been slow, lines of
300 KiB of the long lines' words (hugeline) and one field of the whole size,
with no newline and no space (onefield); empty lines alone (empty); and the
log lines' words as CSV fields, about half of them quoted (quotedcsv); and
the log lines under a header line that names their fields (headlog).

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

colpick runs once as built, choosing its kernels itself (named "colpick" in
the tables), and once under each set of kernels the processor has ("colpick
avx2" is COLPICK_KERNELS=avx2), and the baseline likewise ("baseline",
"baseline avx2"). Beside cat stands the floor of this machine:
bench/floor.cpp, built here with -march=native, reads the input as colpick
does and finds its spaces and newlines, writing nothing; what colpick takes
beyond it is its own work.

A baseline that takes no options (`colpick -d , 1 </dev/null` fails) is "n/a"
on the requests that give one, one that takes no --csv or no -H on those that
give it, and one that takes no lists of fields (`colpick -f 1 </dev/null`
fails) on those that give -f.

The tables: cat and the floor; colpick against cat and against its peers;
each option against the default on the same lines with spaces; one request
against another on the same lines (field 1 of the lines of 300 KiB against
field 9, -f NF of the log lines against field 11); with the goals that ROWS,
PEERS, OPTIONS and BESIDE in this script give; every build on every request
of ROWS; shapes of input that have been slow (one line of a great many
fields; lines whose output is long); many fields far apart, against mawk;
peak memory.

The request of many fields far apart, `colpick 100 200 ... 25600`, names 256
fields, every hundredth to the 25,600th, of 2,000 lines of two short fields
for each MiB (256,000 lines at 128 MiB, a million at 512): no line has any of
them, so each output line is 255 spaces: it times what asking for fields a
line lacks costs, against mawk printing the same. `256 255 ... 1`, fields
asked for from the last back to the first, is timed beside it.
"""
import ctypes
import json
import mmap
import os
import re
import shlex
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

# The requests timed on every build, a row each of the table of builds: the
# shape of input and colpick's arguments, then the goal for colpick as built,
# its fastest run over the fastest cat of the same input at most this, on a
# processor where colpick runs its avx512 set and on any other. A request
# with no goal has None for both.
ROWS = [
    ("log", ["1"], 1.30, 1.40),
    ("log", ["2", "1"], 1.45, 1.55),
    ("log", ["9", "1"], 1.9, 2.1),
    ("short", ["1"], 1.25, 1.8),
    ("short", ["2", "1"], 3.0, 3.3),
    ("long", ["1"], 1.05, 1.06),
    ("long", ["2", "1"], 1.06, 1.08),
    # the options, judged by the default on the same lines with spaces (OPTIONS)
    ("tablog", ["-d", "\\t", "1"], None, None),
    ("tablog", ["-d", "\\t", "2", "1"], None, None),
    ("tablog", ["-d", "\\t", "9", "1"], None, None),
    ("commalog", ["-d", ",", "2", "1"], None, None),
    ("blanklog", ["-w", "2", "1"], None, None),
    ("nullog", ["-z", "2", "1"], None, None),
    ("longtab", ["-d", "\\t", "1"], None, None),
    ("longtab", ["-d", "\\t", "2", "1"], None, None),
    # field 1 of a line of over 256 KiB, judged by field 9 (BESIDE)
    ("hugeline", ["1"], None, None),
    ("hugeline", ["9"], None, None),
    # a field that never ends: all of the input copied through
    ("onefield", ["1"], 1.5, 1.5),
    # lists of -f: a range of the long lines with tabs, copied as it stands;
    # the rest judged by the peers (PEERS), and -f NF by field 11 (BESIDE)
    ("longtab", ["-d", "\\t", "-f", "2-"], 1.15, 1.15),
    ("log", ["-f", "2-"], None, None),
    ("log", ["-f", "NF"], None, None),
    ("log", ["-f", "1,NF"], None, None),
    ("log", ["11"], None, None),
    # many fields of a line, short lines by -f NF,1, and lines with nothing
    # in them: the rows that several lines to a vector are to speed up
    ("log", ["1", "4", "7", "9"], None, None),
    ("log", ["1", "2", "3", "4", "5", "6", "7", "8"], None, None),
    ("short", ["-f", "NF,1"], None, None),
    ("empty", ["1"], None, None),
    # quoted CSV, judged by -d , on the same bytes (BESIDE) and by Miller (PEERS)
    ("quotedcsv", ["--csv", "3", "1"], None, None),
    ("quotedcsv", ["-d", ",", "3", "1"], None, None),
    # fields named by the header line, judged by the same fields by number (BESIDE)
    ("headlog", ["-H", "-f", "h9,h1"], None, None),
    ("headlog", ["-f", "9,1"], None, None),
    ("headlog", ["-H", "-f", "h11"], None, None),
    ("headlog", ["-f", "11"], None, None),
]
# The peers, each beside a request of ROWS on the same input that writes the
# same fields (the awks join them with a space where colpick -d joins them
# with its separator): the goal is the peer's fastest run over colpick's, at
# least this, or None for none. The fields are the same but on some lines:
# cut -d' ' splits at each space, where a run of them, or spaces that lead a
# line, are one separator to colpick; and awk's $NF of a line that ends in a
# space is its last word, where colpick's last field there is empty.
GAWK = ["gawk", "{print $2, $1}"]
PEERS = [
    ("log", "cut -d' ' -f1", ["cut", "-d", " ", "-f1"], ["1"], 10),
    ("log", "mawk '{print $2, $1}'", ["mawk", "{print $2, $1}"], ["2", "1"], 15),
    ("log", "gawk '{print $2, $1}'", GAWK, ["2", "1"], 10),
    ("log", "cut -d' ' -f2-", ["cut", "-d", " ", "-f2-"], ["-f", "2-"], 10),
    ("log", "mawk '{print $NF}'", ["mawk", "{print $NF}"], ["-f", "NF"], 12),
    ("log", "mawk '{print $1, $NF}'", ["mawk", "{print $1, $NF}"], ["-f", "1,NF"], None),
    ("tablog", "cut -d'<tab>' -f1", ["cut", "-d", "\t", "-f1"], ["-d", "\\t", "1"], 10),
    ("tablog", "mawk -F'\\t' '{print $2, $1}'", ["mawk", "-F", "\\t", "{print $2, $1}"],
     ["-d", "\\t", "2", "1"], 15),
    ("tablog", "gawk -F'\\t' '{print $2, $1}'", ["gawk", "-F", "\\t", "{print $2, $1}"],
     ["-d", "\\t", "2", "1"], 10),
]
# Miller, where it is installed: the quoted CSV as records with no header
if shutil.which("mlr"):
    # records of the quoted lines hold 5 to 9 fields: Miller refuses rows of
    # another length than the first unless told
    PEERS.append(("quotedcsv", "mlr --csv -N --allow-ragged-csv-input cut -o -f 3,1",
                  ["mlr", "--csv", "-N", "--allow-ragged-csv-input", "cut", "-o", "-f", "3,1"],
                  ["--csv", "3", "1"], 20))
# Each option on the input it is for, beside the default on the same lines
# with spaces: the option's figure (its fastest run over cat's of its input)
# over the default's, at most this. Telling a tab, a comma or a zero byte
# from a space should cost next to nothing.
OPTIONS = [
    ("tablog", ["-d", "\\t", "1"], "log", ["1"], 1.05),
    ("tablog", ["-d", "\\t", "2", "1"], "log", ["2", "1"], 1.05),
    ("tablog", ["-d", "\\t", "9", "1"], "log", ["9", "1"], 1.05),
    ("commalog", ["-d", ",", "2", "1"], "log", ["2", "1"], 1.05),
    ("blanklog", ["-w", "2", "1"], "log", ["2", "1"], 1.05),
    ("nullog", ["-z", "2", "1"], "log", ["2", "1"], 1.05),
    ("longtab", ["-d", "\\t", "1"], "long", ["1"], 1.05),
    ("longtab", ["-d", "\\t", "2", "1"], "long", ["2", "1"], 1.05),
]
# A request judged by another on the same input: the first's fastest run over
# the second's, at most this. Field 1 of lines of over 256 KiB once took far
# longer than field 9 of them. The last field of the log lines, found from
# the line's end, should cost about what field 11 does, found from the start
# of the lines that have one.
BESIDE = [
    ("hugeline", ["1"], ["9"], 1.3),
    ("log", ["-f", "NF"], ["11"], 1.10),
    ("quotedcsv", ["--csv", "3", "1"], ["-d", ",", "3", "1"], 1.5),
    ("headlog", ["-H", "-f", "h9,h1"], ["-f", "9,1"], 1.03),
    ("headlog", ["-H", "-f", "h11"], ["-f", "11"], 1.03),
]
# Beyond the base system: scripts/deps installs them. (perf and strace, where
# they are installed, add counts of instructions and of write(2) calls.)
TOOLS = ("taskset", "cut", "mawk", "gawk", "/usr/bin/time")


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


def csv_line(rng):
    """The log lines' words as CSV fields: about half of them quoted, some
    of those holding commas, doubled quotes or a newline."""
    fields = []
    for _ in range(rng.randint(5, 9)):
        word = rng.choice(LOG_WORDS).replace('"', "")
        r = rng.random()
        if r < 0.3:
            word = '"' + word + ", " + rng.choice(LOG_WORDS).replace('"', '""') + '"'
        elif r < 0.5:
            word = f'"{word}"'
        elif r < 0.52:
            word = f'"{word}\n{rng.choice(LOG_WORDS).replace(chr(34), chr(34) * 2)}"'
        fields.append(word)
    return ",".join(fields)


def blank_line(rng):
    """A log line with each space a space, a tab, or two of them mixed."""
    blanks = (" ", "\t", " \t", "\t ")
    return "".join(rng.choice(blanks) if c == " " else c for c in log_line(rng))


# The shapes of lines, each ended by a newline unless ENDS gives another end.
# A shape made by replacing bytes of another's lines draws what that one
# draws, in the same order: tablog is the log file with tabs for spaces.
SHAPES = {
    "log": log_line,
    "short": short_line,
    "long": long_line,
    "tablog": lambda rng: log_line(rng).replace(" ", "\t"),
    "commalog": lambda rng: log_line(rng).replace(" ", ","),
    "blanklog": blank_line,
    "nullog": log_line,
    "longtab": lambda rng: long_line(rng).replace(" ", "\t"),
    "quotedcsv": csv_line,
}
ENDS = {"nullog": "\0"}
LONGEST = 4096  # bytes: more than any line of these shapes
HUGE = 300 << 10  # bytes: the shortest line of hugeline


def huge_lines(path, mib):
    """Lines of the long lines' words, each long lines joined by spaces to
    HUGE bytes or a little more, as many as mib MiB holds."""
    import random
    rng = random.Random(20261220)
    pool = [long_line(rng) for _ in range(2000)]
    room = mib << 20
    with open(path, "w", buffering=1 << 22) as f:
        while True:
            parts, size = [], 0
            while size < HUGE:
                parts.append(rng.choice(pool))
                size += len(parts[-1]) + 1
            line = " ".join(parts) + "\n"
            if len(line) > room:
                break
            f.write(line)
            room -= len(line)


def one_field(path, mib):
    """mib MiB of the log lines' bytes with an underscore for every space and
    newline, and as many more to fill it: one field, and no line end."""
    room = mib << 20
    with open(f"bench/data/log-{mib}.txt", "rb") as src, open(path, "wb") as f:
        while chunk := src.read(1 << 22):
            f.write(chunk.translate(bytes.maketrans(b" \n", b"__")))
            room -= len(chunk)
        f.write(b"_" * room)


def headed_log(path, mib):
    """A header line naming the fields of the log lines h1 to h13, and then
    the log lines, as many as fill mib MiB with it."""
    header = " ".join(f"h{k}" for k in range(1, 14)) + "\n"
    room = (mib << 20) - len(header)
    with open(f"bench/data/log-{mib}.txt", "rb") as src, open(path, "wb") as f:
        f.write(header.encode())
        while room > 0 and (chunk := src.read(min(1 << 22, room))):
            if len(chunk) == room:
                chunk = chunk[:chunk.rfind(b"\n") + 1]
            f.write(chunk)
            room -= len(chunk)


def empty_lines(path, mib):
    """mib MiB of empty lines: a newline and nothing else, over and over."""
    with open(path, "wb") as f:
        for _ in range(mib // 4):
            f.write(b"\n" * (4 << 20))
        f.write(b"\n" * ((mib % 4) << 20))


# The shapes that are no pool of lines, each made by a function of its own,
# with the most its file may fall short of the size asked for.
MADE = {"hugeline": (huge_lines, HUGE + LONGEST), "onefield": (one_field, 1),
        "empty": (empty_lines, 1), "headlog": (headed_log, LONGEST)}


def shortfall(shape):
    return MADE[shape][1] if shape in MADE else LONGEST


def generate(path, shape, mib):
    """Lines drawn at random from a pool of 200,000 (fewer for a small file),
    too many for a branch predictor to learn, as many as mib MiB holds: the
    file is short of that by less than a line. A shape of MADE is made by its
    own function."""
    if shape in MADE:
        MADE[shape][0](path, mib)
        return
    import random
    rng = random.Random(20261220)
    end = ENDS.get(shape, "\n")
    pool = [SHAPES[shape](rng) + end for _ in range(min(200000, 4000 * mib))]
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
    """A colpick program, as built or made to take one set of kernels."""

    def __init__(self, prog, kernels=None, env_choice=True, options=True, lists=True, csv=True,
                 header=True):
        self.prog, self.kernels, self.options, self.lists = prog, kernels, options, lists
        self.csv, self.header = csv, header
        self.env = None
        if kernels and env_choice:
            self.env = dict(os.environ, COLPICK_KERNELS=kernels)

    def takes(self, args):
        """Whether it takes the request: an older colpick may take no
        options, no lists of fields (-f), no --csv or no -H."""
        if ("--csv" in args and not self.csv) or ("-H" in args and not self.header):
            return False
        if "-f" in args:
            return self.lists
        return self.options or not args[0].startswith("-")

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
    built, and under each set of kernels it can take here."""
    prog = build if os.path.isfile(build) else os.path.join(build, "colpick")
    # an older colpick takes no options: it reads -d as a field number, and
    # fails
    options = subprocess.run([prog, "-d", ",", "1"], stdin=subprocess.DEVNULL,
                             capture_output=True).returncode == 0
    # and one that takes options may take no lists of fields
    lists = subprocess.run([prog, "-f", "1"], stdin=subprocess.DEVNULL,
                           capture_output=True).returncode == 0
    # nor CSV
    csv = subprocess.run([prog, "--csv", "1"], stdin=subprocess.DEVNULL,
                         capture_output=True).returncode == 0
    # nor names from a header line
    header = subprocess.run([prog, "-H", "-f", "a"], stdin=subprocess.DEVNULL,
                            capture_output=True).returncode == 0
    takes = dict(options=options, lists=lists, csv=csv, header=header)
    if os.path.isfile(build):
        return {label: Colpick(build, **takes)}
    found = {label: Colpick(prog, **takes)}
    # a program that takes its kernels from the environment says so of a
    # name that is no set's
    env = dict(os.environ, COLPICK_KERNELS="none")
    chooses = subprocess.run([prog], stdin=subprocess.DEVNULL, capture_output=True,
                             env=env).stderr != b""
    for kernels in SETS:
        capped = os.path.join(build, "tests", "colpick_" + kernels)  # older layouts
        if os.path.exists(capped):
            c = Colpick(capped, kernels, False, **takes)
        elif chooses:
            c = Colpick(prog, kernels, **takes)
        else:
            continue
        if c.runs_here():
            found[f"{label} {kernels}"] = c
    return found


# Speed-only sketches of a line engine, where a checkout beside this one holds
# them: each that builds is timed beside colpick on the requests whose output
# it gives exactly. Where the directory is missing nothing is said of them.
SKETCHES = "../shared/prototypes/colpick-lines"


def native(source, out):
    """source built for this processor into out, or None where it does not
    build here (a sketch that needs a vector unit this processor lacks)."""
    cxx = os.environ.get("CXX") or shutil.which("c++") or "g++"
    r = subprocess.run([cxx, "-std=c++17", "-O2", "-fno-tree-slp-vectorize", "-march=native",
                        "-o", out, source], capture_output=True, text=True)
    return out if r.returncode == 0 else None


def sketches(colpick, data):
    """The sketches that build here, each with the requests of ROWS (shape
    and arguments) whose output it gives as colpick does, on the first MiB of
    each input; and the requests they were checked on, those of field numbers
    alone on input with a line in its first MiB."""
    found = {}
    if not os.path.isdir(SKETCHES):
        return found, set()
    # each request's input and colpick's output, made once for every sketch
    # to be checked against
    cases = {}
    for shape, args, _, _ in ROWS:
        if not all(a.isdigit() for a in args):  # a sketch takes no options
            continue
        with open(data[shape], "rb") as src:
            part = src.read(1 << 20)
        part = part[:part.rfind(b"\n") + 1]
        if not part:  # no line to check it by
            continue
        want = subprocess.run([colpick.prog] + args, input=part, capture_output=True).stdout
        cases[(shape, tuple(args))] = (part, want)
    for name in sorted(os.listdir(SKETCHES)):
        if not name.endswith(".cpp"):
            continue
        prog = native(os.path.join(SKETCHES, name), f"bench/data/sketch-{name[:-4]}")
        if prog is None:
            print(f"sketch {name} does not build here: left out", file=sys.stderr)
            continue
        exact = set()
        for (shape, args), (part, want) in cases.items():
            if subprocess.run([prog, *args], input=part, capture_output=True).stdout == want:
                exact.add((shape, args))
            else:
                print(f"sketch {name} differs from colpick on {shape} `{' '.join(args)}`: "
                      "left out there", file=sys.stderr)
        found["sketch " + name[:-4]] = (prog, exact)
    return found, set(cases)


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


def table(title, head, rows):
    """A table in Markdown, with the line that says what it measures."""
    print(f"\n{title}")
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def request(args):
    return "`" + shlex.join(["colpick"] + args) + "`"


def arguments(argv):
    """BUILD_DIR, MiB, ROUNDS and BASELINE, or the usage on standard output
    and status 2 for arguments that are none of them."""
    if argv and argv[0] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0)
    usage = "usage: bench/colpick.py [BUILD_DIR] [MiB|auto] [ROUNDS] [BASELINE]"
    if len(argv) > 4 or any(a.startswith("-") for a in argv):
        print(usage)
        sys.exit(2)
    build = argv[0] if len(argv) > 0 else "build/release"
    try:
        mib = int(argv[1]) if len(argv) > 1 and argv[1] != "auto" else None
        rounds = int(argv[2]) if len(argv) > 2 else 7
    except ValueError:
        print(usage)
        sys.exit(2)
    if (mib is not None and mib < 1) or rounds < 1:
        print(usage)
        sys.exit(2)
    return build, mib, rounds, argv[3] if len(argv) > 3 else None


# The inputs locked in memory at once, in MiB for each MiB asked for: the
# thirteen shapes, and the shapes that have been slow (four of 190 MiB at 512).
HELD = 14


def self_sized(runner):
    """The MiB that makes the fastest pinned cat of the log lines take twice
    SHORTEST, from a timed sample: at least 512, doubled, and capped by half
    the memory available for the inputs held, and by the disk for them."""
    sample = "bench/data/log-16.txt"
    if not sized(sample, 16 << 20):
        print(f"generating {sample}", file=sys.stderr)
        generate(sample, "log", 16)
    empty = os.path.join("bench/data", "empty.txt")
    open(empty, "w").close()
    start = min(runner.run(["cat"], empty) for _ in range(5))
    per = max(min(runner.run(["cat"], sample) for _ in range(5)) - start, 1e-6) / 16
    mib = 512
    while mib * per < 2 * SHORTEST:
        mib *= 2
    with open("/proc/meminfo") as f:
        avail = next(int(l.split()[1]) for l in f if l.startswith("MemAvailable:")) >> 10
    disk = shutil.disk_usage("bench/data").free >> 20
    room = min(avail // 2, disk // 2) // HELD
    cap = 512
    while cap * 2 <= room:
        cap *= 2
    if mib > cap:
        print(f"sized to {cap} MiB, as this machine's memory allows: a pinned cat reads 1 MiB "
              f"in {per * 1000:.3f} ms here, so {cap} MiB takes about {cap * per:.3f} s, and "
              f"{mib} MiB would take {mib * per:.3f} s (give {mib} on a machine with "
              f"{HELD * 2 * mib >> 10} GiB available)", file=sys.stderr)
        return cap
    print(f"sized to {mib} MiB: a pinned cat reads it in about {mib * per:.3f} s here",
          file=sys.stderr)
    return mib


def fail(what):
    print(f"bench/colpick.py: {what}", file=sys.stderr)
    sys.exit(1)


def program(build):
    """Fails, saying so, where build holds no colpick."""
    prog = build if os.path.isfile(build) else os.path.join(build, "colpick")
    if not os.access(prog, os.X_OK):
        fail(f"no colpick program at {prog} (cmake --preset release && "
             "cmake --build --preset programs builds build/release/colpick)")


def main():
    # the peer tools, mawk, gawk and GNU time, where they are missing
    subprocess.run(["scripts/deps", "bench"], check=True)
    build, mib, rounds, baseline = arguments(sys.argv[1:])
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        fail(f"{', '.join(missing)} not found: scripts/deps installs them")
    program(build)
    progs = builds(build, "colpick")
    if baseline:
        program(baseline)
        progs.update(builds(baseline, "baseline"))
    colpick = progs["colpick"]
    os.makedirs("bench/data", exist_ok=True)
    runner = Runner()
    if mib is None:
        mib = self_sized(runner)
    data = {}
    for shape in list(SHAPES) + list(MADE):  # the log lines first: onefield is made of them
        data[shape] = f"bench/data/{shape}-{mib}.txt"
        if not sized(data[shape], mib << 20, shortfall(shape)):
            print(f"generating {data[shape]}", file=sys.stderr)
            generate(data[shape], shape, mib)

    # (shape, who, arguments) -> (argv, env): every command a round runs
    cmds = {}
    for shape in data:  # a shape's cat, then its requests
        cmds[(shape, "cat", ())] = (["cat"], None)
        for args in (args for s, args, _, _ in ROWS if s == shape):
            for name, c in progs.items():
                if c.takes(args):
                    cmds[(shape, name, tuple(args))] = ([c.prog] + args, c.env)
    for shape, name, argv, args, _ in PEERS:
        cmds[(shape, name, ())] = (argv, None)
    floor = native("bench/floor.cpp", "bench/data/floor")
    if floor is None:
        print("bench/floor.cpp does not build here: no floor beside cat", file=sys.stderr)
    else:
        for shape in data:
            cmds[(shape, "floor", ())] = ([floor], None)
    sketched, checked = sketches(colpick, data)
    for name, (prog, exact) in sketched.items():
        for shape, args in exact:
            cmds[(shape, name, args)] = ([prog] + list(args), None)

    best = {k: float("inf") for k in cmds}
    for _ in range(rounds):  # interleaved: every command once a round
        for k, (argv, env) in cmds.items():
            best[k] = min(best[k], runner.run(argv, data[k[0]], env))
    counts = {k: runner.instructions(argv, data[k[0]], env) for k, (argv, env) in cmds.items()}

    def cat(shape):
        return best[(shape, "cat", ())]

    def mine(shape, args):
        """colpick's fastest run of a request, or None where it does not take it."""
        return best.get((shape, "colpick", tuple(args)))

    print(f"colpick of {build}: {mib} MiB of each shape of input; every command pinned to CPU "
          f"{runner.one[0]}; the fastest of {rounds} interleaved round" + "s" * (rounds > 1))
    busy = []

    def verdict(met, a, b, *shapes):
        if set(shapes) & set(busy):
            return "too busy to judge"
        if min(a, b) < SHORTEST:
            return "too short to judge"
        return "met" if met else "NOT met"

    rows = []
    for shape in data:
        q = quietest(os.path.getsize(data[shape]), cat(shape))
        if cat(shape) > BUSY * q:
            busy.append(shape)
        rows.append([shape, f"{cat(shape):.4f} s", f"{q:.4f} s",
                     f"{best[(shape, 'floor', ())] / cat(shape):.2f}" if floor else "not built"])
    table("cat's fastest run, the quickest this machine has given, and the floor's over cat's "
          "(bench/floor.cpp: the input read, its spaces and newlines found, nothing written)",
          ["input", "cat", "quickest cat", "floor / cat"], rows)
    if busy:
        print(f"\nTOO BUSY TO JUDGE: the fastest cat of {', '.join(busy)} was more "
              f"than {round((BUSY - 1) * 100)}% slower than the quickest seen")

    # the goals by the widest set colpick as built runs here
    wide = "colpick avx512" in progs
    rows = []
    for shape, args, g512, g2 in ROWS:
        goal = g512 if wide else g2
        if goal is None:
            continue
        a, b = mine(shape, args), cat(shape)
        if a is None:
            rows.append([f"{shape} {request(args)}", "n/a", f"{b:.4f} s", "n/a", f"<= {goal}",
                         "n/a"])
            continue
        rows.append([f"{shape} {request(args)}", f"{a:.4f} s", f"{b:.4f} s", f"{a / b:.2f}",
                     f"<= {goal}", verdict(a / b <= goal, a, b, shape)])
    table("colpick against cat: colpick's fastest run over cat's, at most the goal for a "
          "processor " + ("where colpick runs its avx512 set" if wide else
                          "where colpick does not run its avx512 set"),
          ["input and request", "colpick", "cat", "colpick / cat", "goal", "verdict"], rows)
    rows = []
    for shape, name, _, args, goal in PEERS:
        a, b = mine(shape, args), best[(shape, name, ())]
        want = "none" if goal is None else f">= {goal}"
        if a is None:
            rows.append([f"{shape} `{name}`, {request(args)}", "n/a", f"{b:.4f} s", "n/a",
                         want, "n/a"])
            continue
        rows.append([f"{shape} `{name}`, {request(args)}", f"{a:.4f} s", f"{b:.4f} s",
                     f"{b / a:.1f}", want,
                     "no goal" if goal is None else verdict(b / a >= goal, a, b, shape)])
    table("colpick against its peers, on the log lines and on them with tabs: the peer's "
          "fastest run over colpick's writing the same fields, at least the goal",
          ["input, peer and request", "colpick", "peer", "peer / colpick", "goal", "verdict"],
          rows)
    rows = []
    for shape, args, plain, default, goal in OPTIONS:
        a, b = mine(shape, args), mine(plain, default)
        cells = [f"{shape} {request(args)}", f"{plain} {request(default)}",
                 f"{b / cat(plain):.2f}"]
        if a is None:
            rows.append(cells[:1] + ["n/a"] + cells[1:] + ["n/a", f"<= {goal}", "n/a"])
            continue
        ratio = (a / cat(shape)) / (b / cat(plain))
        rows.append(cells[:1] + [f"{a / cat(shape):.2f}"] + cells[1:] +
                    [f"{ratio:.3f}", f"<= {goal}", verdict(ratio <= goal, a, b, shape, plain)])
    table("each option against the default: colpick's figure (its fastest run over cat's of the "
          "same input) with the option, over its figure on the same lines with spaces, at most "
          "the goal", ["option and input", "option / cat", "default and input", "default / cat",
                       "option / default", "goal", "verdict"], rows)
    rows = []
    for shape, args, other, goal in BESIDE:
        a, b = mine(shape, args), mine(shape, other)
        if a is None or b is None:
            rows.append([shape, request(args), "n/a", request(other),
                         "n/a" if b is None else f"{b:.4f} s", "n/a", f"<= {goal}", "n/a"])
            continue
        rows.append([shape, request(args), f"{a:.4f} s", request(other), f"{b:.4f} s",
                     f"{a / b:.2f}", f"<= {goal}", verdict(a / b <= goal, a, b, shape)])
    table("one request against another on the same input (hugeline: lines of 300 KiB; log: "
          "the access-log lines): colpick's fastest run of the first over its fastest of the "
          "second, at most the goal",
          ["input", "request", "colpick", "against", "colpick", "first / second", "goal",
           "verdict"], rows)
    shortest = min(best.values())
    if shortest < SHORTEST:
        # what a run costs beyond its input, a start and an end, does not
        # grow with the input: the size asked for is from the time a MiB takes
        empty = os.path.join("bench/data", "empty.txt")
        open(empty, "w").close()
        start = min(runner.run(["cat"], empty) for _ in range(5))
        # where the start is most of the run and the two are noise, the
        # whole run stands for the input's part
        per = (shortest - start if shortest > 2 * start else shortest) / mib
        more = 1
        while more * per < 1.25 * SHORTEST:
            more *= 2
        print(f"\nruns under {SHORTEST} s are too short to judge a goal by; the fastest "
              f"took {shortest:.4f} s, {start:.4f} s of it to start: give {more} MiB or more")

    columns = list(progs) + list(sketched)
    rows = []
    for shape, args, _, _ in ROWS:
        row = [f"{shape} {request(args)}"]
        for p in columns:
            k = (shape, p, tuple(args))
            if k not in best:  # a sketch that gives other output here, or an older colpick
                row.append("differs" if p in sketched and (shape, tuple(args)) in checked else
                           "n/a")
                continue
            cell = f"{best[k] / cat(shape):.2f}"
            if counts[k] is not None:
                cell += f" ({counts[k] / 1e6:.0f} M)"
            row.append(cell)
        rows.append(row)
    table("every build's fastest run over cat's: colpick as built and under each set of kernels "
          "(COLPICK_KERNELS)" + (", and the baseline" if baseline else "") +
          (", and each sketch" if sketched else "") +
          ("; in brackets, millions of user-mode instructions of a run" if runner.perf else
           " (perf counts no instructions here)"), ["input and request"] + columns, rows)

    shapes_that_were_slow(runner, colpick, mib)
    far_apart(runner, progs, mib)

    small = "bench/data/log-1.txt"
    if not sized(small, 1 << 20):
        generate(small, "log", 1)
    rows = []
    for name, argv in (("colpick 2 1", [colpick.prog, "2", "1"]),
                       ("colpick 1", [colpick.prog, "1"]), ("cat", ["cat"]),
                       ("gawk '{print $2, $1}'", GAWK)):
        rows.append([f"`{name}`", f"{peak_kib(argv, small) / 1024:.2f} MiB",
                     f"{peak_kib(argv, data['log']) / 1024:.2f} MiB"])
    table("peak resident memory on the log lines, by GNU time: colpick's goal is under 4 MiB "
          "whatever the input", ["command", "1 MiB input", f"{mib} MiB input"], rows)


def writes(argv, path):
    """The write(2) calls argv makes reading path, counted by strace."""
    if not shutil.which("strace"):
        return None
    with open(path, "rb") as fin, open(os.devnull, "wb") as fout:
        r = subprocess.run(["strace", "-f", "-c", "-e", "trace=write"] + argv, stdin=fin,
                           stdout=fout, stderr=subprocess.PIPE, text=True, check=True)
    m = re.search(r"^\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?write$", r.stderr, re.M)
    return int(m.group(1)) if m else None


def shapes_that_were_slow(runner, colpick, mib):
    """One line of a great many fields against the same bytes in lines of
    60 KiB, and lines whose output may pass the output buffer (256 fields
    asked for of lines of 1,100 bytes) against shorter ones: 190 MiB of each
    at 512 MiB, less for a smaller size."""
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
    rows = []
    for path, what, argv in ((one, f"one line of {n:,} fields", [str(n)]),
                             (split, "the same bytes in lines of 60 KiB", [str(n)]),
                             (lines[1100], "lines of 1,100 bytes", many),
                             (lines[900], "lines of 900 bytes", many)):
        cmd = [colpick.prog] + argv
        secs = min(runner.run(cmd, path) for _ in range(3))
        w = writes(cmd, path)
        req = "`colpick 1 1 ...`, 256 times 1" if argv is many else request(argv)
        rows.append([what, req, f"{secs:.3f} s",
                     str(w) if w is not None else "no strace"])
    table(f"shapes of input that have been slow: colpick's fastest of 3 pinned runs on "
          f"{size >> 20} MiB of each, and the write(2) calls strace counts",
          ["input", "request", "colpick", "write(2) calls"], rows)


def far_apart(runner, progs, mib):
    far = [str(f) for f in range(100, 25601, 100)]
    back = [str(f) for f in range(256, 0, -1)]
    lines = max(1000, 2000 * mib)  # a million at 512 MiB
    pairs = write_once(f"bench/data/pairs-{lines}.txt", 4 * lines,
                       lambda f: f.write("a b\n" * lines), 1)
    rows = []
    for name, want in (("100 200 ... 25600", far), ("256 255 ... 1", back)):
        awk = "{print " + ", ".join("$" + f for f in want) + "}"
        cells = [f"`colpick {name}`"]
        for c in progs.values():
            secs = min(runner.run([c.prog] + want, pairs, c.env) for _ in range(3))
            cells.append(f"{secs:.3f} s")
        secs = min(runner.run(["mawk", awk], pairs) for _ in range(3))
        rows.append(cells + [f"{secs:.3f} s"])
    table(f"many fields far apart: the fastest of 3 pinned runs on {lines:,} lines of two short "
          "fields, each build and mawk printing the same fields", ["request"] + list(progs) +
          ["mawk"], rows)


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
