/*
 * Applies a list of wanted changes to a tool's parts in two passes that share one ChangeState. The
 * settings pass comes first and notes in handled the positions it has settled, which the change
 * loop then skips. The loop hands each remaining change to the step for its kind, then compares
 * the parts and notes before and after to find the changes that did nothing. A stop ends either
 * pass early and leaves the edits made so far in the state.
 */
#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/changes/new_lists.hpp"
#include "quorvel/builder/decisions/part_settings.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kProgressChars = 60;
// How many parts, at most, may be considered in place of the one a change names.
constexpr std::size_t kMostCandidates = 2;

// The parts as one JSON value, for telling whether a change made a
// difference.
json::Value parts_value(std::span<const core::WidgetNode> parts) {
  json::Value out = json::Value::array();
  for (const core::WidgetNode& part : parts) out.push_back(core::widget_node_to_value(part));
  return out;
}

// What stood just before one change: the parts, the change's position in the list and the number
// of notes so far.
struct BeforeRecord {
  json::Value parts;
  std::size_t position = 0;
  std::size_t notes = 0;
};

// Points into the vector, so the result must not be used after a part is added or erased. Null
// when no part has the id.
core::WidgetNode* part_with_id(std::vector<core::WidgetNode>& parts, std::string_view id) {
  const auto it = std::find_if(parts.begin(), parts.end(), [&](const core::WidgetNode& w) { return w.id == id; });
  return it == parts.end() ? nullptr : &*it;
}

// Only the first line of the words becomes the title. Empty words or an unknown part leave the
// state untouched.
void rename_part(ChangeState& state, const ChangeFields& change) {
  core::WidgetNode* part = part_with_id(state.parts(), change.part);
  if (change.words.empty() || part == nullptr) return;
  part->title = library::clean_first_line(change.words);
  part->title_locked = true;
  state.changed = true;
}

void remove_part(ChangeState& state, const ChangeFields& change) {
  std::vector<core::WidgetNode>& parts = state.parts();
  const core::WidgetNode* part = part_with_id(parts, change.part);
  if (part != nullptr && part->widget_type == "data.grid") {
    const auto tables = std::count_if(parts.begin(), parts.end(),
                                      [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
    if (tables < 2) return;  // a tool keeps its only table
  }
  // The id may match nothing or a locked part, so the size tells whether something really went.
  const std::size_t before = parts.size();
  std::erase_if(parts, [&](const core::WidgetNode& w) { return w.id == change.part && !is_locked(w); });
  if (parts.size() < before) state.changed = true;
}

// Runs the step for the change's kind; an unknown kind does nothing. The column step also gets the
// raw JSON, since ChangeFields carries only four of its texts.
boost::asio::awaitable<void> dispatch(ChangeState& state, const ChangeFields& change, const json::Value& raw) {
  if (change.change == "add_list") {
    if (change.words.empty()) co_return;
    auto task = plan_new_list(state.engine.model, state.description, change.words, state.result, state.activities,
                              state.engine.data);
    if (co_await std::move(task)) state.changed = true;
  } else if (change.change == "add_part") {
    auto task = add_part_change(state, change);
    co_await std::move(task);
  } else if (change.change == "change_part") {
    auto task = change_part_change(state, change);
    co_await std::move(task);
  } else if (change.change == "rename_part") {
    rename_part(state, change);
  } else if (change.change == "remove_part") {
    remove_part(state, change);
  } else if (change.change == "add_column" || change.change == "remove_column") {
    auto task = column_change(state, change, raw);
    co_await std::move(task);
  }
}

}  // namespace

// A request may name one part but speak of another's options. For each change this looks for parts
// whose option words the request mentions more often than the named part's, and sets at most one
// part per change.
boost::asio::awaitable<void> settings_pass_over_changes(ChangeState& state) {
  std::vector<core::WidgetNode>& parts = state.parts();
  const bool has_kanban =
      std::any_of(parts.begin(), parts.end(), [](const core::WidgetNode& w) { return w.widget_type == "data.kanban"; });
  for (std::size_t position = 0; position < state.changes.size(); ++position) {
    if (state.stopped()) co_return;
    const ChangeFields change = change_fields(state.changes[position]);
    const bool kanban_column = change.change == "add_column" && has_kanban;
    const core::WidgetNode* named = part_with_id(parts, change.part);
    // Zero when the named part does not exist, so a single mention is then enough for another part
    // to beat it.
    const std::size_t named_count = named != nullptr ? count_option_words_mentioned(*named, state.request_text) : 0;

    std::vector<std::pair<std::size_t, std::size_t>> candidates;  // count, position
    // With a named count of 1 and other parts counting 3, 1, 4 and 2, the 1 is dropped and 4 and 3
    // are kept. The stable sort leaves equal counts in part order.
    if ((change.change == "change_part" || change.change == "add_column") && !kanban_column) {
      for (std::size_t at = 0; at < parts.size(); ++at) {
        const core::WidgetNode& w = parts[at];
        if (&w == named || w.widget_type == "data.grid" || is_locked(w)) continue;
        const std::size_t count = count_option_words_mentioned(w, state.request_text);
        if (count > named_count) candidates.emplace_back(count, at);
      }
      std::stable_sort(candidates.begin(), candidates.end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
      if (candidates.size() > kMostCandidates) candidates.resize(kMostCandidates);
    }
    // Other changes are left to the change loop. An add_part change has no candidates, so every
    // unlocked part with options may be tried for it.
    if (!(change.change == "add_part" || kanban_column || !candidates.empty()) || change.words.empty()) continue;
    const std::string clipped = clip_chars(state.request_text, change_kit::kSettingsChars);
    // Only an add_part change puts its own words in front: "a timer" gives "a timer. " and then
    // the clipped request.
    const std::string text = kanban_column || !candidates.empty() ? clipped : change.words + ". " + clipped;

    // Parts are tried in tool order, not by count; the ranking above only decides which ones
    // qualify.
    for (std::size_t at = 0; at < parts.size(); ++at) {
      if (state.stopped()) co_return;
      core::WidgetNode& part = parts[at];
      if (is_locked(part) || library::options_of_part(part.widget_type).empty()) continue;
      if (kanban_column && part.widget_type != "data.kanban") continue;
      if (!candidates.empty() &&
          std::none_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.second == at; }))
        continue;
      // A copy of all parts as they are now, kept alive across the wait while the call works on
      // the one part.
      const std::vector<core::WidgetNode> now = parts;
      auto task = set_part_settings(state.engine.model, now, text, part, true);
      PartSettingsOutcome outcome = co_await std::move(task);
      // No notes means nothing was set, so the next part gets its turn.
      if (outcome.notes.empty()) continue;
      state.result.notes.insert(state.result.notes.end(), outcome.notes.begin(), outcome.notes.end());
      state.kept_keys.insert(state.kept_keys.end(), outcome.kept_keys.begin(), outcome.kept_keys.end());
      state.changed = true;
      state.handled.push_back(position);
      // The board's stages become the choices of its tables' status column.
      const core::WidgetNode& board = parts[at];
      if (board.widget_type == "data.kanban" && board.props.is_object() && board.props.contains("columns") &&
          board.props.value("status_column", json::Value()).is_string()) {
        const std::string status = board.props["status_column"].get<std::string>();
        for (core::WidgetNode& table : parts) {
          if (table.widget_type != "data.grid" || table.binding_key != board.binding_key || is_locked(table)) continue;
          if (!table.props.is_object()) continue;
          auto choices = table.props.find("choice_columns");
          // Only choices that already exist are replaced; a table with none for the status column
          // gains none.
          if (choices == table.props.end() || !choices->is_object() || !choices->contains(status)) continue;
          (*choices)[status] = board.props["columns"];
        }
      }
      break;
    }
  }
}

