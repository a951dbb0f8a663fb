#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when
# anything fails.
#
# The suite runs under a German locale (decimal comma) to prove that no
# number goes through the locale, and the unit tests of the code that reads
# outside input or keeps files (the core kits, the engine and tool builder,
# the factory's store, the bridge's request handling, the document reader)
# run a second time in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (compiled into the code under test; the tests'
# own code and their stand-ins are compiled plain). That build is made with
# the compiler scripts/fuzz.sh fuzzes with, Debian's clang 16, and links the
# fuzz targets with libFuzzer as that script does, so a change that breaks
# the fuzz build fails here; each target runs there for a few seconds from
# its seeds, guided by what it covers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/install-deps.sh --tests

jobs="$(nproc)"
status=0
started=$SECONDS
phase_started=$SECONDS
# Each phase says how long it took, so a slow run shows where its time went.
phase() {
  if [[ -n "${phase_name:-}" ]]; then
    echo "== $phase_name took $((SECONDS - phase_started)) s"
  fi
  phase_name="$1"
  phase_started=$SECONDS
  [[ -n "$phase_name" ]] && echo "== $phase_name"
  return 0
}

# The plain build carries no debug information: its tests name the lines
# they fail on themselves, its crash reports' backtraces read the symbol
# table, and line tables took a few percent of a first build's compiling
# (their code is the same either way). The sanitizer build keeps line tables,
# which its reports need; full debug information of the Asio-heavy sources
# would take gigabytes of disk.
# The sanitizer's test programs are linked without position independence:
# millions of relocations of its instrumented globals otherwise cost most of
# a second at every start, and every test case starts its program anew.
phase "Build"
df -h . | tail -1
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF -DQUORVEL_BUILD_TESTS=ON \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG"
phase "Build with sanitizers and libFuzzer (their unit tests and the fuzz targets only)"
df -h . | tail -1
QUORVEL_BUILD_TARGET=quorvel_unit_tests ./scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DQUORVEL_FUZZ_LIBFUZZER=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_EXE_LINKER_FLAGS=-no-pie
df -h . | tail -1

# The front end's node tests are the same in both builds: they run once, below.
phase "Unit tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 LC_ALL=de_DE.UTF-8 \
  ctest --test-dir build-sanitize -L unit -LE node -j "$jobs" --output-on-failure --no-tests=error || status=1

phase "All tests"
LC_ALL=de_DE.UTF-8 ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error || status=1

# ---- fuzzing, crash and load tests (fuzz/) ----------------------------------
# They run above as CTest tests: fuzz.<target> for a few seconds in both
# builds (under libFuzzer in the sanitizer build), crash.saves for 50 rounds
# and load.bridge once. Their figures:
phase "Fuzzing, crash and load figures"
grep -hE '^(fuzz [a-z_]+: |crash test: |load test)' build/Testing/Temporary/LastTest.log || true
# ---- end of fuzzing, crash and load tests ------------------------------------

phase ""
echo "== Everything took $((SECONDS - started)) s"
exit "$status"
