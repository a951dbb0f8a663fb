/*
 * Checks how the pass deals with timers and with dates for progress targets. The request cases go
 * through the whole pass with b::no_model(), so the wording settles whether a timer is put before
 * the list and which title it has. The other tests run one step through PassOver:
 * drop_spare_stopwatches thins out timers and buttons, and date_progress_targets writes dates into
 * the props.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

struct TimerCase {
  const char* request;
  const char* title;  // empty: none added
};

class Stopwatch : public ::testing::TestWithParam<TimerCase> {};

TEST_P(Stopwatch, IsAddedBeforeTheLastListWhenAsked) {
  Tool tool{{table("t", "laps", "Laps", R"({"columns":["lap","seconds"]})")}, {}};
  Tool run_tool = tool;
  wire(run_tool, GetParam().request, b::no_model());
  const auto timer = std::find_if(run_tool.parts.begin(), run_tool.parts.end(),
                                  [](const core::WidgetNode& w) { return w.widget_type == "action.timer"; });
  if (std::string(GetParam().title).empty()) {
    EXPECT_EQ(timer, run_tool.parts.end());
    return;
  }
  // The tool had one part, so the timer stands first and its id ends in 2.
  ASSERT_EQ(timer, run_tool.parts.begin());
  EXPECT_EQ(timer->title, GetParam().title);
  EXPECT_EQ(timer->binding_key, "timer_seconds");
  EXPECT_EQ(timer->id, "w_timer_2");
}

// Near misses sit beside true asks: the time each one leaves is an hour of the day, while the time
// each lap took is something to measure. The request that speaks of both, a shop's opening and
// timing each run, still gets its stopwatch.
INSTANTIATE_TEST_SUITE_P(Requests, Stopwatch,
                         ::testing::Values(TimerCase{"track how long each lap takes with a stopwatch", "Stopwatch"},
                                           TimerCase{"a countdown timer for tea", "Countdown"},
                                           TimerCase{"do ten push-ups at a time", ""},
                                           TimerCase{"a countdown timer of days left until the trip", ""},
                                           // The hour something is due, not a time to take.
                                           TimerCase{"my tablets with the time each one is due and a tick", ""},
                                           TimerCase{"trains: what time each one leaves and the platform", ""},
                                           TimerCase{"what time the shop opens, and time each run", "Stopwatch"},
                                           TimerCase{"the time each lap took", "Stopwatch"},
                                           TimerCase{"guests and their time each one arrives", ""},
                                           TimerCase{"time each lap from the start gun", "Stopwatch"}));

TEST(Stopwatch, SpareStopwatchButtonsAndSecondTimersOnAPageGo) {
  Tool tool{
      {table("t", "laps", "Laps", R"({"columns":["lap","seconds"]})"),
       part("t1", "action.timer", "Timer", R"({"page":"a"})"), part("t2", "action.timer", "Timer", R"({"page":"a"})"),
       part("t3", "action.timer", "Timer", R"({"page":"b"})"), part("b", "action.press", "Start the stopwatch"),
       part("k", "action.press", "Add a row")},
      {}};
  PassOver over(tool, "");
  b::drop_spare_stopwatches(over.pass);
  // t2 shares page a with t1 and goes, t3 is alone on page b and stays, and b goes because its
  // title names a stopwatch the tool already has.
  EXPECT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t", "t1", "t3", "k"}));
}

TEST(Stopwatch, ProgressTargetsAreDatedFromToday) {
  using namespace std::chrono;
  Trace trace;
  Tool tool{{table("t", "saved", "Saved", R"({"columns":["date","amount"]})"),
             part("p1", "viz.progress", "Savings", R"({"target":500})"),
             part("p2", "viz.progress", "Other", R"({"target":0})"), part("p3", "viz.progress", "None")},
            {}};
  PassOver over(tool, "save 500 by christmas");
  // A fixed day keeps the answer steady: from 14 March 2025 the next Christmas is 2025-12-25.
  over.pass.today = year{2025} / 3 / 14;
  b::date_progress_targets(over.pass);
  EXPECT_EQ(compact(tool.parts[1].props), R"({"by_date":"2025-12-25","start_date":"2025-03-14","target":500})");
  // A target of 0 is treated like no target and gets no dates.
  EXPECT_FALSE(tool.parts[2].props.contains("start_date"));
  EXPECT_EQ(compact(tool.parts[3].props), "{}");
  EXPECT_EQ(compact(trace.step("target_by")[0]), R"({"by":"2025-12-25","step":"target_by"})");

  Trace quiet;
  PassOver again(tool, "save 500 some day");
  again.pass.today = year{2025} / 3 / 14;
  b::date_progress_targets(again.pass);
  // p1 still has its target, but some day names no date, so no step is recorded.
  EXPECT_TRUE(quiet.step("target_by").empty());
}

}  // namespace
}  // namespace wiring_test
