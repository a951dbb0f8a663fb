/*
 * Carries out two sorts of request on a tool's parts: changing one that is there and adding a new
 * one. A change looks for words about size first; failing those, a table's request is sorted by
 * the model into an order, a chooser or neither, and another part's goes to the settings step. An
 * addition has the model choose a part, turns it into pieces and appends them. Both work on the
 * shared ChangeState: edits go into its live parts, explanations into result.notes, and changed is
 * set when a part was altered, so a request may end in a note alone.
 */
#include <algorithm>

#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/decisions/choose_part.hpp"
#include "quorvel/builder/decisions/part_settings.hpp"
#include "quorvel/builder/decisions/table_change.hpp"
#include "quorvel/builder/phrases/build_trace.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Bounds how much of the whole request joins the settings question; the change's own words go in
// unclipped.
constexpr std::size_t kSettingsChars = 300;

// Matched as plain substrings of lower-case text padded with spaces. The leading space pins the
// start of a word and the open end lets endings through, so " enlarge" also finds "enlarged".
constexpr std::array<std::string_view, 9> kBiggerWords = {" bigger",     " larger",         " large print",
                                                          " large text", " large type",     " huge",
                                                          " enlarge",    " easier to read", " big enough"};
constexpr std::array<std::string_view, 4> kSmallerWords = {" smaller", " less room", " less space", " more compact"};
// Looked at once a bigger word has matched, to pick the larger zoom. " huge" stands in both lists,
// so it gives the larger zoom by itself.
constexpr std::array<std::string_view, 10> kStrongWords = {" a lot",         " much ",     " huge",
                                                           " telly",         " tv ",       " across the room",
                                                           " from the back", " six of us", " read off one screen",
                                                           " projector"};
constexpr std::array<std::string_view, 4> kSearchPhrases = {" search", " look for ", " find ", " filter"};

bool holds_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(),
                     [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; });
}

// Gives an index and not a pointer, because callers look the part up again after a suspension,
// when the vector may have moved its elements.
std::optional<std::size_t> position_of(const std::vector<core::WidgetNode>& parts, std::string_view id) {
  for (std::size_t at = 0; at < parts.size(); ++at)
    if (parts[at].id == id) return at;
  return std::nullopt;
}

