#pragma once
// Collectors that apply one of the builder's per-item routines to every item
// of a list and keep the results in order, one a item: the cells of an
// attached table's lines, the row objects made of them, the texts of a
// button's actions, the rule names of a schema's alternatives, and tidied
// item names.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {
class GbnfRuleList;
}

namespace quorvel::builder {

// The cells (split_table_line at `separator`) of at most `limit` lines after
// the first, which is the header and is passed over.
std::vector<std::vector<std::string>> split_table_lines(std::span<const std::string_view> lines, std::size_t limit,
                                                        char separator);
// The row object rows_from_attached_lines builds for each line's cells, the
// first line counting as row 1.
std::vector<core::json::Value> collect_attached_rows(std::span<const std::vector<std::string>> cells,
                                                     std::span<const std::string> column_names,
                                                     const std::vector<bool>& number_flags);
// For the alternative at position j: the rules gbnf_rule_for_schema writes
// for it under "<name>-choice<j + 1>", and the name it gives back.

// Each item tidied by the listed-item rule (trimmed, leading "and ", "or ",
// "a ", "an ", "the ", "one for " removed, "_" a blank, first letter
// upper-cased); the second name serves the other item list of its caller.
std::vector<std::string> collect_listed_items(std::span<const std::string> items);
std::vector<std::string> collect_listed_items_2(std::span<const std::string> items);

}  // namespace quorvel::builder
