#!/usr/bin/env python3
"""Runs orx-stitch (single row and --multirow) with TMPDIR on a small file
system (a tmpfs in a private mount namespace) of two sizes each: one that
fills while the photographs load and one that fills when the stitch writes
its first files. Each run must end
with exit code 1 and the reason for the temporary file that could not be
written, and say nothing about the photographs after it (no "overlaps none",
no "needs at least two", no count of photographs that loaded).

usage: full_temp_check.py ORX_STITCH TESTDATA
TESTDATA is the shared testdata folder ($ORX_TESTDATA wins). Exit code 77
when the shared folder is absent (shared_data.py) or no small file system
can be made (it takes root)."""
import os
import subprocess
import sys

import shared_data

BLAMES = ('overlaps none', 'needs at least two', 'photographs loaded', 'connected')


def needed(testdata):
    """The nine photographs of the ring."""
    ring = os.path.join(testdata, 'durlach_ring')
    return [os.path.join(ring, 'P10603%02d.JPG' % i) for i in range(69, 78)]


def main():
    exe, given = sys.argv[1:3]
    photos = needed(shared_data.testdata(given))
    shared_data.need(photos, given)
    folder = os.path.dirname(photos[0])
    probe = subprocess.run(['unshare', '-m', 'sh', '-c', 'mount -t tmpfs -o size=64k tmpfs /mnt'],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if probe.returncode != 0:
        print('no small file system (unshare -m and mount -t tmpfs need root): ' + probe.stdout.strip())
        return 77
    failed = False
    # 8 MB: the full-size copies of the photographs do not all fit; 64 MB:
    # they do, the stitch's first files do not. The multi-row road keeps
    # smaller copies: 40 MB hold them, not its first files.
    for road, size, stage in (([], '8m', '_ffs_'), ([], '64m', '_oi_'), (['--multirow'], '8m', '_fs_'),
                              (['--multirow'], '40m', '_oi_')):
        script = ('mount --make-rprivate / && d=$(mktemp -d) && mount -t tmpfs -o size=%s tmpfs "$d" && '
                  'TMPDIR="$d" "$0" %s "$1" --out "$d/out.jpg" --threads 2; rc=$?; umount "$d"; rmdir "$d"; exit $rc'
                  % (size, ' '.join(road)))
        run = subprocess.run(['unshare', '-m', 'sh', '-c', script, exe, folder], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, timeout=600)
        size = ' '.join(road + [size])
        print('--- TMPDIR on %s:\n%s' % (size, run.stdout))
        lines = run.stdout.splitlines()
        reason = [i for i, l in enumerate(lines) if 'kann nicht geschrieben werden' in l and stage in l]
        if run.returncode != 1:
            print('FAIL (%s): exit code %d, not 1' % (size, run.returncode))
            failed = True
        if not reason:
            print('FAIL (%s): no reason naming the %s file that could not be written' % (size, stage))
            failed = True
            continue
        after = lines[reason[0]:]
        for b in BLAMES:
            if any(b in l for l in after):
                print('FAIL (%s): after the disk failure the run still says "%s"' % (size, b))
                failed = True
        if sum('kann nicht geschrieben werden' in l for l in lines) != 1:
            print('FAIL (%s): the reason is not told exactly once' % size)
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
