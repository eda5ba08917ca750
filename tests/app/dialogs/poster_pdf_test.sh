#!/bin/sh
# Runs the poster PDF test, which reads its output back with pdfinfo and
# pdftoppm (poppler-utils, installed by scripts/install-deps).
if ! command -v pdfinfo >/dev/null 2>&1 || ! command -v pdftoppm >/dev/null 2>&1; then
  echo "poster PDF test: pdfinfo or pdftoppm is missing; scripts/install-deps installs poppler-utils" >&2
  exit 1
fi
exec "$@"
