#!/usr/bin/env python3
"""The orx-stitch check scripts against a testdata folder that lacks one of
their photographs: with the shared folder there (with or without CI) each
fails and names the photograph; without it, and without CI, each skips.
No photograph is read: each script stops before it runs orx-stitch.

usage: shared_data_test.py WORKDIR"""
import importlib
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = ('orientation_file_check', 'command_line_check', 'full_temp_check')
failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def run(script, testdata, env, work):
    args = [sys.executable, os.path.join(HERE, script + '.py'), '/nonexistent/orx-stitch', testdata]
    if script != 'full_temp_check':
        args.append(os.path.join(work, 'out-' + script))
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env, timeout=30)


def main():
    work = os.path.abspath(sys.argv[1])
    shutil.rmtree(work, ignore_errors=True)
    sys.path.insert(0, HERE)
    base = {k: v for k, v in os.environ.items() if k not in ('CI', 'ORX_TESTDATA')}
    for script in SCRIPTS:
        # A copy of the shared folder with every photograph the script names
        # but one (the last, so that the check cannot stop at the first).
        testdata = os.path.join(work, script, 'shared', 'testdata')
        photos = importlib.import_module(script).needed(testdata)
        check(len(photos) > 1, '%s names its photographs' % script)
        for p in photos[:-1]:
            os.makedirs(os.path.dirname(p), exist_ok=True)
            open(p, 'wb').close()
        missing = photos[-1]
        cases = (('CI, shared folder given', dict(base, CI='true'), testdata, 1),
                 ('no CI, shared folder given', base, testdata, 1),
                 ('no CI, shared folder through ORX_TESTDATA', dict(base, ORX_TESTDATA=testdata),
                  os.path.join(work, 'absent', 'testdata'), 1),
                 ('CI, shared folder absent', dict(base, CI='1'), os.path.join(work, 'absent', 'testdata'), 1),
                 ('no CI, shared folder absent', base, os.path.join(work, 'absent', 'testdata'), 77))
        for what, env, given, code in cases:
            r = run(script, given, env, work)
            named = photos[-1] if given == testdata or 'ORX_TESTDATA' in env else None
            said = named is None or named in r.stdout
            check(r.returncode == code and said and ('FAIL' if code == 1 else 'SKIP') in r.stdout,
                  '%s, %s: exit %d (%d), %s named: %s' % (script, what, code, r.returncode, missing,
                                                       r.stdout.strip()))
    if failures:
        print('%d failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
