#!/usr/bin/env bash
# bench/align/score_independent.sh FOLDER ORIENTATIONS [BUILD]
#
# Scores an orientation file of orx-stitch --multirow (FILE.txt beside its
# panorama) on control points that another program found: the outside
# stitcher's point finder and cleaner run on the photographs of FOLDER, every
# point is reprojected with our orientations and lens model
# (BUILD/bench/orx-score-points, default ./build), and RMS, median and
# maximum are printed per pair and overall. Beside them, the outside
# optimiser's own figure, fitted to the same points. Our own inliers take no
# part. The outside tools are installed here with apt for this measurement
# only; neither the program nor its tests use them.
#
# The points of a folder are kept in $ORX_SCORE_CACHE (default
# /tmp/orx_score_cache) and found again there on the next run.
set -euo pipefail

folder=${1:?usage: bench/align/score_independent.sh FOLDER ORIENTATIONS [BUILD]}
orient=${2:?usage: bench/align/score_independent.sh FOLDER ORIENTATIONS [BUILD]}
build=${3:-build}
here=$(cd "$(dirname "$0")" && pwd)
folder=$(cd "$folder" && pwd)
scorer="$build/bench/orx-score-points"
[ -x "$scorer" ] || { echo "score_independent.sh: $scorer is not built (cmake --build $build --target orx-score-points)" >&2; exit 1; }
[ -f "$orient" ] || { echo "score_independent.sh: no orientation file $orient" >&2; exit 1; }

need=()
for tool in pto_gen cpfind cpclean autooptimiser; do
    command -v "$tool" >/dev/null || need+=(hugin-tools)
done
if [ ${#need[@]} -gt 0 ]; then
    echo "score_independent.sh: installing the outside point finder for this benchmark only: hugin-tools"
    if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
    $sudo apt-get install -y --no-install-recommends hugin-tools >/dev/null
fi

cache=${ORX_SCORE_CACHE:-/tmp/orx_score_cache}/$(echo "$folder" | md5sum | cut -c1-12)
mkdir -p "$cache"
mapfile -t photos < <(find "$folder" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.tif' \
    -o -iname '*.tiff' -o -iname '*.png' \) | sort)
[ ${#photos[@]} -gt 0 ] || { echo "score_independent.sh: no photographs in $folder" >&2; exit 1; }

if [ ! -s "$cache/points.txt" ] || [ ! -s "$cache/optimised.pto" ]; then
    echo "score_independent.sh: finding and cleaning points on ${#photos[@]} photographs of $folder"
    pto_gen -o "$cache/p.pto" "${photos[@]}" >"$cache/log" 2>&1
    cpfind --multirow -o "$cache/p.pto" "$cache/p.pto" >>"$cache/log" 2>&1
    cpclean -o "$cache/clean.pto" "$cache/p.pto" >>"$cache/log" 2>&1
    autooptimiser -a -m -l -s -o "$cache/optimised.pto" "$cache/clean.pto" >>"$cache/log" 2>&1
    python3 "$here/pto_points.py" points "$cache/clean.pto" "$cache/points.txt"
fi

echo "independent points of $folder scored with $orient:"
"$scorer" "$orient" "$cache/points.txt"
python3 "$here/pto_points.py" score "$cache/optimised.pto"
