/*
 * Turns columns, builder lists and widget parts into flat lists of names, keys and pairs. Simple
 * cases are filtered in a loop here; the others call a next_ function until it gives nothing,
 * carrying a position or cursor from call to call. The loops written here keep the order of their
 * input and any repeats, apart from the rotation in column_names_rotated. list_columns_summary
 * ties several steps together: it reads three name lists from a table's props, labels the columns
 * through column_names_with_kind and joins the labels into one text.
 */
#include "quorvel/builder/collections/column_choices.hpp"
#include "words/word_kit.hpp"

#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/list_differences.hpp"
#include "quorvel/builder/words/prepared_inputs.hpp"

namespace quorvel::builder {

namespace json = core::json;

// Elements that column_spec_from_json can't turn into a spec are dropped without a trace, so the
// result may be shorter than the JSON array and its indexes need not match.
std::vector<ColumnSpec> parse_column_specs(const json::Value& columns) {
  std::vector<ColumnSpec> out;
  for (const json::Value& column : json_array_elements(columns))
    if (auto spec = column_spec_from_json(column)) out.push_back(std::move(*spec));
  return out;
}

std::vector<ColumnSpec> collect_figure_columns(const json::Value& columns) {
  std::vector<ColumnSpec> out;
  // The position must live outside the loop: next_figure_column moves it on, and the first empty
  // answer ends the collection.
  std::size_t pos = 0;
  while (auto column = next_figure_column(columns, pos)) out.push_back(std::move(*column));
  return out;
}

Choices figure_column_names(std::span<const ColumnSpec> columns) {
  Choices out;
  // The kind is compared exactly, so only "money" and "number" count as figures here and a column
  // with any other text in holds is passed over.
  for (const ColumnSpec& c : columns)
    if (c.holds == "money" || c.holds == "number") out.push_back(c.name);
  return out;
}

Choices column_name_views(std::span<const ColumnSpec> columns) {
  Choices out;
  out.reserve(columns.size());
  for (const ColumnSpec& c : columns) out.push_back(c.name);
  return out;
}

// Moves the first column's name to the end and keeps the rest in order: a, b, c gives b, c, a. A
// single column gives just its own name.
Choices column_names_rotated(std::span<const ColumnSpec> columns) {
  Choices out;
  // front() below needs at least one column, so an empty input has to leave here.
  if (columns.empty()) return out;
  for (std::size_t i = 1; i < columns.size(); ++i) out.push_back(columns[i].name);
  out.push_back(columns.front().name);
  return out;
}

// The extra choice, when there is one, goes after all columns. It is not compared with them, so a
// name that is already present appears twice.
Choices column_name_choices(std::span<const ColumnSpec> columns, std::optional<std::string_view> extra) {
  Choices out = column_name_views(columns);
  if (extra) out.push_back(*extra);
  return out;
}

Choices step_by_choices(std::span<const ColumnSpec> columns, std::span<const std::string_view> extras) {
  Choices out = column_name_views(columns);
  out.insert(out.end(), extras.begin(), extras.end());
  return out;
}

Choices filter_column_choices(Names names, std::span<const FilterColumnOption> options) {
  Choices out(names.begin(), names.end());
  for (const FilterColumnOption& option : options) out.push_back(option.key);
  return out;
}

// The cursor carries the place in names between calls. Both kind lists are passed on each time,
// because the type note for a name depends on them.
std::vector<std::string> column_names_with_kind(Names names, std::string_view leave_out, Names date_columns,
                                                Names number_columns) {
  std::vector<std::string> out;
  Cursor cursor = 0;
  while (auto text = next_column_with_type_note(names, leave_out, date_columns, number_columns, cursor))
    out.push_back(std::move(*text));
  return out;
}

std::vector<std::string> one_word_column_names(Names names) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    // An underscore marks a name of several words, and those are left out whole, as are empty
    // names.
    if (name.empty() || name.find('_') != std::string::npos) continue;
    // The view lets the ending be cut without touching the caller's string; the copy is made only
    // when the word is stored. All trailing s letters go, so "rates" gives "rate". The empty check
    // must come first, since back() needs a character.
    std::string_view word = name;
    while (!word.empty() && word.back() == 's') word.remove_suffix(1);
    out.emplace_back(word);
  }
  return out;
}

