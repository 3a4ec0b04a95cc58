#!/usr/bin/env bash
# The window as a whole process on an X display (without one, it runs itself under
# scripts/with-xvfb):
#   start-up  from launching ravel300rx to its first frame drawn (RAVEL300RX_FIRST_PAINT makes the
#             program print the time of it), RUNS runs after one warm-up, each in a fresh folder;
#   memory    peak resident memory (VmHWM) of the window after ten simulated units have run
#             Download and Auto on the demo project, typed into the window with xdotool.
#   bench/window_process.sh BIN_DIR [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "$1" && pwd)
runs=${2:-11}
if [[ -z "${DISPLAY:-}" ]]; then
  exec "$root/scripts/with-xvfb" "$0" "$@"
fi
work=$(mktemp -d)
window_pid=""
sim_pid=""
finish() {
  for pid in $window_pid $sim_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# Waits up to SECONDS for COMMAND to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if ((SECONDS >= deadline)); then
      echo "gave up after ${seconds} s waiting for: $*" >&2
      return 1
    fi
    sleep 0.05
  done
}

fresh_home() {
  local home="$work/$1"
  mkdir -p "$home"
  cp "$bin/Ravel300RHX.FWR" "$home/"
  echo "$home"
}

echo "start-up to first paint ($runs runs after a warm-up; display $DISPLAY)"
times=()
for ((i = 0; i <= runs; i++)); do
  home=$(fresh_home "start$i")
  start=$EPOCHREALTIME
  RAVEL300RX_FIRST_PAINT=1 RAVEL300RX_HOME="$home" "$bin/ravel300rx" >/dev/null 2>"$home/err" &
  window_pid=$!
  wait_for 30 grep -qs '^first paint at ' "$home/err"
  painted=$(sed -n 's/^first paint at //p' "$home/err" | head -1)
  kill "$window_pid"
  wait "$window_pid" 2>/dev/null || true
  window_pid=""
  ((i == 0)) && continue
  times+=("$(awk -v a="$start" -v b="$painted" 'BEGIN { printf "%.1f", (b - a) * 1000 }')")
done
printf '  runs (ms): %s\n' "${times[*]}"
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "  median %.1f ms, min %.1f ms, max %.1f ms\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1], v[NR] }'

echo "peak resident memory with ten units running Auto"
home=$(fresh_home gang)
project="$home/demo_f1l.opj"
"$bin/ravel300rx-cli" project save --chip R7F7010343xxx "$root/samples/demo_f1l.mot" "$project" >/dev/null 2>&1
exec 3> >("$bin/ravel300rx-sim" --units 10 --home "$home" >"$home/sim.log" 2>&1)
sim_pid=$!
wait_for 20 grep -q '^ready' "$home/sim.log"
RAVEL300RX_HOME="$home" "$bin/ravel300rx" --open "$project" >/dev/null 2>"$home/err" &
window_pid=$!

windows() { xdotool search --all --onlyvisible --pid "$window_pid" --name "^$1\$" 2>/dev/null; }
shown() { [[ -n "$(windows "$1")" ]]; }
gone() { [[ -z "$(windows "$1")" ]]; }
press() { xdotool windowfocus --sync "$(windows "$1" | head -1)" key --delay 100 "${@:2}"; }
# Units (of ten) with a memo line holding TEXT.
units_with() { grep -a "C[0-9]* : $1" "$home/InfoMemo.spool" 2>/dev/null | sed 's/.* C\([0-9]*\) : .*/\1/' | sort -u | wc -l; }
all_units() { (($(units_with "$1") == 10)); }
answer_box() {
  wait_for 30 shown "Ravel300RX Programmer"
  press "Ravel300RX Programmer" Return
  wait_for 10 gone "Ravel300RX Programmer"
}

wait_for 30 shown "Ravel300RX Programmer Wizard"
answer_box  # the project opened
wait_for 30 all_units "找到设备"
press "Ravel300RX Programmer Wizard" F4
wait_for 120 all_units "Download Success!"
press "Ravel300RX Programmer Wizard" space
answer_box  # the note of Auto
wait_for 120 all_units "Programming Success!"
grep -E '^(VmHWM|VmRSS)' "/proc/$window_pid/status" | sed 's/^/  /'
press "Ravel300RX Programmer Wizard" alt+f x
wait_for 20 bash -c "! kill -0 $window_pid 2>/dev/null"
window_pid=""
