// The settings of one part set from the person's words: the settings the
// words name are offered, every entry of the model's answer is tested
// (offered, borne out by the request, a value that fits, a change) before it
// is written, and each change gives one note; a figure's title follows its
// aggregate and its number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/part_settings.hpp"

namespace {

using namespace decisions_test;
using Notes = std::vector<std::string>;

// The id "w1" comes back in the expected trace line and in the kept key "__timer_w1", so changing
// it here breaks those checks. With the default "{}" the timer holds no setting yet, which the
// prompt shows as "Now: not set".
core::WidgetNode egg_timer(std::string_view props = "{}") {
  return part("w1", "action.timer", "Egg timer", props);
}

// The three texts are pasted in without escaping, so an argument holding a quote or a backslash
// would break the JSON. The value is written as a JSON string even for numbers and yes or no,
// because the schema types it as a string; the step turns it into a number or a boolean.
std::string entry(std::string_view option, std::string_view value, std::string_view because) {
  return R"({"because":")" + std::string(because) + R"(","option":")" + std::string(option) + R"(","value":")" +
         std::string(value) + R"("})";
}

// Keeps the model beside the outcome so that a test can still read what was asked, or that nothing
// was asked, after the step has ended.
struct Settled {
  b::PartSettingsOutcome outcome;
  core::WidgetNode part;
  ScriptedModel model;
};

// Scripts one answer, then runs the step on the copy held in the result. The step changes that
// part in place, so the tests read the new props, title and formula from it, while the caller's
// own node stays as it was and can serve for a second run. The other parts matter only where a
// test needs the columns of a list.
std::unique_ptr<Settled> settle(core::WidgetNode the_part, std::string_view request, const std::string& answer,
                                std::vector<core::WidgetNode> parts = {}) {
  auto settled = std::make_unique<Settled>();
  settled->part = std::move(the_part);
  settled->model.answer("part_settings", answer);
  settled->outcome = run(b::set_part_settings(settled->model, parts, request, settled->part, true));
  return settled;
}

// The reason given in the first test, "count down from four and a half minutes", is not one
// unbroken piece of this sentence, yet it counts as borne out by it.
constexpr std::string_view kCountDown = "make it count down from four and a half minutes instead of counting up";

TEST(PartSettings, AnAcceptedEntryIsWrittenNotedAndTraced) {
  Trace trace;
  const auto settled =
      settle(egg_timer(), kCountDown,
             R"({"set":[)" + entry("count_down_minutes", "4.5", "count down from four and a half minutes") + "]}");
  EXPECT_EQ(settled->outcome.notes, Notes{"\u201CEgg timer\u201D: Count down from is now 4.5 minutes."});
  EXPECT_EQ(settled->outcome.kept_keys, Notes{"__timer_w1"});
  // The answer's text "4.5" is stored as a number, without quotes.
  EXPECT_EQ(compact(settled->part.props), R"({"count_down_minutes":4.5})");

  ASSERT_EQ(settled->model.asks.size(), 1u);
  const auto& ask = settled->model.asks[0];
  EXPECT_EQ(ask.system, b::part_settings_prompt());
  EXPECT_EQ(ask.max_tokens, 220u);
  // Only settings that the request's words name are listed, each with its range and its present
  // value. The columns read "none" because no other part is passed in.
  EXPECT_EQ(ask.user,
            "PART: timer \"Egg timer\"\nSETTINGS: count_down_minutes (Counts down from this many minutes and sounds "
            "when the time is up. A number of minutes, 0.1 to 600. Now: not set) | count_down (Counts down to zero "
            "instead of up from zero. Yes or no. Now: not set)\nCOLUMNS: none\nThe person asks: " +
                std::string(kCountDown));
  // The enum repeats the offered settings in the order of the prompt, so the model is held to
  // them. Object keys come out in alphabetical order, while "required" is an array and keeps the
  // order it was built in.
  EXPECT_EQ(compact(ask.schema["properties"]["set"]),
            R"({"items":{"additionalProperties":false,"properties":{"because":{"type":"string"},"option":)"
            R"({"enum":["count_down_minutes","count_down"],"type":"string"},"value":{"type":"string"}},)"
            R"("required":["option","value","because"],"type":"object"},"maxItems":4,"type":"array"})");
  // The trace keeps the stages apart: what was offered, what the model answered, and what was
  // kept, with the value already converted to 4.5.
  const json::Value line = trace.step("part_settings").at(0);
  EXPECT_EQ(line["part"], "w1");
  EXPECT_EQ(line["kind"], "action.timer");
  EXPECT_EQ(compact(line["offered"]), R"(["count_down_minutes","count_down"])");
  EXPECT_EQ(compact(line["kept"]), R"([{"option":"count_down_minutes","value":4.5}])");
  EXPECT_EQ(line["answer"].size(), 1u);
}

