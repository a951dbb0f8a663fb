// One tap counter when the request asks to count by tapping: a counter that
// adds a row on each tap, a row of named counters, or one counter tapped
// along with something.

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/column_props.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/phrase_items.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Open endings are deliberate in effect: " count" also matches " counts" and " counter", and "
// tally" matches " tallying".
constexpr std::array<std::string_view, 15> kCountPhrases{
    " count",    " tally", " adding one", " adds one",  " add one",      " each press", " every press", " press for",
    " how many", " laps",  " loads",      " each time", " as they pass", " as it tips", " as they go"};
constexpr std::array<std::string_view, 27> kTapPhrases{" tap it",
                                                       " tap a ",
                                                       " tap their",
                                                       " tap the ",
                                                       " tap each",
                                                       " tap on ",
                                                       " tap his",
                                                       " tap her",
                                                       " tap one",
                                                       " name with a button",
                                                       " button for each person",
                                                       " button for each child",
                                                       " button for each kid",
                                                       " button for each player",
                                                       " button for each truck",
                                                       " button for each name",
                                                       " button for each member",
                                                       " button for each team",
                                                       " button for each driver",
                                                       " button with their name",
                                                       " number on the screen",
                                                       " name on the screen",
                                                       " everyone s name",
                                                       " press a name",
                                                       " press their name",
                                                       " that i hit",
                                                       " i hit as"};
// These do two jobs: they are handed to asks_for_button_per_item as a hint, and they let named
// counters through when the request has no counting phrase.
constexpr std::array<std::string_view, 7> kButtonForPhrases{
    " button for ", " buttons for ", " big button", " big buttons", " a button each", " button for each", " one for "};
constexpr std::array<std::string_view, 5> kSharePhrases{" percent", " per cent", " %", " share of", " proportion"};

// A whole number is written without a fraction; one too large for an exact
// whole number stays a floating-point number.
json::Value json_number(double value) {
  constexpr double kLargestExact = 9007199254740992.0;  // 2^53
  // The size test comes first, so NaN, infinity and huge values never reach the cast, where they
  // would be undefined. 12.0 is written as 12, -3.0 as -3, and 2.5 stays 2.5.
  if (std::abs(value) < kLargestExact && value == std::trunc(value)) return static_cast<std::int64_t>(value);
  return value;
}

}  // namespace

