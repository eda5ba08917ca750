#!/bin/sh
# Opens a written viewer package in headless Chromium (Debian's package,
# installed by scripts/install-deps) and drives it through the DevTools protocol.
# Skips (exit 77) when the package is not available, except under CI; fails
# without the browser.
# Arguments: package folder, page name, folder for the screenshots.
set -u
pkg="$1"; page="$2"; shots="$3"; shift 3
if [ ! -f "$pkg/$page" ]; then
  # Under CI the shared photographs are there: a missing package is a fault.
  if [ -n "${CI:-}" ] && [ "${CI}" != "false" ] && [ "${CI}" != "0" ]; then
    echo "FAIL: no package at $pkg, though CI has the shared test photographs"; exit 1
  fi
  echo "SKIP: no package at $pkg (the shared test photographs are missing)"; exit 77
fi
if ! command -v chromium >/dev/null 2>&1; then
  echo "FAIL: chromium missing (see scripts/install-deps)"; exit 1
fi
if command -v xmllint >/dev/null 2>&1; then
  xmllint --noout "$pkg/${page%.*}.xml" || { echo "FAIL: the XML description does not pass xmllint"; exit 1; }
else
  echo "FAIL: xmllint missing (package libxml2-utils, see scripts/install-deps)"; exit 1
fi
exec python3 "$(dirname "$0")/drive_viewer.py" "$pkg" "$page" "$shots" "$@"
