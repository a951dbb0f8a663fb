#pragma once
// The rule side's clock: dates and time stamps are always UTC, whatever the
// local time zone.

#include <string>

#include "quorvel/core/written.hpp"

namespace quorvel::fallback::detail {

// Today's UTC date, "%Y-%m-%d".
inline std::string utc_date_today() { return core::written::iso_text(core::written::utc_today()); }

}  // namespace quorvel::fallback::detail
