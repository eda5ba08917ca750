#!/usr/bin/env bash
# bench/align/score_independent.sh FOLDER ORIENTATIONS [BUILD]
#
# Scores an orientation file of orx-stitch --multirow (FILE.txt beside its
# panorama) on control points that another program found: the outside
# stitcher's point finder and cleaner run on the photographs of FOLDER, every
# point is reprojected with our orientations and lens model
# (BUILD/bench/orx-score-points, default ./build), and RMS, median and
# maximum are printed per pair and overall. Beside them, the outside
# optimiser's figure on the same points, out of sample: it is fitted on the
# points of a second run of the outside point finder with other settings
# (full-scale detection, a finer second sieve; cleaned the same way), so
# that neither side is scored on the points it was fitted to. Its in-sample
# figure (fitted and scored on the scoring points) follows for reference,
# and the share of scoring points that the fitting run found as well. Our
# own inliers take no part. The outside tools are installed here with apt
# for this measurement only; neither the program nor its tests use them.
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

# One run of the outside point finder into $cache/NAME*: its cleaned points.
find_points() {
    local name=$1
    shift
    if [ -s "$cache/$name.txt" ] && [ -s "$cache/$name-clean.pto" ]; then
        return
    fi
    echo "score_independent.sh: finding and cleaning points ($name: cpfind $*) on ${#photos[@]} photographs of $folder"
    pto_gen -o "$cache/$name.pto" "${photos[@]}" >"$cache/$name.log" 2>&1
    cpfind "$@" -o "$cache/$name.pto" "$cache/$name.pto" >>"$cache/$name.log" 2>&1
    cpclean -o "$cache/$name-clean.pto" "$cache/$name.pto" >>"$cache/$name.log" 2>&1
    python3 "$here/pto_points.py" points "$cache/$name-clean.pto" "$cache/$name.txt"
}
# Scoring points: the point finder's defaults. Fitting points: a second run
# with full-scale detection and a finer second sieve, less every point that
# the scoring run found too (within 3 px at both ends), so that the outside
# optimiser is never scored on a feature it was fitted to.
find_points points --multirow
find_points fit --multirow --fullscale --sieve2width 7 --sieve2height 7
if [ ! -s "$cache/fit-optimised.pto" ] || [ ! -s "$cache/points-optimised.pto" ]; then
    python3 "$here/pto_points.py" apart "$cache/fit-clean.pto" "$cache/points.txt" "$cache/fit-apart.pto" | tee "$cache/apart.log"
    autooptimiser -a -m -l -s -o "$cache/fit-optimised.pto" "$cache/fit-apart.pto" >>"$cache/fit.log" 2>&1
    autooptimiser -a -m -l -s -o "$cache/points-optimised.pto" "$cache/points-clean.pto" >>"$cache/points.log" 2>&1
fi

echo "independent points of $folder scored with $orient:"
"$scorer" "$orient" "$cache/points.txt"
python3 "$here/pto_points.py" score "$cache/fit-optimised.pto" "$cache/points.txt" ${ORX_SCORE_PAIRS:+--pairs}
python3 "$here/pto_points.py" score "$cache/points-optimised.pto"
cat "$cache/apart.log"
