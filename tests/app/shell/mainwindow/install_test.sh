#!/bin/sh
# Installs the build into a temporary prefix and checks that the installed
# program finds libtorvane there (not in the build tree) and that the viewer's
# files lie where the viewer export looks for them (bin/OrravixViewer).
set -u
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
lib=$(ldd "$prefix/bin/orravixqt" | awk '/libtorvane/ { print $3 }')
case "$lib" in
  "$prefix"/*) echo "ok: the installed program loads $lib" ;;
  *) echo "FAIL: the installed program resolves libtorvane to '$lib'"; exit 1 ;;
esac
nm -D --defined-only "$lib" | grep -q ' T export_applet$' || { echo "FAIL: no export_applet in $lib"; exit 1; }
for f in orvixViewer.js orvixViewerWebkit.js orvixViewerFirefox.js orvixViewerIE.js Lizenz.txt; do
  [ -s "$prefix/bin/OrravixViewer/$f" ] || { echo "FAIL: $f is not installed"; exit 1; }
done
[ ! -e "$prefix/bin/OrravixViewer/orvixViewer.swf" ] || { echo "FAIL: a plug-in file is installed"; exit 1; }
echo "ok: the viewer files are installed beside the program"
