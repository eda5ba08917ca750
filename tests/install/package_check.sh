#!/usr/bin/env bash
# Builds the Debian package of the build and checks it as a distribution
# would: lintian finds no error and no warning, the control file states the
# size of the package's own files, the manual page names the folders the
# package has, the AppStream metadata and the desktop entry pass their
# validators, and a build with the distribution's flags is hardened.
# usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*"; exit 1; }
for tool in lintian appstreamcli desktop-file-validate; do
  command -v $tool > /dev/null || fail "$tool is missing; scripts/install-deps installs it"
done
rm -f "$build"/orravix_*.deb # an older version's package is not this one
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log"; fail "cpack"; }
if grep -q "CPack Warning" "$build/cpack.log"; then
  grep -A3 "CPack Warning" "$build/cpack.log"; fail "cpack warns"
fi
deb=$(ls "$build"/orravix_*.deb | head -1)
control=$(dpkg-deb -I "$deb")
for p in qt6-translations-l10n xdg-utils; do
  grep -q "^ Recommends: .*\b$p\b" <<< "$control" || fail "no Recommends of $p"
done
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^l/ { print $6 }')
if grep -q '^\./usr/lib/orravix/.*\.\(js\|qm\|txt\)$' <<< "$contents"; then
  fail "files of every architecture below usr/lib"
fi
# dpkg counts each file rounded up to KiB and each folder and link as one:
# a tenth above the regular files' bytes, never a second count of what the
# links point to.
stated=$(dpkg-deb -f "$deb" Installed-Size)
files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { s += $3 } END { printf "%d", (s + 1023) / 1024 }')
awk -v s="$stated" -v f="$files" 'BEGIN { exit !(s >= f && s <= 1.1 * f) }' ||
  fail "Installed-Size is $stated KiB, the files have $files KiB"

tree="$build/package_check"
rm -rf "$tree"
dpkg-deb -x "$deb" "$tree"
# Each path the manual pages name is in the package, and the program's two
# folders are both named.
named=$(for page in "$tree"/usr/share/man/man1/*.1.gz; do gzip -dc "$page"; done |
  grep -o '/usr/[^[:space:]]*' | sed 's|/$||' | sort -u)
for path in $named; do
  [ -e "$tree$path" ] || [ -L "$tree$path" ] || fail "a manual page names $path, which the package does not hold"
done
for folder in /usr/lib/orravix /usr/share/orravix; do
  grep -qx "$folder" <<< "$named" || fail "no manual page names $folder"
done

metainfo="$tree/usr/share/metainfo/example.orravix.orravixqt.metainfo.xml"
[ -f "$metainfo" ] || fail "no AppStream metadata in usr/share/metainfo"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metadata"
released=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
version=$(dpkg-deb -f "$deb" Version)
[ "$released" = "$version" ] || fail "the metadata's newest release is '$released', the package's version $version"
desktop="$tree/usr/share/applications/orravixqt.desktop"
desktop-file-validate "$desktop" || fail "desktop file rejected"
grep -q '^Keywords=.' "$desktop" || fail "the desktop entry has no Keywords"

# make package builds with dpkg-buildflags' flags; the developer build not.
if grep -qx 'ORX_DEBIAN_FLAGS:BOOL=ON' "$build/CMakeCache.txt"; then
  while read -r elf; do
    readelf -d "$elf" | grep -q 'BIND_NOW' || fail "${elf#$tree} is not bound at start (no bind-now)"
    readelf -lW "$elf" | grep -q 'GNU_RELRO' || fail "${elf#$tree} has no read-only relocations"
  done < <(find "$tree" -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' sh {} \; -print)
  for program in orravixqt orx-stitch; do
    symbols=$(nm -D --undefined-only "$tree/usr/lib/orravix/$program")
    grep -q '__stack_chk_fail' <<< "$symbols" || fail "$program is built without the stack protector"
    grep -q '__[a-z0-9_]*_chk\b' <<< "$symbols" || fail "$program calls no fortified function"
  done
  echo "hardened: bind-now and read-only relocations in every ELF file, stack protector and fortified calls"
fi

# lintian warns when it runs as root, which CI does: that line is no finding.
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges' || true)
findings=$(echo "$report" | grep -E '^[EW]: ' || true)
[ -z "$findings" ] || { echo "$findings"; fail "lintian"; }
rm -rf "$tree"
echo "package $deb: lintian finds no error and no warning"
