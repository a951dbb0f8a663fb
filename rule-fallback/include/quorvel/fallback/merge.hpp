#pragma once
// Folding new input into a mini app's data without the model: the commands
// "show tax", "sort by amount" and "set a budget", an invoice's one entry, a
// whole document's rows, or one entry for an ordinary note, receipt or bill.

#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/function_ref.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/row_place.hpp"

namespace quorvel::fallback {

// The app's complete new data after `text`, whose reading (parse_new_input)
// is `reading`. `current` is copied, never changed; data that is not an
// object is replaced by the default tracker data. Entries and rows go into
// the list of `place` only (place_or_default), under the names its rows use
// (fit_row). Document rows are read from the text by rule when the text
// gets that far. Never fails.
core::json::Value merge_new_input(const core::json::Value& current, const core::json::Value& reading,
                                  std::string_view text, const core::RowPlace& place);

// The same with the document reader given: `read_rows` answers the rows of a
// text as a JSON array (anything else counts as no rows) and is asked at most
// once.
core::json::Value merge_new_input(const core::json::Value& current, const core::json::Value& reading,
                                  std::string_view text, const core::RowPlace& place,
                                  core::FunctionRef<core::json::Value(std::string_view)> read_rows);

// The rule twin of the state update: the reading of `text` merged into
// `current`.
core::json::Value fallback_update_app_state(std::string_view text, const core::json::Value& current,
                                                          const core::RowPlace& place);

}  // namespace quorvel::fallback
