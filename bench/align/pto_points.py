#!/usr/bin/env python3
"""Helpers of score_independent.sh for the outside stitcher's project files.

pto_points.py points PROJECT OUT
    writes the project's images ("i NAME WIDTH HEIGHT") and control points
    ("c A B xA yA xB yB") in the form orx-score-points reads.
pto_points.py score PROJECT [POINTS] [--pairs]
    scores the project's solution (its optimiser's orientations, field of
    view, radial terms and centre shifts) with the same measure
    orx-score-points uses: the angle between the two ends' rays, in pixels of
    the second image's focal distance. Without POINTS on the project's own
    points (in sample: the optimiser saw them); with POINTS (a points file
    of the "points" form, the same photographs in the same order) on those
    (out of sample). The rotation order and signs of the project format are
    not written down here; of the usual readings the one that fits the
    project's own points best is taken (a wrong one is off by degrees, not
    by pixels), and named in the output.
pto_points.py shared POINTS1 POINTS2
    how many points of POINTS2 have a point of POINTS1 on the same pair
    within 2 pixels at both ends (the two runs found the same feature).
pto_points.py apart PROJECT POINTS OUT
    writes PROJECT without its control points that lie within 3 pixels at
    both ends of a point of POINTS on the same pair (either order): a
    fitting set that shares no feature with the scoring set.
"""
import itertools
import math
import re
import sys


def parse(path):
    images, points = [], []
    for line in open(path, encoding='utf-8', errors='replace'):
        if line.startswith('i '):
            img = {'name': re.search(r'n"([^"]*)"', line).group(1)}
            for tok in re.sub(r'n"[^"]*"', '', line).split()[1:]:
                m = re.match(r'^([A-Za-z]+)(=?)(-?[0-9.eE+-]+)$', tok)
                if m:
                    key, link, val = m.groups()
                    img[key] = ('=', int(float(val))) if link else float(val)
            images.append(img)
        elif line.startswith('c '):
            v = {}
            for tok in line.split()[1:]:
                v[tok[0]] = float(tok[1:])
            points.append((int(v['n']), int(v['N']), v['x'], v['y'], v['X'], v['Y']))
    # Resolve links (v=0: the value of image 0).
    for img in images:
        for k, val in list(img.items()):
            if isinstance(val, tuple):
                img[k] = images[val[1]][k]
    return images, points


def read_points(path):
    points = []
    for line in open(path, encoding='utf-8'):
        t = line.split()
        if t and t[0] == 'c':
            points.append((int(t[1]), int(t[2])) + tuple(float(v) for v in t[3:7]))
    return points


def shared(first, second):
    near = {}
    for a, b, xa, ya, xb, yb in read_points(first):
        near.setdefault((a, b), []).append((xa, ya, xb, yb))
    pts = read_points(second)
    same = 0
    for a, b, xa, ya, xb, yb in pts:
        for qa, qy, qb, qyb in near.get((a, b), []):
            if abs(qa - xa) < 2 and abs(qy - ya) < 2 and abs(qb - xb) < 2 and abs(qyb - yb) < 2:
                same += 1
                break
    print('shared points: %d of %d scoring points lie within 2 px of a fitting point (%.1f %%)'
          % (same, len(pts), 100.0 * same / max(1, len(pts))))


def apart(project, scoring, out):
    near = {}
    for a, b, xa, ya, xb, yb in read_points(scoring):
        near.setdefault((a, b), []).append((xa, ya, xb, yb))
        near.setdefault((b, a), []).append((xb, yb, xa, ya))
    kept = dropped = 0
    with open(out, 'w', encoding='utf-8') as f:
        for line in open(project, encoding='utf-8', errors='replace'):
            if line.startswith('c '):
                v = {tok[0]: float(tok[1:]) for tok in line.split()[1:]}
                a, b = int(v['n']), int(v['N'])
                if any(abs(q[0] - v['x']) < 3 and abs(q[1] - v['y']) < 3 and abs(q[2] - v['X']) < 3
                       and abs(q[3] - v['Y']) < 3 for q in near.get((a, b), [])):
                    dropped += 1
                    continue
                kept += 1
            f.write(line)
    print('fitting points: %d kept, %d left out as found by the scoring run too' % (kept, dropped))


def write_points(project, out):
    images, points = parse(project)
    with open(out, 'w') as f:
        for img in images:
            f.write('i %s %d %d\n' % (img['name'].split('/')[-1], int(img['w']), int(img['h'])))
        for p in points:
            f.write('c %d %d %.4f %.4f %.4f %.4f\n' % p)


def rot(axis, a):
    c, s = math.cos(a), math.sin(a)
    if axis == 'x':
        return [[1, 0, 0], [0, c, -s], [0, s, c]]
    if axis == 'y':
        return [[c, 0, s], [0, 1, 0], [-s, 0, c]]
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def apply_t(m, v):
    return [m[0][i] * v[0] + m[1][i] * v[1] + m[2][i] * v[2] for i in range(3)]


