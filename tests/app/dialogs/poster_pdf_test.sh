#!/bin/sh
# Runs the poster PDF test, which reads its output back with pdfinfo and
# pdftoppm: when they are missing and this runs as root on a system with
# apt, poppler-utils is installed first; otherwise the test fails.
if ! command -v pdfinfo >/dev/null 2>&1 || ! command -v pdftoppm >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    apt-get install -y -qq poppler-utils >/dev/null 2>&1 || echo "poppler-utils could not be installed"
  fi
fi
exec "$@"
