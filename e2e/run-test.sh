#!/usr/bin/env bash
# Runs one browser test file, as ctest does:
#   e2e/run-test.sh <quorvel_e2e_pages> <set> <test file>
# writes the C++ fixture pages of <set> into a fresh temporary folder
# (QUORVEL_E2E_PAGES), then runs the file under node's test runner.
set -euo pipefail
generator="$1"
set_name="$2"
test_file="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ ! -f "$here/node_modules/playwright-core/package.json" ]]; then
  echo "e2e/node_modules is missing: run scripts/front-end-deps.sh (npm ci in e2e/)" >&2
  exit 1
fi

pages="$(mktemp -d "${TMPDIR:-/tmp}/quorvel-e2e.XXXXXX")"
trap 'rm -rf "$pages"' EXIT

status=0
"$generator" "$pages" "$set_name" || status=$?
if [[ $status -ne 0 && $status -ne 3 ]]; then
  echo "quorvel_e2e_pages failed ($status)" >&2
  exit 1
fi

export QUORVEL_E2E_PAGES="$pages"
cd "$here"
# A hung case fails on its own, well inside the CTest time-out.
node --test --test-reporter=spec --test-timeout=240000 "$test_file"
