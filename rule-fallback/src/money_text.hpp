#pragma once
// Amounts of money and dates as people write them in notes and receipts:
// the rule side reads them with the one reader of written values
// (quorvel/core/written.hpp), under the names its files use.

#include "quorvel/core/written.hpp"
#include "quorvel/fallback/date_order.hpp"

namespace quorvel::fallback::detail {

using MoneyAmount = core::written::Amount;
using DateReading = core::written::DateReading;
using ShortDate = core::written::ShortDate;

using core::written::amount_value;
using core::written::currency_code;
using core::written::date_cell;
using core::written::date_reading_of;
using core::written::date_spans;
using core::written::short_date;
using core::written::spoken_date;
using core::written::states_a_total;
using core::written::whole_number_after_words;
using core::written::without_dates;
using core::written::written_date;

inline std::vector<MoneyAmount> money_amounts(std::string_view text) { return core::written::amounts_in(text); }

}  // namespace quorvel::fallback::detail
