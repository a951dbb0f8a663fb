#!/usr/bin/env bash
# Installs the npm packages of front-end/ (the front end and the glyph list)
# and e2e/ (the browser tests' playwright-core) with `npm ci` when a folder's
# node_modules is missing or its package-lock.json changed since the last
# install; does nothing otherwise. Safe to run again. Used by
# install-deps.sh and build.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if ! command -v npm >/dev/null 2>&1; then
  echo "npm was not found: install Node.js 20 (node and npm) to build the front end and the glyph list" >&2
  exit 1
fi

for folder in front-end e2e; do
  dir="$root/$folder"
  stamp="$dir/node_modules/.quorvel-lock-sha256"
  want="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  have=""
  [[ -f "$stamp" ]] && have="$(cat "$stamp")"
  if [[ "$want" != "$have" ]]; then
    echo "Installing $folder packages (npm ci)"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$want" >"$stamp"
  fi
done
