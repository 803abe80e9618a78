"""The launcher's single-instance election under many simultaneous starts.

Started by bench/run after the other workloads (or alone: --app build-bench/app --scratch DIR).
N copies of Skiff are released in the same instant: each is forked beforehand and held on a
pipe, and closing the pipe lets all of them exec at once. Measured per round: the wall time of
the slowest start that handed over its command (from the release to its end), and how many
instances run once all the others have ended. Every start has a TMPDIR, runtime folder and data
folder of the round's own, with the shipped PluginStarter and the offscreen platform.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

# Targets: slowest start of a round of 10 and of 100, in seconds.
TARGETS = {10: 0.4, 100: 2.0}
EXACTNESS_SIZES = (10, 100, 200)
ROUND_TIMEOUT = 60.0
# A second start beside a running instance, from its start to its end: 1.25 times the 200 ms of
# fixed waits of the protocol, as the hand-over row of bench/run.
HANDOVER_TARGET = 0.25
# How long a round waits after the last sender ended before counting the instances.
SETTLE = 1.0


def prepare(app, scratch):
    root = Path(scratch) / "election"
    shutil.rmtree(root, ignore_errors=True)
    folder = root / "app"
    (folder / "plugins").mkdir(parents=True)
    shutil.copy2(Path(app) / "Skiff", folder / "Skiff")
    for plugin in (Path(app) / "plugins").iterdir():
        if plugin.name.startswith("libPluginStarter"):
            shutil.copy2(plugin, folder / "plugins" / plugin.name)
    return root, folder


def environment(root, index):
    run = root / ("run-%d" % index)
    tmp = root / ("tmp-%d" % index)
    for path in (run, tmp):
        path.mkdir()
        path.chmod(0o700)
    return dict(os.environ, QT_QPA_PLATFORM="offscreen", TMPDIR=str(tmp), XDG_RUNTIME_DIR=str(run),
                XDG_DATA_HOME=str(root / ("data-%d" % index)))


def held_starts(program, env, count):
    """Forks count children that exec program once the returned pipe is closed."""
    gate_read, gate_write = os.pipe()
    pids = []
    devnull = os.open(os.devnull, os.O_RDWR)
    for _ in range(count):
        pid = os.fork()
        if pid == 0:
            try:
                os.close(gate_write)
                os.dup2(devnull, 0)
                os.dup2(devnull, 1)
                os.dup2(devnull, 2)
                os.read(gate_read, 1)
                os.execve(program, [program], env)
            finally:
                os._exit(127)
        pids.append(pid)
    os.close(gate_read)
    os.close(devnull)
    return pids, gate_write


def alive(pid):
    try:
        done, _ = os.waitpid(pid, os.WNOHANG)
    except ChildProcessError:
        return False
    return done == 0


def one_round(folder, env, count):
    """Returns (slowest sender's seconds, instances running after the round)."""
    program = str(folder / "Skiff")
    pids, gate = held_starts(program, env, count)
    time.sleep(0.2)  # every child is parked on the pipe
    released = time.monotonic()
    os.close(gate)
    ended = {}
    deadline = released + ROUND_TIMEOUT
    while len(ended) < count - 1 and time.monotonic() < deadline:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            time.sleep(0.001)
            continue
        ended[pid] = (time.monotonic() - released, status)
    time.sleep(SETTLE)
    running = [pid for pid in pids if pid not in ended and alive(pid)]
    failed = [pid for pid, (_, status) in ended.items() if status != 0]
    # End the round: the instance is asked to exit, and the sender waits until it has.
    subprocess.run([program, "exitUninstall"], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30)
    for pid in pids:
        if alive(pid):
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    if failed:
        raise RuntimeError("%d starts did not end with 0" % len(failed))
    slowest = max(seconds for seconds, _ in ended.values()) if ended else float("nan")
    return slowest, len(running)


def handover(folder, env, rounds):
    """Seconds of each second start beside a running instance, from its start to its end."""
    program = str(folder / "Skiff")
    quiet = dict(cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    instance = subprocess.Popen([program], **quiet)
    runtime = Path(env["XDG_RUNTIME_DIR"])
    deadline = time.monotonic() + 15
    while not any(p.name.startswith("localhost") and not p.name.endswith((".lock", ".new"))
                  for p in runtime.iterdir()):
        if time.monotonic() > deadline:
            instance.kill()
            raise RuntimeError("the running launcher did not start listening")
        time.sleep(0.01)
    times = []
    try:
        for r in range(rounds + 1):
            started = time.monotonic()
            status = subprocess.run([program], timeout=30, **quiet).returncode
            if status != 0:
                raise RuntimeError("a second start ended with %d" % status)
            if r > 0:  # the first warms the caches
                times.append(time.monotonic() - started)
    finally:
        subprocess.run([program, "exitUninstall"], timeout=30, **quiet)
        try:
            instance.wait(timeout=30)
        except subprocess.TimeoutExpired:
            instance.kill()
            instance.wait()
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--app", required=True, help="built application folder")
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--rounds", type=int, default=5, help="timed rounds per size")
    parser.add_argument("--handover-rounds", type=int, default=15)
    args = parser.parse_args()
    if not (Path(args.app) / "Skiff").exists():
        print("election: skipped, Skiff not built")
        return 0
    root, folder = prepare(args.app, args.scratch)
    index = 0
    lines = ["| election | starts at once | slowest start ms, median (range) | target ms | met |",
             "|---|---|---|---|---|"]
    print("launcher election, %d rounds of %s:" % (args.rounds, ", ".join(map(str, TARGETS))), flush=True)
    for count, target in TARGETS.items():
        times = []
        for _ in range(args.rounds):
            index += 1
            slowest, running = one_round(folder, environment(root, index), count)
            if running != 1:
                raise RuntimeError("%d instances after a round of %d" % (running, count))
            times.append(slowest)
        median = statistics.median(times)
        lines.append("| slowest start | %d | %.0f (%.0f-%.0f) | %.0f | %s |"
                     % (count, median * 1000, min(times) * 1000, max(times) * 1000, target * 1000,
                        "yes" if median <= target else "no"))
    lines += ["", "| exactly one instance | starts at once | instances after the round | met |",
              "|---|---|---|---|"]
    for count in EXACTNESS_SIZES:
        index += 1
        _, running = one_round(folder, environment(root, index), count)
        lines.append("| | %d | %d | %s |" % (count, running, "yes" if running == 1 else "no"))
    index += 1
    times = handover(folder, environment(root, index), args.handover_rounds)
    median = statistics.median(times)
    lines += ["", "| hand-over | rounds | second start ms, median (range) | target ms | met |",
              "|---|---|---|---|---|",
              "| second start beside a running instance | %d | %.0f (%.0f-%.0f) | %.0f | %s |"
              % (len(times), median * 1000, min(times) * 1000, max(times) * 1000, HANDOVER_TARGET * 1000,
                 "yes" if median <= HANDOVER_TARGET else "no")]
    print("\n".join(lines), flush=True)
    shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
