/*
 * Answers questions about a sheet's figures, a run of part snapshots and a request entry from the
 * data passed in. The functions do not call one another, keep no state and leave their arguments
 * unchanged.
 */
#include "quorvel/builder/words/sheet_lookups.hpp"

#include <algorithm>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

// Given figures are searched before results, so a key found in both is judged by the given one. An
// unknown key counts as having no unit.
bool figure_has_unit(std::string_view key, std::span<const GivenFigure> given, std::span<const ResultFigure> results) {
  for (const GivenFigure& figure : given)
    if (figure.key == key) return !figure.unit.empty();
  for (const ResultFigure& figure : results)
    if (figure.key == key) return !figure.unit.empty();
  return false;
}

bool figure_change_allowed(std::string_view key, std::span<const std::string> keys_before, const json::Value& answer,
                           std::span<const std::string> unwarned_before, std::span<const ResultFigure> results_after) {
  const auto listed = [key](std::span<const std::string> keys) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  // A figure that was not there before is refused, whatever the answer says.
  if (!listed(keys_before)) return false;
  const json::Value& changes = json_member(answer, "results");
  if (!changes.is_array()) return true;
  bool sum_changes = false;
  for (const json::Value& item : changes) sum_changes = sum_changes || library::sum_changes_for_name(key, item);
  if (!sum_changes) return true;
  // A figure newly warned keeps its formula even when the answer marks its
  // working as changing: the answer only asked for the warning.
  if (!listed(unwarned_before)) return false;
  // What remains is a figure that had no warning before: its change is allowed if it now has a
  // warning and its sum is not empty.
  for (const ResultFigure& r : results_after)
    if (r.key == key) return r.warn.has_value() && !r.sum.empty();
  return false;
}

bool equals_next_parsed_entry(const PartsSnapshot& snapshot, std::size_t index,
                              std::span<const PartsSnapshot> snapshots, std::span<const core::WidgetNode> parts,
                              std::size_t count) {
  // Each snapshot is compared with the one after it, and the last with the parts as they stand
  // now.
  if (index + 1 < snapshots.size()) {
    const PartsSnapshot& next = snapshots[index + 1];
    // The counts are compared first, which spares the full JSON comparison when they differ.
    return next.count == snapshot.count && json::json_equal(snapshot.parts, next.parts);
  }
  if (count != snapshot.count) return false;
  json::Value current = json::Value::array();
  for (const core::WidgetNode& part : parts) current.push_back(core::widget_node_to_value(part));
  return json::json_equal(snapshot.parts, current);
}

std::optional<WiringEntry> entry_with_change_flag(const RequestEntry& entry) {
  if (!entry.required || entry.items.empty()) return std::nullopt;
  const bool is_change = entry.kind == "change";
  // A change may come without parts, but an entry of another kind needs at least one.
  if (!is_change && entry.parts.empty()) return std::nullopt;
  // The texts start empty and take only the items that hold a value, so they can stay empty even
  // though the entry has items.
  WiringEntry out{entry.name, {}, entry.parts, std::string(core::unicode::trim(entry.words)), is_change};
  for (const std::optional<std::string>& item : entry.items)
    if (item) out.texts.push_back(*item);
  return out;
}

}  // namespace quorvel::builder