// Works through the changes that the settings pass left, in order, and then lists those without
// effect.
boost::asio::awaitable<void> run_change_loop(ChangeState& state) {
  std::vector<BeforeRecord> records;
  for (std::size_t position = 0; position < state.changes.size(); ++position) {
    if (state.stopped()) break;
    if (std::find(state.handled.begin(), state.handled.end(), position) != state.handled.end()) continue;
    // Taken before the checks below, so a change to a locked part is compared too: its note raises
    // the count and keeps it out of unchanged.
    records.push_back({parts_value(state.parts()), position, state.result.notes.size()});
    const json::Value raw = state.changes[position];
    const ChangeFields change = change_fields(raw);
    if (state.longest_since && state.changes.size() == 1) continue;
    state.engine.report(state.former.app_id, static_cast<std::uint32_t>(position + 1), state.total,
                        "Changing the tool: " + clip_chars(change.words, kProgressChars));
    // Checked ahead of the dispatch, so no kind of change reaches a locked part that it names.
    if (const core::WidgetNode* part = part_with_id(state.parts(), change.part); part != nullptr && is_locked(*part)) {
      state.result.notes.push_back("“" + part->title + "” is locked, so it was left as it is. Unlock it to change it.");
      continue;
    }
    auto task = dispatch(state, change, raw);
    co_await std::move(task);
  }
  // The next record's "before" serves as this one's "after", and the last is compared with the
  // live state. With changes 0, 1 and 2 and 1 already handled, there are records for 0 and 2, and
  // 0 is measured against the start of 2.
  for (std::size_t at = 0; at < records.size(); ++at) {
    const bool last = at + 1 == records.size();
    const json::Value after = last ? parts_value(state.parts()) : records[at + 1].parts;
    const std::size_t notes = last ? state.result.notes.size() : records[at + 1].notes;
    if (json::json_equal(records[at].parts, after) && notes == records[at].notes)
      state.unchanged.push_back(records[at].position);
  }
}

}  // namespace quorvel::builder
