#!/usr/bin/env python3
"""compare_truth.py TRUTH ORIENTATIONS

Compares an orientation file of orx-stitch --multirow with the exact
orientations of a synthetic set (../shared/testdata/synth_*/truth.txt, same
form). A solution is right up to one rotation of the whole sphere: that
rotation is fitted (least squares over every matched view's three axes) and
taken out; then per view the angle between its true and solved viewing
axis, its roll difference and the whole rotation's angle are printed, and
the largest of them. Views that the file marks unconnected or leaves out
are listed apart.
"""
import math
import sys


def rot(axis, a):
    c, s = math.cos(a), math.sin(a)
    if axis == 'x':
        return [[1, 0, 0], [0, c, -s], [0, s, c]]
    if axis == 'y':
        return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def tr(a):
    return [[a[j][i] for j in range(3)] for i in range(3)]


def world(yaw, pitch, roll):
    d = math.radians
    return mul(rot('y', d(yaw)), mul(rot('x', d(pitch)), rot('z', d(roll))))


def read(path):
    out = {}
    for line in open(path, encoding='utf-8'):
        t = line.split()
        if not t or t[0].startswith('#') or t[0] == 'pair' or len(t) < 4:
            continue
        try:
            y, p, r = float(t[1]), float(t[2]), float(t[3])
        except ValueError:
            continue
        out[t[0].split('/')[-1]] = (world(y, p, r), 'unconnected' in t)
    return out


def angle(m):
    c = (m[0][0] + m[1][1] + m[2][2] - 1.0) / 2.0
    return math.degrees(math.acos(max(-1.0, min(1.0, c))))


def nearest_rotation(m):
    # Polar factor by Newton iteration: X <- (X + X^-T) / 2.
    x = [row[:] for row in m]
    for _ in range(60):
        a = x
        det = (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0])
               + a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
        if abs(det) < 1e-15:
            break
        inv_t = [[0.0] * 3 for _ in range(3)]
        for i in range(3):
            for j in range(3):
                r = [k for k in range(3) if k != i]
                c = [k for k in range(3) if k != j]
                minor = a[r[0]][c[0]] * a[r[1]][c[1]] - a[r[0]][c[1]] * a[r[1]][c[0]]
                inv_t[i][j] = ((-1) ** (i + j)) * minor / det
        x = [[(a[i][j] + inv_t[i][j]) / 2.0 for j in range(3)] for i in range(3)]
    return x


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    truth, solved = read(sys.argv[1]), read(sys.argv[2])
    names = sorted(n for n in truth if n in solved and not solved[n][1])
    missing = sorted(n for n in truth if n not in names)
    if not names:
        sys.exit('compare_truth.py: no view in common')
    # Q maximises sum trace(Q T_i S_i^T): Q = polar factor of sum S_i T_i^T.
    acc = [[0.0] * 3 for _ in range(3)]
    for n in names:
        m = mul(solved[n][0], tr(truth[n][0]))
        for i in range(3):
            for j in range(3):
                acc[i][j] += m[i][j]
    q = nearest_rotation(acc)
    # One pass of the fit again without the worst views (a group placed far
    # off would otherwise turn the common rotation).
    def errors(q):
        out = {}
        for n in names:
            t = mul(q, truth[n][0])
            s = solved[n][0]
            axis_t = [t[0][2], t[1][2], t[2][2]]
            axis_s = [s[0][2], s[1][2], s[2][2]]
            d = sum(a * b for a, b in zip(axis_t, axis_s))
            out[n] = (math.degrees(math.acos(max(-1.0, min(1.0, d)))), angle(mul(tr(t), s)))
        return out
    e = errors(q)
    good = sorted(names, key=lambda n: e[n][1])[:max(3, (len(names) * 3) // 4)]
    acc = [[0.0] * 3 for _ in range(3)]
    for n in good:
        m = mul(solved[n][0], tr(truth[n][0]))
        for i in range(3):
            for j in range(3):
                acc[i][j] += m[i][j]
    q = nearest_rotation(acc)
    e = errors(q)
    for n in names:
        print('%-16s axis %8.4f deg  rotation %8.4f deg' % (n, e[n][0], e[n][1]))
    worst = max(names, key=lambda n: e[n][1])
    off = [n for n in names if e[n][1] > 0.1]
    print('placed %d of %d; max axis error %.4f deg, max rotation error %.4f deg (%s); %d view(s) above 0.1 deg'
          % (len(names), len(truth), max(v[0] for v in e.values()), e[worst][1], worst, len(off)))
    if missing:
        print('not placed: ' + ' '.join(missing))


if __name__ == '__main__':
    main()
