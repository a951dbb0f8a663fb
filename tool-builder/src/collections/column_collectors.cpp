/*
 * Picks columns, names and cells out of JSON, column specs and table rows by one condition per
 * function. The name filters share names_where, which gives views into the caller's strings, while
 * the JSON and cell collectors copy what they keep. Filters that compare against a list first load
 * it into a TextSet and then test each name against that set. Column order and repeats are kept by
 * the loops here, and two collectors instead draw columns one by one through a cursor.
 */
#include "quorvel/builder/collections/column_collectors.hpp"

#include "quorvel/builder/collections/table_columns.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The result holds views, not copies, so the strings behind names must stay alive and unchanged
// while it is in use.
template <class Keep>
std::vector<std::string_view> names_where(Names names, Keep keep) {
  std::vector<std::string_view> out;
  for (const std::string& name : names)
    if (keep(name)) out.push_back(name);
  return out;
}

}  // namespace

std::vector<std::string> snake_keys_nonempty(const json::Value& columns) {
  std::vector<std::string> out;
  for (const json::Value& column : json_array_elements(columns)) {
    const json::Value& name = json_member(column, "name");
    // get_ref is reached only after is_string holds. A name of another type goes in as an empty
    // text and gets no special handling beyond the check on the key below.
    std::string key = library::snake_key(name.is_string() ? name.get_ref<const std::string&>() : std::string());
    // Dropping empty keys means the result can be shorter than the array, so a key's index is not
    // always its column's index.
    if (!key.empty()) out.push_back(std::move(key));
  }
  return out;
}

// keys[i] is taken to belong to the column at index i, so keys must follow the same order with no
// gaps. The whole JSON column is copied into the result, not just its name.
std::vector<json::Value> filter_plain_number_columns(const json::Value& columns, Names keys, bool list_has_worked_out,
                                                     std::span<const std::string_view> captured,
                                                     Names single_word_columns) {
  std::vector<json::Value> out;
  const auto elements = json_array_elements(columns);
  // Stops at the shorter of the two: with three columns and two keys, the third column is never
  // tested.
  for (std::size_t i = 0; i < elements.size() && i < keys.size(); ++i)
    if (is_plain_number_column(keys[i], elements[i], list_has_worked_out, captured, single_word_columns))
      out.push_back(elements[i]);
  return out;
}

std::vector<json::Value> filter_non_state_columns(const json::Value& columns) {
  std::vector<json::Value> out;
  for (const json::Value& column : json_array_elements(columns))
    if (is_not_state_column(column)) out.push_back(column);
  return out;
}

std::vector<ColumnSpec> columns_from_names(const json::Value& names, Names number_columns) {
  std::vector<ColumnSpec> out;
  Cursor cursor = 0;
  while (auto column = next_column_from_name(names, number_columns, cursor)) out.push_back(std::move(*column));
  return out;
}

// The pointers refer to the caller's array, so it must outlive the result and must not be moved or
// resized meanwhile.
std::vector<const ColumnSpec*> money_column_refs(std::span<const ColumnSpec> columns) {
  std::vector<const ColumnSpec*> out;
  for (const ColumnSpec& column : columns)
    if (column.holds == "money") out.push_back(&column);
  return out;
}

// Two conditions must both hold: the column carries money or a number, and its name has one of the
// wanted words. The cheap kind check runs first. The pointers refer into columns, as in
// money_column_refs.
std::vector<const ColumnSpec*> filter_columns_with_listed_word(std::span<const ColumnSpec> columns,
                                                               std::span<const std::string_view> wanted) {
  std::vector<const ColumnSpec*> out;
  for (const ColumnSpec& column : columns)
    if ((column.holds == "money" || column.holds == "number") && column_name_has_listed_word(column.name, wanted))
      out.push_back(&column);
  return out;
}

std::vector<std::pair<std::string, std::string>> names_with_date_list_key(const json::Value& names) {
  std::vector<std::pair<std::string, std::string>> out;
  Cursor cursor = 0;
  while (auto named = next_added_column(names, cursor)) out.push_back(std::move(*named));
  return out;
}

// The words are looked for anywhere in the name and in lower case only, so "site_photo" and
// "images" are dropped.
std::vector<std::string_view> non_picture_columns(Names names) {
  return names_where(names, [](std::string_view name) {
    return name.find("photo") == std::string_view::npos && name.find("picture") == std::string_view::npos &&
           name.find("image") == std::string_view::npos;
  });
}

// The first skip names are never tested: with skip 1 and three names, only the second and third
// can be kept.
std::vector<std::string_view> filter_columns_chosen_or_named(Names names, std::size_t skip, Names chosen,
                                                             std::string_view prepared) {
  // subspan needs an offset no larger than the size, so a skip beyond the end has to return before
  // it.
  if (skip >= names.size()) return {};
  return names_where(names.subspan(skip),
                     [&](const std::string& name) { return column_chosen_or_named(name, chosen, prepared); });
}

std::vector<std::string_view> texts_in_list(Names texts, Names listed) {
  const detail::TextSet set(listed);
  return names_where(texts, [&](const std::string& text) { return set.contains(text); });
}

std::vector<std::string_view> texts_in_neither_list(Names names, Names first, Names second) {
  const detail::TextSet a(first);
  const detail::TextSet b(second);
  return names_where(names, [&](const std::string& name) { return !a.contains(name) && !b.contains(name); });
}

// A name is left out when it equals value or stands in listed. When value is not a string it
// excludes nothing, and the set alone decides.
std::vector<std::string_view> texts_other_than_value_not_in_list(Names names, const json::Value& value, Names listed) {
  const detail::TextSet set(listed);
  return names_where(names, [&](const std::string& name) {
    if (value.is_string() && value.get_ref<const std::string&>() == name) return false;
    return !set.contains(name);
  });
}

std::vector<std::string> cells_at_column(std::span<const std::vector<std::string>> rows, std::size_t column) {
  std::vector<std::string> out;
  // Rows may differ in length, so the size check must come before the index. Short rows and empty
  // cells add nothing, which means the result can't be matched back to row numbers.
  for (const auto& row : rows)
    if (column < row.size() && !row[column].empty()) out.push_back(row[column]);
  return out;
}

}  // namespace quorvel::builder
