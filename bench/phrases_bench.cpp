// The request-phrase rules over a build of N parts (200 is a large tool):
// every detector a build asks of the request, the detectors asked of each
// part's title and actions, and the rule steps that settle a new tool's
// figures, views, counters and stamps. The whole of it should take well
// under 1 ms at 200 parts.
//   cmake -S . -B build -DQUORVEL_BUILD_BENCH=ON
//   cmake --build build --target phrases_bench && build/bench/phrases_bench

#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/phrases/counter_settings.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/phrases/printed_things.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/phrases/targets.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/phrases/workings_on_tool.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/service_records.hpp"

namespace b = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;

namespace {

// A request of about 120 words that asks for many things at once.
const std::string kRequest =
    "I run a small cleaning round and want a tool to keep my clients, the jobs I do for each of them and what they "
    "owe. Each job has a date, the client, the hours and the price; work out the total for each job and show the "
    "total I earned this month against my target of $4,000. Flag the jobs that are unpaid after 14 days and remind "
    "me when one is overdue. I'd like a booking chart of the week, open from 8am - 6pm, in 30 minute slots, a button "
    "to mark a job done, a timer for each job, and print a receipt for each client. Sort the jobs under urgent, "
    "later or done, and hide the ones I cross off. Pick a random client from 1-20 for the monthly draw.";

// Only A to Z are lowered, by a plain range test rather than std::tolower, so the locale plays no
// part and the bytes of a UTF-8 letter pass through unchanged. The added spaces mean the first
// word has a space before it like the others: "Sort jobs" becomes " sort jobs ", and an empty
// request becomes two spaces.
std::string words_of(std::string_view request) {
  std::string words = " ";
  for (char c : request) words += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return words + " ";
}

// A tool of `n` parts: a table of 8 columns for every 10 parts, and buttons,
// figures, views, counters and grids spread over 5 pages.
quorvel::core::ToolChange tool_of(std::size_t n) {
  quorvel::core::ToolChange tool;
  tool.widgets.reserve(n);
  // The kind follows from i % 10, so each run of ten parts has the same make-up. At 200 parts that
  // is 20 tables, 40 buttons, 40 figures and 20 each of the five remaining cases.
  for (std::size_t i = 0; i < n; ++i) {
    core::WidgetNode part;
    part.id = "w_part_" + std::to_string(i + 1);
    // Ten parts in a row share one list, and the first of the ten is the table bound to it: parts
    // 20 to 29 all use list_2, whose table is part 20.
    const std::string list = "list_" + std::to_string(i / 10);
    // Neighbours never share a page, so the grouping step gets the pages fully interleaved. As 10
    // is a multiple of 5, a kind keeps its page: every table is on page_0.
    const std::string page = "page_" + std::to_string(i % 5);
    // The third value runs from 3 to 8 and the fourth from 1 to 3. The casts are needed because a
    // braced initialiser does not allow std::size_t to narrow to a byte.
    part.grid = core::WidgetGridRect{1, 1, static_cast<std::uint8_t>(3 + i % 6), static_cast<std::uint8_t>(1 + i % 3)};
    switch (i % 10) {
      case 0: {
        part.widget_type = "data.grid";
        part.title = "Jobs " + std::to_string(i);
        part.binding_key = list;
        // The names in the typed lists and in worked_out must match entries of "columns"; "total"
        // is both a number column and the product of hours and price.
        part.props = Value{{"columns", {"client", "when", "hours", "price", "paid", "last_checked", "note", "total"}},
                           {"number_columns", {"hours", "price", "total"}},
                           {"date_columns", {"when"}},
                           {"tick_columns", {"paid"}},
                           {"worked_out", {{{"key", "total"}, {"op", "multiply"}, {"of", {"hours", "price"}}}}},
                           {"page", page}};
        break;
      }
      case 1:
      case 2:
        part.widget_type = "action.press";
        // In these two cases i % 2 tells them apart: a part number ending in 1 is "Mark it done",
        // one ending in 2 is "Check the rates".
        part.title = i % 2 ? "Mark it done" : "Check the rates";
        // Both buttons carry the same two actions whatever their title, so a tool of 200 parts has
        // 80 actions to describe.
        part.props =
            Value{{"page", page},
                  {"actions",
                   {{{"do", "use_service"}, {"list", list}, {"service", "web.rates"}, {"outputs", {{"r", "price"}}}},
                    {{"do", "draw"}, {"list", list}, {"marks", "paid"}, {"count", 2}, {"unless_ticked", "paid"}}}}};
        break;
      case 3:
      case 4:
        part.widget_type = "viz.metric";
        part.title = i % 3 ? "Total earned" : "Hours so far";
        part.binding_key = list;
        // Title and formula turn on the same i % 3, so they change together. Part 3 sums
        // list_0.hours, a number column; part 4 sums list_0.client, which is not among the number
        // columns. Over many parts two figures in three are of the second sort.
        part.formula = "SUM(" + list + (i % 3 ? ".client)" : ".hours)");
        part.props = Value{{"page", page}};
        break;
      case 5:
        part.widget_type = i % 4 ? "viz.gauge" : "viz.scatter";
        part.title = "Against target";
        part.binding_key = list;
        part.props = Value{{"page", page}};
        break;
      case 6:
        part.widget_type = "data.calendar";
        part.title = "When";
        part.binding_key = list;
        part.props = Value{{"page", page}};
        break;
      // This part, the tick grid and the text box get no binding_key, so they stand apart from the
      // lists.
      case 7:
        part.widget_type = "input.tap_counter";
        part.title = "Jobs today";
        part.props = Value{{"page", page}};
        break;
      case 8:
        part.widget_type = "input.tick_grid";
        part.title = "Week";
        part.props = Value{{"page", page}};
        break;
      default:
        part.widget_type = "input.text";
        part.title = "Notes for the week";
        part.props = Value{{"page", page}};
        break;
    }
    tool.widgets.push_back(std::move(part));
  }
  return tool;
}

// Every detector a build asks of the request itself.
void request_detectors(const std::string& request, const std::string& words) {
  // A fixed day, so that a run does the same date work whenever it is started.
  const auto today = std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{6}, std::chrono::day{10}};
  // DoNotOptimize keeps the compiler from dropping a call whose result is never read. Some
  // detectors are given the request as typed and others the lowered copy from words_of, so a new
  // call must pass the form its detector expects.
  benchmark::DoNotOptimize(b::notes_for_unmet_asks(request));
  benchmark::DoNotOptimize(b::special_part_for_request(request));
  benchmark::DoNotOptimize(b::printed_thing_title(words));
  benchmark::DoNotOptimize(b::picture_work_from_words(words));
  benchmark::DoNotOptimize(b::asks_for_booking_chart(words));
  benchmark::DoNotOptimize(b::slot_minutes_from_words(words));
  benchmark::DoNotOptimize(b::opening_hours_from_words(words));
  benchmark::DoNotOptimize(b::asks_for_writing_job(words));
  benchmark::DoNotOptimize(b::parse_interval_timer(words));
  benchmark::DoNotOptimize(b::tone_for_colour_word(words));
  benchmark::DoNotOptimize(b::asks_for_stopwatch(request));
  benchmark::DoNotOptimize(b::asks_for_tap_along(request));
  benchmark::DoNotOptimize(b::asks_to_stop_at_number(words));
  benchmark::DoNotOptimize(b::asks_once_a_day(words));
  benchmark::DoNotOptimize(b::asks_for_amount(request));
  benchmark::DoNotOptimize(b::asks_to_fetch(words));
  // The same service id as the one the buttons of tool_of name.
  benchmark::DoNotOptimize(b::uncovered_lookup_topic(words, "web.rates"));
  benchmark::DoNotOptimize(b::asks_to_mark_right_or_wrong(words));
  benchmark::DoNotOptimize(b::asks_to_paste_lines(words));
  benchmark::DoNotOptimize(b::labels_after_sort_phrase(request));
  benchmark::DoNotOptimize(b::asks_to_hide_rows(words));
  benchmark::DoNotOptimize(b::asks_to_avoid_a_word(words));
  benchmark::DoNotOptimize(b::asks_to_flag_rows(request));
  benchmark::DoNotOptimize(b::asks_to_type_and_work_out(words));
  benchmark::DoNotOptimize(b::date_from_words(request, today));
  benchmark::DoNotOptimize(b::mentions_money_amount(words));
  benchmark::DoNotOptimize(b::random_pick_from_words(request));
  benchmark::DoNotOptimize(b::target_from_words(request));
}

