/*
 * Checks where one wiring step puts a booking chart or a name wheel when the words of the request
 * ask for one. The tests set the phrase text by hand on a pass over two lists, run the step, then
 * read the tool's parts, which the pass changes in place.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

// Only stays has two date columns, so the chart goes after it, while guests comes first and gets
// the wheel.
Tool guests_and_stays() {
  return Tool{
      {table("g", "guests", "Guests", R"({"columns":["name","arrived"],"date_columns":["arrived"]})"),
       table("s", "stays", "Stays",
             R"({"columns":["guest","arrival","departure"],"date_columns":["arrival","departure"],"page":"p"})")},
      {}};
}

TEST(ChartAndWheel, TheBookingChartFollowsTheListWithTwoDates) {
  Trace trace;
  Tool tool = guests_and_stays();
  PassOver over(tool, "");
  over.pass.phrase_text = " a booking chart of the rooms ";
  b::add_booking_chart_and_wheel(over.pass);
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"g", "s", "w_booking_chart_3"}));
  EXPECT_EQ(tool.parts[2].binding_key, "stays");
  EXPECT_EQ(tool.parts[2].grid.col_span, 12);
  EXPECT_EQ(tool.parts[2].grid.row_span, 4);
  EXPECT_EQ(compact(trace.step("part_added")[0]), R"({"kind":"data.booking_chart","page":"p","step":"part_added"})");

  b::add_booking_chart_and_wheel(over.pass);  // a second ask adds no second chart
  EXPECT_EQ(tool.parts.size(), 3u);
}

TEST(ChartAndWheel, AWheelForNamesFollowsTheFirstList) {
  Tool tool = guests_and_stays();
  PassOver over(tool, "");
  over.pass.phrase_text = " spin a wheel to pick who washes up ";
  b::add_booking_chart_and_wheel(over.pass);
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"g", "w_wheel_3", "s"}));
  EXPECT_EQ(tool.parts[1].widget_type, "data.wheel");
  EXPECT_EQ(tool.parts[1].grid.col_span, 6);

  // The word wheel is not enough by itself: a steering wheel leaves the two parts as they were.
  Tool steering = guests_and_stays();
  PassOver again(steering, "");
  again.pass.phrase_text = " the steering wheel needs fixing ";
  b::add_booking_chart_and_wheel(again.pass);
  EXPECT_EQ(steering.parts.size(), 2u);
}

}  // namespace
}  // namespace wiring_test
