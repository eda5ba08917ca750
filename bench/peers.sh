#!/usr/bin/env bash
# bench/peers.sh FOLDER [BUILD [ORX-STITCH MODE ARGUMENTS...]]
#
# Wall time and peak resident memory of two outside stitching pipelines on
# the photographs of FOLDER, printed next to ours (orx-stitch from BUILD,
# default ./build, with the given mode arguments, default --multirow; for
# example --360 for the single-row road), all in the same run, with the load. The outside tools are installed here with apt for
# this measurement only; neither the program nor its tests use them.
#   pipeline 1: pto_gen, cpfind, cpclean, autooptimiser, nona, enblend (4 threads)
#   pipeline 2: the stitching pipeline of python3-opencv (cv2.Stitcher)
set -euo pipefail

folder=${1:?usage: bench/peers.sh FOLDER [BUILD]}
build=${2:-build}
shift $(($# < 2 ? $# : 2))
mode=("$@")
[ ${#mode[@]} -gt 0 ] || mode=(--multirow)
folder=$(cd "$folder" && pwd)
ours="$build/bench/orx-stitch"
[ -x "$ours" ] || { echo "peers.sh: $ours is not built (cmake --build $build --target orx-stitch)" >&2; exit 1; }

need=()
for tool in pto_gen cpfind cpclean autooptimiser nona; do
    command -v "$tool" >/dev/null || need+=(hugin-tools)
done
command -v enblend >/dev/null || need+=(enblend)
# The distribution's interpreter: the one that apt's python3-opencv serves.
py=/usr/bin/python3
[ -x "$py" ] || py=python3
"$py" -c 'import cv2' 2>/dev/null || need+=(python3-opencv)
if [ ${#need[@]} -gt 0 ]; then
    pkgs=$(printf '%s\n' "${need[@]}" | sort -u | tr '\n' ' ')
    echo "peers.sh: installing the outside stitchers for this benchmark only: $pkgs"
    if [ "$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi
    $sudo apt-get install -y --no-install-recommends $pkgs >/dev/null
fi
[ -x /usr/bin/time ] || { echo "peers.sh: /usr/bin/time (package time) is needed" >&2; exit 1; }

work=$(mktemp -d /tmp/orx_peers_XXXXXX)
trap 'rm -rf "$work"' EXIT
mapfile -t photos < <(find "$folder" -maxdepth 1 -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.tif' \
    -o -iname '*.tiff' -o -iname '*.png' \) | sort)
[ ${#photos[@]} -gt 0 ] || { echo "peers.sh: no photographs in $folder" >&2; exit 1; }

# run NAME COMMAND...: runs one step, adds its wall time and keeps the peak
# RSS of the pipeline it belongs to (the largest of its steps).
declare -A wall rss
run() {
    local pipe=$1 step=$2
    shift 2
    local log="$work/$pipe.$step.log"
    if ! /usr/bin/time -f '%e %M' -o "$work/t" "$@" >"$log" 2>&1; then
        echo "  $pipe: $step failed (log follows)" >&2
        tail -5 "$log" >&2
        return 1
    fi
    read -r secs kb <"$work/t"
    printf '  %-8s %-14s %8.2f s %8d MB\n' "$pipe" "$step" "$secs" $((kb / 1024))
    wall[$pipe]=$(echo "${wall[$pipe]:-0} + $secs" | bc)
    local mb=$((kb / 1024))
    if [ "$mb" -gt "${rss[$pipe]:-0}" ]; then rss[$pipe]=$mb; fi
}

echo "peers.sh: ${#photos[@]} photographs of $folder, ours with ${mode[*]}, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ "${mode[0]}" = --multirow ]; then
    run ours orx-stitch "$ours" "${mode[@]}" "$folder" --out "$work/orx.tif" || true
else
    run ours orx-stitch "$ours" "$folder" "${mode[@]}" --out "$work/orx.tif" || true
fi

pto="$work/p.pto"
run hugin pto_gen pto_gen -o "$pto" "${photos[@]}" &&
    run hugin cpfind cpfind --multirow -o "$pto" "$pto" &&
    run hugin cpclean cpclean -o "$pto" "$pto" &&
    run hugin autooptimiser autooptimiser -a -m -l -s -o "$pto" "$pto" &&
    run hugin nona nona -m TIFF_m -o "$work/remap" "$pto" &&
    run hugin enblend env OMP_NUM_THREADS=4 enblend -o "$work/hugin.tif" "$work"/remap*.tif || true

# The outside optimiser's own residual figures.
[ -f "$work/hugin.autooptimiser.log" ] && grep -iE 'rms|error' "$work/hugin.autooptimiser.log" | tail -3 | sed 's/^/  hugin: /'

# Orientations side by side, so that a disagreement shows image by image.
if [ -f "$work/orx.tif.txt" ]; then
    echo "  ours: name yaw pitch roll hfov"
    awk '{ printf "    %-16s %9.3f %8.3f %8.3f %8.3f\n", $1, $2, $3, $4, $5 }' "$work/orx.tif.txt"
fi
if [ -f "$pto" ]; then
    echo "  hugin: name yaw pitch roll hfov (hfov =N: linked to image N)"
    awk '/^i / { y = p = r = v = n = "";
        for (k = 2; k <= NF; ++k) {
            c = substr($k, 1, 1); rest = substr($k, 2)
            if (c == "y") y = rest; else if (c == "p") p = rest; else if (c == "r") r = rest
            else if (c == "v") v = rest; else if (c == "n") { n = rest; gsub(/"/, "", n); sub(/.*\//, "", n) }
        }
        printf "    %-16s %9s %8s %8s %8s\n", n, y, p, r, v }' "$pto"
fi

cat >"$work/cvstitch.py" <<'EOF'
import sys, cv2
images = [cv2.imread(p) for p in sys.argv[2:]]
status, pano = cv2.Stitcher_create(cv2.Stitcher_PANORAMA).stitch(images)
if status != cv2.Stitcher_OK:
    sys.exit("stitcher status %d" % status)
cv2.imwrite(sys.argv[1], pano)
EOF
run opencv stitch "$py" "$work/cvstitch.py" "$work/opencv.jpg" "${photos[@]}" || true

echo "totals (wall time, peak RSS of the largest step; ratio = peer / ours), load $(cut -d' ' -f1-3 /proc/loadavg):"
for pipe in ours hugin opencv; do
    [ -n "${wall[$pipe]:-}" ] || { printf '  %-8s failed\n' "$pipe"; continue; }
    if [ "$pipe" != ours ] && [ -n "${wall[ours]:-}" ]; then
        printf '  %-8s %8.2f s %8d MB   time x%.2f  memory x%.2f\n' "$pipe" "${wall[$pipe]}" "${rss[$pipe]}" \
            "$(echo "${wall[$pipe]} / ${wall[ours]}" | bc -l)" "$(echo "${rss[$pipe]} / ${rss[ours]}" | bc -l)"
    else
        printf '  %-8s %8.2f s %8d MB\n' "$pipe" "${wall[$pipe]}" "${rss[$pipe]}"
    fi
done
