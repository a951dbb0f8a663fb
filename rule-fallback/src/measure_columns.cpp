/*
 * Turns a column's name into the quantity and unit it keeps, then moves the measures found in a
 * note into the matching columns. The name is lower-cased and cut into words, which are looked up
 * first among unit words and then among words for a kind of quantity. The places of the measures
 * used are handed back as offsets into the note, and the last step uses them to strip those
 * measures from the row's words. Those offsets hold only for the same note text.
 */
#include "measure_columns.hpp"

#include <algorithm>

#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback {

namespace json = core::json;
using core::written::Quantity;

namespace {

// The words are views into `name`, so the caller must keep that string alive. Empty pieces are
// dropped: "weight__kg" gives "weight" and "kg".
std::vector<std::string_view> column_name_words(std::string_view name) {
  std::vector<std::string_view> words;
  std::size_t from = 0;
  while (from <= name.size()) {
    const std::size_t cut = name.find_first_of("_ -", from);
    const std::size_t end = cut == std::string_view::npos ? name.size() : cut;
    if (end > from) words.push_back(name.substr(from, end - from));
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  return words;
}

struct ColumnUnit {
  std::string_view word;
  Quantity kind;
  std::string_view unit;
};

// Matched against a name's last word only. Standing alone, a word of one or two letters ("m",
// "kg") is too weak a sign and is passed over, while "min" alone counts.
constexpr ColumnUnit kColumnUnits[] = {
    {"kg", Quantity::Mass, "kg"},        {"kgs", Quantity::Mass, "kg"},       {"kilos", Quantity::Mass, "kg"},
    {"g", Quantity::Mass, "g"},          {"grams", Quantity::Mass, "g"},      {"lb", Quantity::Mass, "lb"},
    {"lbs", Quantity::Mass, "lb"},       {"km", Quantity::Length, "km"},      {"kms", Quantity::Length, "km"},
    {"mi", Quantity::Length, "mi"},      {"miles", Quantity::Length, "mi"},   {"m", Quantity::Length, "m"},
    {"metres", Quantity::Length, "m"},   {"meters", Quantity::Length, "m"},   {"cm", Quantity::Length, "cm"},
    {"l", Quantity::Volume, "l"},        {"litres", Quantity::Volume, "l"},   {"liters", Quantity::Volume, "l"},
    {"ml", Quantity::Volume, "ml"},      {"kcal", Quantity::Energy, "kcal"},  {"calories", Quantity::Energy, "kcal"},
    {"min", Quantity::Duration, "min"},  {"mins", Quantity::Duration, "min"}, {"minutes", Quantity::Duration, "min"},
    {"s", Quantity::Duration, "s"},      {"sec", Quantity::Duration, "s"},    {"secs", Quantity::Duration, "s"},
    {"seconds", Quantity::Duration, "s"}, {"h", Quantity::Duration, "h"},     {"hrs", Quantity::Duration, "h"},
    {"hours", Quantity::Duration, "h"},
};

struct ColumnKind {
  std::string_view word;
  Quantity kind;
  std::string_view unit;
};

// Reached only when the last word settled no unit, so "calories" here serves names such as
// "calories_burned".
constexpr ColumnKind kColumnKinds[] = {
    {"weight", Quantity::Mass, "kg"},       {"mass", Quantity::Mass, "kg"},         {"distance", Quantity::Length, "km"},
    {"dist", Quantity::Length, "km"},       {"time", Quantity::Duration, "min"},    {"duration", Quantity::Duration, "min"},
    {"elapsed", Quantity::Duration, "min"}, {"calories", Quantity::Energy, "kcal"}, {"volume", Quantity::Volume, "l"},
};

}  // namespace

// A unit at the end wins over the kind: "time_s" keeps seconds as a number whatever
// `holds_numbers` says, while "time" keeps minutes, or text when the column holds no numbers.
std::optional<MeasureColumn> measure_column(std::string_view name, bool holds_numbers) {
  const std::string lower = core::unicode::to_lower(name);
  const std::vector<std::string_view> words = column_name_words(lower);
  if (words.empty()) return std::nullopt;
  // The unit the name ends with says what the column keeps ("weight_kg",
  // "distance_mi"); a name of its kind alone keeps its usual unit.
  for (const ColumnUnit& unit : kColumnUnits)
    if (words.back() == unit.word && (words.size() > 1 || unit.word.size() > 2))
      return MeasureColumn{unit.kind, std::string(unit.unit), false};
  // Words are the outer loop, so the earliest word in the name decides, not the order of the
  // table.
  for (std::string_view word : words)
    for (const ColumnKind& kind : kColumnKinds)
      if (word == kind.word) {
        // A time in a column of words is written as it is read: 27:45.
        const bool text = kind.kind == Quantity::Duration && !holds_numbers;
        return MeasureColumn{kind.kind, std::string(kind.unit), text};
      }
  return std::nullopt;
}

// Columns choose in their given order, and a value already in the row is overwritten. The places
// come back in column order, not in text order.
std::vector<core::written::Span> put_measures(std::string_view text, const std::vector<std::string>& columns,
                                              const std::vector<std::string>& numbers, json::Value& row) {
  std::vector<core::written::Span> placed;
  if (!row.is_object()) return placed;
  const std::vector<core::written::Measure> measures = core::written::measures_in(text);
  if (measures.empty()) return placed;
  for (const std::string& column : columns) {
    const bool holds_numbers = std::find(numbers.begin(), numbers.end(), column) != numbers.end();
    const std::optional<MeasureColumn> keeps = measure_column(column, holds_numbers);
    if (!keeps) continue;
    for (const core::written::Measure& measure : measures) {
      if (measure.kind != keeps->kind) continue;
      // A measure is known by where it begins, so two columns of one kind take two different
      // measures.
      const bool taken = std::any_of(placed.begin(), placed.end(),
                                     [&](const core::written::Span& s) { return s.first == measure.begin; });
      if (taken) continue;
      if (keeps->text) {
        row[column] = measure.written;
      } else if (const std::optional<double> value = core::written::measure_in(measure, keeps->unit)) {
        row[column] = *value;
      } else {
        // A measure that gives no value in this unit stays free for a later column, and this
        // column tries the next one.
        continue;
      }
      placed.emplace_back(measure.begin, measure.end);
      break;
    }
  }
  return placed;
}

// The spans index `text`, not `words`, which may be a shorter name, so each measure is searched
// for by its characters. One that `words` lacks changes nothing.
std::string words_without(std::string_view words, std::string_view text,
                          const std::vector<core::written::Span>& spans) {
  std::string out(words);
  for (const core::written::Span& span : spans) {
    const std::string_view measure = text.substr(span.first, span.second - span.first);
    // The space keeps the neighbouring words apart.
    if (const std::size_t at = out.find(measure); at != std::string::npos) out.replace(at, measure.size(), " ");
  }
  // The words left, without the small ones a measure stood after or before.
  std::vector<std::string> kept;
  std::size_t from = 0;
  while (from < out.size()) {
    const std::size_t end = std::min(out.find(' ', from), out.size());
    if (end > from) kept.push_back(out.substr(from, end - from));
    from = end + 1;
  }
  // Trimmed at the ends only: without its measure, "walk for 30 min" becomes "walk", but "bench 80
  // kg at gym" keeps its "at".
  const auto small = [](const std::string& word) {
    const std::string lower = core::unicode::to_lower(word);
    return lower == "in" || lower == "at" || lower == "for" || lower == "on" || lower == "of" || lower == "a";
  };
  while (!kept.empty() && small(kept.back())) kept.pop_back();
  while (!kept.empty() && small(kept.front())) kept.erase(kept.begin());
  std::string joined;
  for (const std::string& word : kept) joined += (joined.empty() ? "" : " ") + word;
  // Empty when nothing but measures and small words stood there; the merge then erases the column.
  return joined;
}

}  // namespace quorvel::fallback
