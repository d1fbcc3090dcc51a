"""What bench/run measures with: running and timing the programs on each
sink, the machine, the inputs, the reference build and the figures. The
driver, bench/run, decides what to measure and prints the targets.
"""
import contextlib
import hashlib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
DATA = os.path.join(BUILD, "data")
KB = 1000
MB = 1000 * KB
GB = 1000 * MB
SIZE = 100 * MB
BASELINE_SIZE = 10 * MB

# letter, description, generator kind
CLASSES = [
    ("a", "0..999, LF", "lf"),
    ("b", "0..999, CR LF", "crlf"),
    ("c", "mixed", "mixed"),
    ("d", "negatives, CR LF", "negative"),
    ("e", "digit lines 9-40", "digits"),
    ("f", "one line, no end", "line"),
    ("g", "plain lines 4-8", "plain"),
]
KIND = {letter: kind for letter, _, kind in CLASSES}
DESCRIPTION = {letter: text for letter, text, _ in CLASSES}


NULL = os.open(os.devnull, os.O_WRONLY)


# ---------------------------------------------------------------- running


def spawn(argv, stdin=None, stdout=NULL):
    actions = [(os.POSIX_SPAWN_DUP2, stdout, 1)]
    if stdin is not None:
        actions.append((os.POSIX_SPAWN_DUP2, stdin, 0))
    return os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)


