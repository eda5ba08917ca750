#!/usr/bin/env bash
# Builds the Debian package of the build and checks it with lintian: no error
# and no warning. usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$1
command -v lintian > /dev/null || { echo "FAIL: lintian is missing; scripts/install-deps installs it"; exit 1; }
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$build"/orravix_*.deb | head -1)
control=$(dpkg-deb -I "$deb")
grep -q "^ Recommends: .*qt6-translations-l10n" <<< "$control" || { echo "FAIL: no Recommends of Qt's catalogues"; exit 1; }
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^l/ { print $6 }')
if grep -q '^\./usr/lib/orravix/.*\.\(js\|qm\|txt\)$' <<< "$contents"; then
  echo "FAIL: files of every architecture below usr/lib"; exit 1
fi
# lintian warns when it runs as root, which CI does: that line is no finding.
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
findings=$(echo "$report" | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || { echo "$findings"; echo "FAIL: lintian"; exit 1; }
echo "package $deb: lintian finds no error and no warning"