void BM_RequestDetectors(benchmark::State& state) {
  // Made before the loop, so the lowering is not part of the measured time.
  const std::string words = words_of(kRequest);
  for (auto _ : state) request_detectors(kRequest, words);
}

// The detectors asked of every part's title and actions.
void BM_PartDetectors(benchmark::State& state) {
  // The tool is only read here, so one serves every round.
  const auto tool = tool_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (const core::WidgetNode& part : tool.widgets) {
      benchmark::DoNotOptimize(b::asks_to_mark_done(part.title));
      benchmark::DoNotOptimize(b::title_has_status_word(part.title, "Jobs", true));
      if (part.props.is_object() && part.props.contains("actions"))
        for (const Value& action : part.props["actions"]) benchmark::DoNotOptimize(b::describe_button_actions(action));
    }
  }
}

// The rule steps over a new tool, each time on a fresh copy made outside
// the timing.
void BM_RuleSteps(benchmark::State& state) {
  // Kept const as the pattern for each round's copy. Without a fresh copy, every round after the
  // first would measure the steps on a tool they had already settled.
  const auto tool = tool_of(static_cast<std::size_t>(state.range(0)));
  quorvel::core::ToolChange copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy = tool;  // the last round's tool goes here too, outside the timing
    state.ResumeTiming();
    // The steps work one after another on the same copy, so each sees what the earlier ones left.
    // Keep the calls and their order the same as in BM_WholeBuild, or the two figures no longer
    // compare.
    b::set_metric_figures(copy);
    b::set_counter_targets(kRequest, copy);
    b::add_date_views(copy);
    b::set_service_stamp_columns(copy.widgets);
    b::group_widgets_by_page(copy.widgets);
    benchmark::DoNotOptimize(copy);
  }
}