// Tries three shapes in order and takes the first that fits: a counter that writes rows, a set of
// named counters, then a tap-along counter. If none fits it returns before a counter is added. The
// shape only fills props and title; the shared tail below removes replaced buttons and places the
// part.
void add_tap_counter(WiringPass& pass) {
  if (any_tap_counter_part(pass.parts)) return;
  const std::string& text = pass.phrase_text;
  const bool counts = contains_any_phrase(kCountPhrases, text);
  const bool taps = contains_any_phrase(kTapPhrases, text);
  // Wider than counts: a bare " add " is enough for the counter that writes rows, but not for the
  // named counters further down, which test counts itself.
  const bool adds = counts || text.find(" adds ") != std::string::npos || text.find(" add ") != std::string::npos;
  const ToolList& first = pass.first_list();
  const std::vector<std::string> worked = collect_worked_out_keys(std::span(&first, 1));
  std::vector<std::string> candidates;
  // Number columns are gathered before money columns, so when no tally column is found the first
  // number column is taken ahead of a money column. Duplicates are dropped, and so are the keys
  // reported as worked out, so a tap is not pointed at one of those.
  for (const char* kind : {"number_columns", "money_columns"})
    for (std::string& column : collect_json_strings_flat(first.spec, kind))
      if (std::find(candidates.begin(), candidates.end(), column) == candidates.end() &&
          std::find(worked.begin(), worked.end(), column) == worked.end())
        candidates.push_back(std::move(column));
  // The result is a view and may point into candidates, so that vector must not change from here
  // on.
  const std::optional<std::string_view> tally = find_tally_column(candidates);
  const std::vector<IdAndTitle> named = filter_titles_lacking_action_verb(pass.parts, kActionVerbs);
  const bool button_for = contains_any_phrase(kButtonForPhrases, text);

  json::Value props = json::Value::object();
  std::string title;
  if (taps && adds && (tally || !candidates.empty())) {
    // value_or evaluates front() even when a tally column was found, so this line relies on
    // candidates holding at least one name.
    json::Value rows = {{"list", first.key}, {"count_column", std::string(tally.value_or(candidates.front()))}};
    // An amount in the request becomes the step of each tap: 2.5 is stored as 2.5 and 5.0 as 5.
    // Without one, no step is written.
    if (const std::optional<double> step = mentions_money_amount(text)) rows["step"] = json_number(*step);
    if (const std::optional<std::uint64_t> gap = double_tap_window_seconds(text)) rows["min_gap_seconds"] = *gap;
    props["rows_from"] = std::move(rows);
    title = "Tap to count";
  } else {
    std::vector<std::string> titles;
    for (const IdAndTitle& button : named) titles.push_back(button.second);
    const std::optional<std::vector<std::string>> items =
        asks_for_button_per_item(text, titles, collect_json_strings_flat(first.spec, "tick_columns"), button_for);
    // Items alone are not enough: unless the request also counts or asks for a button for
    // something, they are ignored and the tap-along reading is tried.
    if (items && (counts || button_for)) {
      json::Value counters = json::Value::array();
      for (const std::string& item : *items) counters.push_back(item);
      props["counters"] = std::move(counters);
      if (std::optional<json::Value> log = event_log_props_json(pass.lists)) props["log"] = std::move(*log);
      title = "Count";
    } else {
      const std::optional<TapAlong> along = asks_for_tap_along(text);
      if (!along) return;
      props["counters"] = json::Value::array({along->label});
      if (along->per_minute) {
        props["rate"] = true;
        // Splits on blanks and skips empty pieces, because blanked punctuation leaves double
        // blanks: " tap  it " gives "tap" and "it". When no blank follows, find returns npos and
        // min turns it into the text's end. The views point into pass.phrase_text, which outlives
        // them.
        const std::vector<std::string_view> words_view = [&] {
          std::vector<std::string_view> out;
          std::size_t start = 0;
          while (start < text.size()) {
            const std::size_t end = std::min(text.find(' ', start), text.size());
            if (end > start) out.push_back(std::string_view(text).substr(start, end - start));
            start = end + 1;
          }
          return out;
        }();
        // The bounds are used only when positive and rising: 100 and 120 give rate_low 100 and
        // rate_high 120, while 120 and 100, or equal bounds, leave both unset and the rate is
        // still shown.
        if (const auto range = find_between_range(words_view);
            range && range->first > 0 && range->first < range->second) {
          props["rate_low"] = json_number(range->first);
          props["rate_high"] = json_number(range->second);
        }
        title = "Tap along";
      } else {
        props["since_last"] = true;
        const std::vector<std::string> clocks = filter_plain_timer_parts(pass.parts);
        // The counter carries since_last, so plain timers give way to it. add_stopwatch has
        // already run by now, so a timer it put in can be among them. The ids are copied for the
        // trace before the parts go.
        if (!clocks.empty()) {
          json::Value ids = json::Value::array();
          for (const std::string& id : clocks) ids.push_back(id);
          trace_build_step("spare_clocks_dropped", json::Value{{"parts", std::move(ids)}});
          remove_widgets_in_list(pass.parts, clocks);
        }
        if (std::optional<json::Value> log = date_time_props_json(pass.lists)) props["log"] = std::move(*log);
        title = "Press each time";
      }
    }
  }

  // Looked up only now, because dropping clocks above can shift the list's position. If the list's
  // part is gone, no counter is added.
  std::optional<std::size_t> at = position_of_part_id(pass.parts, first.part_id);
  if (!at) return;
  const bool has_counters = props.contains("counters");
  // The total limit, the shares and the removal of buttons apply to named and tap-along counters
  // only; a counter that writes rows skips all of this.
  if (has_counters) {
    if (const std::optional<double> limit = asks_to_stop_at_number(text)) props["total_limit"] = json_number(*limit);
    if (contains_any_phrase(kSharePhrases, text)) props["shares"] = true;
    // Only the buttons that named a thing now counted give way to the
    // counter; a button of another title with no action word ("Weekly
    // summary") does something else and stays.
    std::vector<std::string> counted;
    // Names are trimmed and put in lower case on both sides, so " Red " as a counter and "red" as
    // a button title compare equal.
    for (const json::Value& item : props["counters"])
      if (item.is_string()) counted.push_back(core::unicode::to_lower(core::unicode::trim(item.get<std::string>())));
    std::vector<std::string> ids;
    for (const IdAndTitle& button : named) {
      // This title hides the outer one, which still holds the counter's own heading for use below.
      const std::string title = core::unicode::to_lower(core::unicode::trim(button.second));
      // The second comparison tidies the button title in the way of a listed item, so a title that
      // differs from its counter only by that tidying still matches.
      if (wiring_kit::listed(counted, title) ||
          wiring_kit::listed(counted, core::unicode::to_lower(tidy_listed_item(title))))
        ids.push_back(button.first);
    }
    remove_widgets_in_list(pass.parts, ids);
  }
  // The removal may have taken the last part, and size() - 1 below would wrap round on an empty
  // vector.
  if (pass.parts.empty()) return;
  // The position was found before the buttons were removed, so it can lie past the end. With the
  // list at 4 of five parts and two buttons gone, three parts remain and min(4, 2) gives 2.
  const std::size_t insert_at = std::min(*at, pass.parts.size() - 1);
  const core::WidgetNode& like = pass.parts[insert_at];
  std::string id = unused_part_id("taps", pass.parts);
  // The id is passed as a copy, not moved, because the binding key is built from it in the same
  // call. Twelve columns make the counter fill a whole grid row, three rows high.
  core::WidgetNode counter = new_part_like(like, id, "input.tap_counter", title, "taps_" + id, 12, 3);
  for (auto& [key, value] : props.items()) counter.props[key] = value;
  trace_build_step("part_added", json::Value{{"kind", "input.tap_counter"}, {"props", counter.props}});
  // Must be the last use of like: the insert can move the elements it refers into. The counter is
  // a separate copy, and every page is laid out again afterwards.
  place_new_part(pass.parts, insert_at, std::move(counter));
}

}  // namespace quorvel::builder
