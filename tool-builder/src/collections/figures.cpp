/*
 * Turns the "given" and "results" entries of a part's props into typed figures, and answers
 * questions about the workings sheet they form. Each next_ function takes a cursor held by the
 * caller and leaves it just past the element it last read, so a collector can call it until it
 * gives nullopt. workings_from_part_props joins both lists into one sheet, and the checks on
 * present figures parse the props afresh through it. Nothing is cached between calls, so a change
 * to the props shows up in the next answer.
 */
#include "quorvel/builder/collections/figures.hpp"

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/sheet_lookups.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// A member of another kind gives an empty text and is not converted, so a "name" of 5 reads as
// empty, not as "5".
std::string text_or_empty(const json::Value& object, std::string_view key) {
  const json::Value& member = json_member(object, key);
  return member.is_string() ? member.get<std::string>() : std::string();
}

// The next entry at or after `cursor` with a non-empty text "key".
const json::Value* next_keyed_entry(const json::Value& entries, Cursor& cursor) {
  const auto elements = json_array_elements(entries);
  while (cursor < elements.size()) {
    // The cursor moves before the entry is tested, so a skipped entry is not looked at again and
    // the next call starts right after the returned one.
    const json::Value& entry = elements[cursor++];
    const json::Value& key = json_member(entry, "key");
    if (key.is_string() && !key.get_ref<const std::string&>().empty()) return &entry;
  }
  return nullptr;
}

}  // namespace

std::optional<GivenFigure> next_given_figure(const json::Value& given, Cursor& cursor) {
  const json::Value* entry = next_keyed_entry(given, cursor);
  if (entry == nullptr) return std::nullopt;
  GivenFigure figure{text_or_empty(*entry, "key"), text_or_empty(*entry, "name"), text_or_empty(*entry, "unit"),
                     std::nullopt};
  const json::Value& value = json_member(*entry, "value");
  // A value that is not a number leaves the field at nullopt, which keeps "no value" apart from a
  // real 0.
  if (value.is_number()) figure.value = value.get<double>();
  return figure;
}

std::optional<ResultFigure> next_result_figure(const json::Value& results, Cursor& cursor) {
  const json::Value* entry = next_keyed_entry(results, cursor);
  if (entry == nullptr) return std::nullopt;
  ResultFigure figure{text_or_empty(*entry, "key"), text_or_empty(*entry, "name"), text_or_empty(*entry, "unit"),
                      text_or_empty(*entry, "sum"), std::nullopt};
  const json::Value& warn = json_member(*entry, "warn");
  const json::Value& when = json_member(warn, "when");
  const json::Value& limit = json_member(warn, "limit");
  // A warning needs both members as texts. With "when" given but "limit" written as the number 10,
  // the figure is still returned, without a warning.
  if (when.is_string() && limit.is_string())
    figure.warn = FigureWarning{when.get<std::string>(), limit.get<std::string>()};
  return figure;
}

std::vector<GivenFigure> given_figures_from_props(const json::Value& props) {
  std::vector<GivenFigure> figures;
  const json::Value& given = json_member(props, "given");
  Cursor cursor = 0;
  while (auto figure = next_given_figure(given, cursor)) figures.push_back(std::move(*figure));
  return figures;
}

std::vector<ResultFigure> result_figures_from_props(const json::Value& props) {
  std::vector<ResultFigure> figures;
  const json::Value& results = json_member(props, "results");
  Cursor cursor = 0;
  while (auto figure = next_result_figure(results, cursor)) figures.push_back(std::move(*figure));
  return figures;
}

// Finds the next key that the part does not hold yet but changed_given does, and gives its name in
// curly quotes. With keys a, b, a part holding a, and changed figures a and b, the first call
// skips a, returns the name of b and leaves the cursor at 2. A key found in neither list is passed
// over.
std::optional<std::string> next_new_given_figure_name(std::span<const std::string> keys,
                                                      const core::WidgetNode& workings_part,
                                                      std::span<const GivenFigure> changed_given, Cursor& cursor) {
  while (cursor < keys.size()) {
    const std::string& key = keys[cursor++];
    const WorkingsSheet present = workings_from_part_props(workings_part);
    bool had = false;
    for (const GivenFigure& f : present.given) had = had || f.key == key;
    if (had) continue;
    for (const GivenFigure& f : changed_given)
      if (f.key == key) return "\u201c" + f.name + "\u201d";
  }
  return std::nullopt;
}

std::optional<std::string> next_figure_unit_text(std::span<const std::string> keys, const WorkingsSheet& sheet,
                                                 Cursor& cursor) {
  while (cursor < keys.size()) {
    const std::string& key = keys[cursor++];
    if (!figure_has_unit(key, sheet.given, sheet.results)) continue;
    // Given figures are searched before results, so a key present in both takes the unit of the
    // given one.
    for (const GivenFigure& f : sheet.given)
      if (f.key == key) return key + " in " + f.unit;
    for (const ResultFigure& f : sheet.results)
      if (f.key == key) return key + " in " + f.unit;
  }
  return std::nullopt;
}

// Each element yields a text whatever its kind, so nullopt here means only that the steps have run
// out.
std::optional<std::string> next_worked_out_step_text(const json::Value& steps, Cursor& cursor) {
  const auto elements = json_array_elements(steps);
  if (cursor >= elements.size()) return std::nullopt;
  const json::Value& step = elements[cursor++];
  const std::string by = text_or_empty(step, "by");
  const std::string what = text_or_empty(step, "do");
  std::string second;
  // This test comes first, so a rounding step by a fixed number still shows its number. Any other
  // rounding step leaves out its "by", and a "number" that is not numeric counts as 0.
  if (by == "a fixed number") {
    const json::Value& number = json_member(step, "number");
    second = detail::number_text(number.is_number() ? number.get<double>() : 0.0);
  } else if (what != "round" && what != "round_up") {
    second = by;
  }
  return what + " " + second;
}

WorkingsSheet workings_from_part_props(const core::WidgetNode& part) {
  WorkingsSheet sheet;
  sheet.given = given_figures_from_props(part.props);
  sheet.results = result_figures_from_props(part.props);
  return sheet;
}

// Only the key is compared; the figure's name, unit and value play no part.
bool workings_has_given_named(const GivenFigure& figure, const core::WidgetNode& part) {
  return !workings_lacks_given_named(figure.key, part);
}

// A part without any given figures lacks every key, so the answer is then true.
bool workings_lacks_given_named(std::string_view key, const core::WidgetNode& part) {
  for (const GivenFigure& given : workings_from_part_props(part).given)
    if (given.key == key) return false;
  return true;
}

}  // namespace quorvel::builder
