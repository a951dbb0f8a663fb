#pragma once
// The rule side's clock: a date is the person's day, the computer's local
// date, as the model side and the page read it; time stamps stay UTC.

#include <string>

#include "quorvel/core/written.hpp"

namespace quorvel::fallback::detail {

// The person's date today, "%Y-%m-%d".
inline std::string date_today() {
  return core::written::iso_text(core::written::today());
}

}  // namespace quorvel::fallback::detail
