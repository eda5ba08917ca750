#!/usr/bin/env python3
"""Runs orx-stitch --multirow on a small row of photographs and checks the
orientation file it writes beside the panorama: one line per photograph in
name order, with yaw, pitch, roll and horizontal field of view in degrees and
the lens parameters, taken from the solved cameras.

usage: orientation_file_check.py ORX_STITCH TESTDATA WORKDIR
TESTDATA is the shared testdata folder ($ORX_TESTDATA wins); the check skips
(exit 77) only when the shared folder is absent (shared_data.py)."""
import math
import os
import subprocess
import sys

import shared_data

PHOTO = ('.jpg', '.jpeg', '.tif', '.tiff', '.png')


def fail(msg):
    print('FAIL: ' + msg)
    sys.exit(1)


def needed(testdata):
    """The photographs of the row, in name order."""
    row = os.path.join(testdata, 'adobe_small', 'goldengate')
    return [os.path.join(row, 'goldengate-%02d.png' % i) for i in range(6)]


def main():
    exe, given, work = sys.argv[1:4]
    photos = needed(shared_data.testdata(given))
    shared_data.need(photos, given)
    folder = os.path.dirname(photos[0])
    os.makedirs(work, exist_ok=True)
    out = os.path.join(work, 'row.jpg')
    txt = out + '.txt'
    for f in (out, txt):
        if os.path.exists(f):
            os.remove(f)
    run = subprocess.run([exe, '--multirow', folder, '--scale', '0.5', '--out', out],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    print(run.stdout)
    if run.returncode != 0:
        fail('orx-stitch answered %d' % run.returncode)
    if not os.path.isfile(txt):
        fail('no orientation file beside the panorama')
    names = sorted(n for n in os.listdir(folder) if n.lower().endswith(PHOTO))
    rows = [l.split() for l in open(txt) if l.strip()]
    lines = [l for l in rows if l[0] != 'pair']
    pairs = [l for l in rows if l[0] == 'pair']
    if rows[:len(lines)] != lines:
        fail('pair lines before image lines')
    if not pairs:
        fail('no pair lines')
    for p in pairs:
        if len(p) != 9 or p[1] not in names or p[2] not in names or p[1] == p[2] or p[3:9:2] != ['points', 'rms', 'max']:
            fail('bad pair line: ' + ' '.join(p))
        if not (int(p[4]) > 0 and 0 <= float(p[6]) <= float(p[8])):
            fail('pair figures out of range: ' + ' '.join(p))
    if [l[0] for l in lines] != names:
        fail('lines name %s, photographs are %s' % ([l[0] for l in lines], names))
    poses = []
    for l in lines:
        try:
            yaw, pitch, roll, hfov = (float(v) for v in l[1:5])
        except ValueError:
            fail('not four angles: ' + ' '.join(l))
        if 'lens' not in l or len(l) < l.index('lens') + 2:
            fail('no lens parameters: ' + ' '.join(l))
        if 'unconnected' in l:
            fail('a photograph of an overlapping row is unconnected: ' + l[0])
        if not (0 <= yaw < 360 and -90 <= pitch <= 90 and -180 <= roll <= 180 and 1 < hfov < 180):
            fail('angles out of range: ' + ' '.join(l))
        poses.append((yaw, pitch, roll, hfov))
    # The solved cameras, not the start poses: one lens for the row, and
    # neighbours turned by less than a field of view but not standing still.
    if len({p[3] for p in poses}) != 1:
        fail('fields of view differ within one lens: %s' % [p[3] for p in poses])
    hfov = poses[0][3]
    for a, b in zip(poses, poses[1:]):
        step = abs(math.remainder(b[0] - a[0], 360.0))
        if not (0.1 * hfov < step < hfov):
            fail('yaw step %.2f for a field of view of %.2f' % (step, hfov))
    print('orientation file: %d image lines, %d pair lines, field of view %.2f' % (len(lines), len(pairs), hfov))

    # Only beside a saved panorama: a save that fails (the name is a FIFO,
    # which no save replaces) leaves the older orientation file as it was.
    fifo = os.path.join(work, 'fifo.jpg')
    for f in (fifo, fifo + '.txt'):
        if os.path.lexists(f):
            os.remove(f)
    os.mkfifo(fifo)
    with open(fifo + '.txt', 'w') as f:
        f.write('older run\n')
    run = subprocess.run([exe, '--multirow', folder, '--scale', '0.25', '--out', fifo],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    print(run.stdout)
    if run.returncode != 1 or 'saved %s: NO' % fifo not in run.stdout:
        fail('a save that cannot replace its target: exit %d, not 1 with "NO"' % run.returncode)
    if open(fifo + '.txt').read() != 'older run\n':
        fail('the orientation file was written beside a panorama that was not saved')
    # An orientation file that cannot be written fails the run, named.
    blocked = os.path.join(work, 'blocked.jpg')
    if os.path.lexists(blocked):
        os.remove(blocked)
    os.makedirs(blocked + '.txt', exist_ok=True)
    run = subprocess.run([exe, '--multirow', folder, '--scale', '0.25', '--out', blocked],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    print(run.stdout)
    if run.returncode != 1 or 'cannot write %s.txt' % blocked not in run.stdout:
        fail('an orientation file that cannot be written: exit %d, not 1 naming it' % run.returncode)
    return 0


if __name__ == '__main__':
    sys.exit(main())