std::string spaced(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Counts up from n until no part has the id: with n at 5 and "w_grid_5" taken, the answer is
// "w_grid_6".
std::string free_grid_id(const std::vector<core::WidgetNode>& parts, std::size_t n) {
  const auto taken = [&](const std::string& id) {
    return std::any_of(parts.begin(), parts.end(), [&](const core::WidgetNode& w) { return w.id == id; });
  };
  while (taken("w_grid_" + std::to_string(n))) ++n;
  return "w_grid_" + std::to_string(n);
}

// Has the model set a part's settings from the words of the change and a clipped piece of the
// request. The outcome's notes are the sign that something was done: without them neither the kept
// keys nor the changed flag is touched.
boost::asio::awaitable<void> settings_step(ChangeState& state, const ChangeFields& change, std::size_t at) {
  const std::string text = change.words + ". " + clip_chars(state.request_text, kSettingsChars);
  const std::vector<core::WidgetNode> now = state.parts();
  auto task = set_part_settings(state.engine.model, now, text, state.parts()[at], true);
  PartSettingsOutcome outcome = co_await std::move(task);
  if (outcome.notes.empty()) co_return;
  state.result.notes.insert(state.result.notes.end(), outcome.notes.begin(), outcome.notes.end());
  state.kept_keys.insert(state.kept_keys.end(), outcome.kept_keys.begin(), outcome.kept_keys.end());
  state.changed = true;
}

// What a change of a table asks: an order, a chooser, a view across, or a
// note when it cannot tell.
boost::asio::awaitable<void> table_change(ChangeState& state, const ChangeFields& change, std::size_t at) {
  // A copy, so that the decisions and messages below can still use the table after the suspension.
  // The live part is looked up again once the model has answered, since a reference taken earlier
  // might no longer hold.
  const core::WidgetNode before = state.parts()[at];
  auto task = classify_table_change(state.engine.model, change.words, before);
  const TableChange kind = co_await std::move(task);
  const std::vector<std::string> shown =
      before.props.is_object() ? before.props.value("columns", std::vector<std::string>()) : std::vector<std::string>();
  // The column comes from the model's answer, so an order or a chooser is carried out only on a
  // column the table lists.
  const bool known = std::find(shown.begin(), shown.end(), kind.column) != shown.end();
  core::WidgetNode& live = state.parts()[at];
  if (kind.kind == "order" && known) {
    if (!live.props.is_object()) co_return;
    // Replaces an order set before. Anything but "descending" sorts upwards, an empty answer
    // included.
    live.props["sort"] =
        json::Value::object({{"column", kind.column}, {"order", kind.order == "descending" ? "desc" : "asc"}});
    state.changed = true;
    co_return;
  }
  if (kind.kind == "choose" && known) {
    const json::Value link = before.props.is_object() ? before.props.value("link", json::Value()) : json::Value();
    const bool view_of_other = link.is_object() && link.value("kind", json::Value()) == "rows_of";
    // A table already tied to another by one column keeps that tie, and the chooser goes on a new
    // table beside it. With "by" at "week" and "person" asked for, a second table is made; with
    // "week" asked for, the chooser is set on this one.
    if (view_of_other && link.value("by", json::Value()) != json::Value(kind.column)) {
      core::WidgetNode view = before;
      // The search for a free id starts two above the number of parts: with four parts it tries
      // "w_grid_6" first.
      view.id = free_grid_id(state.parts(), state.parts().size() + 2);
      // "Chores" with the column "due_day" becomes "Chores by due day" before the cleaning.
      view.title = library::clean_first_line(before.title + " by " + spaced(kind.column));
      view.title_locked = false;
      view.note.reset();
      if (view.props.is_object()) {
        // The copy keeps its columns but must not inherit these settings. Without "link" it is no
        // longer tied by a column, so a later chooser on it is set in place.
        for (const char* key : {"only", "sort", "row_buttons", "locked", "pickable", "rewire", "link"})
          view.props.erase(key);
        view.props["choose_by"] = kind.column;
      }
      trace_build_step("view_across", json::Value::object({{"choose_by", kind.column}, {"of", before.title}}));
      // Inserting may move the parts in memory, so `live` must not be used after this line.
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
    const json::Value worked =
        before.props.is_object() ? before.props.value("worked_out", json::Value()) : json::Value();
    // Rounding is tried only when the table has worked-out columns; otherwise the request falls
    // through to the notes below.
    if (rounding_from_words(text) && worked.is_array() && !worked.empty()) {
      static constexpr std::array<std::string_view, 4> kStops = {".", ",", "?", "'"};
      const std::string second = " " + core::unicode::to_lower(change.words) + padded_form(state.request_text, kStops);
      // Words that named a rounding in the first text may not be found in this second form, and
      // then plain "round" is used.
      const std::string rounding = rounding_from_words(second).value_or("round");
      // Edits the live table and returns the names of the columns it rounded. An empty list means
      // nothing was altered, so the note says so and changed stays as it was.
      const std::vector<std::string> names = add_rounding_step_to_worked_out(live, second, rounding);
      if (!names.empty()) {
        state.result.notes.push_back(rounded_note(rounding, before.title, names));
        state.changed = true;
      } else {
        state.result.notes.push_back("The table “" + before.title +
                                     "” was left as it is: none of the columns it works out could be rounded.");
      }
      co_return;
    }
    if (holds_any(text, kSearchPhrases))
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
  // Which rows show, and row rules: left to the row filter and row rule
  // steps, which this build does not carry out yet.
  co_return;
}

}  // namespace

// Words about size win over the rest: a request that holds them sets the zoom and goes no further,
// even for a table. Empty words, an unknown part or a locked one end the step without a note.
boost::asio::awaitable<void> change_part_change(ChangeState& state, const ChangeFields& change) {
  if (change.words.empty()) co_return;
  const std::optional<std::size_t> at = position_of(state.parts(), change.part);
  if (!at || is_locked(state.parts()[*at])) co_return;
  const std::string size_text =
      " " + core::unicode::to_lower(change.words) + " " + core::unicode::to_lower(state.request_text) + " ";
  std::optional<double> zoom;
  // "Much bigger" gives 2.0, "a bit bigger" 1.5 and "smaller" 0.85. When bigger and smaller words
  // both occur, bigger wins because it is tested first.
  if (holds_any(size_text, kBiggerWords))
    zoom = holds_any(size_text, kStrongWords) ? 2.0 : 1.5;
  else if (holds_any(size_text, kSmallerWords))
    zoom = 0.85;
  core::WidgetNode& part = state.parts()[*at];
  if (zoom) {
    // The zoom needs an object to sit in, so props of another type are replaced by an empty one.
    if (!part.props.is_object()) part.props = json::Value::object();
    part.props["zoom"] = *zoom;
    state.changed = true;
    co_return;
  }
  if (part.widget_type == "data.grid") {
    auto task = table_change(state, change, *at);
    co_await std::move(task);
    co_return;
  }
  auto task = settings_step(state, change, *at);
  co_await std::move(task);
}

// Adds what the words ask for in stages: a search box is answered with a note, then a part is
// chosen, turned into pieces, checked as a single part and appended. A stage that ends with
// nothing to place leaves the parts as they were.
boost::asio::awaitable<void> add_part_change(ChangeState& state, const ChangeFields& change) {
  if (change.words.empty()) co_return;
  const std::string padded = " " + core::unicode::to_lower(change.words) + " ";
  static constexpr std::array<std::string_view, 5> kSearchWords = {" search", " filter box", " find by ",
                                                                   " look up by ", " look for a "};
  // Asks about state.former and not state.parts(), so a table found only among the current parts
  // does not count.
  const bool had_table = std::any_of(state.former.widgets.begin(), state.former.widgets.end(),
                                     [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
  // A button is let through even when it speaks of searching: "add a search box" ends here with
  // the note, "a button to search the web" goes on.
  if (holds_any(padded, kSearchWords) && padded.find("button") == std::string::npos && had_table) {
    state.result.notes.push_back(
        "The table already has a box above it that filters its rows as you type, so nothing was added for that.");
    co_return;
  }
  auto choose = choose_part(state.engine.model, state.description, state.columns, change.words, false);
  const PartChoice choice = co_await std::move(choose);
  auto place = place_library_part(state, choice, change.words);
  std::vector<library::Piece> pieces = co_await std::move(place);
  // The outcome can stop the placing, with or without a note, or put one piece in place of the
  // whole list. Otherwise the pieces stand as placed.
  const SinglePartOutcome single = print_or_note_for_single_part(change.words, state.request_text, pieces);
  if (single.kind == SinglePartOutcome::Kind::PlaceNothing) {
    if (single.note) state.result.notes.push_back(*single.note);
    co_return;
  }
  if (single.kind == SinglePartOutcome::Kind::Replace) pieces = {single.piece};
  if (pieces.empty()) co_return;

  // Taken before the append, which adds straight to the live parts. An id missing from this list
  // is how the loop below knows a new part, so the order of the two steps matters.
  std::vector<std::string> ids;
  for (const core::WidgetNode& w : state.parts()) ids.push_back(w.id);
  std::vector<library::ChosenPart> chosen;
  for (const library::Piece& piece : pieces) chosen.push_back({piece.kind, piece.title, piece.shows, piece.of});
  library::append_menu_parts(state.parts(), chosen, state.activities);
  for (core::WidgetNode& w : state.parts()) {
    if (std::find(ids.begin(), ids.end(), w.id) != ids.end()) continue;
    // An empty page leaves the new part where the append put it.
    if (!state.page.empty()) library::set_widget_page(w, state.page);
    if (w.widget_type == "action.press") w.note = change.words;
    // Set per new part, so an append that added nothing does not count as a change.
    state.changed = true;
  }
}

}  // namespace quorvel::builder
