#pragma once
// In-place filters over lists of texts and of column or figure names: each
// visits the texts once, first to last, keeps the order of those that stay
// and removes every text its test rejects. Comparisons are byte for byte.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/workings_sheet.hpp"

namespace quorvel::builder {

// Every text equal to `text`.
void remove_text_from_list(std::vector<std::string>& texts, std::string_view text);
// Every text equal to one of `listed`.
void remove_texts_in_list(std::vector<std::string>& texts, std::span<const std::string> listed);
// Every text "rate".
void remove_rate_texts(std::vector<std::string>& texts);
// Every name that was the key of a figure before a change and is the key of
// no figure (typed-in or worked out) of the sheet after it.
void remove_dropped_figure_names(std::vector<std::string>& names, std::span<const std::string> keys_before,
                                 const WorkingsSheet& after);
// Keeps a name only when it names one of the columns and is neither
// `leave_out` nor "none".
void keep_known_column_names(std::vector<std::string>& names, std::string_view leave_out,
                             std::span<const ColumnSpec> columns);
// Removes a name whose column holds "money", or one of whose "_" words is
// "price", "cost", "rate" or "fee".
void remove_money_like_names(std::vector<std::string>& names, std::span<const ColumnSpec> columns);
// Keeps a name only when its column holds exactly "money".
void keep_money_column_names(std::vector<std::string>& names, std::span<const ColumnSpec> columns);
// Appends, in order, every text of `more` other than `except`; `more` is
// used up.
void extend_texts_except(std::vector<std::string>& texts, std::vector<std::string>&& more, std::string_view except);

}  // namespace quorvel::builder
