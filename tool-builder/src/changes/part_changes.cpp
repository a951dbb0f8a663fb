/*
 * Carries out a change to a part that exists, routing it by the part's kind and by the words used.
 * change_part_change finds the part by id, then tries a separate writing box, a new size, a table
 * change, and for other kinds the part's settings. Words the settings do not take fall through to
 * a rule for the kind. The steps share ChangeState: they edit its parts, add notes for the person
 * and set state.changed only when a part was altered or added. Positions are passed on as indexes,
 * since inserting a part can move the others in memory.
 */
#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/changes/new_lists.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/word_splitters.hpp"
#include "quorvel/builder/decisions/choose_part.hpp"
#include "quorvel/builder/decisions/part_settings.hpp"
#include "quorvel/builder/decisions/table_change.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kBoxNameWords = 3;

constexpr std::array<std::string_view, 9> kBiggerWords = {" bigger",     " larger",         " large print",
                                                          " large text", " large type",     " huge",
                                                          " enlarge",    " easier to read", " big enough"};
constexpr std::array<std::string_view, 4> kSmallerWords = {" smaller", " less room", " less space", " more compact"};
// These words only strengthen a wish for a bigger part; alone they change nothing. " huge" stands
// in both lists, so it is enough for the strongest zoom. The spaces around " tv " keep it from
// matching inside another word.
constexpr std::array<std::string_view, 10> kStrongWords = {" a lot",         " much ",     " huge",
                                                           " telly",         " tv ",       " across the room",
                                                           " from the back", " six of us", " read off one screen",
                                                           " projector"};
constexpr std::array<std::string_view, 4> kSearchPhrases = {" search", " look for ", " find ", " filter"};

std::optional<std::size_t> position_of(const std::vector<core::WidgetNode>& parts, std::string_view id) {
  for (std::size_t at = 0; at < parts.size(); ++at)
    if (parts[at].id == id) return at;
  return std::nullopt;
}

using kit::is_text;

std::string free_grid_id(const std::vector<core::WidgetNode>& parts, std::size_t n) {
  // Counting goes up from n until an id is free: with n at 5 and "w_grid_5" in use, the answer is
  // "w_grid_6".
  const auto taken = [&](const std::string& id) {
    return std::any_of(parts.begin(), parts.end(), [&](const core::WidgetNode& w) { return w.id == id; });
  };
  while (taken("w_grid_" + std::to_string(n))) ++n;
  return "w_grid_" + std::to_string(n);
}

// What a part's kind does with words its settings did not take.
boost::asio::awaitable<void> kind_rule_change(ChangeState& state, const ChangeFields& change, std::size_t at) {
  core::WidgetNode& part = state.parts()[at];
  // For these kinds the words are kept as the part's note and "rewire" is set beside them; nothing
  // else of the part is altered here.
  if (std::find(kRewiredKinds.begin(), kRewiredKinds.end(), part.widget_type) != kRewiredKinds.end()) {
    part.note = change.words;
    if (!part.props.is_object()) part.props = json::Value::object();
    part.props["rewire"] = true;
    state.changed = true;
    co_return;
  }
  if (part.widget_type == "viz.metric") {
    // The index is handed on rather than the reference, because the metric change waits for a
    // choice and looks the part up again afterwards.
    auto task = metric_part_change(state, change, at);
    co_await std::move(task);
    co_return;
  }
  static constexpr std::array<std::string_view, 3> kBlanked = {",", ".", "'"};
  const std::string phrases = " " + core::unicode::to_lower(change.words) + padded_form(state.request_text, kBlanked);
  if (part.widget_type == "input.markdown") {
    // The first row with a matching phrase gives the only note, with the part's title put in place
    // of its "{}". The box itself is not altered, so state.changed stays as it was.
    for (const WritingBoxNote& row : kWritingBoxNotes) {
      if (!contains_any_phrase(row.phrases, phrases)) continue;
      std::string note(row.note);
      if (const std::size_t hole = note.find("{}"); hole != std::string::npos) note.replace(hole, 2, part.title);
      state.result.notes.push_back(std::move(note));
      break;
    }
    co_return;
  }
  if (part.widget_type == "input.tap_counter" && part.props.is_object()) {
    const std::optional<std::uint64_t> window = double_tap_window_seconds(phrases);
    const auto rows = part.props.find("rows_from");
    // The gap is stored inside rows_from, so a counter without that object gets none, even when
    // the words name a window.
    if (window && rows != part.props.end() && rows->is_object()) {
      (*rows)["min_gap_seconds"] = *window;
      state.changed = true;
    }
    // Only a row of named counters has a total to stop at.
    const std::optional<double> limit = asks_to_stop_at_number(phrases);
    if (limit && part.props.contains("counters")) {
      part.props["total_limit"] = *limit;
      state.changed = true;
    }
  }
}

