/*
 * Answers questions about a part's figures and the changes allowed to them, compares part
 * snapshots, and turns a request entry into a wiring entry. Figures are found by a linear search
 * in which the first equal key decides. An unknown figure has no unit and may not be changed.
 */
#include "quorvel/builder/words/sheet_lookups.hpp"

#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/library/key_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

bool workings_has_given_named(const GivenFigure& figure, const core::WidgetNode& part) {
  return !workings_lacks_given_named(figure.key, part);
}

bool workings_lacks_given_named(std::string_view key, const core::WidgetNode& part) {
  for (const GivenFigure& given : workings_from_part_props(part).given)
    if (given.key == key) return false;
  return true;
}

bool figure_has_unit(std::string_view key, std::span<const GivenFigure> given, std::span<const ResultFigure> results) {
  // Givens come before results: a given without a unit answers false even when a result of the
  // same key has one.
  for (const GivenFigure& figure : given)
    if (figure.key == key) return !figure.unit.empty();
  for (const ResultFigure& figure : results)
    if (figure.key == key) return !figure.unit.empty();
  return false;
}

bool figure_change_allowed(std::string_view key, std::span<const ResultFigure> results, const json::Value& answer) {
  const ResultFigure* figure = nullptr;
  for (const ResultFigure& r : results)
    if (r.key == key) {
      figure = &r;
      break;
    }
  if (!figure) return false;
  const json::Value& changes = kit::member(answer, "results");
  // An answer without a results array changes no sum, so a known figure passes.
  if (!changes.is_array()) return true;
  bool sum_changes = false;
  for (const json::Value& item : changes) sum_changes = sum_changes || library::sum_changes_for_name(key, item);
  if (!sum_changes) return true;
  // A changed sum is allowed only where the figure already has one.
  return !figure->sum.empty();
}

bool equals_next_parsed_entry(const PartsSnapshot& snapshot, std::size_t index,
                              std::span<const PartsSnapshot> snapshots, std::span<const core::WidgetNode> parts,
                              std::size_t count) {
  if (index + 1 < snapshots.size()) {
    const PartsSnapshot& next = snapshots[index + 1];
    return next.count == snapshot.count && json::json_equal(snapshot.parts, next.parts);
  }
  // The last snapshot has no successor, so it is compared with the live parts, turned into the
  // same JSON array form. Comparing the counts first spares that conversion when they differ.
  if (count != snapshot.count) return false;
  json::Value current = json::Value::array();
  for (const core::WidgetNode& part : parts) current.push_back(core::widget_node_to_value(part));
  return json::json_equal(snapshot.parts, current);
}

std::optional<WiringEntry> entry_with_change_flag(const RequestEntry& entry) {
  if (!entry.required || entry.items.empty()) return std::nullopt;
  const bool is_change = entry.kind == "change";
  // A change may name no parts; an entry of another kind needs at least one.
  if (!is_change && entry.parts.empty()) return std::nullopt;
  WiringEntry out{entry.name, {}, entry.parts, std::string(core::unicode::trim(entry.words)), is_change};
  // Null items are skipped, so texts can be empty although items was not.
  for (const std::optional<std::string>& item : entry.items)
    if (item) out.texts.push_back(*item);
  return out;
}

}  // namespace quorvel::builder
