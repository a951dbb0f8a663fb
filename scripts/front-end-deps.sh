#!/usr/bin/env bash
# Installs the npm packages of front-end/ (the front end and the glyph list),
# e2e/ (the browser tests' playwright-core) and nolk-ingest/worker/ (the
# document reader's PDF, Word, workbook and ZIP readers, installed beside the
# program by the build) with `npm ci` when a folder's
# node_modules is missing or its package-lock.json changed since the last
# install; does nothing otherwise. Safe to run again. Used by
# install-deps.sh and build.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if ! command -v npm >/dev/null 2>&1; then
  echo "npm was not found: install Node.js 20 (node and npm) to build the front end and the glyph list" >&2
  exit 1
fi

for folder in front-end e2e nolk-ingest/worker; do
  dir="$root/$folder"
  stamp="$dir/node_modules/.quorvel-lock-sha256"
  want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  have=""
  [[ -f "$stamp" ]] && have="$(cat "$stamp")"
  if [[ "$want" != "$have" ]]; then
    echo "Installing $folder packages (npm ci)"
    # The reader's packages are plain JavaScript: none may run a script of
    # its own at install time.
    scripts=()
    [[ "$folder" == nolk-ingest/worker ]] && scripts=(--ignore-scripts)
    (cd "$dir" && npm ci "${scripts[@]}" --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
done