boost::asio::awaitable<void> settings_step(ChangeState& state, const ChangeFields& change, std::size_t at) {
  // The change's own words come first and the request follows, clipped, as context.
  const std::string text = change.words + ". " + clip_chars(state.request_text, change_kit::kSettingsChars);
  const std::vector<core::WidgetNode> now = state.parts();
  auto task = set_part_settings(state.engine.model, now, text, state.parts()[at], true);
  PartSettingsOutcome outcome = co_await std::move(task);
  // Notes are the sign that a setting was taken. An empty list hands the words to the rule for the
  // kind, while a filled one marks the change and carries over its notes and kept keys.
  if (outcome.notes.empty()) {
    auto rule = kind_rule_change(state, change, at);
    co_await std::move(rule);
    co_return;
  }
  state.result.notes.insert(state.result.notes.end(), outcome.notes.begin(), outcome.notes.end());
  state.kept_keys.insert(state.kept_keys.end(), outcome.kept_keys.begin(), outcome.kept_keys.end());
  state.changed = true;
}

// What a change of a table asks: an order, a chooser, a view across, or a
// note when it cannot tell.
boost::asio::awaitable<void> table_change(ChangeState& state, const ChangeFields& change, std::size_t at) {
  // This copy stays fixed while the live table is edited, so the link, the worked-out columns and
  // the title in the notes all come from the table as it was. The live reference is taken only
  // after the wait.
  const core::WidgetNode before = state.parts()[at];
  auto task = classify_table_change(state.engine.model, change.words, before);
  const TableChange kind = co_await std::move(task);
  const std::vector<std::string> shown = collect_json_strings_flat(before.props, "columns");
  // An order or a chooser needs a column the table shows. With any other column both kinds pass
  // the branches below and end in row_filter_change.
  const bool known = std::find(shown.begin(), shown.end(), kind.column) != shown.end();
  core::WidgetNode& live = state.parts()[at];
  if (kind.kind == "order" && known) {
    if (!live.props.is_object()) co_return;
    live.props["sort"] =
        json::Value::object({{"column", kind.column}, {"order", kind.order == "descending" ? "desc" : "asc"}});
    state.changed = true;
    co_return;
  }
  if (kind.kind == "choose" && known) {
    const json::Value& link = json_member(before.props, "link");
    const bool view_of_other = is_text(json_member(link, "kind"), "rows_of");
    // A table linked to another by one column cannot simply get a chooser on a different one, as
    // it would still show only the linked rows. It stays as it is, and a copy without the link
    // gets the chooser. For a table "Pages" linked by "book" and a wish to choose by "month", the
    // copy is titled "Pages by month".
    if (view_of_other && !is_text(json_member(link, "by"), kind.column)) {
      core::WidgetNode view = before;
      // The search starts at the number of parts plus 2, so with 4 parts the first id tried is
      // "w_grid_6".
      view.id = free_grid_id(state.parts(), state.parts().size() + 2);
      view.title = library::clean_first_line(before.title + " by " + kit::spaced(kind.column));
      view.title_locked = false;
      view.note.reset();
      if (view.props.is_object()) {
        // The binding key is kept, so the copy reads the same list. The erased settings would
        // narrow its rows or belong to the source table alone.
        for (const char* key : {"only", "sort", "row_buttons", "locked", "pickable", "rewire", "link"})
          view.props.erase(key);
        view.props["choose_by"] = kind.column;
      }
      trace_build_step("view_across", json::Value::object({{"choose_by", kind.column}, {"of", before.title}}));
      // Inserting can move the parts in memory and leave the live reference dangling, so nothing
      // may use it after this.
      state.parts().insert(state.parts().begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(view));
      state.changed = true;
      co_return;
    }
    if (!live.props.is_object()) co_return;
    live.props["choose_by"] = kind.column;
    state.changed = true;
    co_return;
  }
  if (kind.kind == "none") {
    const std::string text =
        " " + core::unicode::to_lower(change.words) + " " + core::unicode::to_lower(state.request_text) + " ";
    const json::Value& worked = json_member(before.props, "worked_out");
    // Rounding down is tested before rounding in general, so such a request gets its own note and
    // no column is altered.
    if (asks_to_round_down(text) && worked.is_array() && !worked.empty()) {
      state.result.notes.push_back(cannot_round_down_note(before.title));
      co_return;
    }
    if (rounding_from_words(text) && worked.is_array() && !worked.empty()) {
      static constexpr std::array<std::string_view, 4> kStops = {".", ",", "?", "'"};
      const std::string second = " " + core::unicode::to_lower(change.words) + padded_form(state.request_text, kStops);
      // The words are read again with the stops blanked in the request. If no rounding is
      // recognised in that form, plain "round" is used.
      const std::string rounding = rounding_from_words(second).value_or("round");
      const std::vector<std::string> names = add_rounding_step_to_worked_out(live, second, rounding);
      // The names are the columns that were rounded. Only then does the change count; otherwise
      // the person is told that the table was left alone.
      if (!names.empty()) {
        state.result.notes.push_back(rounded_note(rounding, before.title, names));
        state.changed = true;
      } else {
        state.result.notes.push_back("The table “" + before.title +
                                     "” was left as it is: none of the columns it works out could be rounded.");
      }
      co_return;
    }
    if (contains_any_phrase(kSearchPhrases, text))
      state.result.notes.push_back(
          "The table “" + before.title +
          "” already has a box above it that filters its rows as you type: type a word there and only the rows with "
          "it show, whatever column it is in.");
    else
      state.result.notes.push_back(
          "The table “" + before.title +
          "” was left as it is: Quorvel could not tell what to change about it from that. A table can show only some "
          "of its rows, let you choose which rows show, keep its rows in an order, or mark the rows that meet a "
          "condition.");
    co_return;
  }
  if (kind.kind == "flag") {
    auto task = row_rules_change(state, change, at, before);
    co_await std::move(task);
    co_return;
  }
  // The kinds not handled above arrive here, among them an order or a chooser whose column the
  // table does not show.
  auto filter_task = row_filter_change(state, change, at, before, kind.kind);
  co_await std::move(filter_task);
}

}  // namespace