def reap(pid, argv):
    _, status = os.waitpid(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed in {os.getcwd()}")


def time_command(argv, stdout=NULL):
    """Seconds from the spawn to the reaped exit, standard output on
    /dev/null unless given."""
    start = time.perf_counter()
    reap(spawn(argv, stdout=stdout), argv)
    return time.perf_counter() - start


def time_pipeline(argv):
    """Seconds for `argv | cat >/dev/null`, until both have exited. The pipe's
    own descriptors are close-on-exec, so only the dup2'ed ends reach the
    children and cat sees the end when the writer exits."""
    read_end, write_end = os.pipe()
    start = time.perf_counter()
    writer = spawn(argv, stdout=write_end)
    reader = spawn(["/bin/cat"], stdin=read_end)
    os.close(read_end)
    os.close(write_end)
    reap(writer, argv)
    reap(reader, ["cat"])
    return time.perf_counter() - start


# Where standard output goes. The two file sinks are one regular file in a
# temporary folder, the same for every program timed: a new file each run
# (the last run's removed first, untimed), or the last run's output
# overwritten in place, opened without truncating it (every program timed
# on an input writes as many bytes, so no block is allocated).
SINKS = ["/dev/null", "pipe", "new file", "overwritten"]
FILE_SINKS = ["new file", "overwritten"]


def time_on(sink, argv, path):
    """Seconds of `argv` with standard output on `sink`, its file at
    `path`."""
    if sink == "/dev/null":
        return time_command(argv)
    if sink == "pipe":
        return time_pipeline(argv)
    if sink == "new file":
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
    else:
        fd = os.open(path, os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        return time_command(argv, fd)
    finally:
        os.close(fd)


def cores_for(sink, one_core, two_cores):
    """A pipeline's reader gets a core of its own."""
    return two_cores if sink == "pipe" else one_core


def rotated(rounds, commands):
    """The times of each command in `rounds` rounds. Within a round the
    commands run back to back, and the order rotates from round to round,
    so that no command always runs on a cache or a clock that another has
    just warmed."""
    for command in commands:
        command()  # warm-up: page cache, dynamic loader, branch predictors
    times = [[] for _ in commands]
    for i in range(rounds):
        for k in range(len(commands)):
            which = (i + k) % len(commands)
            times[which].append(commands[which]())
    return times


def paired(rounds, first, second):
    """Per-round ratios first/second, and the times of `first`."""
    a, b = rotated(rounds, [first, second])
    return [x / y for x, y in zip(a, b)], a


def peak_rss_mib(argv, path):
    """Peak resident memory of the program itself, as /usr/bin/time reports
    it, with standard output to a new regular file at `path` (where the
    program writes in its largest blocks): time is exec'd fresh and forks
    the program from its own small image, so nothing of this Python process
    is counted."""
    report = os.path.join(DATA, "rss")
    peak = 0
    for _ in range(3):
        with contextlib.suppress(FileNotFoundError):
            os.remove(path)
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
        try:
            reap(spawn(["/usr/bin/time", "-f", "%M", "-o", report] + argv, stdout=fd), argv)
        finally:
            os.close(fd)
        with open(report) as f:
            peak = max(peak, int(f.read().split()[-1]))
    os.remove(report)
    return peak / 1024


def output_of(argv):
    """Bytes, records (each begins with 0D0A, which the lower-case digit codes
    can never spell) and a digest of the output of one run."""
    read_end, write_end = os.pipe()
    pid = spawn(argv, stdout=write_end)
    os.close(write_end)
    size, records, tail = 0, 0, b""
    digest = hashlib.sha1()
    with os.fdopen(read_end, "rb", buffering=0) as pipe:
        while chunk := pipe.read(1 << 20):
            size += len(chunk)
            digest.update(chunk)
            joined = tail + chunk
            records += joined.count(b"0D0A")
            tail = joined[-3:]
    reap(pid, argv)
    return size, records, digest.hexdigest()


# ---------------------------------------------------------------- sinks

# The write sizes the widening bound is tried at.
BOUND_BLOCKS = [256 * 1024, 512 * 1024, 1024 * 1024, 2048 * 1024]


def bound_command(floor, out_bytes, block):
    return [floor, str(out_bytes), str(block)]


def sweep_bound_blocks(rounds, floor, out_bytes, path, one_core, two_cores):
    """The widening bound's times on each sink at each of BOUND_BLOCKS, and
    per sink the block whose median is least."""
    sweep, best = {}, {}
    for sink in SINKS:
        os.sched_setaffinity(0, cores_for(sink, one_core, two_cores))
        sweep[sink] = rotated(rounds, [
            lambda b=b: time_on(sink, bound_command(floor, out_bytes, b), path)
            for b in BOUND_BLOCKS])
        best[sink] = min(zip(BOUND_BLOCKS, sweep[sink]), key=lambda pair: med(pair[1]))[0]
    return sweep, best


def measure_sinks(rounds, ours, against, floor, best_block, out_bytes, path, one_core,
                  two_cores):
    """On the input of the current folder, on each sink: the times of
    `ours`, and per round its ratios to the floor, to the bound at
    `best_block[sink]` and (given `against`) to that; all in the same
    rotated rounds."""
    figures = {}
    for sink in SINKS:
        os.sched_setaffinity(0, cores_for(sink, one_core, two_cores))
        commands = [ours, [floor, str(out_bytes)], bound_command(floor, out_bytes,
                                                                 best_block[sink])]
        if against:
            commands.append(against)
        times = rotated(rounds, [lambda c=c: time_on(sink, c, path) for c in commands])
        figure = {"ms": [t * 1000 for t in times[0]]}
        for name, other in zip(["floor", "bound", "against"], times[1:]):
            figure[name] = [x / y for x, y in zip(times[0], other)]
        figures[sink] = figure
    return figures


# ---------------------------------------------------------------- machine


def idle_cores(count):
    """The `count` least busy cores this process may use, by /proc/stat over
    half a second; other work on the machine then disturbs the runs least.
    Core 0, which takes most interrupts, loses ties."""
    allowed = sorted(os.sched_getaffinity(0))
    if len(allowed) < count:
        return (allowed * count)[:count]

    def sample():
        busy = {}
        with open("/proc/stat") as f:
            for line in f:
                fields = line.split()
                if fields[0].startswith("cpu") and fields[0] != "cpu":
                    values = [int(v) for v in fields[1:]]
                    busy[int(fields[0][3:])] = sum(values) - values[3] - values[4]
        return busy

    before = sample()
    time.sleep(0.5)
    after = sample()
    load = {c: after.get(c, 0) - before.get(c, 0) for c in allowed}
    return sorted(allowed, key=lambda c: (load[c], c == 0, -c))[:count]


def load_average():
    # Other work on the machine widens the min-max; this shows how much
    # there was.
    return " ".join(f"{v:.2f}" for v in os.getloadavg())


def machine():
    model = "?"
    for line in subprocess.run(["lscpu"], capture_output=True, text=True).stdout.splitlines():
        if line.startswith("Model name:"):
            model = line.split(":", 1)[1].strip()
    compiler = subprocess.run(["c++", "--version"], capture_output=True,
                              text=True).stdout.splitlines()[0]
    return (f"{model}, {os.cpu_count()} cores, Linux {os.uname().release}, {compiler}, "
            f"commit {commit_description()}")


def commit_description():
    """`git describe` of the tree, for the label alone: a tree without git,
    or unpacked from a source archive, is measured all the same."""
    if shutil.which("git") is None:
        return "unknown (git is not installed)"
    described = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"],
                               capture_output=True, text=True)
    if described.returncode != 0:
        return "unknown (not a git checkout)"
    return described.stdout.strip()


# ---------------------------------------------------------------- inputs


def input_directory(kind, size):
    """The directory that holds input.txt of `kind` at `size` bytes, made on
    first use."""
    directory = os.path.join(DATA, f"{kind}-{size}")
    path = os.path.join(directory, "input.txt")
    if not os.path.exists(path):
        os.makedirs(directory, exist_ok=True)
        print(f"generating {kind} at {size} bytes ...", file=sys.stderr)
        generate = os.path.join(BUILD, "bench", "crlfhex_generate")
        subprocess.run([generate, kind, str(size), path + ".part"], check=True)
        os.rename(path + ".part", path)
    return directory


def three_lines():
    directory = os.path.join(DATA, "three-lines")
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "input.txt"), "wb") as f:
        f.write(b"7\n42\n105\n")
    return directory