TEST(PartSettings, EntriesThatAreSkipped) {
  // Holds both "count down" and "go", so the reasons built on those words pass and such a case
  // turns on its value or its setting alone. "make it a bit bigger" is not borne out, and its
  // entry is dropped although 5 lies within 0.1 to 600.
  const std::string request = "make it count down from four and a half minutes and go";
  const struct {
    const char* what;
    std::string entries;
    std::string_view props;
    // An empty list means that nothing was written. "No" for a count_down that the part does not
    // hold is no change and gives no note, while the same answer on a part holding true turns it
    // off. Of two equal entries the second finds 5 already stored, so one note remains. Five
    // entries exceed the four the schema allows and the whole answer is dropped, though one such
    // entry alone is accepted.
    Notes notes;
  } cases[] = {
      {"a reason the request does not bear out", entry("count_down_minutes", "5", "make it a bit bigger"), "{}", {}},
      {"a short reason that stands whole",
       entry("count_down", "yes", "go"),
       "{}",
       {"\u201CEgg timer\u201D: Count down is on."}},
      {"no for a setting the part does not hold", entry("count_down", "no", "count down"), "{}", {}},
      {"no for a setting the part holds",
       entry("count_down", "no", "count down"),
       R"({"count_down":true})",
       {"\u201CEgg timer\u201D: Count down is off."}},
      {"a number above the setting's most", entry("count_down_minutes", "700", "count down"), "{}", {}},
      {"a setting that was not offered", entry("large", "yes", "count down"), "{}", {}},
      {"the same value twice",
       entry("count_down_minutes", "5", "count down") + "," + entry("count_down_minutes", "5", "count down"),
       "{}",
       {"\u201CEgg timer\u201D: Count down from is now 5 minutes."}},
      {"more entries than the schema allows",
       entry("count_down", "yes", "go") + "," + entry("count_down", "yes", "go") + "," +
           entry("count_down", "yes", "go") + "," + entry("count_down", "yes", "go") + "," +
           entry("count_down", "yes", "go"),
       "{}",
       {}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh timer, so a setting written in one case can't turn a later one
    // into "no change". Entries joined by commas become several items of one set.
    const auto settled = settle(egg_timer(c.props), request, R"({"set":[)" + c.entries + "]}");
    EXPECT_EQ(settled->outcome.notes, c.notes) << c.what;
  }
}

TEST(PartSettings, AFiguresTitleFollowsItsAggregateAndItsNumber) {
  core::WidgetNode most = figure("m", "Most paid", "MAX(expenses.amount)");
  // The aggregate is answered with a plain word: "average" turns MAX(expenses.amount) into
  // AVG(expenses.amount), and the title's "Most" becomes "Average" with it.
  const auto shows = R"({"set":[)" + entry("shows", "average", "the average of what I paid") + "]}";
  const auto settled = settle(most, "show the average of what I paid", shows);
  EXPECT_EQ(settled->part.formula, "AVG(expenses.amount)");
  EXPECT_EQ(settled->part.title, "Average paid");
  // The note quotes the title after the change, so the title has to be rewritten before the note
  // is worded.
  EXPECT_EQ(settled->outcome.notes, Notes{"\u201CAverage paid\u201D: Shows is now average."});
  // A locked title stays as it is. The first run worked on a copy, so this one starts from MAX and
  // "Most paid" again.
  most.title_locked = true;
  EXPECT_EQ(settle(most, "show the average of what I paid", shows)->part.title, "Most paid");

  const auto twelve = R"({"set":[)" + entry("count_down_minutes", "12", "count down from 12") + "]}";
  // The title's 10 equals the value held before the change, which is how it is known to be the
  // setting's number; it becomes 12.
  core::WidgetNode ten = part("w1", "action.timer", "Count down from 10", R"({"count_down_minutes":10})");
  EXPECT_EQ(settle(ten, "count down from 12", twelve)->part.title, "Count down from 12");
  // A title with the single digit 5 is left alone, even though 5 is also the value held before.
  core::WidgetNode five = part("w1", "action.timer", "Count down from 5", R"({"count_down_minutes":5})");
  EXPECT_EQ(settle(five, "count down from 12", twelve)->part.title, "Count down from 5");

  // Only the number itself is written anew, never the same digits inside
  // another number of the title.
  const auto thirty = R"({"set":[)" + entry("count_down_minutes", "30", "count down from 30") + "]}";
  // Digits joined to more digits by a comma or a point belong to a longer number, so 1,220 and
  // 2.22 stay, as does 220. A colon does not join them, so 22:00 becomes 30:00, and a comma or
  // full stop that ends a phrase does not hide the 22 before it. Each place where the number
  // stands alone is rewritten.
  const struct {
    const char* title;
    const char* retitled;
  } numbers[] = {
      {"Bread: 220 degrees, 22 minutes", "Bread: 220 degrees, 30 minutes"},
      {"22 minutes (22:00), 1,220 g, 2.22 kg", "30 minutes (30:00), 1,220 g, 2.22 kg"},
      {"Bake 22, then 22.", "Bake 30, then 30."},
  };
  for (const auto& n : numbers) {
    // The held 22 is the number looked for in the title, so it must match the titles above.
    core::WidgetNode bread = part("w1", "action.timer", n.title, R"({"count_down_minutes":22})");
    EXPECT_EQ(settle(bread, "count down from 30", thirty)->part.title, n.retitled) << n.title;
  }
}

TEST(PartSettings, AnEveningEndAfterTheStart) {
  // The start of 09:00 is what the answered end is measured against.
  const core::WidgetNode chart = part("c", "data.booking_chart", "Bookings", R"({"by":"hour","day_start":"09:00"})");
  const struct {
    const char* value;
    const char* stored;
  } cases[] = {{"05:00", "17:00"}, {"5pm", "17:00"}, {"18:00", "18:00"}, {"9", "21:00"}};
  // An end that is not later than the start is moved on by twelve hours: 05:00 becomes 17:00, and
  // 9, equal to the start, becomes 21:00. An end of 18:00 is already later and stays, and 5pm is
  // read as 17:00 directly.
  for (const auto& c : cases) {
    const auto settled =
        settle(chart, "make it close at 5", R"({"set":[)" + entry("day_end", c.value, "close at 5") + "]}");
    EXPECT_EQ(settled->part.props["day_end"], c.stored) << c.value;
  }
}

TEST(PartSettings, PartsThatCostNoRequest) {
  core::WidgetNode locked = egg_timer(R"({"locked":true})");
  const struct {
    const char* what;
    core::WidgetNode part;
    const char* request;
  } cases[] = {
      {"no setting the words name", egg_timer(), "paint it blue"},
      {"a kind without settings", part("t", "text.banner", "Hello"), "count down"},
      {"locked", locked, "count down from 5"},
  };
  for (const auto& c : cases) {
    Trace trace;
    // The scripted answer would be usable if it were asked for, so an empty list of asks shows
    // that these parts are turned away before the model is reached.
    const auto settled = settle(c.part, c.request, R"({"set":[)" + entry("count_down", "yes", "count down") + "]}");
    EXPECT_TRUE(settled->model.asks.empty()) << c.what;
    EXPECT_EQ(settled->outcome, b::PartSettingsOutcome{}) << c.what;
    EXPECT_TRUE(trace.lines().empty()) << c.what;
  }
  // A failed request changes nothing but is traced with an empty answer.
  Trace trace;
  // A named variable is needed because the step writes into the part it is given; the check on its
  // props below shows that it was left untouched.
  core::WidgetNode timer = egg_timer();
  const auto outcome = run(b::set_part_settings(b::no_model(), {}, "count down from 5", timer, true));
  EXPECT_TRUE(outcome.notes.empty());
  EXPECT_EQ(compact(timer.props), "{}");
  // Unlike the parts above, this one had settings to offer, so the attempt leaves a trace line
  // even without an answer.
  EXPECT_EQ(compact(trace.step("part_settings").at(0)["answer"]), "[]");
}

TEST(PartSettings, TheColumnsOfTheListThePartReads) {
  core::WidgetNode metric = figure("m", "Total", "SUM(jobs.cost)");
  // Ties the figure to the table that keeps the list "jobs", so that this table's columns reach
  // the prompt.
  metric.binding_key = "jobs";
  const std::vector<core::WidgetNode> parts = {
      table("t", "jobs", "Jobs", R"({"columns":["job","cost","hours"],"number_columns":["cost","hours"]})"), metric};
  const auto settled = settle(metric, "work out the total of the hours",
                              R"({"set":[)" + entry("shows", "average", "total of the hours") + "]}", parts);
  // Columns named in number_columns are marked as numbers; job is in no such list and is shown as
  // text.
  EXPECT_NE(settled->model.asks.at(0).user.find("\nCOLUMNS: job (text), cost (number), hours (number)\n"),
            std::string::npos);
  // The setting changes only the function around the column: SUM(jobs.cost) becomes AVG(jobs.cost)
  // and the column stays cost.
  EXPECT_EQ(settled->part.formula, "AVG(jobs.cost)");
}

// Runs the step through served access instead of the scripted model, so the request body and the
// reading of the reply are covered as well.
TEST(PartSettings, AgainstTheModelServer) {
  auto served = serve(script_of(json::Value::array(
      {chat_rule("part_settings", {R"({"set":[)" + entry("laps", "yes", "keep my lap times") + "]}"})})));
  ASSERT_TRUE(served);
  core::WidgetNode timer = egg_timer();
  const auto outcome = run(b::set_part_settings(*served->access, {}, "keep my lap times", timer, true));
  EXPECT_EQ(outcome.notes, Notes{"\u201CEgg timer\u201D: Laps is on."});
  // The answered "yes" is stored as the boolean true, not as text.
  EXPECT_EQ(timer.props["laps"], true);
  EXPECT_EQ(served->chat_bodies().at(0)["max_tokens"], 220);
}

}  // namespace
