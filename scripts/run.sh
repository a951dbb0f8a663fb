#!/usr/bin/env bash
# Installs what is missing, builds, and starts the app.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/install-deps.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

if [[ -x build/desktop-shell/quorvel ]]; then
  exec build/desktop-shell/quorvel "$@"
fi
echo "Quorvel was built, but the app cannot start yet: the desktop shell is not part of this build."
exit 0
