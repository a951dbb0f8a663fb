#!/usr/bin/env bash
# The load test by hand: the bridge on 127.0.0.1 with too few descriptors,
# then at its connection cap, then under 2,000 requests over 50 connections
# with 20 slow clients (fuzz/bridge_load.cpp). Extra arguments go to the
# program: -requests=N -connections=N -slow=N.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVEL_BUILD_DIR:-$root/build}"
QUORVEL_BUILD_TARGET=quorvel_load_test "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
exec "$build/fuzz/quorvel_load_test" "$@"
