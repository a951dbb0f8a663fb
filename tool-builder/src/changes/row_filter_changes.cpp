/*
 * Turns a request about which rows a table shows into a stored row condition. The model proposes a
 * filter, which is then held against the person's own words before anything is written. Depending
 * on that check, the table gains a tick column, is left alone with an explaining note, remembers
 * only a column to choose by, gives way to a new view, or has its condition set or cleared. Parts
 * are reached through the state again after waiting on the model, and state.changed is set only on
 * paths that changed something.
 */
#include <algorithm>

#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/changes/new_lists.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/decisions/row_filter.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// Returns a string of its own, so text read from the filter stays valid when the filter is
// rewritten or moved later.
std::string text_member(const json::Value& object, std::string_view key) {
  return std::string(kit::text_of(object, key));
}

// The order matters: the plural "s" must go before "ing" can be seen. "bookings" becomes "booking"
// and then "book", which is also what "booked" gives.
std::string_view filter_stem(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  while (word.ends_with("ed")) word.remove_suffix(2);
  while (word.ends_with("ing")) word.remove_suffix(3);
  return word;
}

// Catches pairs the stems miss: "delivery" and "delivered" have the stems "delivery" and
// "deliver", yet share their first five characters. Words under five characters need equal stems.
bool words_match(std::string_view a, std::string_view b) {
  if (filter_stem(a) == filter_stem(b)) return true;
  return unicode::char_count(a) >= 5 && unicode::char_count(b) >= 5 &&
         unicode::clip_chars(a, 5) == unicode::clip_chars(b, 5);
}

// Decides whether the proposed filter rests on something the person said. Column names may match
// words of t, the change and the request together, but the value must appear in r, the request
// alone. Columns starting with "@" and the date tests pass without any matching word.
bool grounded(const json::Value& filter, std::string_view t, std::string_view r, std::string_view value) {
  const std::string column = text_member(filter, "column");
  if (column.starts_with('@')) return true;
  const std::vector<std::string_view> words = white_space_words(t);
  for (const std::string_view piece : kit::pieces(column)) {
    if (piece.size() < 4) continue;
    if (std::any_of(words.begin(), words.end(), [&](std::string_view w) { return words_match(piece, w); })) return true;
  }
  if (value.size() >= 3 && r.find(value) != std::string_view::npos) return true;
  const std::string when = text_member(filter, "when");
  return std::find(kDateTests.begin(), kDateTests.end(), when) != kDateTests.end();
}

// Needs props that are an object; the caller checks this first. A "columns" or "tick_columns" that
// is not an array is left alone.
void hide_rows(core::WidgetNode& live, std::string_view column) {
  for (const char* key : {"columns", "tick_columns"}) {
    if (!live.props.contains(key)) live.props[key] = json::Value::array();
    json::Value& list = live.props[key];
    if (list.is_array() && !kit::holds_text(list, column)) list.push_back(std::string(column));
  }
  live.props["only"] = json::Value::object({{"column", std::string(column)}, {"when", "not_ticked"}, {"value", ""}});
}

}  // namespace

boost::asio::awaitable<void> row_filter_change(ChangeState& state, const ChangeFields& change, std::size_t at,
                                               const core::WidgetNode& before, std::string_view kind) {
  // The plan reads this copy, which lives as long as the coroutine, so changes to the state's
  // parts during the wait cannot reach it.
  const std::vector<core::WidgetNode> copy = state.parts();
  auto task = plan_row_filter(change.words, copy, state.engine.model, before);
  RowFilterOutcome outcome = co_await std::move(task);
  if (outcome.kind == RowFilterOutcome::Kind::NoDecision) co_return;
  if (at >= state.parts().size() || is_locked(state.parts()[at])) co_return;
  static constexpr std::array<std::string_view, 4> kBlanked = {".", ",", "?", "'"};
  const std::string r = padded_form(state.request_text, kBlanked);
  const std::string t = " " + unicode::to_lower(change.words) + r;
  const bool all_rows = outcome.kind == RowFilterOutcome::Kind::AllRows;
  json::Value& filter = outcome.filter;

  // For stock wording, "filled" on a number column turns into "above" with the value "0", so a row
  // holding 0 is not shown as in stock. This comes before the checks below, which must judge the
  // final test.
  if (!all_rows && contains_any_phrase(kStockWords, t) && text_member(filter, "when") == "filled") {
    const std::string column = text_member(filter, "column");
    const json::Value& numbers = json_member(before.props, "number_columns");
    if (!column.empty() && numbers.is_array() && kit::holds_text(numbers, column)) {
      filter["when"] = "above";
      filter["value"] = "0";
    }
  }
  const std::string value = unicode::to_lower(unicode::trim(text_member(filter, "value")));
  const std::string when = text_member(filter, "when");
  // Only "contains" and "equals" must have their value in the request: "equals" with "Paid" passes
  // if the request says "paid", and an empty value fails.
  const bool believable =
      all_rows || (when != "contains" && when != "equals") || (!value.empty() && r.find(value) != std::string::npos);
  const bool is_grounded = all_rows || grounded(filter, t, r, value);

  core::WidgetNode& live = state.parts()[at];
  const std::optional<std::string_view> tick = asks_to_hide_rows(t);
  // A grounded filter wins over tick wording; the tick column is used only when no such filter
  // came back.
  if (tick && (all_rows || !is_grounded)) {
    // Told only when the tick column could be added: a table whose props are
    // not an object keeps no columns of its own.
    if (!live.props.is_object()) co_return;
    hide_rows(live, *tick);
    state.result.notes.push_back("“" + before.title + "” has a new tick column, “" +
                                 kit::spaced(*tick) +
                                 "”. Tick a row and it is kept but no longer shown here or in the parts that show "
                                 "these rows; “Show all” brings them back.");
    state.changed = true;
    co_return;
  }
  if (!is_grounded) {
    state.result.notes.push_back("The table “" + before.title +
                                 "” was left as it is: Quorvel could not tell which of its rows you meant from that. "
                                 "Say which column the rows are chosen by (add the column first if the table has "
                                 "none for it).");
    co_return;
  }
  const bool narrows = contains_any_phrase(kNarrowingWords, r) && !contains_any_phrase(kWideningWords, r);
  if (!believable) {
    if (!live.props.is_object()) co_return;
    // The value was not in the request, so only the column is kept, under "choose_by", and "only"
    // stays as it was.
    live.props["choose_by"] = filter.is_object() ? filter.value("column", json::Value()) : json::Value();
    state.changed = true;
    co_return;
  }
  const bool had_only = before.props.is_object() && before.props.contains("only");
  // A table that had no condition, asked about without narrowing words, is first offered a
  // separate view, leaving its own rows alone. If no view comes of it, the filter goes on the
  // table itself.
  if (!all_rows && !narrows && !had_only) {
    auto view = plan_new_view(state.engine.model, change.words, state.result);
    if (co_await std::move(view)) {
      state.changed = true;
      co_return;
    }
  }
  // Fetched again because the parts may have moved during the second wait, which would leave the
  // earlier reference dangling.
  core::WidgetNode& table = state.parts()[at];
  if (!table.props.is_object() || is_locked(table)) co_return;
  if (!all_rows) {
    table.props["only"] = std::move(filter);
    state.changed = true;
  } else if (kind == "which_rows") {
    table.props.erase("only");
    table.props.erase("choose_by");
    state.changed = true;
  }
}

}  // namespace quorvel::builder
