#!/usr/bin/env python3
"""orx-stitch as a script meets it: help and version, wrong options and
output names refused before any work (exit 2 or 1, in under a second; a
value out of its range with the option's name), one usage for both roads, each
bad photograph refused with its own reason, the format the output name asks
for, a photograph that overlaps none of the others left out by name, the
work folder under $TMPDIR and gone afterwards (also after Ctrl-C, and a
killed run's folder gone at the next start).

usage: command_line_check.py ORX_STITCH TESTDATA WORKDIR
TESTDATA is the shared testdata folder ($ORX_TESTDATA wins): a few small
photographs of one row, a camera JPEG (the source of the damaged ones) and an
unrelated photograph come from it. The check skips (exit 77) only when the
shared folder is absent (shared_data.py)."""
import os
import shutil
import signal
import subprocess
import sys
import time

import shared_data

failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failures.append(what)


def run(exe, args, env, timeout=300, cwd=None):
    return subprocess.run([exe] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout, env=env, cwd=cwd)


def leftovers(tmp):
    return [n for n in os.listdir(tmp) if n.startswith('orx-stitch-')]


def with_focal35(src, mm):
    """The bytes of JPEG src with its EXIF 35 mm equivalent focal length
    (tag 0xA405, a SHORT of a little-endian EXIF block) set to mm."""
    data = bytearray(open(src, 'rb').read())
    tag = b'\x05\xa4\x03\x00\x01\x00\x00\x00'
    i = data.find(tag, 0, 65536)
    if i < 0:
        return None
    data[i + 8:i + 10] = mm.to_bytes(2, 'little')
    return bytes(data)


def jpeg_claiming(src, size):
    """The bytes of JPEG src with its frame header claiming size x size."""
    data = bytearray(open(src, 'rb').read())
    i = 2
    while i + 9 < len(data) and data[i] == 0xFF:
        marker, length = data[i + 1], int.from_bytes(data[i + 2:i + 4], 'big')
        if marker in (0xC0, 0xC1, 0xC2):
            data[i + 5:i + 7] = size.to_bytes(2, 'big')
            data[i + 7:i + 9] = size.to_bytes(2, 'big')
            return bytes(data)
        i += 2 + length
    return None


def needed(testdata):
    """The row's photographs, then those of a ring of camera JPEGs (the
    first is the source of the damaged ones) and the unrelated one."""
    row = os.path.join(testdata, 'adobe_small', 'goldengate')
    ring = os.path.join(testdata, 'durlach_ring')
    return [os.path.join(row, 'goldengate-%02d.png' % i) for i in range(6)] + [
        os.path.join(ring, 'P10603%02d.JPG' % i) for i in range(69, 78)] + [
        os.path.join(testdata, 'adobe_small', 'rio', 'rio-00.png')]


