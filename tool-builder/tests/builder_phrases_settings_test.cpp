// Part settings matched against the request's words, the settings a change
// did not ask for put back, and setting values read from answer text.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/setting_values.hpp"
#include "quorvel/builder/phrases/setting_words.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
namespace library = quorvel::library;
using Value = core::json::Value;
using phrases_test::compact;
using phrases_test::parse;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;

// Checks how a part's settings are found in the words of a request and how their values are read.
// Phrases are matched against normalised text, the matches rank the settings, and after a change
// the same phrases decide which settings keep their new value and which go back to the earlier
// one. Answer text is then turned into a JSON value under the limits of its option, and the result
// is worded as a note. Small builders make the options and timer parts. Two tests alter state
// outside their own objects, the trace variable and the fixed today, and the second must be
// cleared again before its test ends.
library::PartOption option(std::string prop, std::vector<std::string> ask, std::string needs = "") {
  library::PartOption o;
  o.prop = std::move(prop);
  o.ask = std::move(ask);
  o.needs = std::move(needs);
  return o;
}

// The text is expected with a space at both ends, which is how normalised_words returns it. A
// plural s is forgiven in the text but not in the phrase, so "timer" finds "timers" and not the
// reverse. A phrase with no words in it matches nothing, and a negation does not matter: "don't
// warn me" still mentions "warn".
TEST(TextMentionsPhrase, WholeWordsAndAPluralOnTheTextSide) {
  EXPECT_TRUE(builder::text_mentions_phrase(" set a countdown timer ", "countdown"));
  EXPECT_FALSE(builder::text_mentions_phrase(" set a countdown timer ", "count down"));
  EXPECT_FALSE(builder::text_mentions_phrase(" two timer ", "timers"));
  EXPECT_TRUE(builder::text_mentions_phrase(" two timers ", "timer"));
  EXPECT_FALSE(builder::text_mentions_phrase(" anything ", "!!"));
  EXPECT_FALSE(builder::text_mentions_phrase(" anything ", ""));
  EXPECT_TRUE(builder::text_mentions_phrase(builder::normalised_words("don't warn me"), "warn"));
  // Apostrophes and hyphens become spaces, so "5-a-side" gives three words and "Don't" gives two.
  EXPECT_EQ(builder::normalised_words("Don't count the 5-a-side games!"), " don t count the 5 a side games ");
}

TEST(TextMentionsPhrase, ExactFormsAndListsOfPhrases) {
  using builder::PluralS;
  const std::string text = builder::normalised_words("Make its label green, then the to-do list");
  // "its" counts as "it" with a plural s, which is why the same phrase fails below once the s is
  // not counted.
  EXPECT_TRUE(builder::text_mentions_phrase(text, "make it"));
  EXPECT_FALSE(builder::text_mentions_phrase(text, "make it", PluralS::not_counted));
  EXPECT_TRUE(builder::text_mentions_phrase(text, "green", PluralS::not_counted));
  // The phrase is normalised as well, so its capitals and hyphen do not prevent the match.
  EXPECT_TRUE(builder::text_mentions_phrase(text, "To-Do list", PluralS::not_counted));
  EXPECT_FALSE(builder::text_mentions_phrase(text, "gree"));
  // The empty first entry must neither match nor end the search; "label" behind it still has to be
  // found.
  constexpr std::string_view kWords[] = {"", "label", "minute"};
  EXPECT_TRUE(builder::text_mentions_any_phrase(text, kWords));
  // "minutes" needs the forgiven s to match "minute", and "labelled" is not "label" in either
  // mode.
  EXPECT_FALSE(builder::text_mentions_any_phrase(builder::normalised_words("minutes of the labelled"), kWords,
                                                 PluralS::not_counted));
  EXPECT_TRUE(builder::text_mentions_any_phrase(builder::normalised_words("minutes of the labelled"), kWords));
  EXPECT_FALSE(builder::text_mentions_any_phrase(text, {}));
}