// Goes through the list's own columns and keeps those that texts lacks, so entries in texts that
// the list doesn't have play no part. The comparison is exact.
Choices columns_not_in_list(const BuilderList& list, Names texts) {
  Choices out;
  for (const std::string& column : list.columns) {
    bool listed = false;
    // Once listed is true the || skips the comparison, so a later text can't turn it back to
    // false.
    for (const std::string& text : texts) listed = listed || text == column;
    if (!listed) out.push_back(column);
  }
  return out;
}

std::vector<std::string> collect_new_texts(Names first, Names second, Names leave_out) {
  // next_new_text works on one sequence of optional texts, so both inputs are copied into a single
  // vector, first before second. The loop below then needs just one position for the two.
  std::vector<std::optional<std::string>> texts(first.begin(), first.end());
  texts.insert(texts.end(), second.begin(), second.end());
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto text = next_new_text(texts, pos, leave_out)) out.push_back(std::move(*text));
  return out;
}

// Empty entries are dropped, so positions in the result don't match those in entries. The views
// point at the same characters as the input, which must outlive them.
std::vector<std::string_view> present_refs(std::span<const std::optional<std::string_view>> entries) {
  std::vector<std::string_view> out;
  for (const auto& entry : entries)
    if (entry) out.push_back(*entry);
  return out;
}

std::vector<ColumnPair> new_last_date_columns(std::span<const core::WidgetNode> parts,
                                              std::span<const core::WidgetNode> parts_before) {
  // Built once from the earlier parts and shared by all calls in the loop; the cursor alone
  // changes between them.
  const PartsBefore before(parts_before);
  std::vector<ColumnPair> out;
  NestedCursor cursor;
  while (auto pair = next_new_last_date_column(parts, before, cursor)) out.push_back(std::move(*pair));
  return out;
}

std::vector<ColumnPair> new_tick_columns(std::span<const core::WidgetNode> parts,
                                         std::span<const core::WidgetNode> parts_before) {
  const PartsBefore before(parts_before);
  std::vector<ColumnPair> out;
  NestedCursor cursor;
  while (auto pair = next_new_tick_column(parts, before, cursor)) out.push_back(std::move(*pair));
  return out;
}

std::vector<std::string> all_list_column_names(std::span<const BuilderList> lists) {
  std::vector<std::string> out;
  for (const BuilderList& list : lists) out.insert(out.end(), list.columns.begin(), list.columns.end());
  return out;
}

Choices list_key_views(std::span<const BuilderList> lists) {
  Choices out;
  out.reserve(lists.size());
  for (const BuilderList& list : lists) out.push_back(list.key);
  return out;
}

std::vector<std::pair<std::string, std::string>> filter_who_owes_whom_lists(std::span<const BuilderList> lists) {
  std::vector<std::pair<std::string, std::string>> out;
  // Starts at 1, so the first list is never reported, even when it would pass the test. With no
  // lists or one list the result is empty.
  for (std::size_t i = 1; i < lists.size(); ++i)
    if (list_is_who_owes_whom(lists[i])) out.emplace_back(lists[i].part_id, lists[i].key);
  return out;
}

// Lists without columns are skipped because front() on an empty vector is undefined. The list with
// the given key is left out as well.
std::vector<ListFirstColumn> other_lists_first_columns(std::span<const BuilderList> lists, std::string_view key) {
  std::vector<ListFirstColumn> out;
  for (const BuilderList& list : lists)
    if (list.key != key && !list.columns.empty()) out.emplace_back(list.key, list.columns.front());
  return out;
}

std::vector<CandidateList> collect_list_specs_with_title(std::span<const BuilderList> lists) {
  return list_specs_with_title(lists);
}

// The three vectors are named locals because column_names_with_kind takes them as Names and reads
// them during the call. Dates go before numbers in its arguments; both have the same type, so the
// compiler would not notice a swap.
std::string list_columns_summary(const core::WidgetNode& table, std::string_view leave_out) {
  const std::vector<std::string> columns = collect_json_strings(json_member(table.props, "columns"));
  const std::vector<std::string> dates = collect_json_strings(json_member(table.props, "date_columns"));
  const std::vector<std::string> numbers = collect_json_strings(json_member(table.props, "number_columns"));
  return kit::joined(column_names_with_kind(columns, leave_out, dates, numbers));
}

}  // namespace quorvel::builder
