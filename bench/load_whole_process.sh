#!/usr/bin/env bash
# The load as a user sees it: `ravel300rx-cli load` of an 8 MB image with holes written as
# Intel HEX, saving the main flash as BIN, against `srec_cat FILE -intel -o OUT -binary` on
# the same file. Runs the two whole processes in turns and prints each side's median time and
# the median of the per-pair ratios.
# usage: load_whole_process.sh CLI [PAIRS]
set -euo pipefail
cli=$1
pairs=${2:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Segments of 256..768 KB of random bytes with gaps of 256..2303 bytes, by the rule bench_load uses.
image=$((8 << 20))
RANDOM=11
at=0
i=0
args=()
while ((at < image - 0x10000)); do
  length=$((0x40000 + (RANDOM << 15 | RANDOM) % 0x80000))
  ((length <= image - at - 0x1000)) || length=$((image - at - 0x1000))
  head -c "$length" /dev/urandom >"$work/seg$i.bin"
  args+=("$work/seg$i.bin" -binary -offset "$at")
  at=$((at + length + 0x100 + RANDOM % 0x800))
  i=$((i + 1))
done
hex="$work/image.hex"
srec_cat "${args[@]}" -o "$hex" -intel
echo "input: $(stat -c %s "$hex") bytes of Intel HEX, $i segments over 8 MB"

# Seconds taken by one command, its standard output kept in a file as a user's terminal log would.
timed() {
  local start=$EPOCHREALTIME
  "$@" >"$work/stdout" 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  local stop=$EPOCHREALTIME
  echo "$start $stop" | awk '{ printf "%.6f\n", $2 - $1 }'
}

ours=()
theirs=()
# One warm-up pair brings the file and both programs into the page cache.
timed "$cli" load --chip R7F7017013xxx "$hex" --save-main "$work/ours.bin" >/dev/null
timed srec_cat "$hex" -intel -o "$work/theirs.bin" -binary >/dev/null
for ((k = 0; k < pairs; k++)); do
  ours+=("$(timed "$cli" load --chip R7F7017013xxx "$hex" --save-main "$work/ours.bin")")
  theirs+=("$(timed srec_cat "$hex" -intel -o "$work/theirs.bin" -binary)")
done
# Ours is the whole 8 MB flash with blank (0xFF) holes: the same image srec_cat gives when told to fill.
srec_cat "$hex" -intel -fill 0xFF 0 "$image" -o "$work/filled.bin" -binary
cmp "$work/ours.bin" "$work/filled.bin"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratios=()
for ((k = 0; k < pairs; k++)); do ratios+=("$(awk -v a="${theirs[k]}" -v b="${ours[k]}" 'BEGIN { print a / b }')"); done
low=$(printf '%s\n' "${ratios[@]}" | sort -g | head -1)
high=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
awk -v o="$(median "${ours[@]}")" -v t="$(median "${theirs[@]}")" -v r="$(median "${ratios[@]}")" -v n="$pairs" \
  -v low="$low" -v high="$high" 'BEGIN {
    printf "%d pairs, medians: ravel300rx-cli load %.1f ms, srec_cat %.1f ms\n", n, o * 1000, t * 1000
    printf "srec_cat time / ours, per pair: median %.2f x (%.2f..%.2f)\n", r, low, high
  }'
