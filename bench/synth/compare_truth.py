#!/usr/bin/env python3
"""Orientations of orx-stitch --multirow (the FILE.txt beside its output)
against a synthetic set's truth.txt.

A solution is right up to one rotation of the whole sphere: that rotation
is fitted to the views' camera frames (least squares, Horn's quaternion
method), views more than 1 degree off are left out of the fit and it is
fitted again; the fit starts from the one view's rotation under which
most views agree. Per view: the angle between the true and the solved viewing
axis and the roll about it. Prints one line per view and a summary:
placed views, unconnected ones, the largest error of the placed views and
the views off by more than --limit degrees.

    compare_truth.py TRUTH.txt SOLVED.txt [--limit 0.1] [--quiet]
"""
import math
import os
import sys

# The rotation helpers of the independent-point scorer.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'align'))
from pto_points import mul, rot  # noqa: E402


def tr(a):
    return [[a[j][i] for j in range(3)] for i in range(3)]


def pose(yaw, pitch, roll):
    d = math.pi / 180
    return mul(rot('y', yaw * d), mul(rot('x', pitch * d), rot('z', roll * d)))


def read(path):
    views, unconnected, notes = {}, set(), []
    for line in open(path):
        f = line.split()
        if not f or f[0].startswith('#'):
            continue
        if f[0] in ('pair', 'left', 'misplaced', 'note'):
            notes.append(line.rstrip())
            continue
        if len(f) < 5:
            continue
        views[f[0]] = pose(float(f[1]), float(f[2]), float(f[3]))
        if 'unconnected' in f[5:] or 'left-out' in f[5:]:
            unconnected.add(f[0])
    return views, unconnected, notes


def angle(a, b):
    t = sum(a[i][k] * b[i][k] for i in range(3) for k in range(3))
    return math.degrees(math.acos(max(-1.0, min(1.0, (t - 1) / 2))))


def horn(pairs):
    """Rotation G with found ~ G truth for the listed (truth, found) frames."""
    S = [[0.0] * 3 for _ in range(3)]
    for t, f in pairs:
        for c in range(3):  # each camera axis is one vector pair
            for i in range(3):
                for j in range(3):
                    S[i][j] += t[i][c] * f[j][c]
    sxx, sxy, sxz = S[0]
    syx, syy, syz = S[1]
    szx, szy, szz = S[2]
    N = [[sxx + syy + szz, syz - szy, szx - sxz, sxy - syx],
         [syz - szy, sxx - syy - szz, sxy + syx, szx + sxz],
         [szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy],
         [sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz]]
    # Largest eigenvector by power iteration on N shifted positive.
    shift = sum(abs(v) for row in N for v in row) + 1
    q = [1.0, 0.1, 0.1, 0.1]
    for _ in range(2000):
        q2 = [sum((N[i][j] + (shift if i == j else 0)) * q[j] for j in range(4)) for i in range(4)]
        n = math.sqrt(sum(v * v for v in q2))
        q = [v / n for v in q2]
    w, x, y, z = q
    return [[w*w + x*x - y*y - z*z, 2*(x*y - w*z), 2*(x*z + w*y)],
            [2*(x*y + w*z), w*w - x*x + y*y - z*z, 2*(y*z - w*x)],
            [2*(x*z - w*y), 2*(y*z + w*x), w*w - x*x - y*y + z*z]]


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    limit = 0.1
    if '--limit' in sys.argv:
        limit = float(sys.argv[sys.argv.index('--limit') + 1])
        args.remove(sys.argv[sys.argv.index('--limit') + 1])
    quiet = '--quiet' in sys.argv
    truth, _, _ = read(args[0])
    found, unconnected, notes = read(args[1])
    names = sorted(n for n in truth if n in found and n not in unconnected)
    # A start that outliers do not bend: the one view's rotation under which
    # most views agree to a degree, then least squares over those.
    best = None
    for n in names:
        G = mul(found[n], tr(truth[n]))
        agree = [m for m in names if angle(mul(G, truth[m]), found[m]) < 1.0]
        if best is None or len(agree) > len(best):
            best = agree
    use = best or names
    for _ in range(4):
        G = horn([(truth[n], found[n]) for n in use])
        err = {n: angle(mul(G, truth[n]), found[n]) for n in names}
        keep = [n for n in names if err[n] < 1.0]
        if len(keep) < 3 or keep == use:
            break
        use = keep
    worst = 0.0
    off = []
    for n in sorted(truth):
        if n not in found or n in unconnected:
            if not quiet:
                print('%s  not placed' % n)
            continue
        g = mul(G, truth[n])
        f = found[n]
        axis = math.degrees(math.acos(max(-1.0, min(1.0, sum(g[i][2] * f[i][2] for i in range(3))))))
        rel = mul(tr(g), f)
        roll = math.degrees(math.atan2(rel[1][0], rel[0][0]))
        e = err[n]
        worst = max(worst, e)
        if e > limit:
            off.append(n)
        if not quiet:
            print('%s  error %8.4f deg  axis %8.4f deg  roll %8.3f deg%s' % (n, e, axis, roll, '  OFF' if e > limit else ''))
    print('placed %d of %d, not placed %d, max error %.4f deg, off by more than %g deg: %d%s' % (
        len(names), len(truth), len(truth) - len(names), worst, limit, len(off),
        (' (' + ' '.join(off) + ')') if off else ''))
    for n in notes:
        if not n.startswith('pair'):
            print(n)


if __name__ == '__main__':
    main()
