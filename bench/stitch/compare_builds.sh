#!/usr/bin/env bash
# bench/stitch/compare_builds.sh ROUNDS FOLDER "MODE ARGUMENTS" ORX-STITCH...
#
# Runs each given orx-stitch on the photographs of FOLDER, one after the
# other and round after round (A, B, A, B, ...), so that two builds are
# compared under the same load: one line a run with the load before it, the
# wall time and peak memory (/usr/bin/time), the output's md5 and the stage
# table; then per build the median wall time and its ratio to the first's.
# MODE is "--multirow --level 1", "--360" or any other orx-stitch options.
set -euo pipefail

rounds=${1:?usage: compare_builds.sh ROUNDS FOLDER "MODE" ORX-STITCH...}
folder=${2:?no folder}
mode=${3:?no mode}
shift 3
[ $# -ge 1 ] || { echo "compare_builds.sh: no orx-stitch given" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "compare_builds.sh: /usr/bin/time (package time) is needed" >&2; exit 1; }
work=$(mktemp -d /tmp/orx_compare_XXXXXX)
trap 'rm -rf "$work"' EXIT
read -r -a modeArgs <<<"$mode"

declare -A walls
for r in $(seq 1 "$rounds"); do
    for k in $(seq 1 $#); do
        bin=${!k}
        out="$work/out.tif"
        if [ "${modeArgs[0]}" = --multirow ]; then
            args=("${modeArgs[@]}" "$folder" --out "$out")
        else
            args=("$folder" "${modeArgs[@]}" --out "$out")
        fi
        load=$(cut -d' ' -f1 /proc/loadavg)
        status=0
        log=$(/usr/bin/time -f 'WALL %e RSSKB %M' "$bin" "${args[@]}" 2>&1) || status=$?
        wall=$(awk '/^WALL/ { print $2 }' <<<"$log")
        # A run that failed gives no time to compare.
        [ "$status" -eq 0 ] || wall=""
        rss=$(awk '/^WALL/ { print int($4 / 1024) }' <<<"$log")
        stages=$(awk '/^  [a-z(]/ && / s( |$)/ && !/^  stage/ {
            line = $0; sub(/^  /, "", line); split(line, a, "  +")
            printf "%s %s; ", a[1], ($0 ~ /%/ ? $(NF - 3) : $(NF - 1)) }' <<<"$log")
        md5=$(md5sum "$out" 2>/dev/null | cut -c1-12 || echo none)
        echo "round $r build $k load $load wall ${wall:-failed (status $status)} s peak ${rss:-?} MB md5 $md5 | $stages"
        [ -z "$wall" ] || walls[$k]="${walls[$k]:-} $wall"
        rm -f "$out" "$out.txt"
    done
done
echo "median wall time per build (ratio = first build / this build):"
first=
for k in $(seq 1 $#); do
    if [ -z "${walls[$k]:-}" ]; then
        printf '  build %d %-50s no run succeeded\n' "$k" "${!k}"
        continue
    fi
    med=$(tr ' ' '\n' <<<"${walls[$k]}" | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
        print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }')
    [ -n "$first" ] || first=$med
    printf '  build %d %-50s %8.2f s  x%.2f\n' "$k" "${!k}" "$med" "$(echo "$first / $med" | bc -l)"
done