def expected_records(kind, path):
    """Records by the cutting rule, where the input makes that simple; None
    for the mixed input, whose lone CRs and long lines leave that to the
    converter's own tests."""
    if kind == "line":
        return -(-os.path.getsize(path) // 9)
    if kind == "mixed":
        return None
    with open(path, "rb") as f:
        if kind != "digits":
            # Every line, its line end read as one LF, fits one record.
            return sum(chunk.count(b"\n") for chunk in iter(lambda: f.read(1 << 24), b""))
        # A line of L characters and its LF make ceil((L + 1) / 9) records.
        return sum(-(-len(line) // 9) for line in f)


# ---------------------------------------------------------------- figures


def med(values):
    return statistics.median(values)


def spread(values, digits=2, suffix=""):
    if not values:
        return "-"
    return (f"{med(values):.{digits}f}{suffix} "
            f"({min(values):.{digits}f}-{max(values):.{digits}f})")


def size_name(size):
    if size >= GB:
        return f"{size / GB:g} GB"
    if size >= MB:
        return f"{size / MB:g} MB"
    return f"{size / KB:g} KB"


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header, ["-" * w for w in widths]] + rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")


def current_flags():
    """The compiler and linker flags of the bench build's crlfhex, without
    its sources, include paths, warnings and own definitions: what a build
    of another revision needs so that the two differ in the code alone.
    Nor the dependency files the build writes (CMake 3.31 links with
    -Wl,--dependency-file=CMakeFiles/crlfhex.dir/link.d): they name paths
    of this build, which the reference's compiler check cannot open."""
    with open(os.path.join(BUILD, "compile_commands.json")) as f:
        commands = json.load(f)
    compile_words = next(c["command"] for c in commands
                         if c["file"].endswith(os.path.join("src", "main.cpp"))).split()[1:]
    with open(os.path.join(BUILD, "CMakeFiles", "crlfhex.dir", "link.txt")) as f:
        link_words = f.read().split()[1:]

    def kept(words):
        flags, skip = [], False
        for w in words:
            if skip:
                skip = False
            elif w in ("-o", "-c", "-MT", "-MF", "-MQ"):
                skip = True
            elif w in ("-MD", "-MMD") or w.startswith("-Wl,--dependency-file"):
                pass
            elif w.startswith("-Wl,"):
                flags.append(w)
            elif w.startswith("-") and not w.startswith(("-I", "-W", "-std=", "-DCRLFHEX")):
                flags.append(w)
        return " ".join(flags)

    return kept(compile_words), kept(link_words)


def ref_commit(rev):
    """The commit REV names, or an exit in one line where git is missing or
    REV is no commit of this tree: asked before anything is built."""
    if shutil.which("git") is None:
        sys.exit(f"bench/run: --build-ref {rev} needs git (Debian package 'git') to unpack "
                 "that revision; install it, or give a built tool with --against PATH")
    parsed = subprocess.run(["git", "-C", ROOT, "rev-parse", "--verify", f"{rev}^{{commit}}"],
                            capture_output=True, text=True)
    if parsed.returncode != 0:
        said = parsed.stderr.strip().splitlines() or ["git rev-parse failed"]
        sys.exit(f"bench/run: --build-ref {rev}: not a commit of {ROOT} ({said[-1]}); a tree "
                 "unpacked from the source archive has none until it is made a repository "
                 "(CONTRIBUTING.md)")
    return parsed.stdout.strip()


def run_logged(argv, cwd, log, what):
    """Runs a step of the reference's build with its output in `log`; a
    failure ends bench/run with one line: the tool's own words where a
    compiler or linker gave them (CMake's "CMake Error at" and make's "***"
    lines only say where), and where to read the rest."""
    with open(log, "w") as f:
        status = subprocess.run(argv, cwd=cwd, stdout=f, stderr=subprocess.STDOUT).returncode
    if status != 0:
        with open(log, errors="replace") as f:
            lines = [line.strip() for line in f if line.strip()]

        def telling(line):
            return (re.search(r"\b(error|cannot|fatal)\b", line, re.IGNORECASE)
                    and not line.startswith("CMake Error at") and "***" not in line)

        said = next((line for line in lines if telling(line)), None) or next(
            (line for line in lines if "error" in line.lower()), lines[-1] if lines else "")
        sys.exit(f"bench/run: {what} failed (exit status {status}): {said} (all of it in {log})")


def build_ref(rev, commit, kernel_tool=False):
    """Builds REV, `commit`, with the release preset and the current build's
    flags in build/ref-<commit>-<flags>, from `git archive`, so that the
    repository's worktrees stay as they are; returns its crlfhex, or with
    `kernel_tool` its crlfhex_convert_path, which that tree builds with the
    benchmarks in a folder of its own."""
    cxx_flags, link_flags = current_flags()
    tag = hashlib.sha1(f"{cxx_flags}\n{link_flags}".encode()).hexdigest()[:8]
    tree = os.path.join(ROOT, "build", f"ref-{commit[:12]}-{tag}")
    if kernel_tool:
        folder, target = os.path.join("build", "release-bench"), "crlfhex_convert_path"
        binary = os.path.join(tree, folder, "bench", target)
        options = ["-B", folder, "-DCRLFHEX_BUILD_BENCH=ON"]
    else:
        folder, target = os.path.join("build", "release"), "crlfhex"
        binary = os.path.join(tree, folder, target)
        options = []
    if not os.path.exists(binary):
        if not os.path.exists(os.path.join(tree, "CMakePresets.json")):
            os.makedirs(tree, exist_ok=True)
            archive = subprocess.Popen(["git", "-C", ROOT, "archive", commit],
                                       stdout=subprocess.PIPE)
            subprocess.run(["tar", "-x", "-C", tree], stdin=archive.stdout, check=True)
            if archive.wait() != 0:
                sys.exit(f"git archive {rev} failed")
        print(f"building {target} of {rev} ({commit[:12]}) with the release preset and the "
              f"flags '{cxx_flags}', linked with '{link_flags}' ...", file=sys.stderr)
        run_logged(["cmake", "--preset", "release", *options, f"-DCMAKE_CXX_FLAGS={cxx_flags}",
                    f"-DCMAKE_EXE_LINKER_FLAGS={link_flags}"], tree,
                   os.path.join(tree, "configure.log"), f"--build-ref {rev}: the configure")
        run_logged(["cmake", "--build", folder, "--target", target], tree,
                   os.path.join(tree, "build.log"), f"--build-ref {rev}: the build")
    return binary, f"{rev} ({commit[:12]}, built with this build's flags)"


def listed_paths(tool):
    """The paths `crlfhex_convert_path --list` of `tool` names, each with
    the kernel it resolves to on this processor."""
    listed = subprocess.run([tool, "--list"], capture_output=True, text=True)
    if listed.returncode != 0:
        sys.exit(f"bench/run: {tool} --list failed: is it a crlfhex_convert_path?")
    paths = {}
    for line in listed.stdout.splitlines():
        fields = line.split("\t")
        if fields[0] == "path" and len(fields) == 3:
            paths[fields[1]] = fields[2]
    return paths, listed.stdout


def startup_helper(tool, crlfhex, batches, runs):
    lines = subprocess.run([tool, str(batches), str(runs), crlfhex, "--", "/bin/true"],
                           capture_output=True, text=True, check=True).stdout.split("\n")
    pairs = [tuple(int(v) for v in line.split()) for line in lines if line]
    return [a / b for a, b in pairs], [a / 1000 for a, _ in pairs], [b / 1000 for _, b in pairs]


def startup_python(crlfhex, batches, runs):
    def once(argv):
        start = time.perf_counter_ns()
        reap(spawn(argv), argv)
        return time.perf_counter_ns() - start

    ratios, ours, trues = [], [], []
    programs = [[crlfhex], ["/bin/true"]]
    for _ in range(batches):
        times = [[], []]
        for run in range(runs):
            for k in range(2):
                which = (run + k) % 2
                times[which].append(once(programs[which]))
        ratios.append(med(times[0]) / med(times[1]))
        ours.append(med(times[0]) / 1000)
        trues.append(med(times[1]) / 1000)
    return ratios, ours, trues


def relative_spread(values):
    return (max(values) - min(values)) / med(values)
