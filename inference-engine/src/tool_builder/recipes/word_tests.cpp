/*
 * Answers yes-or-no questions about texts, columns and answers, and cuts option names to stems.
 * The phrase test looks for plain substrings, while the column and operand tests compare whole
 * names or whole name pieces. A value of the wrong JSON type gives false or an empty result
 * instead of an exception.
 */
#include "quorvel/builder/recipes/word_tests.hpp"

#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace {

// The view points into `object`, which must outlive it.
std::string_view text_member(const core::json::Value& object, std::string_view key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                               : std::string_view();
}

}  // namespace

bool contains_any_phrase(std::span<const std::string_view> phrases, std::string_view text) {
  for (std::string_view phrase : phrases)
    if (text.find(phrase) != std::string_view::npos) return true;
  return false;
}

bool contains_any_phrase(std::initializer_list<std::string_view> phrases, std::string_view text) {
  return contains_any_phrase(std::span<const std::string_view>(phrases.begin(), phrases.size()), text);
}

bool column_is_money(std::span<const ColumnSpec> columns, std::string_view name) {
  for (const ColumnSpec& column : columns)
    if (column.name == name && column.holds == "money") return true;
  // The name alone can make it money, even when its column holds something else or is not listed:
  // "unit_price" does, "coffee" does not.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('_', start);
    const std::string_view piece = name.substr(start, end == std::string_view::npos ? end : end - start);
    if (piece == "price" || piece == "cost" || piece == "fee") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::optional<std::string> option_stem(const core::json::Value& value) {
  if (!value.is_string()) return std::nullopt;
  std::string stem = library::snake_key(value.get_ref<const std::string&>());
  while (stem.ends_with("ies")) stem.resize(stem.size() - 3);
  while (!stem.empty() && stem.back() == 's') stem.pop_back();
  while (!stem.empty() && stem.back() == 'y') stem.pop_back();
  // The keys "berries" and "berry" both end as "berr"; "keys" shrinks to "ke" and is turned down.
  if (stem.size() < 3) return std::nullopt;
  return stem;
}

bool is_extra_then_operand(const core::json::Value& answer, std::span<const std::string> number_columns,
                           const core::json::Value& element) {
  if (!element.is_string()) return false;
  const std::string& text = element.get_ref<const std::string&>();
  // Operands already used as a or b are ruled out first, so "a fixed number" counts as extra only
  // when neither of them is that text.
  if (text == "none" || text == text_member(answer, "a") || text == text_member(answer, "b")) return false;
  if (text == "a fixed number") return true;
  for (const std::string& column : number_columns)
    if (column == text) return true;
  return false;
}

}  // namespace quorvel::builder
