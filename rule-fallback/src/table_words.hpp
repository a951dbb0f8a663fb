#pragma once
// A table changed by the words of its own change, with no model: the order
// of its rows, and a column worked out from the others in each row. A table
// works out no figure of its own: words that ask it for anything else leave
// it as it was, and say what words can do.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/fallback/big_number_formulas.hpp"

namespace quorvel::fallback::detail {

// What the words made of the table: `notes` say what it now does (its
// rows' order, a column worked out), `dropped_keys` the tool's data keys of
// an order the person picked by a heading, which the order asked for
// replaces; `refusal`, when set, says why nothing was made, and the table
// is then to be left as it was.
struct TableWords {
  std::vector<std::string> notes;
  std::vector<std::string> dropped_keys;
  std::optional<std::string> refusal;
};

// Fits the `data.grid` part to `lower_text` (lower-cased) over the columns
// its list shows (`table`).
TableWords fit_table_to_words(core::WidgetNode& grid, std::string_view lower_text, const ShownTable& table);

}  // namespace quorvel::fallback::detail
