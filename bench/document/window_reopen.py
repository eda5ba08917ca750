#!/usr/bin/env python3
"""Reopening a project in the program's window, two builds alternating.

    window_reopen.py PROJECT PROGRAM_A PROGRAM_B [RUNS]

Starts each program offscreen with PROJECT on its command line (a fresh
settings folder each time) and takes the open as done when the process has
used no CPU time for two seconds: the time is that of its last busy moment.
Prints each run, the medians, their ratio B / A and the machine load.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICK
    except (OSError, IndexError, ValueError):
        return None


def open_once(program, project, settle=2.0, limit=300.0):
    home = tempfile.mkdtemp(prefix="orx_window_reopen_")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               TMPDIR=home, QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    proc = subprocess.Popen([program, project], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, cwd=os.path.dirname(project))
    last_cpu, last_busy = 0.0, start
    try:
        while time.monotonic() - start < limit:
            time.sleep(0.05)
            if proc.poll() is not None:
                break
            cpu = cpu_seconds(proc.pid)
            if cpu is None:
                break
            now = time.monotonic()
            if cpu > last_cpu + 0.02:
                last_cpu, last_busy = cpu, now
            elif now - last_busy > settle and last_cpu > 0.5:
                break
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        shutil.rmtree(home, ignore_errors=True)
    return last_busy - start, last_cpu


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    project = os.path.abspath(sys.argv[1])
    programs = [os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    times = [[], []]
    print("load before:", os.getloadavg())
    for r in range(runs):
        for k in (0, 1):
            wall, cpu = open_once(programs[k], project)
            times[k].append(wall)
            print(f"run {r + 1} {'AB'[k]}: {wall:6.2f} s wall, {cpu:6.1f} s CPU  ({programs[k]})")
    a, b = statistics.median(times[0]), statistics.median(times[1])
    print(f"median A {a:.2f} s, B {b:.2f} s, B / A = {b / a:.2f}")
    print("load after:", os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
