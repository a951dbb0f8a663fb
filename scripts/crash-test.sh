#!/usr/bin/env bash
# The crash test by hand: saves of a tool's data, its blueprint and the phone
# outbox in a child process killed with SIGKILL at random moments, each kill
# followed by a check of every file (fuzz/crash_saves.cpp).
#
#   scripts/crash-test.sh [rounds] [seed]      (default 1,000 rounds, seed 1)
#
# A failing run keeps its files and names their folder; the same seed repeats
# the same kill moments (as closely as the machine's timing allows).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
rounds="${1:-1000}"
seed="${2:-1}"
build="${QUORVEL_BUILD_DIR:-$root/build}"
QUORVEL_BUILD_TARGET=quorvel_crash_test "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
exec "$build/fuzz/quorvel_crash_test" "$rounds" -seed="$seed"
