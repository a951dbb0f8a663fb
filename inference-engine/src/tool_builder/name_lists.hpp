#pragma once
// Two helpers over lists of names that the builder's steps share (private to
// the tool builder): whether a name is listed, and the names joined.

#include <algorithm>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::builder::detail {

// True when `name` is one of `names`.
inline bool listed(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The names joined, `by` between each two (empty for none).
inline std::string joined(std::span<const std::string> names, std::string_view by = ", ") {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += by;
    out += name;
  }
  return out;
}

}  // namespace quorvel::builder::detail
