/*
 * Produces texts that describe columns: plain names, kinds, and labels such as a name with its
 * kind in brackets. The specs and pairs are read directly, while labels that depend on several
 * kind lists come from functions in the words headers, either through a cursor loop or by passing
 * the arguments straight on. Those kind lists all share one type and their order differs between
 * functions, so it is the argument order that decides which kind a column gets.
 */
#include "quorvel/builder/collections/column_labels.hpp"

#include "quorvel/builder/collections/table_columns.hpp"
#include "quorvel/builder/words/kind_labels.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"
#include "quorvel/builder/words/prompt_lines.hpp"

namespace quorvel::builder {

namespace {

// "due" and "date" give "due (date)". The 3 in the reserve covers the space and the two brackets:
// 3 + 4 + 3 = 10 characters.
std::string bracketed(std::string_view first, std::string_view second) {
  std::string label;
  label.reserve(first.size() + second.size() + 3);
  label.append(first).append(" (").append(second).push_back(')');
  return label;
}

}  // namespace

std::vector<std::string> column_names(std::span<const ColumnSpec> columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const ColumnSpec& c : columns) out.push_back(c.name);
  return out;
}

std::vector<std::string> second_texts_of_pairs(std::span<const TextPair> pairs) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const TextPair& p : pairs) out.push_back(p.second);
  return out;
}

// Treats a column as a pair of name and kind, so the second text is what holds says. It matches
// column_names index for index.
std::vector<std::string> second_texts_of_pairs(std::span<const ColumnSpec> columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const ColumnSpec& c : columns) out.push_back(c.holds);
  return out;
}

// Only an exact "date" in holds counts, so the result can be shorter than columns, unlike
// column_names.
std::vector<std::string> date_column_names(std::span<const ColumnSpec> columns) {
  std::vector<std::string> out;
  for (const ColumnSpec& c : columns)
    if (c.holds == "date") out.push_back(c.name);
  return out;
}

std::vector<std::string> added_column_names(std::span<const ColumnSpec> columns) {
  return column_names(columns);
}

// One label per column in the same order, built from the name and the kind, so indexes still match
// those of columns.
std::vector<std::string> label_pairs_in_brackets(std::span<const ColumnSpec> columns) {
  std::vector<std::string> out;
  out.reserve(columns.size());
  for (const ColumnSpec& c : columns) out.push_back(bracketed(c.name, c.holds));
  return out;
}

std::vector<std::string> text_pairs_in_brackets(std::span<const TextPair> pairs) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const TextPair& p : pairs) out.push_back(bracketed(p.first, p.second));
  return out;
}

// Names in excluded are handed to next_column_with_kind together with the four kind lists, and the
// loop stores whatever labels come back until there are none. The cursor has to survive between
// calls, or the loop would start over at the first name.
std::vector<std::string> column_kind_labels_except(Names names, Names excluded, Names money_columns,
                                                   Names number_columns, Names tick_columns, Names date_columns) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto label =
             next_column_with_kind(names, excluded, money_columns, number_columns, tick_columns, date_columns, cursor))
    out.push_back(std::move(*label));
  return out;
}

// Here the order is dates, ticks, numbers, while collect_column_kinds_for_change takes numbers,
// ticks, dates. Arguments copied from one call to the other would compile and label columns with
// the wrong kind.
std::vector<std::string> collect_column_labels_with_kinds(Names names, Names date_columns, Names tick_columns,
                                                          Names number_columns) {
  return column_labels_with_kinds(names, date_columns, tick_columns, number_columns);
}

std::vector<std::string> collect_column_kinds_for_change(Names names, Names number_columns, Names tick_columns,
                                                         Names date_columns) {
  return column_kinds_for_change(names, number_columns, tick_columns, date_columns);
}

// Takes the photo columns as an extra list between ticks and dates, which moves the date columns
// to the last place.
std::vector<std::string> collect_column_kinds_for_rules(Names names, Names number_columns, Names tick_columns,
                                                        Names photo_columns, Names date_columns) {
  return column_kinds_for_rules(names, number_columns, tick_columns, photo_columns, date_columns);
}

std::vector<std::string> collect_column_kinds_for_filter(Names names, Names number_columns, Names tick_columns,
                                                         Names date_columns) {
  return column_kinds_for_filter(names, number_columns, tick_columns, date_columns);
}

// The position starts at 0 and is moved on by next_date_column_spec; the first empty answer ends
// the loop.
std::vector<std::string> collect_date_column_specs(const core::json::Value& columns) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto key = next_date_column_spec(columns, pos)) out.push_back(std::move(*key));
  return out;
}

// Each list gives one line, even if its column_labels is empty: the key "jobs" with no labels
// gives "jobs: ".
std::vector<std::string> list_key_column_lines(std::span<const BuilderList> lists) {
  std::vector<std::string> out;
  out.reserve(lists.size());
  for (const BuilderList& list : lists) out.push_back(list.key + ": " + list.column_labels);
  return out;
}

std::vector<std::string> collect_list_column_lines(std::span<const ChangeListRecord> lists) {
  return list_column_lines(lists);
}

}  // namespace quorvel::builder
