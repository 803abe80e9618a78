"""Runs the installer and launcher workloads side by side with their baselines and prints a
table of medians and ratios. Started by bench/run, which builds what it needs first.

Each workload and its baseline run alternately, the order swapped every round, with the
preparation of each run (laying out or removing the destination files, sync) left out of the
timing. Times are wall-clock; peak memory comes from /usr/bin/time -v.
"""

import argparse
import functools
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import workload  # noqa: E402

PROTOCOL_WAITS_MS = 200.0  # the sender's 100 ms pause and the server's 100 ms poll sleep
TIME = "/usr/bin/time"


def run(command, cwd=None, env=None, expect=0):
    """Runs one command and returns its wall time in seconds."""
    start = time.perf_counter()
    result = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if expect is not None and result.returncode != expect:
        raise RuntimeError("%s ended with %d, not %d: %s"
                           % (command[0], result.returncode, expect, result.stderr.decode()[-400:]))
    return elapsed


def run_measured(command, memory_file, **kwargs):
    """Runs under /usr/bin/time -v; returns (seconds, peak resident set in KiB)."""
    elapsed = run([TIME, "-v", "-o", str(memory_file)] + command, **kwargs)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", Path(memory_file).read_text())
    return elapsed, int(peak.group(1))


def remove_tree(path):
    if Path(path).exists():
        subprocess.run(["rm", "-rf", "--", str(path)], check=True)


def settle():
    # Write back what the last run left dirty, so that no run pays for the one before it.
    os.sync()


def alternate(rounds, first, second, prepare_first=None, prepare_second=None):
    """Runs first and second alternately, rounds times each; returns their result lists."""
    return interleave(rounds, [(first, prepare_first), (second, prepare_second)])


def interleave(rounds, actions):
    """Runs each (action, prepare) once per round, the order reversed every other round;
    returns one result list per action."""
    results = [[] for _ in actions]
    series = [(action, prepare, into) for (action, prepare), into in zip(actions, results)]
    for r in range(rounds):
        for action, prepare, into in (series if r % 2 == 0 else series[::-1]):
            if prepare:
                prepare()
            settle()
            into.append(action())
    return results


class Row:
    def __init__(self, workload_name, files, ours, base, base_name, target, unit="ms"):
        self.workload = workload_name
        self.files = files
        self.ours = ours
        self.base = base
        self.base_name = base_name
        self.target = target
        self.unit = unit
        # Fresh installs of the reference size timed between this row's rounds: (files, times).
        self.beside = None


def median(values):
    return statistics.median(values)


# The targets, one place: ratios against the baseline of each row.
# Fresh install against one cp -a of every destination's files and one of the journals: at
# 1,000 files, and (the second) at 10,000.
TARGET_FRESH = 0.90
TARGET_FRESH_LARGE = 0.70
TARGET_REFRESH = 1.15      # refresh, against a Qt start and one cputype run
TARGET_REWRITE = None      # refresh rewriting every manager.cfg, against the same plus renames
TARGET_REDEPLOY = 0.80     # upgrade of every plug-in, against rm -rf and the fresh baseline
TARGET_UNINSTALL = 1.10    # uninstall all, against rm
TARGET_MEMORY = 1.2        # peak memory of the largest size against the smallest
TARGET_SAMPLE = 1.2        # the sample payload, against a Qt start, cputype and cp -a
TARGET_GROWTH = 1.0        # time per file at the largest size against 10,000 files


def prepare_workload(args, root, size, **shape):
    """Generates a workload, installs it once untimed and writes its baselines."""
    started = time.perf_counter()
    work = workload.generate(args.app, root, size, **shape)
    # The Rhino registration's stand-in registry stays in the scratch folder too.
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_CONFIG_HOME=str(root / "config"))
    print("  %d files, %.0f MB, %d destinations (generated in %.1f s)"
          % (work.deployed, work.payload_bytes / 1e6, len(work.targets),
             time.perf_counter() - started), flush=True)

    # One untimed install: checks the deployment against the workload, reads the page cache
    # in, and leaves the installed state the uninstall rounds start from.
    run([str(work.app / "pluginsetup")], cwd=work.app, env=env)
    journals = workload.check_install(work)
    workload.write_baselines(work, journals)
    subprocess.run(["cp", "-a", str(work.machine), str(work.snapshot)], check=True)
    return work, env


