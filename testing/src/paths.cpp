// The one source that knows where this clone and its build folder are; the
// build passes both to this file alone.
#include <string>
#include <string_view>

#include "quorvel/testing/support.hpp"

namespace quorvel::testing {
namespace {

// The root always ends in a separator, so that the root itself reads as a
// folder and a relative path follows it directly.
std::string joined(std::string_view root, std::string_view relative) {
  std::string out(root);
  if (out.empty() || out.back() != '/') out += '/';
  if (relative != ".") out += relative;
  return out;
}

}  // namespace

std::string source_path(std::string_view relative) { return joined(QUORVEL_TESTING_SOURCE_ROOT, relative); }

std::string build_path(std::string_view relative) { return joined(QUORVEL_TESTING_BUILD_ROOT, relative); }

}  // namespace quorvel::testing