TEST(RankOptionsForWords, ApplicableSettingsMostNamedFirst) {
  core::WidgetNode part;
  part.widget_type = "action.timer";
  part.props = parse(R"({"rounds": {"count": 3}, "sort": {"column": null}})");
  // Top-level props such as "large" and "laps" qualify although the part does not hold them yet; a
  // dotted path needs its parent, apart from settings.*.
  std::vector<library::PartOption> options{
      option("large", {"big"}),
      option("rounds.count", {"rounds", "sets"}),
      option("style.size", {"size"}),              // its parent "style" is not there
      option("settings.sound", {"sound"}),         // settings.* always applies
      option("sorted", {"order"}, "sort.column"),  // its need holds null
      option("@shows", {"shows"}),                 // no metric formula
      option("laps", {"laps", "lap"}),
  };
  // "laps" leads because both of its phrases are found, "lap" through the plural. "large" and
  // "rounds.count" have one match each and keep their list order. With false as the last argument,
  // "settings.sound" stays at the end with no match at all.
  const auto ranked = builder::rank_options_for_words(options, part, "Big laps: 3 sets of laps", false);
  std::vector<std::string> props;
  for (const auto& o : ranked) props.push_back(o.prop);
  EXPECT_EQ(props, (std::vector<std::string>{"laps", "large", "rounds.count", "settings.sound"}));
  // With true, options that the text does not name are dropped, so nothing is left.
  EXPECT_TRUE(builder::rank_options_for_words(options, part, "nothing named", true).empty());

  std::vector<library::PartOption> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(option("o" + std::to_string(i), {"w" + std::to_string(i)}));
  // All eleven options are named once, so list order decides and the cut at ten loses "o10".
  const auto ten = builder::rank_options_for_words(eleven, part, "w0 w1 w2 w3 w4 w5 w6 w7 w8 w9 w10", true);
  ASSERT_EQ(ten.size(), 10u);
  EXPECT_EQ(ten.front().prop, "o0");
  EXPECT_EQ(ten.back().prop, "o9");
}

// Short words are not required: "the" is absent from the text and "the classes" still passes, with
// "classes" matching "classe" once its s is cut. An empty quote fails, although a quote of short
// words such as "at 9" passes.
TEST(AllLongWordsInText, TheReasonQuotesTheRequest) {
  EXPECT_TRUE(builder::all_long_words_in_text("big screen", " show it on the big screens "));
  EXPECT_TRUE(builder::all_long_words_in_text("at 9", " start at 9 am "));
  EXPECT_FALSE(builder::all_long_words_in_text("", " anything "));
  EXPECT_TRUE(builder::all_long_words_in_text("the classes", "all my classe notes"));
  EXPECT_FALSE(builder::all_long_words_in_text("big screen", "a big tv"));
}

TEST(CountOptionWordsMentioned, PhrasesOfTheKindsSettings) {
  core::WidgetNode timer;
  timer.widget_type = "action.timer";
  // "count down" is a phrase of two of the timer's settings.
  EXPECT_EQ(builder::count_option_words_mentioned(timer, "Count down, please"), 2u);
  // A kind without known settings gives zero rather than an error.
  core::WidgetNode plain;
  plain.widget_type = "no.such_kind";
  EXPECT_EQ(builder::count_option_words_mentioned(plain, "count down"), 0u);
}

// The id pairs a changed part with its earlier self, so tests reuse "t" for the same part before
// and after a change.
core::WidgetNode timer_part(std::string id, Value props) {
  core::WidgetNode w;
  w.id = std::move(id);
  w.widget_type = "action.timer";
  w.props = std::move(props);
  return w;
}

