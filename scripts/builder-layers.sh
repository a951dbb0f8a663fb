#!/usr/bin/env bash
# Checks that the tool builder's layers include only downward: a file in
# tool-builder/src/<layer>/ or
# tool-builder/include/quorvel/builder/<layer>/ may include its own layer
# and the layers below it, never one above. Prints each include that runs
# upward and how many there are; fails when there is one, or when a folder is
# missing from the order (a new folder needs a place in it).
#
#   scripts/builder-layers.sh [source root]
#
# The order, lowest first (tool-builder/README.md says why); the files
# directly in src/ sit below them all.
set -euo pipefail
layers=(words collections recipes phrases decisions formulas wiring changes new_tools)

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root/tool-builder"

ranks=""
for i in "${!layers[@]}"; do ranks+="${layers[$i]}=$((i + 1)) "; done

mapfile -t files < <(find src include/quorvel/builder -name '*.[ch]pp' | LC_ALL=C sort)
awk -v ranks="$ranks" '
  BEGIN {
    n = split(ranks, pairs, " ")
    for (i = 1; i <= n; ++i) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] }
    rank[""] = 0
  }
  # The layer of a path below src/ or quorvel/builder/: its first folder, or
  # "" for a file directly in it.
  function layer_of(rest) { return index(rest, "/") ? substr(rest, 1, index(rest, "/") - 1) : "" }
  function dir_of(file) { return match(file, /.*\//) ? substr(file, 1, RLENGTH) : "" }
  function exists(path,   line, found) {
    found = (getline line < path) >= 0
    close(path)
    return found
  }
  function known(layer, where) {
    if (layer in rank) return 1
    if (!(layer in reported)) { printf "%s: folder \"%s\" has no place in the layer order\n", where, layer; reported[layer] = 1 }
    unknown = 1
    return 0
  }
  FNR == 1 {
    path = FILENAME
    sub(/^(src|include\/quorvel\/builder)\//, "", path)
    from = layer_of(path)
    from_known = known(from, FILENAME)
  }
  /^[ \t]*#[ \t]*include[ \t]*"/ {
    target = $0
    sub(/^[^"]*"/, "", target); sub(/".*$/, "", target)
    if (target ~ /^quorvel\/builder\//) {
      rest = target; sub(/^quorvel\/builder\//, "", rest)
      to = layer_of(rest)
    } else if (target ~ /^quorvel\//) {
      next     # outside the tool builder
    } else if (target !~ /\// && exists(dir_of(FILENAME) target)) {
      to = from  # beside the file
    } else if (exists("src/" target)) {
      to = layer_of(target)  # below src/, the include root of its own headers
    } else {
      next     # outside the tool builder
    }
    if (!from_known || !known(to, FILENAME)) next
    if (rank[to] > rank[from]) { printf "%s:%d: %s includes %s (%s)\n", FILENAME, FNR, from, to, target; ++upward }
  }
  END {
    printf "%d include(s) run upward\n", upward
    exit (upward || unknown) ? 1 : 0
  }' "${files[@]}"
