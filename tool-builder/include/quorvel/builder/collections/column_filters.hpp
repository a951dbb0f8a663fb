#pragma once
// Collectors that run one column test over a list of column names and keep
// the names that pass, in order (repeats stay). The tests are the column
// tests of the words layer, given the context the caller holds, or plain
// membership tests, and the name test a column is matched by against a few
// wanted names. Names compare byte for byte.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

using Names = std::span<const std::string>;

// ---- by a column test ---------------------------------------------------------
// The first `skip_count` names passed over; of the rest, those whose stem is
// one of the words (column_stem_in_words, neither skipped name).
std::vector<std::string> filter_by_column_stem_in_words(Names names, std::size_t skip_count, std::string_view skip,
                                                        std::string_view other_skip, Names words);
std::vector<std::string> filter_columns_newly_named(Names names, std::string_view prepared, Names taken);
std::vector<std::string> filter_columns_unused_by_actions(Names names, std::span<const core::WidgetNode> parts);
std::vector<std::string> filter_by_column_matches_any_name(Names names, std::string_view skip, const BuilderList& list,
                                                           Names wanted);
std::vector<std::string> filter_by_column_words_in_request(Names names, std::string_view prepared);
std::vector<std::string> filter_date_columns_of_part(Names names, const core::WidgetNode& part, Names skip);
std::vector<std::string> filter_date_columns_for_rules(Names names, Names number_columns, Names tick_columns,
                                                       Names photo_columns, Names date_columns);
std::vector<std::string> filter_date_columns_for_filter(Names names, const core::WidgetNode& part, Names skip);
// Appends, after what `out` holds, each name with a piece "today"/"todays".
void filter_by_name_has_word_today(std::vector<std::string>& out, Names names);

// ---- by membership -----------------------------------------------------------
// Each name equal to no entry of `listed`.
std::vector<std::string> texts_not_listed(Names names, Names listed);
void append_texts_not_listed(std::vector<std::string>& out, Names names, Names listed);
// Each name in neither `listed` nor equal to the list's first column.
std::vector<std::string> columns_not_listed_or_first(Names names, Names listed, const BuilderList& list);
std::optional<std::string> next_column_not_listed_or_first(Names names, Names listed, const BuilderList& list,
                                                           Cursor& cursor);
// The name of each column other than `name`.
std::vector<std::string> column_names_other_than(std::span<const ColumnSpec> columns, std::string_view name);

// Not the skipped name nor the list's first column, and equal to, contained
// in, containing (4 bytes or more) or worded like one of the wanted names.
bool column_matches_any_name(std::string_view name, std::string_view skip, const BuilderList& list,
                             std::span<const std::string> wanted);

}  // namespace quorvel::builder
