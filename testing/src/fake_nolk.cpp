/*
 * Gives the paths that build macros fix, and derives the path of the worker script from whichever
 * folder the caller passes.
 */
#include "quorvel/testing/fake_nolk.hpp"

namespace quorvel::testing {

std::filesystem::path fake_nolk_folder() {
  return QUORVEL_FAKE_NOLK_DIR;
}
std::filesystem::path real_nolk_folder() {
  return QUORVEL_NOLK_WORKER_DIR;
}
std::filesystem::path nolk_script_in(const std::filesystem::path& folder) {
  return folder / "src" / "ingest" / "worker.js";
}
std::filesystem::path test_node() {
  return QUORVEL_TEST_NODE;
}

}  // namespace quorvel::testing