TEST(KeepSettingsNamedInRequest, SettingsTheRequestDidNotNameGoBack) {
  TempDir dir;
  // Declared after the folder, so it is destroyed first, while the folder still exists.
  EnvGuard trace("QUORVEL_BUILD_TRACE", (dir / "t.jsonl").string());
  const std::vector<core::WidgetNode> earlier{timer_part("t", parse(R"({"count_down_minutes": 5, "large": null,
                                                                          "rounds": {"count": 2}})"))};
  quorvel::core::ToolChange tool;
  tool.widgets = {timer_part("t", parse(R"({"count_down_minutes": 10, "large": 3, "rounds": {"count": 2}})")),
                  timer_part("new", parse(R"({"large": true})"))};
  const std::vector<std::string> changed{"t", "new"};
  // The request names neither minutes nor rounds, so 10 returns to 5, while the equal rounds are
  // left alone. "new" has no earlier part to go back to and keeps its props.
  builder::keep_settings_named_in_request("make the clock large", earlier, tool, changed);
  // "large" was named, so it stays as the change made it.
  EXPECT_EQ(compact(tool.widgets[0].props), R"({"count_down_minutes":5,"large":3,"rounds":{"count":2}})");
  EXPECT_EQ(compact(tool.widgets[1].props), R"({"large":true})");
  // One line is written for the one setting put back: "kept" is the earlier value and
  // "was_becoming" the discarded one. Unchanged and named settings leave no line.
  EXPECT_EQ(read_file(dir / "t.jsonl"),
            "{\"kept\":5,\"option\":\"count_down_minutes\",\"part\":\"t\",\"step\":\"setting_kept\","
            "\"was_becoming\":10}\n");

  quorvel::core::ToolChange named;
  named.widgets = {timer_part("t", parse(R"({"count_down_minutes": 10})"))};
  // The minutes are named and stay at 10. "large" is missing from the change without being named,
  // so its earlier null is written back.
  builder::keep_settings_named_in_request("count down from 10 minutes", earlier, named, changed);
  // "rounds" is missing from the changed part, so rounds.count has nowhere to go.
  EXPECT_EQ(compact(named.widgets[0].props), R"({"count_down_minutes":10,"large":null})");

  quorvel::core::ToolChange untouched;
  untouched.widgets = {timer_part("t", parse(R"({"count_down_minutes": 10})"))};
  // The list of changed ids is empty, so no part is considered, even though the request names no
  // setting.
  builder::keep_settings_named_in_request("x", earlier, untouched, {});
  EXPECT_EQ(compact(untouched.widgets[0].props), R"({"count_down_minutes":10})");
}

TEST(KeepSettingsNamedInRequest, JsonKindsCountAndAPathIsWrittenWhereItWasRead) {
  const std::vector<core::WidgetNode> earlier{timer_part("t", parse(R"({"count_down_minutes": 5})"))};
  quorvel::core::ToolChange tool;
  tool.widgets = {timer_part("t", parse(R"({"count_down_minutes": 5.0})"))};
  // The difference in JSON kind is enough to count as a change and bring back the earlier integer.
  builder::keep_settings_named_in_request("x", earlier, tool, std::vector<std::string>{"t"});
  EXPECT_EQ(compact(tool.widgets[0].props), R"({"count_down_minutes":5})");  // 5.0 is not 5

  // A missing parent such as "a.x" makes the write fail and return false. "settings" is the
  // exception: it is created when absent.
  Value props = parse(R"({"a": {"b": {"c": 1}}})");
  EXPECT_TRUE(builder::restore_setting_at_path(props, "a.b.c", Value(2)));
  EXPECT_EQ(compact(props), R"({"a":{"b":{"c":2}}})");
  EXPECT_FALSE(builder::restore_setting_at_path(props, "a.x.c", Value(2)));
  EXPECT_TRUE(builder::restore_setting_at_path(props, "settings.x", Value(1)));
  EXPECT_EQ(compact(props["settings"]), R"({"x":1})");
}

library::PartOption takes(std::string kind) {
  library::PartOption o;
  o.takes = std::move(kind);
  o.name = "Count down from";
  return o;
}

TEST(ParseSettingValue, EachKindOfValue) {
  // The columns are a name and what it holds. "due date" must come back in the column's own
  // spelling, "Due date", and "amount" is refused for a date option because it holds money.
  const std::vector<builder::ColumnSpec> columns{{"Due date", "date"}, {"Amount", "money"}, {"due_date", "text"}};
  library::PartOption number = takes("number");
  number.min = 0.1;
  number.max = 600;
  library::PartOption steps = takes("number");
  // An answer has to be one of these steps; 25 is refused, not rounded to 20 or 30.
  steps.steps = {10, 15, 20, 30, 60};
  library::PartOption text = takes("text");
  library::PartOption short_text = takes("text");
  // A negative maximum leaves no room for text, so even "a" is refused.
  short_text.max = -3;
  library::PartOption words = takes("words");
  // Seven items are refused as a whole, not cut down to six.
  words.max_items = 6;
  library::PartOption choice = takes("choice");
  choice.choices = {"AUD", "plain"};
  library::PartOption date_column = takes("column");
  date_column.holds = "date";
  library::PartOption any_column = takes("column");
  any_column.holds = "any";
  const std::string too_long(201, 'a');
  const struct {
    // Held by reference. Temporaries such as takes("time") live as long as the array because brace
    // initialisation of an aggregate extends them; a constructor here would leave the references
    // dangling.
    const library::PartOption& option;
    std::string_view text;
    // The expected value as compact JSON, so 90 is a number while a string carries its own quotes;
    // nullopt means the answer is refused.
    std::optional<std::string> value;
  } cases[] = {
      {text, "   ", std::nullopt},
      {text, too_long, std::nullopt},
      {text, "a\tb", std::nullopt},
      {text, "  Tuesday rota ", R"("Tuesday rota")"},
      {short_text, "a", std::nullopt},
      {number, "1,500", std::nullopt},
      {number, "ninety", "90"},
      {number, "half", "0.5"},
      {number, "about 20 minutes", "20"},
      {number, "none", std::nullopt},
      {number, "two hundred", "200"},
      {number, "one hundred and five", "105"},
      {number, "5.0", "5"},
      {number, "2.5", "2.5"},
      {steps, "30", "30"},
      {steps, "25", std::nullopt},
      {steps, "half an hour", std::nullopt},  // reads 1.5
      {takes("yes_no"), "Yes", "true"},
      {takes("yes_no"), "y", std::nullopt},
      {takes("yes_no"), " OFF ", "false"},
      {choice, "aud", R"("AUD")"},
      {choice, "dollars", std::nullopt},
      {date_column, "due date", R"("Due date")"},
      {date_column, "amount", std::nullopt},
      {any_column, "Amount", R"("Amount")"},
      {words, "Yes, No, Maybe", R"(["Yes","No","Maybe"])"},
      {words, "a,b,c,d,e,f,g", std::nullopt},
      {words, " , , ", std::nullopt},
      {takes("time"), "9", R"("09:00")"},
      {takes("time"), "7:30 pm", R"("19:30")"},
      {takes("time"), "12 am", R"("00:00")"},
      {takes("time"), "12 pm", R"("12:00")"},
      {takes("time"), "8.15", R"("08:15")"},
      {takes("time"), "0830", std::nullopt},
      {takes("time"), "9:75", std::nullopt},
      {takes("time"), "noon", std::nullopt},
      {takes("colour"), "red", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto value = builder::parse_setting_value(c.option, c.text, columns);
    EXPECT_EQ(value ? std::optional<std::string>(compact(*value)) : std::nullopt, c.value) << c.text;
  }
}

TEST(ParseSettingValue, DatesCountFromAFixedToday) {
  // Relative dates count from this day: two weeks after 10 June is 24 June.
  builder::fix_setting_today(
      std::chrono::year_month_day{std::chrono::year{2026}, std::chrono::month{6}, std::chrono::day{10}});
  const library::PartOption date = takes("date");
  const std::vector<builder::ColumnSpec> none;
  EXPECT_EQ(builder::parse_setting_value(date, "2026-07-01", none), Value("2026-07-01"));
  // Well formed, but February has no 30th day, so it is refused rather than moved into March.
  EXPECT_EQ(builder::parse_setting_value(date, "2026-02-30", none), std::nullopt);
  EXPECT_EQ(builder::parse_setting_value(date, "In two weeks", none), Value("2026-06-24"));
  // The fixed day outlives the test unless cleared. The checks above use EXPECT, which does not
  // return early, so a failed one still reaches this line.
  builder::fix_setting_today(std::nullopt);
}

TEST(SettingChangeNote, OnOffAndNewValues) {
  library::PartOption minutes = takes("number");
  minutes.unit = "minutes";
  EXPECT_EQ(builder::setting_change_note("Timer", minutes, Value(10)),
            "\u201CTimer\u201D: Count down from is now 10 minutes.");
  library::PartOption large = takes("yes_no");
  // The leading space is trimmed and the first letter raised before the name goes into the note.
  large.name = " large clock";
  EXPECT_EQ(builder::setting_change_note("Timer", large, Value(false)), "\u201CTimer\u201D: Large clock is off.");
  EXPECT_EQ(builder::setting_change_note("T", large, Value(true)), "\u201CT\u201D: Large clock is on.");
  // The wording follows the value and not the option's kind: a list given to a yes_no option is
  // joined with commas.
  EXPECT_EQ(builder::setting_change_note("T", large, Value::array({"a", "b"})),
            "\u201CT\u201D: Large clock is now a, b.");
}

TEST(AggregateFromWords, TheFiguresWordAsAWholeWord) {
  const struct {
    std::string_view title, old_figure, new_figure, result;
  } cases[] = {
      {"Total spent", "total", "average", "Average spent"},
      {"Money total", "total", "average", "Money average"},
      {"Sum of sales", "total", "average", "Average of sales"},
      {"Subtotal", "total", "average", "Subtotal"},
      {"Top scorer", "highest", "lowest", "Lowest scorer"},
      {"Biggest sale", "highest", "count", "Number of sale"},
      {"How many visits", "count", "total", "Total visits"},
      {"Spent", "total", "average", "Spent"},
      {"Total spent", "median", "average", "Total spent"},
      // A letter whose lower case is longer comes before the word: exactly
      // the word is replaced, the rest stays as typed.
      {"\u0130stanbul total", "total", "highest", "\u0130stanbul highest"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builder::aggregate_from_words(c.title, c.old_figure, c.new_figure), c.result) << c.title;
}

}  // namespace
