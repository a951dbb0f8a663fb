/*
 * Checks the step that turns a request for add-one buttons into one press part for each counted
 * column of a table. It covers where the buttons go, the tally action they carry, the day column
 * that action needs to find today's row, and the cases where no button is made. The last test
 * follows a total figure whose formula is changed by the same step.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

const char* const kRequest = "A tracker: a button that adds one to each of push ups and sit ups, for today.";

// The extra text is pasted in before the closing brace, so it must be empty or start with a comma.
// The number columns always include count_day, even where the table has no such column.
core::WidgetNode log_table(std::string_view columns, std::string_view extra) {
  return table("t", "log", "Log",
               std::string(R"({"columns":)") + std::string(columns) +
                   R"(,"number_columns":["push_ups","sit_ups","count_day"])" + std::string(extra) + "}");
}

TEST(CountingButtons, OneButtonForEachCountedColumnBeforeTheTable) {
  Trace trace;
  Tool tool{{part("h", "text.heading", "Hi"),
             log_table(R"(["date","push_ups","sit_ups"])", R"(,"date_columns":["date"],"page":"p")")},
            {}};
  PassOver over(tool, kRequest);
  b::add_counting_buttons(over.pass);
  // Two parts are there at first, so the ids count on from 3, and both buttons stand before the
  // table in column order.
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"h", "w_press_3", "w_press_4", "t"}));
  const core::WidgetNode& first = tool.parts[1];
  EXPECT_EQ(first.widget_type, "action.press");
  EXPECT_EQ(first.title, "Add one: push ups");
  // The where clause picks the row by the table's own date column, here named date, and the page
  // comes from the table.
  EXPECT_EQ(compact(first.props),
            R"({"actions":[{"by":1,"column":"push_ups","do":"tally","list":"log","where":{"date":"today"}}],)"
            R"("page":"p","settled":true})");
  EXPECT_EQ(tool.parts[2].title, "Add one: sit ups");
  EXPECT_EQ(compact(trace.step("counting_buttons_added")[0]),
            R"({"columns":["push_ups","sit_ups"],"step":"counting_buttons_added"})");
  EXPECT_EQ(over.pass.lists[0].columns.size(), 3u);  // no day column added
}

// Although count_day has day in its name it is a number column, so it can't hold the date and a
// new day column is put in front.
TEST(CountingButtons, ADayColumnIsAddedOnlyWhenNoneIsThere) {
  Tool tool{{log_table(R"(["count_day","push_ups","sit_ups"])", "")}, {}};
  PassOver over(tool, kRequest);
  b::add_counting_buttons(over.pass);
  const core::WidgetNode& table_part = tool.parts.back();
  EXPECT_EQ(compact(table_part.props["columns"]), R"(["day","count_day","push_ups","sit_ups"])");
  EXPECT_EQ(compact(table_part.props["date_columns"]), R"(["day"])");
  // Searching backwards from position 0 can match only at the start, so this is a test of how the
  // labels begin.
  EXPECT_EQ(over.pass.lists[0].column_labels.rfind("day (date), count_day (number)", 0), 0u);
  EXPECT_EQ(compact(over.pass.lists[0].spec["date_columns"]), R"(["day"])");
  // The buttons come before the table, so part 0 is a button; its action must use the column just
  // added.
  EXPECT_EQ(tool.parts[0].props["actions"][0]["where"].begin().key(), "day");

  // A table that already has a text column named "day" (and no date
  // column) keeps one "day": the actions use it, nothing is added twice.
  Tool named{{log_table(R"(["push_ups","day","sit_ups"])", "")}, {}};
  PassOver again(named, kRequest);
  b::add_counting_buttons(again.pass);
  EXPECT_EQ(compact(named.parts.back().props["columns"]), R"(["push_ups","day","sit_ups"])");
  EXPECT_EQ(again.pass.lists[0].columns.size(), 3u);
  EXPECT_EQ(named.parts[0].props["actions"][0]["where"].begin().key(), "day");
}

struct NoButtonCase {
  const char* name;
  const char* request;
  const char* columns;
  const char* extra;
};

class NoCountingButtons : public ::testing::TestWithParam<NoButtonCase> {};

TEST_P(NoCountingButtons, LeaveTheToolAlone) {
  const NoButtonCase& c = GetParam();
  // The old button already tallies sit_ups, which the column_in_use case relies on. A size of 2
  // afterwards means that no button was added.
  Tool tool{{log_table(c.columns, c.extra), part("b", "action.press", "Old", R"({"actions":[{"column":"sit_ups"}]})")},
            {}};
  PassOver over(tool, c.request);
  b::add_counting_buttons(over.pass);
  EXPECT_EQ(tool.parts.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoCountingButtons,
    ::testing::Values(NoButtonCase{"no_button_word", "add one to each of push ups and sit ups",
                                   R"(["date","push_ups","sit_ups"])", R"(,"date_columns":["date"])"},
                      NoButtonCase{"first_column_text", kRequest, R"(["name","push_ups","sit_ups"])", ""},
                      // sit_ups is already another button's column: one is left, too few.
                      NoButtonCase{"column_in_use", kRequest, R"(["date","push_ups","sit_ups"])",
                                   R"(,"date_columns":["date"])"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CountingButtons, TheTotalFigureSumsTheWorkedOutTotal) {
  Tool tool{{log_table(R"(["date","push_ups","sit_ups"])",
                       R"(,"date_columns":["date"],"worked_out":[{"key":"daily_total","op":"sum"}])"),
             figure("m", "Total reps", "SUM(log.push_ups)"), figure("n", "Best", "SUM(log.sit_ups)")},
            {}};
  PassOver over(tool, kRequest);
  b::add_counting_buttons(over.pass);
  // Two buttons now stand before the table, so the figures have moved from places 1 and 2 to 3 and
  // 4. The one titled Total reps now sums daily_total, while Best keeps its formula.
  EXPECT_EQ(tool.parts[3].formula, "SUM(log.daily_total)");
  EXPECT_EQ(tool.parts[4].formula, "SUM(log.sit_ups)");
}

}  // namespace
}  // namespace wiring_test
