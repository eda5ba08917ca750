#!/bin/sh
# scripts/install-deps is the one place that installs packages: a test that
# installs what it misses hides a missing dependency on one machine and
# changes the system it runs on. Argument: the source folder.
set -u
root="$1"
found=$(grep -rnE '(^|[^[:alnum:]_-])(apt-get|apt|aptitude|dpkg)[[:space:]]+(-[^[:space:]]+[[:space:]]+)*(install|-i)([[:space:]]|$)|pip3?[[:space:]]+install' \
  "$root/tests" | grep -v '^[^:]*/installs_nothing\.sh:')
if [ -n "$found" ]; then
  echo "FAIL: tests install packages themselves (scripts/install-deps does that):"
  echo "$found"
  exit 1
fi
echo "no test installs a package"
