// Booking chart wiring: the list it books, days or blocks, the columns it
// finds or adds, and its settings.

#include <gtest/gtest.h>

#include "builder_wiring_late_support.hpp"
#include "builder_word_cases.hpp"
#include "quorvel/builder/wiring/booking_wiring.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"

namespace wiring_late_test {
namespace {

// One request and its tables, with the props expected afterwards. The expected texts are compared
// with compact JSON, so they need sorted keys and no blanks between them.
struct BookingCase {
  const char* name;
  const char* request;
  const char* other;        // another list's table props, placed first ("" none)
  const char* key;          // the booking list
  const char* table;        // its table's props
  const char* chart;        // the chart's props before
  const char* chart_after;  // ... and after
  const char* table_after;
  const char* trace;
};

class BookingChartWiring : public ::testing::TestWithParam<BookingCase> {};

// Runs the chart's step by itself, with no model, and compares the four places it writes to: the
// chart, the booked table, the pass's records and the trace.
TEST_P(BookingChartWiring, ChoosesTheColumnsAndWritesTheChart) {
  const BookingCase& c = GetParam();
  Trace trace;
  Tool tool;
  tool.request = c.request;
  // Put first so that a rule which simply took the first list would book the wrong one.
  if (*c.other != '\0') tool.parts.push_back(table("o", "others", "Others", c.other));
  tool.parts.push_back(table("t", c.key, "Bookings", c.table));
  tool.parts.push_back(part("c", "data.booking_chart", "Chart", c.chart));
  // The chart is the last part, at place 1 or 2 depending on whether the other list is there.
  const std::size_t at = tool.parts.size() - 1;
  auto pass = tool.pass(b::no_model());
  b::wire_booking_chart(pass, hand_of(pass, at));

  const core::WidgetNode& chart = tool.parts[at];
  EXPECT_EQ(chart.binding_key, c.key);
  EXPECT_EQ(compact(chart.props), c.chart_after);
  const core::WidgetNode& booked = *tool.part("t");
  EXPECT_EQ(compact(booked.props), c.table_after);
  // The booked list, and no other, is marked for picking; the other list must not turn up here.
  EXPECT_EQ(pass.pickable, (std::vector<std::string>{c.key}));
  // The pass's record follows the table, so later steps see the added columns.
  const b::ToolList* record = pass.list_with_key(c.key);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(compact(record->spec), c.table_after);
  // Checked apart from the spec, because the record keeps its own list of column names beside the
  // props.
  EXPECT_EQ(json::Value(record->columns), booked.props["columns"]);
  const auto lines = trace.step("wire_booking_chart");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(compact(lines[0]), c.trace);
}

// In cabin_nights the word "nights" asks for a stay, check_in is its one date, and so check_out is
// added as the end. The label is the first column that is neither a date nor the thing booked:
// guest there, but driver in one_day, where day and car come before it. In salon_hours the trace
// gives the opening hours in minutes after midnight, 9 times 60 being 540 and 17 times 60 being
// 1020, while the chart gets "09:00" and "17:00".
INSTANTIATE_TEST_SUITE_P(
    Cases, BookingChartWiring,
    ::testing::Values(
        BookingCase{
            "cabin_nights", "Show which nights each cabin is booked", "", "cabins",
            R"({"columns":["guest","cabin","check_in"],"date_columns":["check_in"]})", "{}",
            R"({"by":"days","from_column":"check_in","label_column":"guest","nights":true,"to_column":"check_out","unit_column":"cabin"})",
            R"({"columns":["guest","cabin","check_in","check_out"],"date_columns":["check_in","check_out"]})",
            R"({"added":["check_out"],"from":"check_in","label":"guest","list":"cabins","nights":true,"step":"wire_booking_chart","to":"check_out","unit":"cabin","units":null})"},
        // One date and no stay: the date is both ends, and a stale "nights" goes.
        BookingCase{
            "one_day", "who has the car on which day", "", "car_use",
            R"({"columns":["day","car","driver"],"date_columns":["day"]})", R"({"nights":true})",
            R"({"by":"days","from_column":"day","label_column":"driver","to_column":"day","unit_column":"car"})",
            R"({"columns":["day","car","driver"],"date_columns":["day"]})",
            R"({"added":[],"from":"day","label":"driver","list":"car_use","nights":false,"step":"wire_booking_chart","to":"day","unit":"car","units":null})"},
        // No dates and no words of a stay: "from" serves as both ends; props
        // that are not an object are replaced.
        BookingCase{
            "no_dates", "a chart of the rooms", "", "rooms", R"({"columns":["name","room"]})", "[1]",
            R"({"by":"days","from_column":"from","label_column":"name","to_column":"from","unit_column":"room"})",
            R"({"columns":["name","room","from"],"date_columns":["from"]})",
            R"({"added":["from"],"from":"from","label":"name","list":"rooms","nights":false,"step":"wire_booking_chart","to":"from","unit":"room","units":null})"},
        BookingCase{
            "stay_of_days", "book the boats for a week", "", "hires",
            R"({"columns":["boat","hirer","start_date"],"date_columns":["start_date"]})", "{}",
            R"({"by":"days","from_column":"start_date","label_column":"hirer","to_column":"until","unit_column":"boat"})",
            R"({"columns":["boat","hirer","start_date","until"],"date_columns":["start_date","until"]})",
            R"({"added":["until"],"from":"start_date","label":"hirer","list":"hires","nights":false,"step":"wire_booking_chart","to":"until","unit":"boat","units":null})"},
        // The list with two dates is booked, though another comes first; the
        // resource column is named for the other list's rows.
        BookingCase{
            "resource_from_other_list", "who has which van when", R"({"columns":["vans","seats"]})", "bookings",
            R"({"columns":["guest","arrive","leave"],"date_columns":["arrive","leave"]})", "{}",
            R"({"by":"days","from_column":"arrive","label_column":"guest","nights":true,"to_column":"leave","unit_column":"van","units":{"column":"vans","list":"others"}})",
            R"({"columns":["guest","arrive","leave","van"],"date_columns":["arrive","leave"]})",
            R"({"added":["van"],"from":"arrive","label":"guest","list":"bookings","nights":true,"step":"wire_booking_chart","to":"leave","unit":"van","units":{"column":"vans","list":"others"}})"},
        BookingCase{
            "half_hour_lessons", "Book 30 minute lessons for my pupils", "", "lessons",
            R"({"columns":["pupil","notes"]})", "{}",
            R"({"block_minutes":30,"by":"blocks","date_column":"date","end_column":"end","label_column":"pupil","start_column":"start"})",
            R"({"columns":["pupil","notes","date","start","end"],"date_columns":["date"]})",
            R"({"added":["date","start","end"],"block_minutes":30,"by":"blocks","date":"date","end":"end","hours":null,"label":"pupil","list":"lessons","minutes":null,"start":"start","step":"wire_booking_chart","unit":null})"},
        // Slots of 15 for appointments; a length column means no end column
        // is added; the opening hours are read; the days settings go.
        BookingCase{
            "salon_hours", "Appointments at the salon, open 9am to 5pm.", R"({"columns":["stylist","phone"]})",
            "appointments", R"({"columns":["client","day","start_time","length","stylist"],"date_columns":["day"]})",
            R"({"days":3,"from_column":"x","nights":true,"to_column":"y"})",
            R"({"block_minutes":15,"by":"blocks","date_column":"day","day_end":"17:00","day_start":"09:00","label_column":"client","minutes_column":"length","start_column":"start_time","unit_column":"stylist","units":{"column":"stylist","list":"others"}})",
            R"({"columns":["client","day","start_time","length","stylist"],"date_columns":["day"]})",
            R"({"added":[],"block_minutes":15,"by":"blocks","date":"day","end":null,"hours":[540,1020],"label":"client","list":"appointments","minutes":"length","start":"start_time","step":"wire_booking_chart","unit":"stylist"})"}),
    [](const auto& info) { return std::string(info.param.name); });

// Four tables show the same list, and the added check_out has to reach each of them as far as its
// props allow.
TEST(BookingChartWiringEdges, AddedColumnsReachEveryTableOfTheListOnce) {
  Tool tool;
  tool.request = "which nights each cabin is booked";
  // The first table is an ordinary one. The second has a text where the column list would be, the
  // third already names check_out, and the fourth has props that are no object.
  tool.parts = {
      table("t1", "cabins", "Cabins", R"({"columns":["guest","cabin","check_in"],"date_columns":["check_in"]})"),
      table("t2", "cabins", "All", R"({"columns":"all"})"),
      table("t3", "cabins", "Leaving", R"({"columns":["guest","check_out"]})"), table("t4", "cabins", "Loose", "[]"),
      part("c", "data.booking_chart", "Chart")};
  auto pass = tool.pass(b::no_model());
  b::wire_booking_chart(pass, hand_of(pass, 4));
  // A key that holds no array is left alone; a missing one is made; a name
  // already there is not written twice.
  EXPECT_EQ(compact(tool.parts[1].props), R"({"columns":"all","date_columns":["check_out"]})");
  // The column was there, so just the date list is new. Without that entry this table would treat
  // check_out as plain text.
  EXPECT_EQ(compact(tool.parts[2].props), R"({"columns":["guest","check_out"],"date_columns":["check_out"]})");
  EXPECT_EQ(compact(tool.parts[3].props), "[]");
  const b::ToolList* record = pass.list_with_key("cabins");
  ASSERT_NE(record, nullptr);
  // Three tables took part, yet check_out is in the record once.
  EXPECT_EQ(record->column_labels, "guest, cabin, check_in, check_out");
}

// With no list to book the step stops before it writes anything: the chart keeps its props, gets
// no binding key, and neither a picking mark nor a trace line is left behind.
TEST(BookingChartWiringEdges, WithoutListsNothingChanges) {
  Trace trace;
  Tool tool;
  tool.request = "which nights each cabin is booked";
  tool.parts = {part("c", "data.booking_chart", "Chart", R"({"by":"days"})")};
  auto pass = tool.pass(b::no_model());
  b::wire_booking_chart(pass, hand_of(pass, 0));
  EXPECT_EQ(compact(tool.parts[0].props), R"({"by":"days"})");
  EXPECT_EQ(tool.parts[0].binding_key, "");
  EXPECT_TRUE(pass.pickable.empty());
  EXPECT_TRUE(trace.step("wire_booking_chart").empty());
}

// The per-part loop hands the chart over, and with no model the rules alone
// wire it.
TEST(BookingChartWiringEdges, TheWholePassWiresTheChartWithNoModel) {
  Trace trace;
  std::vector<core::WidgetNode> parts{
      table("t", "cabins", "Cabins", R"({"columns":["guest","cabin","check_in"],"date_columns":["check_in"]})"),
      part("c", "data.booking_chart", "Chart")};
  std::vector<std::string> notes;
  // The last argument says that no changes are named, so the tool is wired as a new one, and the
  // empty list says there are no outside sources.
  run(b::wire_tool(b::no_model(), b::WiredTool{parts, notes}, "Show which nights each cabin is booked", {},
                   std::nullopt));
  const core::WidgetNode* chart = nullptr;
  // Found by its type, as the whole pass may add parts or lay them out in another order.
  for (const core::WidgetNode& p : parts)
    if (p.widget_type == "data.booking_chart") chart = &p;
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->binding_key, "cabins");
  EXPECT_EQ(chart->props["by"], "days");
  EXPECT_EQ(chart->props["to_column"], "check_out");
  // One line each shows that the loop handed the chart over once and that the pass came to its
  // end.
  EXPECT_EQ(trace.step("wire_booking_chart").size(), 1u);
  EXPECT_EQ(trace.step("wired").size(), 1u);
}

// What the chart reads of the booking list's column names and of the
// request: each word of a list, put into a column's name or the request,
// makes the chart take that column (or a second date for a stay).
TEST(BookingChartWiringEdges, EachWordPicksTheColumnTheChartReads) {
  // Wires a fresh tool for each question and gives back one setting of the chart, or "none" when
  // the chart lacks it. Columns and dates are spliced into the JSON as they come, so callers pass
  // quoted names with commas between them and no brackets. The setting asked for must hold a text.
  const auto chart_reads = [](std::string_view request, std::string_view columns, std::string_view dates,
                              std::string_view member) {
    Tool tool;
    tool.request = std::string(request);
    tool.parts = {table("t", "bookings", "Bookings",
                        R"({"columns":[)" + std::string(columns) + R"(],"date_columns":[)" + std::string(dates) + "]}"),
                  part("c", "data.booking_chart", "Chart")};
    auto pass = tool.pass(b::no_model());
    b::wire_booking_chart(pass, hand_of(pass, 1));
    const json::Value& props = tool.parts[1].props;
    return props.contains(member) ? props[std::string(member)].get<std::string>() : std::string("none");
  };
  // The request speaks of 30 minute lessons, which puts the chart into blocks, and the column
  // under test is the one beside pupil. The member is captured by value, because the returned
  // function is called after this one has ended.
  const auto block_column = [&](std::string_view member) {
    return [&chart_reads, member](const std::string& column) {
      return chart_reads("Book 30 minute lessons for my pupils", R"("pupil",")" + column + R"(")", "", member);
    };
  };
  // The table has one date, so the end is either that same date, when nothing speaks of a stay, or
  // a column added for it. That makes the end a sign of what the request was taken to mean.
  const auto stay_end = [&](const std::string& request) {
    return chart_reads(request, R"("guest","cabin","arrive")", R"("arrive")", "to_column");
  };
  // This request has no word of a stay or of blocks, so nothing but the column's name can change
  // the result.
  const auto unit = [&](const std::string& column) {
    return chart_reads("show the bookings", R"("guest",")" + column + R"(","arrive")", R"("arrive")", "unit_column");
  };
  // Each entry puts its words one by one into the place marked by braces and expects the text with
  // the star, so "from" makes lesson_from the start column. The last text is what the chart has
  // without such a word: "start" and "end" are the columns it adds itself, as in
  // half_hour_lessons, and "none" means that no length column is made up. The staying phrases take
  // two entries because nights end at check_out and other stays at until.
  word_cases::expect_cases({
      {"kBlockStartWords",
       block_column("start_column"),
       "lesson_{}",
       {"start", "starts", "from", "time", "begins", "at", "when"},
       "lesson_*",
       "start"},
      {"kBlockMinutesWords",
       block_column("minutes_column"),
       "lesson_{}",
       {"minutes", "mins", "length", "duration", "long"},
       "lesson_*",
       "none"},
      {"kBlockEndWords",
       block_column("end_column"),
       "lesson_{}",
       {"end", "ends", "to", "until", "finish", "finishes", "till"},
       "lesson_*",
       "end"},
      // A stay of nights ends at the check-out, any other at "until".
      {"kStayingPhrases",
       stay_end,
       "the cabins booked{}",
       {" days", " until", " week", " from one day", " stay"},
       "until",
       "arrive"},
      {"kStayingPhrases", stay_end, "the cabins booked{}", {" night", " nights"}, "check_out", "arrive"},
      {"kResourceWords",
       unit,
       "{}",
       {"unit",     "room",    "car",   "vehicle", "cabin",   "site",      "court", "boat",   "bike",  "hall",
        "desk",     "machine", "van",   "ute",     "trailer", "table",     "lane",  "pitch",  "item",  "tool",
        "resource", "what",    "chair", "stylist", "staff",   "therapist", "bay",   "studio", "tutor", "instructor"},
       "*",
       "unit"},
  });
}

}  // namespace
}  // namespace wiring_late_test