def sample_rows(args, rounds):
    """The sample payload alone, as scripts/demo installs it: the fixed costs of a run."""
    root = Path(args.scratch) / "sample"
    work, env = prepare_workload(args, root, 0)
    setup = [str(work.app / "pluginsetup")]
    floor = [str(args.tools / "refreshfloor"), str(work.app / "cputype")]
    copy = ["bash", str(work.lists / "copy.sh")]
    fresh = functools.partial(make_fresh, work)
    ours, base = alternate(rounds, lambda: run(setup, cwd=work.app, env=env),
                           lambda: run(floor) + run(copy), fresh, fresh)
    remove_tree(root)
    return [Row("sample payload", work.deployed, ours, base, "Qt start + cputype + cp -a",
                TARGET_SAMPLE)]


def make_fresh(work):
    """Removes what an install of the workload put in place, the Rhino stand-in registry too."""
    remove_tree(work.machine)
    remove_tree(work.root / "config")


def fresh_install(work, env, memory):
    """The timed fresh install of a workload and what prepares it."""
    return (lambda: run_measured([str(work.app / "pluginsetup")], memory, cwd=work.app, env=env),
            functools.partial(make_fresh, work))


def installer_rows(args, size, rounds, full, reference=None, keep=False):
    """The rows of one size. A reference (work, env) of a smaller size, given for the largest,
    is installed afresh between its rounds: the disk of a virtual machine changes speed from one
    minute to the next, and the growth compares times taken side by side. A kept workload is
    returned as (work, env) instead of being removed."""
    root = Path(args.scratch) / ("files-%d" % size)
    work, env = prepare_workload(args, root, size)
    setup = [str(work.app / "pluginsetup")]

    def installed():
        remove_tree(work.machine)
        subprocess.run(["cp", "-a", str(work.snapshot), str(work.machine)], check=True)

    memory = root / "time.txt"
    actions = [fresh_install(work, env, memory),
               (lambda: run_measured(["bash", str(work.lists / "copy.sh")], memory),
                functools.partial(make_fresh, work))]
    if reference:
        actions.append(fresh_install(*reference, memory))
    ours, base, *beside = interleave(rounds, actions)
    # The largest size has its own target: time per file no more than at 10,000 files.
    rows = [Row("fresh install", work.deployed, [t for t, _ in ours], [t for t, _ in base],
                "one cp -a + lists",
                (TARGET_FRESH_LARGE if work.deployed >= 9000 else TARGET_FRESH) if full else None)]
    if reference:
        rows[0].beside = (reference[0].deployed, [t for t, _ in beside[0]])
    peaks = [m for _, m in ours]

    if not full:
        # The largest size is there for the growth of the copy and its memory; the refresh
        # does not depend on the file count, and removing that many synced files takes long.
        remove_tree(root)
        return rows, median(peaks), None

    # Refresh: every plug-in current, as the last install round left it.
    installed()
    floor = [str(args.tools / "refreshfloor"), str(work.app / "cputype")]
    ours_r, base_r = alternate(args.refresh_rounds, lambda: run(setup, cwd=work.app, env=env),
                               lambda: run(floor))
    rows.append(Row("refresh", work.deployed, ours_r, base_r, "Qt start + cputype", TARGET_REFRESH))
    if b"version already installed" not in (work.app / "plugin.log").read_bytes():
        raise RuntimeError("the refresh rounds deployed again")

    # Refresh after a change of user: every plug-in current, every manager.cfg replaced whole.
    # Its floor is the refresh's, plus the same number of files replaced by a rename.
    users = iter(range(10 ** 9))
    configs = [str(Path(d) / "manager.cfg") for d in work.destinations()]
    ours_c, base_c = alternate(
        args.rewrite_rounds, lambda: run(setup, cwd=work.app, env=env),
        lambda: run(floor + configs),
        lambda: workload.write_settings(work, user="bench.artist%d" % next(users)))
    log = (work.app / "plugin.log").read_bytes()
    if b"version already installed" not in log or log.count(b"161 write cfg file...") < len(configs):
        raise RuntimeError("the rewriting refresh rounds did not rewrite every manager.cfg")
    workload.write_settings(work)
    rows.append(Row("refresh, every manager.cfg rewritten", work.deployed, ours_c, base_c,
                    "Qt start + cputype + %d renames" % len(configs), TARGET_REWRITE))

    # Redeploy: an upgrade of every installed plug-in (each destination's version.txt differs),
    # against removing the destinations and copying them again.
    def outdated():
        installed()
        for dest in work.destinations():
            (Path(dest) / "version.txt").write_text("0.0.0\n")
    ours_d, base_d = alternate(rounds, lambda: run(setup, cwd=work.app, env=env),
                               lambda: run(["bash", str(work.lists / "redeploy.sh")]),
                               outdated, installed)
    rows.append(Row("redeploy", work.deployed, ours_d, base_d, "rm -rf + one cp -a + lists",
                    TARGET_REDEPLOY))

    remove_list = str(work.lists / "remove.list")
    ours_u, base_u = alternate(
        rounds,
        lambda: uninstall_all(work, env),
        lambda: run(["xargs", "-0", "-a", remove_list, "rm", "-f", "--"]),
        installed, installed)
    if None in ours_u:
        rows.append(Row("uninstall all", work.deployed, None, base_u, "rm", TARGET_UNINSTALL))
    else:
        rows.append(Row("uninstall all", work.deployed, ours_u, base_u, "rm", TARGET_UNINSTALL))
    if keep:
        return rows, median(peaks), (work, env)
    remove_tree(root)
    return rows, median(peaks), None


