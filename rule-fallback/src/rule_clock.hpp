#pragma once
// The rule side's clock: dates and time stamps are always UTC, whatever the
// local time zone.

#include <chrono>
#include <string>

#include "quorvel/core/time.hpp"

namespace quorvel::fallback::detail {

// Today's UTC date, "%Y-%m-%d".
inline std::string utc_date_today() {
  return core::format_rfc3339(std::chrono::system_clock::now()).substr(0, 10);
}

}  // namespace quorvel::fallback::detail