def ray(img, x, y, signs, shift_sign):
    w, h = img['w'], img['h']
    f = (w / 2.0) / math.tan(math.radians(img['v']) / 2.0)
    a, b, c = img.get('a', 0.0), img.get('b', 0.0), img.get('c', 0.0)
    norm = min(w, h) / 2.0
    px = x - w / 2.0 - shift_sign * img.get('d', 0.0)
    py = y - h / 2.0 - shift_sign * img.get('e', 0.0)
    rp = math.hypot(px, py) / norm
    # Photo radius = ideal radius x (a r^3 + b r^2 + c r + 1 - a - b - c): Newton for the ideal one.
    r = rp
    for _ in range(20):
        g = r * (a * r ** 3 + b * r ** 2 + c * r + 1 - a - b - c) - rp
        dg = 4 * a * r ** 3 + 3 * b * r ** 2 + 2 * c * r + 1 - a - b - c
        if abs(dg) < 1e-12:
            break
        r -= g / dg
    k = r / rp if rp > 1e-12 else 1.0
    v = [px * k, py * k, f]
    sy, sp, sr = signs
    m = mul(rot('z', sr * math.radians(img['r'])), mul(rot('x', sp * math.radians(img['p'])),
                                                       rot('y', sy * math.radians(img['y']))))
    wv = apply_t(m, v)
    l = math.sqrt(sum(t * t for t in wv))
    return [t / l for t in wv], f


def errors(images, points, signs, shift_sign):
    out = []
    for a, b, xa, ya, xb, yb in points:
        ra, _ = ray(images[a], xa, ya, signs, shift_sign)
        rb, fb = ray(images[b], xb, yb, signs, shift_sign)
        d = max(-1.0, min(1.0, sum(p * q for p, q in zip(ra, rb))))
        out.append(((min(a, b), max(a, b)), math.acos(d) * fb))
    return out


def rms(v):
    return math.sqrt(sum(e * e for e in v) / len(v)) if v else 0.0


def score(project, scoring=None, list_pairs=False):
    images, points = parse(project)
    if not points:
        print('outside optimiser: no control points')
        return
    best = None
    for signs in itertools.product((1, -1), repeat=3):
        for shift_sign in (1, -1):
            e = errors(images, points, signs, shift_sign)
            r = rms([x for _, x in e])
            if best is None or r < best[0]:
                best = (r, e, signs, shift_sign)
    r, e, signs, shift_sign = best
    what = 'on its own points (in sample)'
    if scoring:
        points = read_points(scoring)
        e = errors(images, points, signs, shift_sign)
        r = rms([x for _, x in e])
        what = 'fitted on other points, scored on these (out of sample)'
    if not e:
        print('outside optimiser: no points to score')
        return
    pairs = {}
    for key, x in e:
        pairs.setdefault(key, []).append(x)
    per = sorted(rms(v) for v in pairs.values())
    worst = max(pairs.items(), key=lambda kv: rms(kv[1]))
    name = lambda i: images[i]['name'].split('/')[-1]
    allv = sorted(x for _, x in e)
    if list_pairs:
        for key in sorted(pairs):
            v = pairs[key]
            print('outside %-28s %6d %8.2f %8.2f %8.2f' % (name(key[0]) + '-' + name(key[1]), len(v), rms(v),
                                                        sorted(v)[len(v) // 2], max(v)))
    far = sum(1 for v in per if v > 3.0 * per[len(per) // 2])
    print('outside optimiser %s: %d points in %d pairs, RMS %.2f px, median %.2f px, max %.2f px'
          % (what, len(allv), len(pairs), r, allv[len(allv) // 2], allv[-1]))
    print('outside optimiser: median pair RMS %.2f px, worst pair %s-%s RMS %.2f px, %d pair(s) above 3 x median '
          '(reading: signs %s, shift %+d)'
          % (per[len(per) // 2], name(worst[0][0]), name(worst[0][1]), rms(worst[1]), far, signs, shift_sign))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == 'points':
        write_points(sys.argv[2], sys.argv[3])
    elif len(sys.argv) in (3, 4, 5) and sys.argv[1] == 'score':
        rest = sys.argv[3:]
        list_pairs = '--pairs' in rest
        rest = [a for a in rest if a != '--pairs']
        score(sys.argv[2], rest[0] if rest else None, list_pairs)
    elif len(sys.argv) == 5 and sys.argv[1] == 'apart':
        apart(sys.argv[2], sys.argv[3], sys.argv[4])
    elif len(sys.argv) == 4 and sys.argv[1] == 'shared':
        shared(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
