// A stopwatch or countdown when the request asks to time something, spare
// stopwatch buttons and second timers dropped, and progress targets dated.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// The leading blank ties each phrase to the start of a word, and a closing blank, where there is
// one, to its end: " to time " does not match "to timetable". They are looked up in timer_text,
// which begins and ends with a blank, so a phrase at either edge of the request still matches.
constexpr std::array<std::string_view, 12> kTimerPhrases{
    " stopwatch",      " a timer ",      " timer that", " timer for",       " timer to",        " timer i ",
    " start and stop", " time how long", " to time ",   " count down from", " countdown timer", " time each "};

using kit::contains;

// The phrases are tried on timer_text, from which clock times and wordings like " every time" are
// already gone, while the interval parser gets the whole phrase_text, since it may need the words
// the other text has lost.
bool asks_for_timer(const WiringPass& pass) {
  return std::any_of(kTimerPhrases.begin(), kTimerPhrases.end(),
                     [&](std::string_view phrase) { return contains(pass.timer_text, phrase); }) ||
         parse_interval_timer(pass.phrase_text).has_value();
}

}  // namespace

// Adds at most one timer, on the page of the last list and just before that list's part. A request
// about days until or days left, or a tool that already holds a timer, leaves the parts unchanged.
void add_stopwatch(WiringPass& pass) {
  if (!asks_for_timer(pass)) return;
  if (contains(pass.phrase_text, " days until") || contains(pass.phrase_text, " days left")) return;
  if (any_timer_part(pass.parts)) return;
  const std::optional<std::size_t> at = position_of_part_id(pass.parts, pass.last_list().part_id);
  if (!at) return;
  // This refers into pass.parts, so each use of it has to come before the insert below, which can
  // move the elements.
  const core::WidgetNode& like = pass.parts[*at];
  const bool countdown = contains(pass.phrase_text, " count down") || contains(pass.phrase_text, " countdown");
  core::WidgetNode timer = new_part_like(like, unused_part_id("timer", pass.parts), "action.timer",
                                         countdown ? "Countdown" : "Stopwatch", "timer_seconds", 6, 1);
  trace_build_step("stopwatch_added", json::Value{{"page", library::widget_page(like)}});
  // Laid out with the rest below, so the timer never keeps the list's cell.
  pass.parts.insert(pass.parts.begin() + static_cast<std::ptrdiff_t>(*at), std::move(timer));
}

// Has to run after add_stopwatch, which inserts its timer without giving it a cell; the layout at
// the end here does that. Without a timer the grid is left as it was.
void drop_spare_stopwatches(WiringPass& pass) {
  if (!any_timer_part(pass.parts)) return;
  remove_stopwatch_presses(pass.parts);
  std::vector<std::string> pages;
  dedupe_timers_per_page(pass.parts, pages);
  lay_out_page_grid(pass.parts);
}

void date_progress_targets(WiringPass& pass) {
  const std::chrono::year_month_day today = pass.today.value_or(core::local_today());
  const std::optional<std::chrono::year_month_day> by = date_from_words(pass.request, today);
  for (core::WidgetNode& part : pass.parts) {
    if (part.widget_type != "viz.progress") continue;
    // Props that are no object become an empty one, so the lookup below is valid; such a part then
    // has no target and is skipped.
    if (!part.props.is_object()) part.props = json::Value::object();
    const auto target = part.props.find("target");
    if (target == part.props.end() || !target->is_number() || target->get<double>() <= 0) continue;
    // The start date goes on each part with a positive numeric target, even when the request names
    // no date to reach it by.
    part.props["start_date"] = format_iso_date(today);
    if (by) part.props["by_date"] = format_iso_date(*by);
  }
  if (by) trace_build_step("target_by", json::Value{{"by", format_iso_date(*by)}});
}

}  // namespace quorvel::builder
