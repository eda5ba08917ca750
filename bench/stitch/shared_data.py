"""The shared photographs of the orx-stitch check scripts, as the tests'
helper finds them: below $ORX_TESTDATA, else below the testdata folder the
script was given (../shared/testdata beside the source folder). A check
skips (exit 77) only where the shared folder is absent; where it is present,
or under CI, a missing photograph fails it and is named, so that a renamed
or lost file cannot turn the check into a silent skip."""
import os
import sys

SKIP = 77


def testdata(given):
    """The testdata folder: $ORX_TESTDATA when set, else the given one."""
    return os.path.normpath(os.environ.get('ORX_TESTDATA') or given)


def ci():
    v = os.environ.get('CI', '')
    return v not in ('', 'false', '0')


def shared_expected(given):
    """True under CI or when a shared folder is there: the parent of the given
    testdata folder or of $ORX_TESTDATA."""
    folders = [os.path.dirname(os.path.normpath(given))]
    if os.environ.get('ORX_TESTDATA'):
        folders.append(os.path.dirname(os.path.normpath(os.environ['ORX_TESTDATA'])))
    return ci() or any(f and os.path.isdir(f) for f in folders)


def need(paths, given):
    """Returns when every path exists; else ends the script: exit 1 naming the
    first one missing when the shared folder is expected, exit 77 when not."""
    for p in paths:
        if not os.path.exists(p):
            if shared_expected(given):
                print('FAIL: missing %s, yet the shared folder is expected (it is present, or CI is set): the check must run' % p)
                sys.exit(1)
            print('SKIP: missing %s: the shared folder is absent' % p)
            sys.exit(SKIP)