def main():
    exe, given, work = sys.argv[1:4]
    exe = os.path.abspath(exe)
    photos = needed(shared_data.testdata(given))
    shared_data.need(photos, given)
    folder, distractor = os.path.dirname(photos[0]), photos[-1]
    ring = photos[6:-1]
    jpeg = ring[0]

    shutil.rmtree(work, ignore_errors=True)
    tmp = os.path.join(work, 'tmp')
    os.makedirs(tmp)
    env = dict(os.environ, TMPDIR=tmp)

    r = run(exe, ['--help'], env)
    check(r.returncode == 0 and 'usage: orx-stitch' in r.stdout, '--help prints the usage, exit 0')
    r = run(exe, ['--version'], env)
    check(r.returncode == 0 and r.stdout.startswith('orx-stitch '), '--version, exit 0')
    for bad in (['--threads', 'abc'], ['--threads', '0'], ['--threads', '4x'], ['--frobnicate']):
        r = run(exe, [folder] + bad, env)
        check(r.returncode == 2, 'refused with exit 2: %s' % ' '.join(bad))
    r = run(exe, [folder, '--threads', 'abc', '--multirow'], env)
    check(r.returncode == 2, 'multi-row: --threads abc refused with exit 2')
    r = run(exe, [folder, '--multirow', '--blend', 'best'], env)
    check(r.returncode == 2 and 'static, seams or auto' in r.stdout, 'multi-row: --blend best refused with exit 2')
    # Every value out of its range, not a number, or missing: exit 2 naming
    # the option, before any work (no banner).
    for bad in (['--lens', '99'], ['--lens', '-2'], ['--level', '-1'], ['--level', '4'], ['--level', '1x'],
                ['--focal', 'nan'], ['--focal', 'inf'], ['--focal', '0'], ['--focal', '1e9'],
                ['--scale', '1e6'], ['--scale', '0'], ['--scale', '-1'], ['--scale', 'nan'], ['--scale', ''],
                ['--level'], ['--out']):
        r = run(exe, ['--multirow', folder] + bad, env)
        check(r.returncode == 2 and bad[0] in r.stdout and 'photographs of' not in r.stdout,
              'multi-row: refused with exit 2 and the option named: %s' % ' '.join(bad))
    # One reader for both roads: the other road's options, no folder, an
    # unknown option named in the one usage's hint.
    for args, said in ((['--multirow'], 'no photo folder given'), ([folder, '--level', '2'], '--level'),
                       (['--multirow', folder, '--raw', 'x.raw'], '--raw'),
                       (['--multirow', folder, '--frobnicate'], '--frobnicate'),
                       ([folder, '--frobnicate'], '--frobnicate')):
        r = run(exe, args, env)
        check(r.returncode == 2 and said in r.stdout and 'orx-stitch --help' in r.stdout,
              'refused with exit 2 (%s): %s' % (said, ' '.join(args)))
    r = run(exe, ['--help'], env)
    check('--focal MM' in r.stdout and r.stdout.count('usage:') == 1, 'one usage, --focal in it')

    # Refused before the stitch: a missing folder, a folder as the name, no
    # format (a wrong command line).
    for out, reason, code in ((os.path.join(work, 'missing', 'p.jpg'), 'no folder', 1),
                              (work, 'is a folder', 1),
                              (os.path.join(work, 'p.xyz'), 'no image format writes', 2)):
        for multi in ([], ['--multirow']):
            r = run(exe, [folder, '--out', out] + multi, env)
            check(r.returncode == code and reason in r.stdout and 'photographs of' not in r.stdout,
                  'refused at once with exit %d%s: %s (%s)' % (code, ' (multi-row)' if multi else '', out, reason))

    # Each bad photograph with its own reason.
    bad = os.path.join(work, 'bad')
    os.makedirs(bad)
    first = [jpeg]
    os.symlink('loop2.jpg', os.path.join(bad, 'loop1.jpg'))
    os.symlink('loop1.jpg', os.path.join(bad, 'loop2.jpg'))
    with open(os.path.join(bad, 'text.jpg'), 'w') as f:
        f.write('not a picture' * 100)
    os.makedirs(os.path.join(bad, 'folder.jpg'))
    expected = ['loop1.jpg: Too many levels of symbolic links', 'folder.jpg: not a regular file',
                'text.jpg !']
    if first:
        whole = open(first[0], 'rb').read()
        with open(os.path.join(bad, 'cut.jpg'), 'wb') as f:
            f.write(whole[:len(whole) // 3])
        with open(os.path.join(bad, 'claims30k.jpg'), 'wb') as f:
            f.write(jpeg_claiming(first[0], 30000))
        expected += ['cut.jpg ist beschädigt oder unvollständig', 'claims30k.jpg ist zu groß: 30000 x 30000']
    r = run(exe, [bad, '--out', os.path.join(work, 'bad.jpg')], env)
    print(r.stdout)
    check(r.returncode == 1, 'a folder of bad photographs: exit 1')
    for e in expected:
        check(e in r.stdout, 'reason given: ' + e)

    # The format the name asks for, and the work folder under $TMPDIR.
    magic = {'.tif': (b'II*\0', b'MM\0*'), '.psd': (b'8BPS',), '.png': (b'\x89PNG',), '.jpg': (b'\xff\xd8',)}
    for ext, heads in magic.items():
        out = os.path.join(work, 'pano' + ext)
        r = run(exe, [folder, '--out', out, '--threads', '2'], env)
        ok = r.returncode == 0 and os.path.isfile(out) and open(out, 'rb').read(4).startswith(heads)
        check(ok, 'the bytes of the format the name asks for: ' + ext)
        check('2 thread(s)' in r.stdout, 'the banner names the threads the pool runs (%s)' % ext)
    check(leftovers(tmp) == [], 'no work folder left under $TMPDIR')

    # Without --out both roads save the usage's default name.
    here = os.path.join(work, 'here')
    os.makedirs(here)
    r = run(exe, ['--multirow', os.path.abspath(folder), '--scale', '0.25'], env, cwd=here)
    check(r.returncode == 0 and os.path.isfile(os.path.join(here, 'orx-stitch.jpg')),
          'multi-row without --out: saved as orx-stitch.jpg, exit %d' % r.returncode)

    # Multi-row: an unrelated photograph among the row is left out by name.
    mix = os.path.join(work, 'mix')
    os.makedirs(mix)
    for n in os.listdir(folder):
        shutil.copy(os.path.join(folder, n), mix)
    shutil.copy(distractor, os.path.join(mix, 'zz-distractor.png'))
    r = run(exe, ['--multirow', mix, '--out', os.path.join(work, 'mix.jpg')], env)
    check(r.returncode == 0 and 'left out %s: no verified links to any connected photograph' %
          os.path.join(mix, 'zz-distractor.png') in r.stdout,
          'multi-row: the unrelated photograph is named and left out, and why')
    # Single row: the same, and the panorama is the one of the row alone.
    def result_line(out):
        return [l for l in out.splitlines() if l.startswith('result: ')]
    plain = run(exe, [folder, '--out', os.path.join(work, 'row.jpg')], env)
    r = run(exe, [mix, '--out', os.path.join(work, 'mix-row.jpg')], env)
    check(r.returncode == 0 and 'left out %s: it overlaps none' % os.path.join(mix, 'zz-distractor.png')
          in r.stdout and 'zz-distractor.png überlappt mit keinem anderen Bild' in r.stdout,
          'single row: the unrelated photograph is named and left out')
    check(result_line(r.stdout) != [] and result_line(r.stdout) == result_line(plain.stdout),
          'single row: the result is that of the row without it')
    # Two photographs that share nothing: refused, exit 1.
    pair = os.path.join(work, 'pair')
    os.makedirs(pair)
    shutil.copy(os.path.join(folder, sorted(os.listdir(folder))[0]), pair)
    shutil.copy(distractor, os.path.join(pair, 'zz-distractor.png'))
    r = run(exe, [pair, '--out', os.path.join(work, 'pair.jpg')], env)
    check(r.returncode == 1 and 'Keine Bilder verbunden.' in r.stdout and not os.path.exists(
        os.path.join(work, 'pair.jpg')), 'single row: two unrelated photographs are refused, exit 1')

    # A focal length that would lay two photographs over more than a full
    # turn (the pair covers some 65 degrees): refused with the reason, nothing saved.
    tiny = os.path.join(work, 'tiny-focal')
    os.makedirs(tiny)
    for src in ring[:2]:
        data = with_focal35(src, 2)
        check(data is not None, 'the EXIF focal length of %s can be set' % src)
        with open(os.path.join(tiny, os.path.basename(src)), 'wb') as f:
            f.write(data or b'')
    out = os.path.join(work, 'tiny-focal.jpg')
    r = run(exe, [tiny, '--out', out], env)
    check(r.returncode == 1 and 'Mit der Brennweite 2.0 mm würden die Bilder' in r.stdout and
          'mehr als eine volle Drehung' in r.stdout and not os.path.exists(out),
          'a focal length of 2 mm: refused, exit %d, nothing saved' % r.returncode)
    # The same photographs at their own focal length stitch within a turn.
    plain = os.path.join(work, 'own-focal')
    os.makedirs(plain)
    for src in ring[:2]:
        shutil.copy(src, plain)
    r = run(exe, [plain, '--out', os.path.join(work, 'own-focal.jpg')], env)
    hfov = [float(l.split('hfov ')[1].split()[0]) for l in r.stdout.splitlines() if l.startswith('result: ')]
    check(r.returncode == 0 and len(hfov) == 1 and 0 < hfov[0] < 360,
          'the same pair at its own focal length: exit %d, hfov %s' % (r.returncode, hfov))

    # Ctrl-C in the middle removes the work folder; a killed run's folder goes next time.
    for sig, code in ((signal.SIGINT, 128 + signal.SIGINT), (signal.SIGKILL, None)):
        p = subprocess.Popen([exe, folder, '--out', os.path.join(work, 'stopped.jpg')], env=env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while not leftovers(tmp) and time.time() < deadline and p.poll() is None:
            time.sleep(0.01)
        seen = leftovers(tmp)
        p.send_signal(sig)
        rc = p.wait(timeout=60)
        if sig == signal.SIGINT:
            check(bool(seen) and rc == code and leftovers(tmp) == [],
                  'Ctrl-C: exit %d, work folder removed (exit %d, seen %s)' % (code, rc, seen))
        else:
            stale = leftovers(tmp)
            r = run(exe, ['--out', os.path.join(work, 'x.xyz'), folder], env)
            check(bool(stale) and leftovers(tmp) == [] or not stale,
                  'a killed run leaves %s; the next run removes it' % stale)

    # Ctrl-C while the writer's fresh file lies beside the target (the
    # multi-row render of the ring streams into it for a while): the output
    # folder is left as it was.
    saves = os.path.join(work, 'saves')
    os.makedirs(saves)
    target = os.path.join(saves, 'r.tif')
    with open(target, 'wb') as f:
        f.write(b'older panorama')
    p = subprocess.Popen([exe, '--multirow', os.path.dirname(ring[0]), '--out', target], env=env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 300
    parts = []
    while not parts and time.time() < deadline and p.poll() is None:
        parts = [n for n in os.listdir(saves) if n.endswith('.part')]
        time.sleep(0.002)
    p.send_signal(signal.SIGINT)
    rc = p.wait(timeout=60)
    check(bool(parts) and rc == 128 + signal.SIGINT and sorted(os.listdir(saves)) == ['r.tif']
          and open(target, 'rb').read() == b'older panorama' and leftovers(tmp) == [],
          'Ctrl-C during a save: exit %d, the output folder as it was (fresh file seen: %s, left: %s)'
          % (rc, parts, sorted(os.listdir(saves))))
    if failures:
        print('%d failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
