#!/usr/bin/env bash
# The Debian package installed, started and removed again. It needs root and dpkg, and skips
# with a message without them. Without an argument it builds the package first (scripts/package).
#   tests/package/package_test.sh [ravel300rx_VERSION_amd64.deb]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [[ $(id -u) -ne 0 ]]; then
  echo "package test skipped: installing a package needs root"
  exit 0
fi
if ! command -v dpkg >/dev/null || ! command -v apt-get >/dev/null; then
  echo "package test skipped: no dpkg or apt-get here"
  exit 0
fi
if dpkg-query -W -f='${Status}' ravel300rx 2>/dev/null | grep -q " installed"; then
  echo "package test: ravel300rx is installed already; remove it first (apt-get purge ravel300rx)" >&2
  exit 1
fi

if (($# > 0)); then
  deb=$(realpath "$1")
else
  "$root/scripts/package"
  deb=$(ls -t "$root"/build/ravel300rx_*_amd64.deb | head -1)
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then DEBIAN_FRONTEND=noninteractive apt-get purge -y ravel300rx >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# apt's output only when it failed.
quiet() {
  local log=$1
  shift
  DEBIAN_FRONTEND=noninteractive "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

echo "== installing $deb"
quiet "$work/install.log" apt-get install -y --no-install-recommends "$deb"
installed=1
dpkg -L ravel300rx | sort >"$work/listed"
while read -r path; do [[ -d $path ]] || echo "$path"; done <"$work/listed" >"$work/files"

expected_files() {
  printf '%s\n' /usr/bin/ravel300rx /usr/bin/ravel300rx-cli /usr/bin/ravel300rx-sim \
    /usr/lib/udev/rules.d/60-ravel300rx.rules \
    /usr/share/applications/ravel300rx.desktop \
    /usr/share/doc/ravel300rx/README.md /usr/share/doc/ravel300rx/changelog.gz \
    /usr/share/doc/ravel300rx/copyright \
    /usr/share/icons/hicolor/scalable/apps/ravel300rx.svg \
    /usr/share/ravel300rx/Ravel300RHX.FWR
}
check "the package holds the three programs, the firmware file, desktop entry, icon, udev rule and documents" \
  diff <(expected_files) "$work/files"
depends=$(dpkg-query -W -f='${Depends}' ravel300rx)
check "it depends on Qt's widgets and SVG icon engine ($depends)" \
  grep -q "libqt6widgets6.*libqt6svg6\|libqt6svg6.*libqt6widgets6" <<<"$depends"

# Run from /usr/bin, as a user would: no RAVEL300RX_HOME, a fresh home folder.
as_user() {
  local home=$1
  shift
  (cd "$home" && env -u RAVEL300RX_HOME -u XDG_DATA_HOME HOME="$home" "$@")
}
mkdir -p "$work/cli" "$work/window"
chips=$(as_user "$work/cli" /usr/bin/ravel300rx-cli chips) || chips=""
check "ravel300rx-cli chips lists the 22 series" test "$(grep -c RH850/ <<<"$chips")/$(wc -l <<<"$chips")" = 6/22

# ports --write-config prepares the program folder (exit 3 when no adapter is plugged in).
status=0
as_user "$work/cli" XDG_DATA_HOME="$work/cli/data" /usr/bin/ravel300rx-cli ports --write-config \
  >"$work/cli.out" 2>&1 || status=$?
check "ravel300rx-cli ports --write-config ran (status $status)" test "$status" -eq 0 -o "$status" -eq 3
check "it names the per-user folder" \
  grep -qx "Program folder: $work/cli/data/ravel300rx (the per-user folder)" "$work/cli.out"
check "it copied the packaged firmware file there" \
  cmp /usr/share/ravel300rx/Ravel300RHX.FWR "$work/cli/data/ravel300rx/Ravel300RHX.FWR"

# The window starts (every library it needs is there), makes ~/.local/share/ravel300rx and
# is still running when it is stopped.
status=0
as_user "$work/window" QT_QPA_PLATFORM=offscreen timeout 5 /usr/bin/ravel300rx >"$work/window.out" 2>&1 ||
  status=$?
check "the window ran until stopped (status $status, 124 expected)" test "$status" -eq 124
check "the window made ~/.local/share/ravel300rx with the firmware file" \
  cmp /usr/share/ravel300rx/Ravel300RHX.FWR "$work/window/.local/share/ravel300rx/Ravel300RHX.FWR"
((failed == 0)) || sed 's/^/  window: /' "$work/window.out" | head -20

echo "== removing ravel300rx"
quiet "$work/purge.log" apt-get purge -y ravel300rx
installed=0
check "the package is gone from dpkg's list" \
  bash -c '! dpkg-query -W -f="\${Status}" ravel300rx 2>/dev/null | grep -q " installed"'
left=()
while read -r path; do [[ -e $path || -L $path ]] && left+=("$path"); done <"$work/files"
for dir in /usr/share/ravel300rx /usr/share/doc/ravel300rx; do [[ -e $dir ]] && left+=("$dir"); done
check "no file of the package is left${left[*]:+ (left: ${left[*]})}" test "${#left[@]}" -eq 0

echo "package-test: $passed passed, $failed failed"
((failed == 0))
