/*
 * Gives part changes that had no effect a second chance as settings. Two passes run over the
 * requested changes: the first offers a change's words to the same part when it still equals its
 * former copy, the second offers a table's words to other parts bound to the same list. Both go
 * through one helper, which records the outcome in the shared state. The pass over tables depends
 * on a note already in the result, so those notes must be written beforehand.
 */
#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/decisions/part_settings.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The pointer leads into the caller's storage, so it holds only while that storage is neither
// freed nor reallocated.
const core::WidgetNode* first_with_id(std::span<const core::WidgetNode> parts, std::string_view id) {
  const auto it = std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& w) { return w.id == id; });
  return it != parts.end() ? &*it : nullptr;
}

std::optional<std::size_t> position_of(const std::vector<core::WidgetNode>& parts, std::string_view id,
                                       bool tables_only) {
  for (std::size_t at = 0; at < parts.size(); ++at)
    if (parts[at].id == id && (!tables_only || parts[at].widget_type == "data.grid")) return at;
  return std::nullopt;
}

// One settings call on the working part at `at`; true when it took the
// words.
boost::asio::awaitable<bool> offer(ChangeState& state, std::size_t at, std::string text, std::string withdrawn = {}) {
  // A copy of the parts, so the settings call reads a list that edits to the working part cannot
  // alter midway.
  const std::vector<core::WidgetNode> now = state.parts();
  auto task = set_part_settings(state.engine.model, now, text, state.parts()[at], true);
  PartSettingsOutcome outcome = co_await std::move(task);
  // Notes are the sign of success: an outcome without any counts as words not taken, and its kept
  // keys are not recorded either.
  if (outcome.notes.empty()) co_return false;
  state.changed = true;
  // The old note goes before the new ones are added, so a new note that begins the same way is not
  // removed with it.
  if (!withdrawn.empty()) remove_texts_starting_with(state.result.notes, withdrawn);
  state.result.notes.insert(state.result.notes.end(), outcome.notes.begin(), outcome.notes.end());
  state.kept_keys.insert(state.kept_keys.end(), outcome.kept_keys.begin(), outcome.kept_keys.end());
  co_return true;
}

}  // namespace

boost::asio::awaitable<void> settings_after_changes(ChangeState& state) {
  const auto settings_text = [&](const ChangeFields& change) {
    return change.words + ". " + clip_chars(state.request_text, change_kit::kSettingsChars);
  };
  // A change that made no difference, on a part still as the tool had it.
  for (std::size_t position = 0; position < state.changes.size(); ++position) {
    if (state.stopped()) co_return;
    // The unchanged list holds positions in the list of changes, which is why this loop counts
    // instead of walking the values.
    if (std::find(state.unchanged.begin(), state.unchanged.end(), position) == state.unchanged.end()) continue;
    const ChangeFields change = change_fields(state.changes[position]);
    if (change.change != "change_part" || change.words.empty()) continue;
    const std::optional<std::size_t> at = position_of(state.parts(), change.part, false);
    if (!at) continue;
    const core::WidgetNode& part = state.parts()[*at];
    const core::WidgetNode* was = first_with_id(state.former.widgets, part.id);
    // Any difference here means another change has already reached the part, and a part with no
    // former copy is new; neither is offered the words again.
    if (was == nullptr || !json::json_equal(was->props, part.props) || was->note != part.note ||
        was->title != part.title || was->formula != part.formula || is_locked(part))
      continue;
    auto task = offer(state, *at, settings_text(change));
    co_await std::move(task);
  }
  // A table left as it was: the other parts that show its list may take
  // the words instead, and then the note about the table goes.
  for (const json::Value& raw : state.changes) {
    if (state.stopped()) co_return;
    const ChangeFields change = change_fields(raw);
    if (change.change != "change_part" || change.words.empty()) continue;
    const std::optional<std::size_t> at = position_of(state.parts(), change.part, true);
    if (!at) continue;
    const core::WidgetNode table = state.parts()[*at];
    const core::WidgetNode* was = first_with_id(state.former.widgets, table.id);
    const bool untouched = was != nullptr && json::json_equal(was->props, table.props) && was->title == table.title;
    // This must match the start of the existing note letter for letter, curly quotes included: a
    // table titled Orders gives The table “Orders” was left as it is. If the two wordings drift
    // apart, the table is skipped.
    const std::string prefix = "The table “" + table.title + "” was left as it is";
    const bool noted = std::any_of(state.result.notes.begin(), state.result.notes.end(),
                                   [&](const std::string& note) { return note.starts_with(prefix); });
    if (!untouched || !noted) continue;
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < state.parts().size(); ++i) {
      const core::WidgetNode& w = state.parts()[i];
      if (w.widget_type == "data.grid" || is_locked(w) || w.binding_key != table.binding_key) continue;
      // A part whose type has no options in the library has nothing the words could set.
      if (library::options_of_part(w.widget_type).empty()) continue;
      candidates.push_back(i);
    }
    for (const std::size_t candidate : candidates) {
      auto task = offer(state, candidate, settings_text(change), prefix);
      // The first part that takes the words ends the search, so one change is not applied to
      // several parts.
      if (co_await std::move(task)) break;
    }
  }
}

}  // namespace quorvel::builder
