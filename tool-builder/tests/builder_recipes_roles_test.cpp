// Column roles of settle and timer parts, the fitting of cards, letters and
// titles, and the build stop that each build holds for its tool.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "builder_recipes_fixtures.hpp"
#include "quorvel/builder/build_stop.hpp"
#include "quorvel/builder/recipes/card_fitting.hpp"
#include "quorvel/builder/recipes/timing_roles.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"

namespace recipes_test {
namespace {

// With the default spec no column has a declared kind, so whatever the builder finds out about
// such a list comes from its column names.
builder::BuilderList list(std::string key, Texts columns, std::string_view spec = "{}") {
  builder::BuilderList l;
  l.key = std::move(key);
  l.columns = std::move(columns);
  l.spec = J(spec);
  return l;
}

TEST(SettleRole, TheLatestListWithAnAmountAndAPayer) {
  std::vector<builder::BuilderList> lists = {
      list("costs", {"what", "payer", "total"}, R"({"money_columns":["total"],"worked_out":[{"key":"total"}]})")};
  // The payer column alone is not enough: total, the one money column, is also named under
  // worked_out, and a worked-out figure does not count as an amount.
  EXPECT_EQ(builder::find_payer_column(lists), nullptr);
  // The same list qualifies once it holds an amount that is not worked out; here a number column
  // does as well as a money column.
  lists[0].columns.push_back("amount");
  lists[0].spec["number_columns"] = Value::array({"amount"});
  // A fatal check, because the next line reads through the pointer.
  ASSERT_NE(builder::find_payer_column(lists), nullptr);
  EXPECT_EQ(builder::find_payer_column(lists)->key, "costs");
  // Both lists now qualify and the one further back in the vector wins; who_paid_for counts as a
  // payer column too.
  lists.push_back(list("later", {"item", "who_paid_for", "cost"}, R"({"money_columns":["cost"]})"));
  EXPECT_EQ(builder::find_payer_column(lists)->key, "later");
  // The newest list has money but only a payee, the one who receives it, so the search falls back
  // to the list before it.
  lists.push_back(list("payees", {"payee", "cost"}, R"({"money_columns":["cost"]})"));
  EXPECT_EQ(builder::find_payer_column(lists)->key, "later");
  EXPECT_EQ(builder::find_payer_column({}), nullptr);
}

TEST(TimingRoles, TheDurationColumnAndItsUnit) {
  const std::vector<std::string> none;
  struct Case {
    builder::BuilderList list;
    const char* request;
    const char* log;  // null: no list has a duration column
  };
  // The column's kind and name decide together. A plain column such as time is read as a clock,
  // unless its name carries the unit, as lap_seconds does. A number column takes the unit from the
  // request in either letter case: "How many SECONDS" gives seconds, while "seconds and minutes"
  // and "time each lap" give minutes. The split_time column gives seconds with no request at all.
  // A tick column is refused even when it is called duration, and so are limits such as time_limit
  // and max_minutes.
  const std::vector<Case> cases = {
      {list("runs", {"time", "note"}), "", R"({"list":"runs","duration":"time","unit":"clock"})"},
      // A run's start, end or time since the last one is never where its
      // duration is written.
      {list("runs", {"start_time", "note"}), "", nullptr},
      {list("runs", {"start_time", "note"}, R"({"number_columns":["start_time"]})"), "", nullptr},
      {list("runs", {"note", "start_time"}), "", nullptr},
      {list("runs", {"day", "start_time", "end_time", "duration"}), "",
       R"({"list":"runs","duration":"duration","unit":"clock","start":"start_time","end":"end_time"})"},
      {list("runs", {"lap", "time_since_last", "time"}), "",
       R"({"list":"runs","duration":"time","unit":"clock","gap":"time_since_last","number":"lap"})"},
      {list("runs", {"note", "time_limit", "max_minutes"}), "", nullptr},
      {list("runs", {"note", "how_long"}), "", R"({"list":"runs","duration":"how_long","unit":"clock"})"},
      {list("runs", {"note", "lap_seconds"}), "", R"({"list":"runs","duration":"lap_seconds","unit":"seconds"})"},
      {list("runs", {"note", "duration"}, R"({"number_columns":["duration"]})"), "time each lap",
       R"({"list":"runs","duration":"duration","unit":"minutes"})"},
      {list("runs", {"note", "duration"}, R"({"number_columns":["duration"]})"), "How many SECONDS",
       R"({"list":"runs","duration":"duration","unit":"seconds"})"},
      {list("runs", {"note", "duration"}, R"({"number_columns":["duration"]})"), "seconds and minutes",
       R"({"list":"runs","duration":"duration","unit":"minutes"})"},
      {list("runs", {"note", "split_time"}, R"({"number_columns":["split_time"]})"), "",
       R"({"list":"runs","duration":"split_time","unit":"seconds"})"},
      {list("runs", {"note", "duration"}, R"({"tick_columns":["duration"]})"), "", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> taken;
    const auto log = builder::timing_column_roles(std::vector{c.list}, builder::kDurationWords, c.request, {}, taken);
    if (!c.log) {
      // The message is evaluated only when the check fails, and then log does hold a value, so the
      // dereference is sound.
      EXPECT_EQ(log, std::nullopt) << compact(*log);
      continue;
    }
    ASSERT_TRUE(log) << c.log;
    EXPECT_TRUE(same_json(*log, c.log));
    // No links were passed, so no list may be claimed through one.
    EXPECT_TRUE(taken.empty());
  }
}

TEST(TimingRoles, DateStartEndGapLapAndLink) {
  // The laps list has two date columns. Only day, the first of them, becomes the date, and started
  // is not reported as a start although its name suggests it. The number column duration falls to
  // minutes because the request is empty.
  const std::vector<builder::BuilderList> lists = {
      list("people", {"name"}),
      list("laps", {"runner", "day", "started", "ended", "duration", "gap_before", "lap_no", "done"},
           R"({"date_columns":["day","started"],"tick_columns":["done"],"number_columns":["duration"]})"),
  };
  // Starts with an entry already in it, to show that the call appends to the vector and does not
  // replace it.
  std::vector<std::string> taken = {"x"};
  // Only the second link ends up in "by": the first belongs to another list, and the third comes
  // after a link for laps that has already been used.
  const std::vector<builder::RowsOfLink> links = {
      {"people", "a", "b", "c"}, {"laps", "people", "name", "runner"}, {"laps", "other", "x", "y"}};
  const auto log = builder::timing_column_roles(lists, builder::kDurationWords, "", links, taken);
  ASSERT_TRUE(log);
  EXPECT_TRUE(same_json(*log, R"({"list":"laps","duration":"duration","unit":"minutes","date":"day","end":"ended",
                                  "gap":"gap_before","number":"lap_no",
                                  "by":{"column":"runner","from":"people","from_column":"name"}})"));
  // The list that the link leads to is claimed by the call, behind the entry that was there.
  EXPECT_EQ(taken, (Texts{"x", "people"}));
  // Of two lists with a duration column the later one decides.
  const std::vector<builder::BuilderList> two = {list("a", {"n", "minutes"}), list("b", {"n", "secs"})};
  EXPECT_EQ((*builder::timing_column_roles(two, builder::kDurationWords, "", {}, taken))["list"], "b");
}

TEST(TimingRoles, NamedHelpers) {
  const Texts dates = {"when"};
  const Texts ticks = {"done_time"};
  // A duration word must stand as a whole part between underscores, so lap_time passes and
  // overtime does not. Even then other parts can rule the column out, as in target_minutes,
  // time_out, finish_time and time_between. The column done_time is refused here as one of the
  // ticks passed in.
  for (const auto& [column, duration] : std::vector<std::pair<const char*, bool>>{{"time", true},
                                                                                  {"elapsed_ms", true},
                                                                                  {"when", false},
                                                                                  {"done_time", false},
                                                                                  {"target_minutes", false},
                                                                                  {"lap_time", true},
                                                                                  {"time_out", false},
                                                                                  {"finish_time", false},
                                                                                  {"time_between", false},
                                                                                  {"overtime", false}})
    EXPECT_EQ(builder::is_duration_column(column, dates, ticks, builder::kDurationWords), duration) << column;
  const builder::BuilderList l = list("l", {"from_time", "start", "done_time", "in_at"});
  const std::vector<std::string_view> starts = {"start", "in"};
  // The second argument names a column to pass over, here the one already used as the duration.
  EXPECT_EQ(builder::first_column_with_word(l, "from_time", ticks, starts), "start");
  // With start passed over, from_time has neither word as a part and done_time is a tick column,
  // which leaves in_at through its part "in".
  EXPECT_EQ(builder::first_column_with_word(l, "start", ticks, starts), "in_at");
}

TEST(CardFitting, ThePhotoFirstWhenTheRequestAsks) {
  const Texts photos = {"photo", "other_photo"};
  using Lists = std::pair<Texts, Texts>;
  // The photo moves from the second group to stand alone in the first. The former first group then
  // leads the second one, followed by hobby, while town drops out.
  EXPECT_EQ(builder::photo_card_columns(" who it is ", Texts{"name", "age"}, Texts{"hobby", "photo", "town"}, photos),
            (Lists{{"photo"}, {"name", "age", "hobby"}}));
  // A photo that is already in the first group leaves both groups as they were.
  EXPECT_EQ(builder::photo_card_columns(" who it is ", Texts{"photo", "age"}, Texts{"hobby"}, photos),
            (Lists{{"photo", "age"}, {"hobby"}}));
  EXPECT_EQ(builder::photo_card_columns(" show me everything ", Texts{"name"}, Texts{"photo"}, photos),
            (Lists{{"name"}, {"photo"}}));
  EXPECT_EQ(builder::photo_card_columns(" who it is ", Texts{"name"}, Texts{}, Texts{}), (Lists{{"name"}, {}}));
  // The photo is put first even though neither group named it, and the repeated name is kept once.
  EXPECT_EQ(builder::photo_card_columns(" one photo ", Texts{"name", "name"}, Texts{"name", "age"}, photos),
            (Lists{{"photo"}, {"name", "age"}}));
  // Pins the size of the phrase table, so adding or removing a phrase means changing this number
  // as well.
  EXPECT_EQ(builder::kPhotoFirstPhrases.size(), 35U);
}

TEST(LetterFitting, PlaceholdersPointAtTheColumns) {
  const Texts columns = {"first_name", "email", "amounts"};
  struct Case {
    const char* text;
    const char* fitted;
  };
  // Names are matched without regard to letter case, with spaces and underscores alike, and
  // loosely enough that amount reaches amounts and "Email address" reaches email. The word today
  // is accepted without being a column. An unknown name turns into square brackets, so no
  // placeholder is left that nothing can fill. Braces around a long remark, 45 bytes here, are
  // left as text, and the scan still fits the {email} after them.
  for (const Case& c : {Case{"Dear {First Name},", "Dear {first_name},"}, Case{"{amount} due", "{amounts} due"},
                        Case{"to {Email address}", "to {email}"}, Case{"{today} and {Today}", "{today} and {today}"},
                        Case{"by {due_date}", "by [due date]"}, Case{"{x}", "[x]"}, Case{"{}", "[]"},
                        Case{"{ this brace is never closed in this line at all, and {Email} later",
                             "{ this brace is never closed in this line at all, and {email} later"},
                        Case{"{a very long remark that runs past forty bytes} {email}",
                             "{a very long remark that runs past forty bytes} {email}"},
                        Case{"no braces", "no braces"}, Case{"}{", "}{"}, Case{"{{email}}", "{email}}"}})
    EXPECT_EQ(builder::fit_placeholders_to_columns(c.text, columns), c.fitted) << c.text;
  // With no columns to match, the words keep their letter case and only underscores become spaces.
  EXPECT_EQ(builder::fit_placeholders_to_columns("{First Name}", Texts{}), "[First Name]");
  EXPECT_EQ(builder::fit_placeholders_to_columns("{Sum_Total}", Texts{}), "[Sum Total]");
}

TEST(TitleFitting, ATrailingRemarkGoes) {
  EXPECT_EQ(builder::split_trailing_bracket("weekly grocery budget (rough)"), "Weekly grocery budget");
  // A title that is nothing but a bracket is kept whole, since cutting it would leave no title.
  EXPECT_EQ(builder::split_trailing_bracket("(draft)"), "(draft)");
  // Seventy letters are cut to forty, the capital included.
  EXPECT_EQ(builder::split_trailing_bracket(std::string(70, 'a')), "A" + std::string(39, 'a'));
  EXPECT_EQ(builder::split_trailing_bracket("  spaced \n  out   name "), "Spaced out name");
  EXPECT_EQ(builder::split_trailing_bracket(""), "");
}

TEST(BuildStop, EachBuildHoldsItsOwnFlag) {
  EXPECT_FALSE(builder::request_build_stop("tool-a"));  // nothing runs: nothing is kept
  builder::ToolBuild a("tool-a", "main");
  builder::ToolBuild b("tool-b", "tool-window-b");
  EXPECT_FALSE(a.stop_requested());
  // The result tells whether a stop had been asked for before, not whether this request took
  // effect: it is false here although the flag is now set.
  EXPECT_FALSE(builder::request_build_stop("tool-a"));
  EXPECT_TRUE(builder::request_build_stop("tool-a"));  // already asked
  EXPECT_TRUE(a.stop_requested());
  EXPECT_TRUE(a.build_stop_flag().load());
  EXPECT_FALSE(b.stop_requested());
  EXPECT_TRUE(builder::build_stop_requested("tool-a"));
  EXPECT_FALSE(builder::build_stop_requested("tool-b"));
  // A build of the same tool that starts now is not stopped.
  builder::ToolBuild again("tool-a");
  EXPECT_FALSE(again.stop_requested());
  EXPECT_EQ(builder::tool_built_from_window("main"), "tool-a");
  EXPECT_EQ(builder::tool_built_from_window("tool-window-b"), "tool-b");
  EXPECT_EQ(builder::tool_built_from_window("elsewhere"), "");
  // An empty window name finds nothing, even while a build that was given no window is running.
  EXPECT_EQ(builder::tool_built_from_window(""), "");
}

TEST(BuildStop, TwoBuildsAtOnceOneStoppedTheOtherFinishing) {
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool stop_sent = false;
  std::atomic<bool> first_saw_stop{false};
  std::atomic<bool> second_saw_stop{false};
  // Each build runs on a thread of its own, checks its flag after the stop
  // was sent and finishes.
  const auto build = [&](std::string tool, std::atomic<bool>& saw) {
    // Constructed before started is raised, so that the build is already registered when the main
    // thread asks for its stop; a request for a tool that is not running is not kept.
    builder::ToolBuild running(std::move(tool));
    {
      std::unique_lock lock(mutex);
      ++started;
      // The main thread and both builds wait on the same condition variable, so waking just one
      // waiter could wake the wrong one.
      changed.notify_all();
      // The predicate covers spurious wakeups and also a stop sent before this thread began to
      // wait.
      changed.wait(lock, [&] { return stop_sent; });
    }
    saw = running.stop_requested();
  };
  // std::thread copies its arguments and an atomic cannot be copied, hence std::ref.
  std::thread first(build, "tool-1", std::ref(first_saw_stop));
  std::thread second(build, "tool-2", std::ref(second_saw_stop));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started == 2; });
    // Asked for under the lock and before stop_sent is set, so a build that sees stop_sent is
    // certain to read its flag after the request.
    builder::request_build_stop("tool-1");
    stop_sent = true;
  }
  changed.notify_all();
  // Both joins come before the results are read, and they keep the locals that the lambda captured
  // by reference alive for as long as the threads use them.
  first.join();
  second.join();
  EXPECT_TRUE(first_saw_stop);
  EXPECT_FALSE(second_saw_stop);
  // Both have ended: nothing of either is left.
  EXPECT_FALSE(builder::build_stop_requested("tool-1"));
  // The false result also shows that the ended build left no earlier request behind.
  EXPECT_FALSE(builder::request_build_stop("tool-2"));
}

}  // namespace
}  // namespace recipes_test
