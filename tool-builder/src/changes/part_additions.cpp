// An added part: a second table, a new list, a search box the table has
// already, a list for a history of events, or a part of the parts library
// placed and fitted to the table it is about.

#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/changes/library_placement.hpp"
#include "quorvel/builder/changes/new_lists.hpp"
#include "quorvel/builder/decisions/choose_part.hpp"
#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/fit.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/tidy.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::size_t kHistoryRequestChars = 200;

// Kinds that never get the tool menu fitted to a table.
constexpr std::array<std::string_view, 10> kNoMenuKinds = {
    "data.map",    "data.card",   "data.plan",   "data.steps",   "data.detail",
    "data.letter", "data.settle", "data.kanban", "action.press", "media.marked_picture"};

bool begins_with_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view phrase) { return text.starts_with(phrase); });
}

// The text without characters that are not letters or digits at its ends.
std::string_view trim_marks(std::string_view text) {
  // The range starts out inverted and is narrowed by each letter or digit found, so a text with
  // none of them ends with begin past end and gives an empty view. For "(runs)," begin becomes 1
  // and end 5, which leaves "runs". Positions come from decode_at, so a character of several bytes
  // is never cut.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = unicode::decode_at(text, at);
    if (!unicode::is_alphabetic(c) && !unicode::is_numeric(c)) continue;
    begin = std::min(begin, start);
    end = at;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// The thing a history request logs: the first word after the first history
// opening that is not a filler word, without marks at its ends.
std::string history_thing(std::string_view padded) {
  // The order of the openings in the list decides, not their order in the text. The first one
  // found settles the answer, even when it gives nothing: a missing word or a thing under 3
  // characters returns empty and no later opening is tried.
  for (const std::string_view opening : kHistoryOpenings) {
    const std::size_t at = padded.find(opening);
    if (at == std::string_view::npos) continue;
    const std::optional<std::string_view> word = first_word_not_filler(padded.substr(at + opening.size()));
    if (!word) return {};
    const std::string_view thing = trim_marks(*word);
    return unicode::char_count(thing) >= 3 ? std::string(thing) : std::string();
  }
  return {};
}

std::string history_list_name(const std::string& thing) {
  // "entry" becomes "entries", "day" and "key" only gain an "s", and "runs" stays as it is.
  if (thing.ends_with('y') && !thing.ends_with("ay") && !thing.ends_with("ey"))
    return thing.substr(0, thing.size() - 1) + "ies";
  if (thing.ends_with('s')) return thing;
  return thing + "s";
}

// The table new parts are about: the first unfiltered table whose title
// (3 characters or more, trailing "s" dropped) stands in the text, else the
// first unfiltered table.
const core::WidgetNode* table_for_new_parts(const std::vector<core::WidgetNode>& parts, std::string_view text) {
  const std::string lowered = unicode::to_lower(text);
  const core::WidgetNode* first = nullptr;
  for (const core::WidgetNode& w : parts) {
    if (w.widget_type != "data.grid") continue;
    // The mere presence of "only" marks a table as a filtered view, whatever its value.
    if (w.props.is_object() && w.props.contains("only")) continue;
    // The fallback is taken before the title is tested, so a table with a very short title can
    // still be the answer when no title matches.
    if (first == nullptr) first = &w;
    std::string title = unicode::to_lower(w.title);
    if (unicode::char_count(title) < 3) continue;
    while (title.ends_with('s')) title.pop_back();
    // A title made only of "s" is empty by now, and an empty text would be found in every request,
    // hence the first test. The match is on part of a word too: the title "Runs" is searched as
    // "run".
    if (!title.empty() && lowered.find(title) != std::string::npos) return &w;
  }
  return first;
}

bool gets_table_menu(const core::WidgetNode& part) {
  if (std::find(kNoMenuKinds.begin(), kNoMenuKinds.end(), part.widget_type) != kNoMenuKinds.end()) return false;
  const library::Part* entry = library::find_part(part.widget_type);
  // A kind the library does not know still gets the menu; a known one is refused only when it
  // reads "own".
  return entry == nullptr || entry->reads != "own";
}

// A chart by a period ("pages per month") of a table that has no date
// column: the table gets a "date" column to put each row in its period, and
// the person is told. Answers whether it added one.
bool add_date_for_period(ChangeState& state, const core::WidgetNode& chart, core::WidgetNode& table) {
  if (!chart.widget_type.starts_with("viz.") && chart.widget_type != "data.pivot") return false;
  json::Value& props = kit::props_object(table);
  if (!kit::texts_of(props, "date_columns").empty()) return false;
  const std::vector<std::string> columns = kit::owned_texts_of(props, "columns");
  if (columns.empty() || kit::listed(columns, "date")) return false;
  static const std::vector<std::string> kDate{"date"};
  // The chart's title is tried against the columns as if "date" were already a date column. Only a
  // grouping with a period justifies adding it; a title that groups by an ordinary column leaves
  // the table alone.
  const std::optional<library::Grouping> grouping = library::group_by_phrase(chart.title, columns, kDate);
  if (!grouping || !grouping->period) return false;
  props["columns"].push_back("date");
  json::Value& dates = props["date_columns"];
  // "date" has to stand in both arrays: the test at the top reads date_columns, so a second chart
  // over the same table finds it there and adds no second column.
  if (!dates.is_array()) dates = json::Value::array();
  dates.push_back("date");
  state.result.notes.push_back("Added a “date” column to “" + table.title + "”, so that “" + chart.title +
                               "” can put each row in its " + *grouping->period +
                               ". Fill in the date of each row to see it there.");
  trace_build_step("date_added_for_period", json::Value::object({{"chart", chart.title}, {"table", table.title}}));
  return true;
}

}  // namespace