void add_separate_box(ChangeState& state, std::size_t at) {
  const std::string lowered = core::unicode::to_lower(state.request_text);
  std::string_view rest;
  // The first opening in the list that occurs in the request wins, and the name is read from the
  // words after it. rest is a view into lowered, which must outlive it. Without an opening it
  // stays empty and the name falls back to "Notes".
  for (const std::string_view opening : kBoxNameOpenings) {
    const std::size_t found = lowered.find(opening);
    if (found == std::string::npos) continue;
    rest = std::string_view(lowered).substr(found + opening.size());
    break;
  }
  std::string name;
  for (const std::string_view word : name_words_before_stop_word(rest, kBoxNameWords)) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  name = library::clean_first_line(name);
  if (!name.empty()) {
    std::size_t after = 0;
    // The first letter is decoded as a whole character, so one of several bytes is raised intact;
    // after is the byte where the remainder starts. "reading log" becomes "Reading log".
    const char32_t first = core::unicode::decode_at(name, after);
    std::string upper;
    core::unicode::append_utf8(upper, first);
    name = core::unicode::to_upper(upper) + name.substr(after);
  }
  if (name.empty()) name = "Notes";

  std::vector<core::WidgetNode>& parts = state.parts();
  // A reference into the part being copied. The insertion at the end can invalidate it, so both
  // the id and the key are worked out before that.
  const std::string& key = parts[at].binding_key;
  // A box without a list key of its own still gets one, so the two boxes
  // never write to one place; nor does the new box take a key another part
  // writes to, or one that still holds what an earlier box kept.
  const auto box_key = [&](std::size_t n) {
    return key.empty() ? "w_markdown_" + std::to_string(n) : key + "_" + std::to_string(n);
  };
  const auto taken = [&](std::size_t n) {
    const std::string id = "w_markdown_" + std::to_string(n);
    const std::string bound = box_key(n);
    return std::any_of(parts.begin(), parts.end(),
                       [&](const core::WidgetNode& w) { return w.id == id || w.binding_key == bound; }) ||
           data_key_taken(state.engine.data, state.result, bound);
  };
  // Id and key share one number, and it goes up until both are free. With 3 parts and the key
  // "notes", the first try is "w_markdown_4" with "notes_4"; if either is in use, 5 is tried for
  // both.
  std::size_t n = parts.size() + 1;
  while (taken(n)) ++n;
  core::WidgetNode box = parts[at];
  box.id = "w_markdown_" + std::to_string(n);
  box.binding_key = box_key(n);
  box.title = std::move(name);
  box.title_locked = false;
  box.note.reset();
  if (box.props.is_object()) box.props.erase("locked");
  parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(box));
  state.changed = true;
}

