#!/usr/bin/env bash
# Installs the build into a temporary prefix and starts the installed
# program offscreen: it must find its format modules, effects module and
# translations there (a program without them ends at once with code 4). The
# installed orx-stitch answers --version. usage: install_check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
fail() { echo "FAIL: $*"; exit 1; }
for f in bin/orravixqt bin/orx-stitch lib/orravix/orravixqt lib/orravix/io/orxformats.so lib/orravix/io/orxraw.so \
         lib/orravix/liborxeffects.so lib/orravix/libtorvane.so lib/orravix/orravix_en.qm \
         lib/orravix/OrravixViewer/orvixViewer.js share/applications/orravixqt.desktop \
         share/mime/packages/orravixqt.xml share/icons/hicolor/scalable/apps/orravixqt.svg \
         share/man/man1/orravixqt.1.gz share/man/man1/orx-stitch.1.gz \
         share/doc/orravix/copyright share/doc/orravix/changelog.gz; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -s "$prefix/share/icons/hicolor/${size}x${size}/apps/orravixqt.png" ] || fail "no ${size} px icon"
done
ls "$prefix"/share/doc/orravix/licenses/*.txt > /dev/null || fail "no licences"
# What every architecture shares lives under share, the private folder links to it.
for f in orravix_en.qm OrravixViewer; do
  [ -L "$prefix/lib/orravix/$f" ] && [ -e "$prefix/share/orravix/$f" ] || fail "$f is not shared from share/orravix"
done
for page in orravixqt orx-stitch; do
  gzip -dc "$prefix/share/man/man1/$page.1.gz" | grep -q "^\.TH" || fail "manual page $page is no manual page"
done
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$prefix/share/applications/orravixqt.desktop" || fail "desktop file rejected"
fi
# The program resolves libtorvane inside the prefix, which exports only
# export_applet; the viewer's own script files lie beside it, no plug-in file.
lib=$(ldd "$prefix/lib/orravix/orravixqt" | awk '/libtorvane/ { print $3 }')
case "$lib" in
  "$prefix"/*) ;;
  *) fail "the installed program resolves libtorvane to '$lib'" ;;
esac
[ "$(nm -D --defined-only "$lib" | awk '$2 == "T" { print $3 }')" = export_applet ] || fail "libtorvane exports more than export_applet"
for f in orvixViewer.js orvixViewerWebkit.js orvixViewerFirefox.js orvixViewerIE.js Lizenz.txt; do
  [ -s "$prefix/lib/orravix/OrravixViewer/$f" ] || fail "viewer file not installed: $f"
done
[ ! -e "$prefix/lib/orravix/OrravixViewer/orvixViewer.swf" ] || fail "a plug-in file is installed"
"$prefix/bin/orx-stitch" --version | grep -q '^orx-stitch ' || fail "orx-stitch --version"
# One version everywhere: the build's (orx-stitch, the package) is the one
# the program writes into its images' EXIF software name.
own=$(strings "$prefix/lib/orravix/orravixqt" | sed -n 's/^Orravix \([0-9][0-9.]*[0-9]\)$/\1/p' | head -1)
built=$("$prefix/bin/orx-stitch" --version | awk '{ print $2; exit }')
[ -n "$own" ] && [ "$own" = "$built" ] || fail "the program calls itself '$own', the build '$built'"
# Started offscreen with its own settings folder; still running after 5 s
# means it came up (timeout's 124).
set +e
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" QT_QPA_PLATFORM=offscreen \
  timeout 5 "$prefix/bin/orravixqt" > "$work/run.log" 2>&1
code=$?
set -e
[ "$code" -eq 124 ] || { cat "$work/run.log"; fail "the installed program ended with $code"; }
echo "installed program runs from $prefix"