def shaped_rows(args, name, size, rounds, **shape):
    """A fresh install of a workload of another shape (tiny files, a deep tree) beside its
    baseline."""
    root = Path(args.scratch) / name.replace(" ", "-")
    work, env = prepare_workload(args, root, size, **shape)
    memory = root / "time.txt"
    ours, base = interleave(rounds, [fresh_install(work, env, memory),
                                     (lambda: run_measured(["bash", str(work.lists / "copy.sh")], memory),
                                      functools.partial(make_fresh, work))])
    remove_tree(root)
    return [Row("fresh install, %s" % name, work.deployed, [t for t, _ in ours], [t for t, _ in base],
                "one cp -a + lists", TARGET_FRESH)]


def uninstall_all(work, env):
    elapsed = run([str(work.app / "pluginsetup"), "uninstallAllPlugins"], cwd=work.app, env=env,
                  expect=None)
    # Until the uninstall exists it deletes nothing; that is reported, not timed.
    left = [d for d in work.destinations() if (Path(d) / "uninstall.ini").exists()]
    return None if left else elapsed


def launcher_rows(args):
    skiff = Path(args.app) / "Skiff"
    probe = args.tools / "liblauncherprobe.so"
    if not skiff.exists() or not probe.exists():
        print("  skipped: %s not built" % ("Skiff" if not skiff.exists() else "the probe plug-in"))
        return []
    root = Path(args.scratch) / "launcher"
    remove_tree(root)
    app = root / "app"
    (app / "plugins" / "benchprobe").mkdir(parents=True)
    (root / "tmp").mkdir()
    (root / "run").mkdir(mode=0o700)
    shutil.copy2(skiff, app / "Skiff")
    shutil.copy2(probe, app / "plugins" / "benchprobe" / probe.name)
    (app / "settings.ini").write_text("[plugins]\npluginStarter=benchprobe/%s\n" % probe.name)
    log = root / "probe.log"
    # A TMPDIR of its own keeps the command channel away from any other launcher.
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=str(root / "tmp"),
               XDG_RUNTIME_DIR=str(root / "run"), XDG_DATA_HOME=str(root / "data"),
               SKIFF_BENCH_PROBE_LOG=str(log))

    running = subprocess.Popen([str(app / "Skiff")], cwd=app, env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 10
        while not any(p.is_socket() for p in (root / "run").iterdir()):
            if time.monotonic() > deadline or running.poll() is not None:
                raise RuntimeError("the running launcher did not start listening")
            time.sleep(0.01)
        ended, notified = [], []
        floor = []
        for r in range(args.launcher_rounds + 1):
            before = log.read_text().count("refresh") if log.exists() else 0
            start_ns = time.monotonic_ns()
            run([str(app / "Skiff")], cwd=app, env=env)
            end_ns = time.monotonic_ns()
            deadline = time.monotonic() + 5
            while True:
                lines = [l for l in log.read_text().splitlines() if l.startswith("refresh")]
                if len(lines) > before:
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("the plug-in was not notified of the second start")
                time.sleep(0.002)
            reached_ns = int(lines[before].split()[1])
            if r > 0:  # the first hand-over warms the caches
                ended.append((end_ns - start_ns) / 1e9)
                notified.append((reached_ns - start_ns) / 1e9)
                floor.append(run([str(args.tools / "guifloor")], env=env))
        run([str(app / "Skiff"), "exitUninstall"], cwd=app, env=env)
        running.wait(timeout=10)
    finally:
        if running.poll() is None:
            running.kill()
            running.wait()
    fixed = [PROTOCOL_WAITS_MS / 1000.0]
    return [Row("2nd start ended", "-", ended, fixed, "200 ms of waits", 1.25),
            Row("plug-in notified", "-", notified, fixed, "200 ms of waits", 2.0),
            Row("bare QApplication", "-", floor, fixed, "200 ms of waits", None)]


def spread(values):
    return "%.0f-%.0f" % (min(values) * 1000, max(values) * 1000)


def print_table(rows, peaks, rounds_note, out):
    header = ("| workload | files | ours median ms (range) | baseline | baseline median ms (range) "
              "| ratio | target | met |")
    lines = [header, "|---|---|---|---|---|---|---|---|"]
    for row in rows:
        if row.ours is None:
            lines.append("| %s | %s | not available | %s | %.0f (%s) | - | <= %.2f | no |"
                         % (row.workload, row.files, row.base_name, median(row.base) * 1000,
                            spread(row.base), row.target))
            continue
        ratio = median(row.ours) / median(row.base)
        met = "-" if row.target is None else ("yes" if ratio <= row.target else "no")
        target = "-" if row.target is None else "<= %.2f" % row.target
        lines.append("| %s | %s | %.0f (%s) | %s | %.0f (%s) | %.2f | %s | %s |"
                     % (row.workload, row.files, median(row.ours) * 1000, spread(row.ours),
                        row.base_name, median(row.base) * 1000, spread(row.base), ratio, target,
                        met))
    installs = [r for r in rows if r.workload == "fresh install"]
    if len(installs) > 1:
        lines.append("")
        lines.append("| fresh install | files | us per file | vs. 10,000 files | target | met |")
        lines.append("|---|---|---|---|---|---|")
        reference = [r for r in installs if r.files >= 9000] or installs
        per_ref = median(reference[0].ours) / reference[0].files
        for r in installs:
            per_file = median(r.ours) / r.files
            growth = per_file / per_ref
            # Only sizes above the reference have the growth target.
            judged = r.files > reference[0].files
            if r.beside:
                files, times = r.beside
                per_beside = median(times) / files
                lines.append("| | %d, between the rounds below | %.0f | 1.00 | - | - |"
                             % (files, per_beside * 1e6))
                growth, judged = per_file / per_beside, True
            lines.append("| | %d | %.0f | %.2f | %s | %s |"
                         % (r.files, per_file * 1e6, growth,
                            "<= %.2f" % TARGET_GROWTH if judged else "-",
                            ("yes" if growth <= TARGET_GROWTH else "no") if judged else "-"))
    if peaks:
        lines.append("")
        lines.append("| peak memory of the fresh install | files | max RSS MiB |")
        lines.append("|---|---|---|")
        for files, peak in peaks:
            lines.append("| | %d | %.1f |" % (files, peak / 1024))
        if len(peaks) > 1:
            ratio = peaks[-1][1] / peaks[0][1]
            lines.append("| ratio largest / smallest (target <= %.2f) | | %.2f (%s) |"
                         % (TARGET_MEMORY, ratio, "met" if ratio <= TARGET_MEMORY else "not met"))
    lines.append("")
    lines.append(rounds_note)
    text = "\n".join(lines)
    print(text)
    if out:
        Path(out).write_text(text + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True, help="built application folder")
    parser.add_argument("--tools", required=True, type=Path, help="built bench tools")
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--sizes", default="1000,10000,50000")
    parser.add_argument("--rounds", default="7,5,3", help="install/uninstall rounds per size")
    # A refresh takes about 12 ms and moves by a few from run to run on a shared machine: its
    # median needs many rounds to be read to a few hundredths.
    parser.add_argument("--refresh-rounds", type=int, default=101)
    parser.add_argument("--rewrite-rounds", type=int, default=31)
    parser.add_argument("--tiny", type=int, default=12000, help="files of 0 to 200 bytes (0: none)")
    parser.add_argument("--deep", type=int, default=10000, help="files 40 levels deep (0: none)")
    parser.add_argument("--sample-rounds", type=int, default=15)
    parser.add_argument("--launcher-rounds", type=int, default=15)
    parser.add_argument("--out", help="also write the table to this file")
    args = parser.parse_args()

    load_before = os.getloadavg()
    mount = subprocess.run(["findmnt", "-n", "-r", "-o", "FSTYPE,OPTIONS", "-T", args.scratch],
                           stdout=subprocess.PIPE, text=True).stdout.strip()
    sizes = [int(s) for s in args.sizes.split(",")]
    rounds = [int(r) for r in args.rounds.split(",")]
    rounds += [rounds[-1]] * (len(sizes) - len(rounds))
    rows, peaks = [], []
    started = time.perf_counter()
    print("installer workload, sample payload, %d rounds:" % args.sample_rounds, flush=True)
    rows += sample_rows(args, args.sample_rounds)
    # The size the largest one's growth is judged against (10,000 files) stays until the largest
    # has run: its fresh install is timed again between the largest's rounds.
    reference_size = next((s for s in sizes[:-1] if s >= 9000), None)
    reference = None
    for index, (size, n) in enumerate(zip(sizes, rounds)):
        full = len(sizes) == 1 or index < len(sizes) - 1
        scope = ""
        if not full:
            scope = ", fresh install only"
            if reference:
                scope += ", between fresh installs of %d files" % reference_size
        print("installer workload, %d files, %d rounds%s:" % (size, n, scope), flush=True)
        size_rows, peak, kept = installer_rows(args, size, n, full, None if full else reference,
                                               keep=size == reference_size)
        reference = kept or reference
        rows += size_rows
        peaks.append((size_rows[0].files, peak))
    if reference:
        remove_tree(reference[0].root)
    for name, size, shape in (("tiny files", args.tiny, {"tiny": True}),
                              ("deep tree", args.deep, {"depth": 40})):
        if size:
            print("installer workload, %s, %d files, %d rounds:" % (name, size, rounds[0]), flush=True)
            rows += shaped_rows(args, name, size, rounds[0], **shape)
    print("launcher hand-over, %d rounds:" % args.launcher_rounds, flush=True)
    rows += launcher_rows(args)
    note = ("Rounds per size %s (install, uninstall), %d sample payload, %d refresh, %d rewriting "
            "refresh, "
            "%d launcher; total %.0f s. Load average (1, 5, 15 min) %.1f %.1f %.1f at the start, "
            "%.1f %.1f %.1f at the end; scratch file system %s."
            % ((",".join(map(str, rounds)), args.sample_rounds, args.refresh_rounds,
                args.rewrite_rounds, args.launcher_rounds, time.perf_counter() - started) + load_before
               + os.getloadavg() + (mount or "unknown",)))
    print()
    print_table(rows, peaks, note, args.out)


if __name__ == "__main__":
    main()
