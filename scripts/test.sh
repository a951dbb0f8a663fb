#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when
# anything fails.
#
# The suite runs under a German locale (decimal comma) to prove that no
# number goes through the locale, and the unit tests run a second time in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

./scripts/install-deps.sh

jobs="$(nproc)"
status=0

echo "== Build"
./scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=OFF
echo "== Build with sanitizers"
./scripts/build.sh build-sanitize -DCMAKE_BUILD_TYPE=Debug -DQUORVEL_SANITIZE=ON

echo "== Unit tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 LC_ALL=de_DE.UTF-8 \
  ctest --test-dir build-sanitize -L unit -j "$jobs" --output-on-failure --no-tests=error || status=1

echo "== All tests"
LC_ALL=de_DE.UTF-8 ctest --test-dir build -j "$jobs" --output-on-failure --no-tests=error || status=1

exit "$status"
