/*
 * Finds the list in a tool's data that rows belong to, works out its column names, and renames an
 * incoming row's members to suit them. A RowPlace that names a list or columns takes precedence;
 * otherwise the names are inferred from the data. The RowNames that row_names gathers are what
 * fit_row needs to place values.
 */
#include "quorvel/core/row_place.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace quorvel::core {

namespace {

// The two names one value goes by in the lists the rules and the model make.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOtherNames{{
    {"vendor", "title"},
    {"title", "vendor"},
    {"amount", "cost"},
    {"cost", "amount"},
}};

bool named(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool holds_list(const json::Value& data, std::string_view key) {
  if (!data.is_object()) return false;
  const auto found = data.find(key);
  return found != data.end() && found->is_array();
}

}  // namespace

// A list already named wins, then the three usual keys in this order, then the first array met in
// the data, and last "expenses" even if absent. For {"notes":[],"items":[]} the answer is items.
RowPlace place_or_default(const RowPlace& place, const json::Value& data) {
  if (!place.list.empty()) return place;
  for (const char* key : {"expenses", "activities", "items"})
    if (holds_list(data, key)) return RowPlace{.list = key};
  if (data.is_object()) {
    for (const auto& [key, value] : data.items())
      if (value.is_array()) return RowPlace{.list = key};
  }
  return RowPlace{.list = "expenses"};
}

RowNames row_names(const RowPlace& place, const json::Value& data) {
  RowNames names;
  auto take = [](std::vector<std::string>& into, std::string_view name) {
    if (name != "id" && !named(into, name)) into.emplace_back(name);
  };
  if (!place.columns.empty()) {
    for (const std::string& column : place.columns) take(names.all, column);
    // A number column counts only if it is also among the columns, so `numbers` stays a subset of
    // `all`.
    for (const std::string& column : place.number_columns)
      if (named(names.all, column)) take(names.numbers, column);
    return names;
  }
  if (!holds_list(data, place.list)) return names;
  for (const json::Value& row : data.at(place.list)) {
    if (!row.is_object()) continue;
    for (const auto& [key, value] : row.items()) {
      // The first row holding a key decides its kind: a fee of "?" followed by a fee of 5 leaves
      // fee a non-number column.
      if (named(names.all, key)) continue;
      take(names.all, key);
      if (value.is_number()) take(names.numbers, key);
    }
  }
  return names;
}

json::Value fit_row(const json::Value& row, const RowNames& names, std::string_view words) {
  if (names.all.empty() || !row.is_object()) return row;
  json::Value fitted = json::Value::object();
  if (const auto id = row.find("id"); id != row.end()) fitted["id"] = *id;
  for (const auto& [key, value] : row.items())
    if (key != "id" && named(names.all, key)) fitted[key] = value;
  for (const auto& [name, other] : kOtherNames) {
    // A value the row gave under the column's own name is never overwritten by its other name.
    if (!named(names.all, other) || fitted.contains(other)) continue;
    if (const auto found = row.find(name); found != row.end()) fitted[std::string(other)] = *found;
  }
  // A list of its own columns ("job", "fee"): the amount to its first number
  // column, the words to its first other column.
  const auto filled = [&fitted](std::string_view name) { return name != "id" && fitted.contains(name); };
  // Both tests run before either fill. With columns job and fee, fee numeric, the row
  // {"title":"Cab","amount":12} and the words "Cab" become {"fee":12,"job":"Cab"}.
  const bool number_filled = std::any_of(names.numbers.begin(), names.numbers.end(), filled);
  const bool text_filled = std::any_of(names.all.begin(), names.all.end(), [&](const std::string& name) {
    return !named(names.numbers, name) && filled(name);
  });
  if (!number_filled && !names.numbers.empty()) {
    for (const char* key : {"amount", "cost"}) {
      const auto found = row.find(key);
      if (found == row.end() || !found->is_number()) continue;
      fitted[names.numbers.front()] = *found;
      break;
    }
  }
  if (!text_filled && !words.empty()) {
    const auto text = std::find_if(names.all.begin(), names.all.end(),
                                   [&](const std::string& name) { return !named(names.numbers, name); });
    if (text != names.all.end()) fitted[*text] = std::string(words);
  }
  return fitted;
}

bool is_day_plan(std::string_view list_key, const json::Value& list) {
  if (list_key == "activities") return true;
  // Only the first element is examined, and the emptiness test has to precede front().
  return list.is_array() && !list.empty() && list.front().is_object() && list.front().contains("lat");
}

}  // namespace quorvel::core
