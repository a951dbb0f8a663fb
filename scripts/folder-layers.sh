#!/usr/bin/env bash
# Checks that the top-level folders include only downward: a C++ file in a
# folder may include its own folder's headers and those of the folders below
# it in the order here, never one above. Test code (a tests/ folder, the
# engine's testing_support/) may also include testing/ and the stand-ins of
# the engine's testing_support/, through which a folder's tests may reach the
# real engine side and the stand-in model server. Prints each include
# that runs upward and how many there are; fails when there is one, when a
# folder with C++ files is missing from the order (a new folder needs a place
# in it) or when an include root of ours belongs to no folder or to two.
#
#   scripts/folder-layers.sh [source root]
#
# The order, lowest first (the README's layout table says what each folder
# may include). The tool builder's own layers are checked by
# builder-layers.sh.
set -euo pipefail
order=(
  core-contracts platform
  parts-library tool-builder rule-fallback app-synthesizer inference-engine
  nolk-ingest media-pipeline ephemeral-factory connector-registry pipe-runtime sync-bridge
  desktop-shell
  testing e2e fuzz bench
)
# Folders that hold no C++ of ours.
other=(cmake scripts front-end)

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t all < <(git ls-files --cached --others --exclude-standard | LC_ALL=C sort)
else
  mapfile -t all < <(find . -path ./build -prune -o -path '*/node_modules' -prune -o -type f -print |
    sed 's#^\./##' | LC_ALL=C sort)
fi
listing="$(mktemp)"
trap 'rm -f "$listing"' EXIT
printf '%s\n' "${all[@]}" >"$listing"

awk -v order="${order[*]}" -v other="${other[*]}" -v listing="$listing" '
  BEGIN {
    n = split(order, names, " ")
    for (i = 1; i <= n; ++i) rank[names[i]] = i
    m = split(other, rest, " ")
    for (i = 1; i <= m; ++i) no_cpp[rest[i]] = 1
    while ((getline path < listing) > 0) {
      exists[path] = 1
      folder = path; sub(/\/.*$/, "", folder)
      if (folder == path || folder ~ /^\./) continue
      folders[folder] = 1
      if (path ~ /\.(cpp|hpp|h|cc)$/) {
        cpp[++files] = path
        has_cpp[folder] = 1
      }
      # An include root of ours: quorvel/<name> below a folder of include/.
      if (match(path, /(^|\/)include\/quorvel\/[^\/]+\//)) {
        start = RSTART + (substr(path, RSTART, 1) == "/" ? 1 : 0)
        inc_root = substr(path, start + 16, RSTART + RLENGTH - 1 - (start + 16))
        if (!(inc_root in owner)) owner[inc_root] = folder
        else if (owner[inc_root] != folder && !((inc_root, folder) in shared)) {
          printf "include root \"%s\" lies in %s and %s\n", inc_root, owner[inc_root], folder
          shared[inc_root, folder] = 1
          bad = 1
        }
      }
    }
    close(listing)
    for (f in folders) {
      if (f in rank) continue
      if (f in no_cpp) {
        if (f in has_cpp) { printf "folder \"%s\" holds C++ files but has no place in the order\n", f; bad = 1 }
        continue
      }
      printf "folder \"%s\" has no place in the order\n", f
      bad = 1
    }
    for (i = 1; i <= files; ++i) check(cpp[i])
    printf "%d include(s) run upward\n", upward
    exit (upward || bad) ? 1 : 0
  }
  function folder_of(path,   f) { f = path; sub(/\/.*$/, "", f); return f }
  function dir_of(path) { return match(path, /.*\//) ? substr(path, 1, RLENGTH) : "" }
  # The folder holding what `target` names from `file`, "" when it is not ours.
  function target_folder(file, target, from,   r, f, i) {
    if (target ~ /^quorvel\//) {
      r = target; sub(/^quorvel\//, "", r); sub(/\/.*$/, "", r)
      if (r in owner) return owner[r]
      printf "%s: includes %s, whose root belongs to no folder\n", file, target
      bad = 1
      return ""
    }
    if ((dir_of(file) target) in exists) return from
    if ((from "/src/" target) in exists || (from "/" target) in exists) return from
    for (f in rank) {
      if (f == from) continue
      if ((f "/src/" target) in exists || (f "/tests/" target) in exists || (f "/" target) in exists) return f
    }
    return ""
  }
  function check(file,   from, is_test, line, at, target, to) {
    from = folder_of(file)
    if (!(from in rank)) return
    is_test = file ~ /(^|\/)(tests|testing_support)\//
    at = 0
    while ((getline line < file) > 0) {
      ++at
      if (line !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
      target = line
      sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
      to = target_folder(file, target, from)
      if (to == "" || to == from) continue
      if (is_test && (to == "testing" || target ~ /^quorvel\/engine\/testing\//)) continue
      if (!(to in rank)) continue
      if (rank[to] > rank[from]) {
        printf "%s:%d: %s includes %s (%s)\n", file, at, from, to, target
        ++upward
      }
    }
    close(file)
  }'
