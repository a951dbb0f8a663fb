/*
 * Builds an ordered list of candidate paths and takes the first that is a regular file, once for
 * Node and once for the reader script. Folders and files named in the environment come before
 * those beside the running executable, and Node has PATH and a fixed system path as further
 * fallbacks. Nothing found is started here; the caller gets both paths or an error.
 */
#include "quorvel/ingest/locate.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include "quorvel/core/folders.hpp"
#include "quorvel/platform/process.hpp"

namespace quorvel::ingest {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScript = "src/ingest/worker.js";

// The error code overload makes a path that cannot be examined count as no file instead of
// throwing. Execute permission is not looked at.
bool names_a_file(const fs::path& candidate) {
  std::error_code ec;
  return !candidate.empty() && fs::is_regular_file(candidate, ec);
}

// A variable that is set and not empty: an empty folder would stand for
// whatever folder the program runs in.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

// Without a known executable path, the callers just leave out the candidate beside the program.
std::optional<fs::path> program_folder() {
  auto exe = core::own_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

}  // namespace

std::optional<fs::path> find_node_exe() {
  std::vector<fs::path> candidates;
  for (const char* name : {"QUORVEL_NODE_PATH", "WEXLAN_NATIVE_NODE"})
    if (auto named = env_path(name)) candidates.push_back(*named);
  if (auto folder = program_folder()) candidates.push_back(*folder / "nolk" / "node");
  if (auto found = platform::find_on_path("node")) candidates.push_back(*found);
  candidates.emplace_back("/usr/bin/node");
  // A variable naming a missing file does not end the search; the next candidate is tried.
  for (const fs::path& candidate : candidates)
    if (names_a_file(candidate)) return candidate;
  return std::nullopt;
}

core::Result<NolkPaths> find_nolk_script() {
  auto node = find_node_exe();
  std::vector<fs::path> folders;
  for (const char* name : {"QUORVEL_NOLK_PATH", "WEXLAN_NATIVE_NOLK"})
    if (auto named = env_path(name)) folders.push_back(*named);
  if (auto folder = program_folder()) folders.push_back(*folder / "nolk");
  std::optional<fs::path> script;
  for (const fs::path& folder : folders) {
    const fs::path candidate = folder / kScript;
    if (names_a_file(candidate)) {
      script = candidate;
      break;
    }
  }
  using core::CoreError;
  if (!node) return std::unexpected(CoreError::not_found("node was not found beside the program or on PATH"));
  if (!script) return std::unexpected(CoreError::not_found("Nolk Viewer's " + std::string(kScript) + " was not found"));
  return NolkPaths{*node, *script};
}

}  // namespace quorvel::ingest
