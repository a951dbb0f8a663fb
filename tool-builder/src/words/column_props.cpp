/*
 * Builds JSON props for widgets that need columns in particular roles, picking those columns by
 * the words in their names and by the columns a list's spec declares. Each of the three builders
 * walks the lists in order and returns props for the first list that fits, so list order settles
 * any competition. A list that lacks a needed role is skipped, and nullopt means that none fitted.
 */
#include "quorvel/builder/words/column_props.hpp"

#include <string>
#include <vector>

#include "quorvel/builder/words/json_members.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

using Name = std::optional<std::string>;

std::vector<std::string> spec_texts(const BuilderList& list, std::string_view key) {
  return collect_json_strings(json_member(list.spec, key));
}

// Column order is the tie-break. The result is an owned copy, so it stays valid after the searched
// vector is gone.
template <class Test>
Name first_column(const std::vector<std::string>& columns, Test test) {
  for (const std::string& c : columns)
    if (test(c)) return c;
  return std::nullopt;
}

json::Value with_date_time(const BuilderList& list, const Name& date, const Name& time) {
  json::Value props{{"list", list.key}};
  if (date) props["date"] = *date;
  if (time) props["time"] = *time;
  return props;
}

}  // namespace

std::optional<json::Value> marked_picture_props_json(std::span<const std::string_view> wanted,
                                                     std::span<const BuilderList> lists) {
  for (const BuilderList& list : lists) {
    const std::vector<std::string> numbers = spec_texts(list, "number_columns");
    const std::vector<std::string> dates = spec_texts(list, "date_columns");
    Name value;
    // The wanted words form the outer loop, so an earlier word beats an earlier column: with
    // wanted "price", "cost" and number columns "cost", "price", the result is "price".
    for (std::string_view word : wanted) {
      value = first_column(numbers, [&](std::string_view c) { return kit::contains(c, word); });
      if (value) break;
    }
    if (!value) continue;
    json::Value props{{"list", list.key}, {"value_column", *value}};
    // The first column serves as the name only if it is declared neither number nor date;
    // otherwise name_column is left out and the props are still returned.
    if (!list.columns.empty() && !kit::listed(numbers, list.columns.front()) &&
        !kit::listed(dates, list.columns.front()))
      props["name_column"] = list.columns.front();
    if (!dates.empty()) props["date_column"] = dates.front();
    return props;
  }
  return std::nullopt;
}

std::optional<json::Value> event_log_props_json(std::span<const BuilderList> lists) {
  for (const BuilderList& list : lists) {
    if (list.columns.empty()) continue;
    const std::vector<std::string> dates = spec_texts(list, "date_columns");
    const Name kind = first_column(list.columns, [&](const std::string& c) {
      return !kit::listed(dates, c) && kit::contains_any(c, kEventKindFragments);
    });
    if (!kind) continue;
    const Name time =
        first_column(list.columns, [](std::string_view c) { return kit::piece_equals_any(c, kTimePieces); });
    // The time column must be settled first, because both date searches exclude it; otherwise one
    // column could fill both roles. Declared dates are tried before names that merely contain a
    // date word.
    Name date = first_column(dates, [&](std::string_view c) { return !time || c != *time; });
    if (!date)
      date = first_column(list.columns, [&](std::string_view c) {
        return (!time || c != *time) && kit::piece_equals_any(c, kDatePieces);
      });
    if (!date && !time) continue;
    json::Value props = with_date_time(list, date, time);
    props["kind"] = *kind;
    return props;
  }
  return std::nullopt;
}

std::optional<json::Value> date_time_props_json(std::span<const BuilderList> lists) {
  for (const BuilderList& list : lists) {
    const std::vector<std::string> dates = spec_texts(list, "date_columns");
    Name time;
    Name date;
    if (!list.columns.empty()) {
      time = first_column(list.columns, [&](const std::string& c) {
        return !kit::listed(dates, c) && kit::piece_equals_any(c, kTimePieces);
      });
      // A declared date needs no check against the time column, since the time search above
      // already passed over declared dates. Only the search by name has to exclude it.
      date = dates.empty() ? first_column(list.columns,
                                          [&](std::string_view c) {
                                            return (!time || c != *time) && kit::piece_equals_any(c, kDatePieces);
                                          })
                           : Name(dates.front());
    } else if (!dates.empty()) {
      // A list without column names can still declare dates in its spec, which gives props with a
      // date and no time.
      date = dates.front();
    }
    if (!date && !time) continue;
    return with_date_time(list, date, time);
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