boost::asio::awaitable<void> change_part_change(ChangeState& state, const ChangeFields& change) {
  if (change.words.empty()) co_return;
  const std::optional<std::size_t> at = position_of(state.parts(), change.part);
  // A part that is gone or locked ends the change silently, without a note.
  if (!at || is_locked(state.parts()[*at])) co_return;
  const std::string_view kind = state.parts()[*at].widget_type;
  if ((kind == "input.text" || kind == "input.markdown") &&
      contains_any_phrase(kSeparateBoxWords, core::unicode::to_lower(state.request_text))) {
    add_separate_box(state, *at);
    co_return;
  }
  const std::string size_text =
      " " + core::unicode::to_lower(change.words) + " " + core::unicode::to_lower(state.request_text) + " ";
  std::optional<double> zoom;
  // Bigger is tested before smaller and wins when both occur. "bigger" gives 1.5, "bigger for the
  // telly" 2.0 and "smaller" 0.85. The words of the change and of the whole request are read
  // together.
  if (contains_any_phrase(kBiggerWords, size_text))
    zoom = contains_any_phrase(kStrongWords, size_text) ? 2.0 : 1.5;
  else if (contains_any_phrase(kSmallerWords, size_text))
    zoom = 0.85;
  core::WidgetNode& part = state.parts()[*at];
  if (zoom) {
    if (!part.props.is_object()) part.props = json::Value::object();
    // The zoom is set, not multiplied, so asking twice for bigger gives 1.5 both times. This
    // branch returns before the table branch, so a size word in the request keeps a table from
    // being changed in any other way.
    part.props["zoom"] = *zoom;
    state.changed = true;
    co_return;
  }
  if (part.widget_type == "data.grid") {
    // The filter by tick words is tried first; when it takes the change, the table is not
    // classified at all.
    if (tick_word_filter(state, change, *at)) co_return;
    auto task = table_change(state, change, *at);
    co_await std::move(task);
    co_return;
  }
  auto task = settings_step(state, change, *at);
  co_await std::move(task);
}

}  // namespace quorvel::builder