// A whole build's worth: the request's detectors once, the part detectors
// and the rule steps over the tool.
void BM_WholeBuild(benchmark::State& state) {
  const std::string words = words_of(kRequest);
  const auto tool = tool_of(static_cast<std::size_t>(state.range(0)));
  quorvel::core::ToolChange copy;
  for (auto _ : state) {
    state.PauseTiming();
    copy = tool;
    state.ResumeTiming();
    // Runs once a round however many parts there are; the loop and the steps below are what grow
    // with the tool.
    request_detectors(kRequest, words);
    for (const core::WidgetNode& part : copy.widgets) {
      benchmark::DoNotOptimize(b::asks_to_mark_done(part.title));
      if (part.props.is_object() && part.props.contains("actions"))
        for (const Value& action : part.props["actions"]) benchmark::DoNotOptimize(b::describe_button_actions(action));
    }
    // Called only after the loop over copy.widgets has ended, so a step that adds or moves parts
    // cannot upset a running iteration.
    b::set_metric_figures(copy);
    b::set_counter_targets(kRequest, copy);
    b::add_date_views(copy);
    b::set_service_stamp_columns(copy.widgets);
    b::group_widgets_by_page(copy.widgets);
    benchmark::DoNotOptimize(copy);
  }
}

}  // namespace

BENCHMARK(BM_RequestDetectors)->Unit(benchmark::kMicrosecond);
// Each size is four times the one before, so a time that grows much more than fourfold between
// them points to work that is worse than linear in the parts.
BENCHMARK(BM_PartDetectors)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleSteps)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);
// Run only at the size the goal is set for; 1 ms reads as 1000 in this unit.
BENCHMARK(BM_WholeBuild)->Arg(200)->Unit(benchmark::kMicrosecond);
// Supplies main, which runs the benchmarks registered above and takes the library's flags, such as
// --benchmark_filter=BM_RuleSteps to run one of them.
BENCHMARK_MAIN();