std::string rebind_list_name(std::string_view formula, std::string_view from, std::string_view to) {
  // Two forms of the name are replaced: before a dot and alone in brackets. From "expenses" to
  // "rows_list_2", "expenses.amount" becomes "rows_list_2.amount" and "(expenses)" becomes
  // "(rows_list_2)". A name standing in any other form is left.
  std::string text = library::replace_whole_references(formula, std::string(from) + ".", std::string(to) + ".");
  return library::replace_whole_references(text, "(" + std::string(from) + ")", "(" + std::string(to) + ")");
}

// The routes are tried from the most specific to the general: a second table, a new list, a search
// box, a history list, and last a part from the library. All but the history list end the change
// once they match, even when nothing could be made.
boost::asio::awaitable<void> add_part_change(ChangeState& state, const ChangeFields& change) {
  if (change.words.empty()) co_return;
  std::string text = change.words;
  // When the request holds a single change, its full text replaces the change's words if only the
  // full text names a special part.
  if (state.total == 1 && special_part_for_request(state.request_text) && !special_part_for_request(change.words))
    text = state.request_text;
  const std::string padded = " " + unicode::to_lower(text) + " ";

  if (!contains_any_phrase(kCountingWords, padded) && begins_with_any(padded, kSecondTableOpenings)) {
    auto view = plan_new_view(state.engine.model, text, state.result);
    bool made = co_await std::move(view);
    // plan_new_view answers false when there is no unfiltered table, or when the words give
    // neither a filter nor an order. The same words are then tried as a list of its own.
    if (!made) {
      auto list =
          plan_new_list(state.engine.model, state.description, text, state.result, state.activities, state.engine.data);
      made = co_await std::move(list);
    }
    if (made) state.changed = true;
    co_return;
  }
  if (begins_with_any(padded, kNewListOpenings)) {
    auto list =
        plan_new_list(state.engine.model, state.description, text, state.result, state.activities, state.engine.data);
    if (co_await std::move(list)) state.changed = true;
    co_return;
  }
  const bool had_table = std::any_of(state.former.widgets.begin(), state.former.widgets.end(),
                                     [](const core::WidgetNode& w) { return w.widget_type == "data.grid"; });
  // The test looks at the former widgets, so a table added earlier in this same run does not count
  // as one the person already has.
  if (contains_any_phrase(kAddSearchWords, padded) && padded.find("button") == std::string::npos && had_table) {
    state.result.notes.push_back(
        "The table already has a box above it that filters its rows as you type, so nothing was added for that.");
    co_return;
  }
  // This route does not return: the list is made first and the part asked for is still chosen and
  // placed below. A grid that already names the thing stops a second list for it.
  if (!contains_any_phrase(kAddRecordingWords, padded)) {
    const std::string thing = history_thing(padded);
    if (!thing.empty() && padded.find("button") != std::string::npos && contains_any_phrase(kHistoryWords, padded) &&
        !any_grid_names_word(state.parts(), thing)) {
      // The list's name comes first because plan_new_list clips the text it is given from the end.
      const std::string asked = history_list_name(thing) + ": each with its date. The person asked: " +
                                clip_chars(state.request_text, kHistoryRequestChars);
      auto list = plan_new_list(state.engine.model, state.description, asked, state.result, state.activities,
                                state.engine.data);
      if (co_await std::move(list)) state.changed = true;
    }
  }

  auto choose = choose_part(state.engine.model, state.description, state.columns, text, false);
  const PartChoice choice = co_await std::move(choose);
  const library::Piece picked{choice.kind, choice.title, choice.shows, std::nullopt, choice.of};
  auto place = place_library_part(picked, state.engine.model, state.description, state.columns, text, choice.chosen);
  std::vector<library::Piece> pieces = co_await std::move(place);
  // The outcome can overrule the pieces: place nothing, perhaps with a note, or put one piece in
  // place of them all.
  const SinglePartOutcome single = print_or_note_for_single_part(text, state.request_text, pieces);
  if (single.kind == SinglePartOutcome::Kind::PlaceNothing) {
    if (single.note) state.result.notes.push_back(*single.note);
    co_return;
  }
  if (single.kind == SinglePartOutcome::Kind::Replace) pieces = {single.piece};
  if (pieces.empty()) co_return;

  std::vector<std::string> ids;
  // The ids are taken after any history list was added and just before the append, so the loop
  // below treats only the appended parts as new.
  for (const core::WidgetNode& w : state.parts()) ids.push_back(w.id);
  std::vector<library::ChosenPart> chosen;
  for (const library::Piece& piece : pieces) chosen.push_back({piece.kind, piece.title, piece.shows, piece.of});
  library::append_menu_parts(state.parts(), chosen, state.activities);

  const core::WidgetNode* found = table_for_new_parts(state.parts(), text);
  // A working copy of the table, shared by all the new parts. A date column added for one chart is
  // thus seen by the parts that follow it in the loop.
  std::optional<core::WidgetNode> table = found != nullptr ? std::optional(*found) : std::nullopt;
  const std::string table_id = found != nullptr ? found->id : std::string();
  const std::string_view placeholder = state.activities ? "activities" : "expenses";
  for (core::WidgetNode& w : state.parts()) {
    if (std::find(ids.begin(), ids.end(), w.id) != ids.end()) continue;
    // The change counts as made once a new part is there, even if that part is locked and gets no
    // fitting.
    state.changed = true;
    if (is_locked(w)) continue;
    if (!state.page.empty()) library::set_widget_page(w, state.page);
    if (w.widget_type == "action.press") w.note = text;
    if (w.widget_type == "viz.metric" && table) {
      w.note = text;
      // A library formula names the placeholder list, so it is pointed at the list of the table
      // found. Without a table it keeps the placeholder.
      if (w.formula) w.formula = rebind_list_name(*w.formula, placeholder, table->binding_key);
    }
    if (table && gets_table_menu(w)) {
      if (add_date_for_period(state, w, *table)) {
        // The date column was added to the copy only, so its props are written back to the real
        // table, found by id. This comes before the fitting, which then works with the new column.
        for (core::WidgetNode& part : state.parts())
          if (part.id == table_id) part.props = table->props;
      }
      library::fit_new_part_to_list(w, *table);
    }
  }
}

}  // namespace quorvel::builder
