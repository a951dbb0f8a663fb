#!/usr/bin/env bash
# Installs front-end/node_modules with `npm ci` when it is missing or when
# package-lock.json changed since the last install; does nothing otherwise.
# Safe to run again. Used by install-deps.sh and build.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
front="$root/front-end"
stamp="$front/node_modules/.quorvel-lock-sha256"

if ! command -v npm >/dev/null 2>&1; then
  echo "npm was not found: install Node.js 20 (node and npm) to build the front end and the glyph list" >&2
  exit 1
fi

want="$(sha256sum "$front/package-lock.json" | cut -d' ' -f1)"
have=""
[[ -f "$stamp" ]] && have="$(cat "$stamp")"
if [[ "$want" != "$have" ]]; then
  echo "Installing front-end packages (npm ci)"
  (cd "$front" && npm ci --no-audit --no-fund --loglevel=error)
  echo "$want" >"$stamp"
fi
