#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

struct GridCase {
  const char* name;
  const char* table;  // the list's props
  const char* grid;   // the grid's props before
  const char* props;  // the grid's props after
  bool traced;
};

class TickGridWiring : public ::testing::TestWithParam<GridCase> {};

// A grid takes its rows from the list's first column; a list that starts with
// a date would give days down the side as well as across, so the grid keeps
// rows of its own then.
TEST_P(TickGridWiring, TakesItsRowsFromAListOfThings) {
  const GridCase& c = GetParam();
  Trace trace;
  Tool tool{{table("t", "log", "Log", c.table), part("g", "input.tick_grid", "Grid", c.grid)}, {}};
  PassOver over(tool, "");
  b::wire_tick_grid_to_list(over.pass, b::PartAtHand{1, tool.parts[1], "", over.pass.lists[0]});
  EXPECT_EQ(compact(tool.parts[1].props), c.props) << c.name;
  EXPECT_EQ(trace.step("grid_rows_from_list").size(), c.traced ? 1u : 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, TickGridWiring,
    ::testing::Values(
        GridCase{"things_first", R"({"columns":["habit","done"],"tick_columns":["done"]})", "{}",
                 R"({"cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"],"rows_from":"log"})", true},
        GridCase{"things_then_dates", R"({"columns":["habit","day"],"date_columns":["day"]})", "{}",
                 R"({"cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"],"rows_from":"log"})", true},
        GridCase{"date_first", R"({"columns":["date","exercise"],"date_columns":["date"]})", "{}",
                 R"({"cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"]})", false},
        // Ticks by the day are the list's own: the final clean-ups take the
        // grid away, so it is bound as any other.
        GridCase{"date_first_with_ticks", R"({"columns":["date","habit","done"],"date_columns":["date"],)"
                                          R"("tick_columns":["done"]})",
                 "{}", R"({"cols":["Mon","Tue","Wed","Thu","Fri","Sat","Sun"],"rows_from":"log"})", true},
        GridCase{"own_rows_kept", R"({"columns":["date","exercise"],"date_columns":["date"]})",
                 R"({"rows_from":"other"})", R"({"rows_from":"other"})", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wiring_test
