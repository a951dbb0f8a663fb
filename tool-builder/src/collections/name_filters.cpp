/*
 * Edits lists of names in place, mostly by handing detail::remove_in_order a test that is true for
 * what must go. Money is recognised in two ways: by what the named column holds, and by the words
 * inside the name itself.
 */
#include "quorvel/builder/collections/name_filters.hpp"

#include "collections/in_place.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

namespace {

// The column of exactly that name, or null.
const ColumnSpec* column_named(std::span<const ColumnSpec> columns, std::string_view name) {
  // With repeated names the first column wins. The pointer leads into columns and must not outlive
  // them.
  for (const ColumnSpec& column : columns)
    if (column.name == name) return &column;
  return nullptr;
}

bool holds_money(std::span<const ColumnSpec> columns, std::string_view name) {
  const ColumnSpec* column = column_named(columns, name);
  return column != nullptr && column->holds == "money";
}

// Compares whole words between underscores, in lower case only: "unit_price" matches on its second
// word, while "prices" and "Price" do not match.
bool has_money_word(std::string_view name) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('_', start);
    const std::string_view word = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (word == "price" || word == "cost" || word == "rate" || word == "fee") return true;
    if (end == std::string_view::npos) return false;
    // After a trailing underscore, start equals the length of the name. substr allows that and
    // gives an empty word, and the loop then ends.
    start = end + 1;
  }
}

}  // namespace

void remove_text_from_list(std::vector<std::string>& texts, std::string_view text) {
  detail::remove_in_order(texts, [&](const std::string& t) { return t == text; });
}

void remove_texts_in_list(std::vector<std::string>& texts, std::span<const std::string> listed) {
  if (listed.empty()) return;
  const detail::TextSet set(listed);
  detail::remove_in_order(texts, [&](const std::string& t) { return set.contains(t); });
}

void remove_rate_texts(std::vector<std::string>& texts) {
  remove_text_from_list(texts, "rate");
}

// Only a name that was a key before and is one no longer goes. With names a, b, c, earlier keys a,
// b and present key b, a goes while c stays, as it was never a key.
void remove_dropped_figure_names(std::vector<std::string>& names, std::span<const std::string> keys_before,
                                 const WorkingsSheet& after) {
  std::vector<std::string_view> keys_after;
  for (const GivenFigure& f : after.given) keys_after.push_back(f.key);
  for (const ResultFigure& f : after.results) keys_after.push_back(f.key);
  const detail::TextSet before(keys_before);
  const detail::TextSet still(keys_after);
  detail::remove_in_order(names,
                          [&](const std::string& name) { return before.contains(name) && !still.contains(name); });
}

// The word "none" goes even if a column bears that name.
void keep_known_column_names(std::vector<std::string>& names, std::string_view leave_out,
                             std::span<const ColumnSpec> columns) {
  detail::remove_in_order(names, [&](const std::string& name) {
    return name == leave_out || name == "none" || column_named(columns, name) == nullptr;
  });
}

void remove_money_like_names(std::vector<std::string>& names, std::span<const ColumnSpec> columns) {
  detail::remove_in_order(names,
                          [&](const std::string& name) { return holds_money(columns, name) || has_money_word(name); });
}

// A name without a column goes too, since holds_money is false for it.
void keep_money_column_names(std::vector<std::string>& names, std::span<const ColumnSpec> columns) {
  detail::remove_in_order(names, [&](const std::string& name) { return !holds_money(columns, name); });
}

// Only the incoming texts are tested, so an equal text already in the list stays. The source list
// ends up empty.
void extend_texts_except(std::vector<std::string>& texts, std::vector<std::string>&& more, std::string_view except) {
  for (std::string& text : more)
    if (text != except) texts.push_back(std::move(text));
  more.clear();
}

}  // namespace quorvel::builder
