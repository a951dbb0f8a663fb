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

// What is said of a note whose one row has no amount in a tool that counts
// money: the row is kept, and it is never said to be added as if it were an
// amount.
inline constexpr std::string_view kNoAmountNote =
    "No amount could be read in it, so its row has none: type the amount into the row.";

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

// The model's state update checked against the columns' kinds before it is
// kept: in each new row (one whose "id" `current` does not have) of the
// place's list (of every list when the place names none), a value of a
// number or money column (the place's, else "amount", "cost", "price" and
// "total") that the model wrote as text is the amount it says ("1.250,50 €"
// is 1250.5, "(15.00)" is -15), the row marked with its currency when that
// is another than the tool's. What it cannot read stays as written.
core::json::Value with_model_amounts_read(const core::json::Value& current, core::json::Value updated,
                                          const core::RowPlace& place);

// The rule twin of the state update: the reading of `text` merged into
// `current`.
core::json::Value fallback_update_app_state(std::string_view text, const core::json::Value& current,
                                                          const core::RowPlace& place);

}  // namespace quorvel::fallback
