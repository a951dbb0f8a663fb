#pragma once
// Where the document reader's two pieces are: Node, and the reader's folder
// holding src/ingest/worker.js. The script runs with this user's rights, so
// it is taken only from the folder installed beside the program or from a
// folder the person named (QUORVEL_NOLK_PATH, WEXLAN_NATIVE_NOLK), never
// from folders around the program that anyone may have written to.

#include <filesystem>
#include <optional>
#include <string>

#include "quorvel/core/error.hpp"

namespace quorvel::ingest {

struct NolkPaths {
  std::filesystem::path node;
  std::filesystem::path script;
};

// The first of these that names an existing file: QUORVEL_NODE_PATH,
// WEXLAN_NATIVE_NODE (each as it stands, when set), <program folder>/nolk/node,
// "node" in each absolute entry of PATH, /usr/bin/node.
std::optional<std::filesystem::path> find_node_exe();

// Node and the script, or a NotFound error of what is missing: "node was not
// found beside the program or on PATH" (also when both are), "Nolk Viewer's
// src/ingest/worker.js was not found". Reader folders: QUORVEL_NOLK_PATH,
// WEXLAN_NATIVE_NOLK, <program folder>/nolk. Nothing is kept between calls.
core::Result<NolkPaths> find_nolk_script();

}  // namespace quorvel::ingest
