#!/usr/bin/env python3
"""The program's temporary files after its end by a signal: SIGTERM (as at
logout), SIGINT and SIGHUP remove the run's own folder in pano_temp with what
it holds; the folder a SIGKILL leaves is removed by the next start, while the
folder of a run that still lives stays.

usage: stop_signal_check.py ORRAVIXQT WORKDIR"""
import os
import shutil
import signal
import subprocess
import sys
import time

failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def runs(pano_temp):
    return sorted(n for n in os.listdir(pano_temp) if n.startswith('run-')) if os.path.isdir(pano_temp) else []


def start(exe, env, pano_temp, known):
    """Starts the program; returns it and its run folder, once there."""
    p = subprocess.Popen([exe], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while time.time() < deadline and p.poll() is None:
        mine = [n for n in runs(pano_temp) if n not in known and n.startswith('run-%d-' % p.pid)]
        if mine:
            return p, mine[0]
        time.sleep(0.05)
    return p, None


def main():
    exe, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    home, tmp = os.path.join(work, 'home'), os.path.join(work, 'tmp')
    os.makedirs(home)
    os.makedirs(tmp)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, '.config'), TMPDIR=tmp,
               XDG_RUNTIME_DIR=tmp, QT_QPA_PLATFORM='offscreen')
    pano_temp = os.path.join(tmp, 'orravix-%d' % os.geteuid(), 'pano_temp')

    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        p, folder = start(exe, env, pano_temp, [])
        check(folder is not None, 'signal %d: the run keeps its files in a folder of its own' % sig)
        if folder:
            # What a run keeps there: its full-size copies among others.
            with open(os.path.join(pano_temp, folder, 'pan1_0_1_ffs_1.jpg'), 'wb') as f:
                f.write(b'x' * 100000)
        p.send_signal(sig)
        try:
            rc = p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            rc = p.wait()
        check(rc == 128 + sig and runs(pano_temp) == [],
              'signal %d: exit %d (%d), the run folder removed (left: %s)' % (sig, 128 + sig, rc, runs(pano_temp)))

    # A kill leaves the folder; the next start removes it, not that of a live run.
    killed, stale = start(exe, env, pano_temp, [])
    live, kept = start(exe, env, pano_temp, [stale] if stale else [])
    killed.kill()
    killed.wait()
    check(stale is not None and kept is not None and runs(pano_temp) == sorted([stale, kept]),
          'after a kill its folder is left: %s' % runs(pano_temp))
    nxt, fresh = start(exe, env, pano_temp, [stale, kept])
    check(fresh is not None and runs(pano_temp) == sorted([kept, fresh]),
          'the next start removes the folder of the killed run, keeps the live one: %s' % runs(pano_temp))
    for p in (live, nxt):
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
    check(runs(pano_temp) == [], 'all gone at the end: %s' % runs(pano_temp))
    if failures:
        print('%d failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
