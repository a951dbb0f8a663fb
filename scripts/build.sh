#!/usr/bin/env bash
# Configures and builds one build folder. Used by run.sh and test.sh.
#   scripts/build.sh <build-dir> [extra cmake arguments...]
# QUORVEL_BUILD_TARGET names one target to build instead of all of them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$1"
shift

# The compiler cache lives outside the clone, per user, so that a fresh clone
# (as CI makes for every run) and every other checkout of this user share it.
# The build's compiler launcher (CMakeLists.txt) hashes paths below the clone
# relative to it and leaves the working folder out, so the clone's own path
# never splits the cache.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
jobs="$(nproc)"

"$root/scripts/front-end-deps.sh"
cmake -S "$root" -B "$build_dir" -G Ninja "$@" >/dev/null
if [[ -n "${QUORVEL_BUILD_TARGET:-}" ]]; then
  cmake --build "$build_dir" -j "$jobs" --target "$QUORVEL_BUILD_TARGET"
else
  cmake --build "$build_dir" -j "$jobs"
fi
