#!/usr/bin/env bash
# Installs what is missing, builds the program (with the front end it carries)
# and starts it. The tests, the fuzz targets, the stand-in servers and the
# benchmarks are left to test.sh and the bench option; the build folder and
# its compile flags are test.sh's, so that either script reuses what the other
# built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/install-deps.sh
QUORVEL_BUILD_TARGET=quorvel ./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

# Without a display (no DISPLAY or WAYLAND_DISPLAY) the app runs headless:
# no window, the companion bridge and everything else as usual.
exec build/desktop-shell/quorvel "$@"
