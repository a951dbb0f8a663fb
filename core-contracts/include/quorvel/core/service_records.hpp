#pragma once
// The records that cross the engine's operations besides the shared ones:
// a mini app's request and answer, and the change a tool build answers.
// (What the pass over a request's attached files settled is the builder's
// JudgedRequest.)

#include <optional>
#include <string>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::core {

// A new mini app as the create command asks for it; fields in order. The
// engine passes it on unread; the rule twin reads the title and the prompt.
struct MiniAppRequest {
  std::string title;   // exactly as received
  std::string prompt;  // exactly as received
  LifespanTier lifespan = LifespanTier::Flash;

  bool operator==(const MiniAppRequest&) const = default;
};

// A new mini app: its page and first data; fields in order.
struct SynthesizedMiniApp {
  std::string title;
  std::string description;
  std::string html;
  json::Value data;
  json::Value state_schema;
  // The page is the app itself (a model wrote it for this app): the tool
  // shows that page, not parts laid out by rule.
  bool own_page = false;
  // Notes for the person about how the app was made: why the rules made it
  // when they did; none for the model's own app.
  std::vector<std::string> notes;
};

// The change a build or change of a tool answers, merged by the factory into
// the blueprint and the data. In memory only; fields in order.
struct ToolChange {
  // Data keys to drop (the merge removes only those holding "__" that are
  // not lists, and lists that hold no row).
  std::vector<std::string> dropped_state_keys;
  std::vector<WidgetNode> widgets;
  std::vector<RegionAnnotation> regions;
  std::vector<PlanStep> connector_pipes;
  std::vector<DeterministicFormula> deterministic_formulas;
  // Notes for the person about the change.
  std::vector<std::string> notes;
  // The notes in their place when merging the change leaves the tool as it
  // was (the first beginning "Nothing was changed: " and saying why); none:
  // kNothingChangedNote.
  std::vector<std::string> notes_if_unchanged;
  std::vector<std::string> removed_widget_ids;
  // Regions (by id), formulas (by id or target key) and connector pipe
  // steps (by connector id) the change takes away; the merge removes them
  // before it adds what the change brings.
  std::vector<std::string> removed_region_ids;
  std::vector<std::string> removed_formula_ids;
  std::vector<std::string> removed_pipe_connectors;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<AppTheme> theme;
  std::optional<std::vector<ToolPage>> pages;
  // An icon for a tool that has none.
  std::optional<ToolIcon> icon;
  // Values to put into the tool's data (null: none).
  json::Value state_seed;
  std::optional<bool> notify_flagged;
};

}  // namespace quorvel::core
