#pragma once
// One part changed by the words of its own change, with no model: what a
// big number works out, which rows it takes, its title and how its figure
// is shown; which columns a chart draws.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/fallback/big_number_formulas.hpp"

namespace quorvel::fallback {

// What came of the words for the part. `notes` say what the words asked
// that the part was given only in part (a condition it cannot apply);
// `refusal`, when set, says why the words gave the part nothing they asked
// for, and the part is then left as it was.
struct PartWords {
  std::vector<std::string> notes;
  std::optional<std::string> refusal;
  // The tool's data keys that what the part now does replaces (an order of
  // a table's rows picked by a heading).
  std::vector<std::string> dropped_keys;
};

// Fits `part` to the words of a change of it alone (`lower_text`, already
// lower-cased), over the columns of the tool's `table`:
// - a big number works out the figure the words name (a count, an average,
//   the highest, the lowest, a total or the GST share) of the number column
//   they name, over the rows a condition in them keeps ("where done is no",
//   "whose pulse is above 80", "not packed"); its title, unless kept, says
//   what it now shows, and a figure that is no money (a count, or of a
//   column that holds none) loses the currency;
// - a line chart draws the number column the words name over the table's
//   date column; a bar or donut chart or a table of totals adds the number
//   column named before "by" up for each value of the column named after;
// - a table sorts its rows by the column the words name ("sort the rows by
//   year, oldest first") and adds a column worked out from the others
//   ("add a column cost per litre = amount / litres"); it works out no
//   figure of its own, so any other words leave it as it was;
// - any other part is fitted as metric_formulas_by_keyword fits it.
// Words that only name the part ("call it Fuel log", "rename it to
// Receipts") give it that title, kept as the person's, in the letters of
// `written_text` (the words as typed; `lower_text` when empty).
PartWords fit_part_to_words(core::WidgetNode& part, std::string_view lower_text, const ShownTable& table,
                            std::string_view written_text = {});

// A chart of one column by another ("a pie chart of the fees by venue"):
// the column named after "by" in the normalised words groups the rows, the
// number column named before it (else the table's first) is added up, and
// the chart's title says so. False, with the chart left as it was, when the
// words name no column of the table to group by.
bool chart_columns(core::WidgetNode& chart, std::string_view normalised_words, const ShownTable& table);

}  // namespace quorvel::fallback
