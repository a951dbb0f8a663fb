#pragma once
// Collectors that make the column and list lines of the model's prompts and
// the name lists behind them: a column with its kind in brackets, a list
// with its columns after a colon. Output follows input order; every text is
// a new copy.

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/list_record.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Names = std::span<const std::string>;
using TextPair = std::pair<std::string, std::string>;

std::vector<std::string> column_names(std::span<const ColumnSpec> columns);
// The second text of every pair; for columns, the holds.
std::vector<std::string> second_texts_of_pairs(std::span<const TextPair> pairs);
std::vector<std::string> second_texts_of_pairs(std::span<const ColumnSpec> columns);
// The names of the columns whose holds is exactly "date".
std::vector<std::string> date_column_names(std::span<const ColumnSpec> columns);
// The name of every column to add (a name with its kind).
std::vector<std::string> added_column_names(std::span<const ColumnSpec> columns);
// "{name} ({holds})" / "{first} ({second})".
std::vector<std::string> label_pairs_in_brackets(std::span<const ColumnSpec> columns);
std::vector<std::string> text_pairs_in_brackets(std::span<const TextPair> pairs);
// "{name} ({kind})" for each name not excluded; the kind by the first of the
// money, number, tick and date lists that holds it, else "text".
std::vector<std::string> column_kind_labels_except(Names names, Names excluded, Names money_columns,
                                                   Names number_columns, Names tick_columns, Names date_columns);
// One label a name, as column_labels_with_kinds makes it.
std::vector<std::string> collect_column_labels_with_kinds(Names names, Names date_columns, Names tick_columns,
                                                          Names number_columns);
std::vector<std::string> collect_column_kinds_for_change(Names names, Names number_columns, Names tick_columns,
                                                         Names date_columns);
std::vector<std::string> collect_column_kinds_for_rules(Names names, Names number_columns, Names tick_columns,
                                                        Names photo_columns, Names date_columns);
std::vector<std::string> collect_column_kinds_for_filter(Names names, Names number_columns, Names tick_columns,
                                                         Names date_columns);
// The snake key of each column object whose holds is exactly "date"; empty
// keys skipped.
std::vector<std::string> collect_date_column_specs(const core::json::Value& columns);
// "{key}: {column labels text}" for every list.
std::vector<std::string> list_key_column_lines(std::span<const BuilderList> lists);
// "{key}: {columns joined with ", "}" for every list of a change request.
std::vector<std::string> collect_list_column_lines(std::span<const ChangeListRecord> lists);

}  // namespace quorvel::builder
