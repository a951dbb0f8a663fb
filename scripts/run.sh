#!/usr/bin/env bash
# Installs what is missing (only what the program needs), builds the program
# (with the front end it carries) and starts it. The tests, the fuzz targets,
# the stand-in servers and the benchmarks are left to test.sh and the bench
# option; the build folder and its compile flags are test.sh's, so that
# either script reuses what the other built.
#
# Once the app is up it says where it is (the local address, from
# bridge_port.txt), whether it runs headless, and how to stop it; it then
# waits for the app and ends with it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A data folder named relative to where the script was started stays that
# folder once the script works from the clone.
if [[ -n "${QUORVEL_DATA_DIR:-}" && "${QUORVEL_DATA_DIR}" != /* ]]; then
  QUORVEL_DATA_DIR="$PWD/$QUORVEL_DATA_DIR"
  export QUORVEL_DATA_DIR
fi
cd "$root"

./scripts/install-deps.sh
# A build folder that test.sh made keeps its tests (their packages are
# there); a new one is made without them, so that neither the tests'
# packages nor their configuration are needed. test.sh adds them later.
tests=()
[[ -f build/CMakeCache.txt ]] || tests=(-DQUORVEL_BUILD_TESTS=OFF)
QUORVEL_BUILD_TARGET=quorvel ./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF "${tests[@]}" \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"

# The folders the app uses, found as the app finds them.
if [[ -n "${QUORVEL_DATA_DIR:-}" ]]; then
  data_root="$QUORVEL_DATA_DIR"
else
  data_root="${XDG_DATA_HOME:-$HOME/.local/share}/Quorvel"
fi
apps="$data_root/data/project_apps"

build/desktop-shell/quorvel "$@" &
app=$!
# Ctrl+C or a TERM for the script ends the app cleanly; the script then
# waits for it to finish.
trap 'kill -TERM "$app" 2>/dev/null || true' INT TERM

# The app is up once its record names this process and its port is written.
recorded_pid() { sed -n 's/^{"pid":\([0-9]*\),.*/\1/p' "$apps/instance.json" 2>/dev/null || true; }
up=0
for _ in $(seq 600); do
  if ! kill -0 "$app" 2>/dev/null; then break; fi
  if [[ "$(recorded_pid)" == "$app" && -s "$apps/bridge_port.txt" ]]; then
    up=1
    break
  fi
  sleep 0.1
done

if [[ $up == 1 ]]; then
  port="$(tr -cd '0-9' <"$apps/bridge_port.txt")"
  echo
  echo "Quorvel is running (process $app), its data in $data_root."
  echo "  Local address: http://127.0.0.1:$port (every call carries the pairing token"
  echo "  kept in $data_root/data/pairing_token.txt; see \"The local API\" in README.md)."
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "  There is no display (DISPLAY and WAYLAND_DISPLAY are unset), so it runs headless:"
    echo "  no window; the phone bridge and everything else work as usual. To see and use"
    echo "  the app in a browser, see \"The front end in a browser\" in README.md."
  fi
  echo "  To stop it: Ctrl+C here, or kill $app."
elif kill -0 "$app" 2>/dev/null; then
  echo "Quorvel (process $app) has not written $apps/bridge_port.txt yet; to stop it: Ctrl+C here, or kill $app."
fi

status=0
while true; do
  wait "$app" && status=0 || status=$?
  # A signal to the script ends `wait` early; the app may still be ending.
  kill -0 "$app" 2>/dev/null || break
done
if [[ $up == 0 && $status == 0 ]]; then
  other="$(recorded_pid)"
  if [[ -n "$other" && "$other" != "$app" ]]; then
    echo "Quorvel already runs for this data folder (process $other); the start was handed to it."
  fi
fi
exit "$status"
