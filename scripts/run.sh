#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/install-deps.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Without a display (no DISPLAY or WAYLAND_DISPLAY) the app runs headless:
# no window, the companion bridge and everything else as usual.
exec build/desktop-shell/quorvel "$@"
