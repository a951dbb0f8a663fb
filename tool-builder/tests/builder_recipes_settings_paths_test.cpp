// Small rule recipes the decisions lean on: settings written at dotted paths
// and into a figure's formula, what a figure is grouped by, the splits and
// titles of a part named outright, and yearly dates and times of day.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/recipes/calendar_words.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/word_tests.hpp"

// A namespace of its own: the folder's tests are compiled together.
namespace settings_paths_test {
namespace {

using namespace decisions_test;
namespace chrono = std::chrono;

// Parents missing under settings are created, and a plain value at settings itself gives way to an
// object. One level deeper the 7 at settings.timer blocks the write. style is treated differently:
// it must already be there as an object, so neither a missing style nor an array is filled in.
TEST(SettingsByPath, ValuesAtDottedPaths) {
  const struct {
    const char* props;
    const char* path;
    bool written;
    const char* after;
  } cases[] = {
      {"{}", "large", true, R"({"large":1})"},
      {"null", "large", true, R"({"large":1})"},
      {"{}", "settings.timer.seconds", true, R"({"settings":{"timer":{"seconds":1}}})"},
      {R"({"settings":{"timer":7}})", "settings.timer.seconds", false, R"({"settings":{"timer":7}})"},
      {R"({"settings":5})", "settings.x", true, R"({"settings":{"x":1}})"},
      {"{}", "style.size", false, "{}"},
      {R"({"style":{}})", "style.size", true, R"({"style":{"size":1}})"},
      {R"({"style":[]})", "style.size", false, R"({"style":[]})"},
  };
  for (const auto& c : cases) {
    // Parsed afresh for each case because the write changes it in place. Where written is false,
    // after repeats the starting props, which proves that a refused write leaves nothing half
    // built.
    json::Value props = parse(c.props);
    EXPECT_EQ(b::set_value_at_path(props, c.path, json::Value(1)), c.written) << c.path;
    EXPECT_EQ(compact(props), c.after) << c.path;
  }
  // What is written at a path is read back at that path.
  json::Value props = json::Value::object();
  // Three keys deep, so both parents have to be created by the write and then followed again by
  // the read.
  EXPECT_TRUE(b::set_value_at_path(props, "settings.timer.seconds", json::Value(30)));
  EXPECT_EQ(b::json_value_at_path(props, "settings.timer.seconds"), json::Value(30));
}

// "@shows" swaps the function and "@of" swaps the column inside the formula. Choosing count drops
// the column, giving COUNT(expenses), and from there neither a total nor another column can be set
// because no column is left to work on. A formula that is not one plain function call, such as
// expenses.amount + 1, is refused as well.
TEST(SettingsByPath, TheFiguresOwnSettings) {
  const struct {
    const char* formula;
    const char* path;
    json::Value value;
    bool written;
    const char* after;
  } cases[] = {
      {"AVG(expenses.amount)", "@shows", "highest", true, "MAX(expenses.amount)"},
      {"AVG(expenses.amount)", "@shows", "count", true, "COUNT(expenses)"},
      {"AVG(expenses.amount)", "@of", "price", true, "AVG(expenses.price)"},
      {"COUNT(expenses)", "@of", "price", false, "COUNT(expenses)"},
      {"COUNT(expenses)", "@shows", "total", false, "COUNT(expenses)"},
      {"SUM(expenses.amount)", "@shows", "Highest", false, "SUM(expenses.amount)"},
      {"SUM(expenses.amount)", "@shows", 5, false, "SUM(expenses.amount)"},
      {"expenses.amount + 1", "@shows", "total", false, "expenses.amount + 1"},
  };
  for (const auto& c : cases) {
    core::WidgetNode metric = figure("m", "Figure", c.formula);
    // Both the answer and the formula are checked, so a refusal that still altered the formula
    // would fail.
    EXPECT_EQ(b::set_figure_setting(metric, c.path, c.value), c.written) << c.formula << " " << c.path;
    EXPECT_EQ(metric.formula, c.after) << c.formula << " " << c.path;
  }
  // A path without the @ sign is an ordinary setting and lands in the props.
  core::WidgetNode plain = figure("m", "Figure", "SUM(expenses.amount)");
  EXPECT_TRUE(b::set_figure_setting(plain, "unit", json::Value("kg")));
  EXPECT_EQ(plain.props["unit"], "kg");
}

// Plural and partial words are matched to columns: "names" finds guest_names. "months" is answered
// with "month", not a column name, and only when the list has a date column, which is why the same
// request gives nothing for no_date.
TEST(RequestReaders, WhatAFigureIsGroupedBy) {
  const std::vector<b::ColumnSpec> spend = {{"date", "date"}, {"category", "text"}, {"guest_names", "text"},
                                            {"paid", "tick"}, {"amount", "money"},  {"ab", "text"}};
  const std::vector<b::ColumnSpec> no_date = {{"category", "text"}};
  const struct {
    const char* request;
    const std::vector<b::ColumnSpec>* columns;
    std::optional<std::string> by;
  } cases[] = {
      {"total spent by category", &spend, "category"},
      {"spending per months", &spend, "month"},
      {"spending per months", &no_date, std::nullopt},
      {"count for each names", &spend, "guest_names"},
      {"total by paid", &spend, std::nullopt},  // a tick column is never the group
      {"total by ab", &spend, std::nullopt},    // pieces of two letters never match
      {"total by", &spend, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(b::split_by_words(c.request, *c.columns), c.by) << c.request;
}

// A split needs words on both sides, so "to do list" has none. In the first request the cut falls
// at "to", leaving "for the tickets" in the left half.
TEST(PhraseSplits, SplitsWordsAfterPhrasesAndTitles) {
  EXPECT_EQ(b::split_at_to("pay for the tickets to the show"), (b::TextSplit{{"pay for the tickets", "the show"}}));
  EXPECT_EQ(b::split_at_to("to do list"), std::nullopt);
  // Each splitter receives the result so far and the text, and a split already found is kept. The
  // order to, for, that therefore decides: "a button for the walks to the park" is cut at "to"
  // even though "for" comes earlier in the sentence.
  const auto chain = [](std::string_view text) {
    return b::split_at_that(b::split_at_for(b::split_at_to(text), text), text);
  };
  EXPECT_EQ(chain("a button for the walks to the park"), (b::TextSplit{{"a button for the walks", "the park"}}));
  EXPECT_EQ(chain("a button for the walks"), (b::TextSplit{{"a button", "the walks"}}));
  EXPECT_EQ(chain("one that beeps"), (b::TextSplit{{"one", "beeps"}}));
  EXPECT_EQ(chain("nothing here"), std::nullopt);

  // Order matters where one phrase begins with another. " to write the " stands before " to write
  // ", so the later check yields "answer" and not "the answer". The phrases carry their outer
  // spaces, so the texts are padded to match at either end.
  const std::vector<std::string_view> phrases = {" for the ", " to write down the ", " to write the ", " to write "};
  // The phrase is looked for in the lower-case text, but the words are taken from the second one,
  // so "Spanish" keeps its capital. Both texts must line up character by character.
  EXPECT_EQ(
      b::words_after_phrase(phrases, " make a card to write spanish words ", " Make a Card TO WRITE Spanish words "),
      "Spanish words");
  EXPECT_EQ(b::words_after_phrase(phrases, " a card to write the answer ", " a card to write the answer "), "answer");
  EXPECT_EQ(b::words_after_phrase(phrases, " nothing ", " nothing "), std::nullopt);

  EXPECT_EQ(b::title_from_words(" make a packing list. "), "Make a packing list");
  EXPECT_EQ(b::title_from_words("list..."), "List");
  EXPECT_EQ(b::title_from_words(""), "");
  // The capital of ß is two letters, so the result can be longer than a one-for-one swap of the
  // first character would give.
  EXPECT_EQ(b::capitalise_first("ßtraße"), "SStraße");
}

// latest_valid_day gives the last day between the two bounds that the month really has: 28 in
// February 2026, 29 in 2028, and nothing when the range starts at 30. A yearly date that falls on
// the starting day counts as the next one, while one day earlier moves to 2027.
TEST(DateWordsOfRecipes, YearlyDatesAndTimes) {
  const auto day = [](int y, unsigned m, unsigned d) {
    return chrono::year_month_day{chrono::year{y}, chrono::month{m}, chrono::day{d}};
  };
  EXPECT_EQ(b::latest_valid_day(2026, 2, 1, 31), 28u);
  EXPECT_EQ(b::latest_valid_day(2028, 2, 28, 31), 29u);
  EXPECT_EQ(b::latest_valid_day(2026, 2, 30, 31), std::nullopt);
  EXPECT_EQ(b::next_yearly_date(day(2026, 5, 10), 5, 9), day(2027, 5, 9));
  EXPECT_EQ(b::next_yearly_date(day(2026, 5, 10), 5, 10), day(2026, 5, 10));
  // Neither 2026 nor 2027 has a 29 February, so the answer is empty; the search does not run on to
  // 2028.
  EXPECT_EQ(b::next_yearly_date(day(2026, 5, 10), 2, 29), std::nullopt);
  EXPECT_EQ(b::time_of_day_text(7, 5), "07:05");
  EXPECT_EQ(b::time_of_day_text(23, 59), "23:59");
}

}  // namespace
}  // namespace settings_paths_test
