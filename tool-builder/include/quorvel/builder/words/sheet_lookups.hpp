#pragma once
// Lookups in a working-out sheet (figures matched by key, never by name) and
// two tests over the steps of a change: which steps left the tool as it was
// and which build-request entries go to the wiring pass.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The first typed-in figure with the key decides (a non-empty unit), else the
// first worked-out figure with it; false when neither has the key.
bool figure_has_unit(std::string_view key, std::span<const GivenFigure> given, std::span<const ResultFigure> results);
// Whether a sheet change leaves the formula of the worked-out figure `key`
// as it is: never for a key that was no worked-out figure before the change;
// always when the answer names no new sum for it; when the answer does, only
// for a figure that had no warning before, has one after the answer was
// read and already has a formula (the change only warns about it).
bool figure_change_allowed(std::string_view key, std::span<const std::string> keys_before,
                           const core::json::Value& answer, std::span<const std::string> unwarned_before,
                           std::span<const ResultFigure> results_after);

// The tool's parts (as a JSON array) and a count as they stood after one
// change step.
struct PartsSnapshot {
  core::json::Value parts;
  std::size_t count = 0;
};
// The snapshot at `index` equals the next one (the last compares with the
// current parts and count): strict JSON equality and equal counts.
bool equals_next_parsed_entry(const PartsSnapshot& snapshot, std::size_t index,
                              std::span<const PartsSnapshot> snapshots, std::span<const core::WidgetNode> parts,
                              std::size_t count);

// One entry of the build request's list handed to the wiring pass.
struct RequestEntry {
  std::string name;
  std::optional<std::string> required;
  std::string words;
  std::string kind;
  std::vector<std::optional<std::string>> items;
  std::vector<std::string> parts;
};
struct WiringEntry {
  std::string name;
  std::vector<std::string> texts;
  std::vector<std::string> parts;
  std::string words;
  bool is_change = false;

  bool operator==(const WiringEntry&) const = default;
};
// None without the required member, without items, or (unless the kind is
// "change") without parts.
std::optional<WiringEntry> entry_with_change_flag(const RequestEntry& entry);

}  // namespace quorvel::builder
