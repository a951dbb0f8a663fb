#pragma once
// Collectors that project and filter a list's columns and the builder's
// lists: the {name, holds} columns of the model's answers, the names offered
// to the model as allowed values, names labelled with their kind, and the
// columns a change added to a table. Sources are walked once, first to last;
// what passes keeps its order and repeats stay. Views point into the
// caller's lists.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/collections/table_columns.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Names = std::span<const std::string>;
using Choices = std::vector<std::string_view>;

// column_spec_from_json of each value; values it gives none for skipped.
std::vector<ColumnSpec> parse_column_specs(const core::json::Value& columns);
// The "money" or "number" column objects (next_figure_column).
std::vector<ColumnSpec> collect_figure_columns(const core::json::Value& columns);
Choices figure_column_names(std::span<const ColumnSpec> columns);
Choices column_name_views(std::span<const ColumnSpec> columns);
// The names from the second to the last, then the first.
Choices column_names_rotated(std::span<const ColumnSpec> columns);
// Every name, then `extra` when given.
Choices column_name_choices(std::span<const ColumnSpec> columns, std::optional<std::string_view> extra);
// Every name, then the extra texts in order.
Choices step_by_choices(std::span<const ColumnSpec> columns, std::span<const std::string_view> extras);
// Every column name, then the normalised name of each option.
Choices filter_column_choices(Names names, std::span<const FilterColumnOption> options);
// "<name> (date)" / "<name> (number)" / the name, for each name but `leave_out`.
std::vector<std::string> column_names_with_kind(Names names, std::string_view leave_out, Names date_columns,
                                                Names number_columns);
// Each non-empty name without "_", trailing s cut.
std::vector<std::string> one_word_column_names(Names names);
// The list's column names not among `texts`.
Choices columns_not_in_list(const BuilderList& list, Names texts);
// The texts of the first list, then of the second, each kept when it equals
// none of `leave_out`.
std::vector<std::string> collect_new_texts(Names first, Names second, Names leave_out);
// The present entries, in order.
std::vector<std::string_view> present_refs(std::span<const std::optional<std::string_view>> entries);
// (list key, column) for each "last_" date column a table gained in the change.
std::vector<ColumnPair> new_last_date_columns(std::span<const core::WidgetNode> parts,
                                              std::span<const core::WidgetNode> parts_before);
// (list key, column) for each tick column an unfiltered table gained.
std::vector<ColumnPair> new_tick_columns(std::span<const core::WidgetNode> parts,
                                         std::span<const core::WidgetNode> parts_before);
std::vector<std::string> all_list_column_names(std::span<const BuilderList> lists);
Choices list_key_views(std::span<const BuilderList> lists);
// (part id, key) of each list after the first that list_is_who_owes_whom accepts.
std::vector<std::pair<std::string, std::string>> filter_who_owes_whom_lists(std::span<const BuilderList> lists);
// (key, first column) of each list keyed otherwise than `key`; a list
// without columns is left out.
std::vector<ListFirstColumn> other_lists_first_columns(std::span<const BuilderList> lists, std::string_view key);
// The lists prepared for title matching (list_specs_with_title).
std::vector<CandidateList> collect_list_specs_with_title(std::span<const BuilderList> lists);

// The part's columns but one, each marked "(date)" or "(number)" by its kind
// lists, joined with ", ".
std::string list_columns_summary(const core::WidgetNode& table, std::string_view leave_out);

}  // namespace quorvel::builder
