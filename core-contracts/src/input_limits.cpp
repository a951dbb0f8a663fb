/*
 * Words the message for a count over its limit, like "List may have at most 5 items; this one has
 * 7"; callers do the comparing.
 */
#include "quorvel/core/input_limits.hpp"

namespace quorvel::core {

std::string over_limit_text(std::string_view what, std::size_t most, std::string_view unit, std::size_t has) {
  std::string out(what);
  out += " may have at most ";
  out += std::to_string(most);
  out += ' ';
  out += unit;
  out += "; this one has ";
  out += std::to_string(has);
  return out;
}

}  // namespace quorvel::core
