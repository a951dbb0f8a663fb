// The reader of written values: the cells of the shared table
// (testing/data/written-values.json) read as a typed cell or a file's cell
// is, what is never an amount, and a reading that stops when the program
// ends.

#include "quorvel/core/written.hpp"

#include <gtest/gtest.h>

#include "quorvel/testing/written_cases.hpp"

namespace written_reader {
namespace {

namespace written = quorvel::core::written;
using quorvel::core::DateOrder;
using quorvel::testing::written_table;

TEST(WrittenValues, EachCellOfTheTableReadsAsItSays) {
  const auto& table = written_table();
  const written::Date today = *written::iso_date(table.today);
  int read = 0;
  for (const auto& c : table.cases) {
    if (!c.cell) continue;
    SCOPED_TRACE(c.name());
    const std::string column = c.cell->at("column").get<std::string>();
    const auto& want = c.cell->at("value");
    if (column == "amount") {
      const std::optional<written::Amount> got = written::amount_cell(c.text);
      ASSERT_TRUE(got.has_value());
      EXPECT_DOUBLE_EQ(got->value, want.get<double>());
      const std::string currency = c.cell->value("currency", std::string());
      EXPECT_EQ(got->currency == "$" ? "" : got->currency, currency);
    } else if (column == "date") {
      EXPECT_EQ(written::typed_day(c.text, DateOrder::DayFirst, today).value_or("(none)"), want.get<std::string>());
    } else {
      // A measure's column names its unit last: weight_kg, distance_km.
      const std::optional<written::Measure> got = written::measure_cell(c.text);
      ASSERT_TRUE(got.has_value());
      const std::string unit = column.substr(column.rfind('_') + 1);
      EXPECT_DOUBLE_EQ(written::measure_in(*got, unit).value_or(-1), want.get<double>());
    }
    ++read;
  }
  EXPECT_GT(read, 10);
}

// A cell read as a number (a row's rule, a notice, a worked-out figure)
// is its amount when it names no currency but the dollar, as the page reads
// it; its plain decimal forms read too, and nothing else does.
TEST(WrittenValues, ACellReadAsANumber) {
  int read = 0;
  for (const auto& c : written_table().cases) {
    if (!c.cell || c.cell->at("column") != "amount") continue;
    SCOPED_TRACE(c.name());
    const std::optional<double> got = written::number_cell(c.text);
    if (c.cell->contains("currency")) {
      EXPECT_FALSE(got.has_value());
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_DOUBLE_EQ(*got, c.cell->at("value").get<double>());
      ++read;
    }
  }
  EXPECT_GT(read, 5);
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {" 42 ", 42},
      {"+7", 7},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1e-400", 0},
      {"1e400", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1,2,3", std::nullopt},
      {"5 kg", std::nullopt},
      {"12%", std::nullopt},
      {"\u20ac5", std::nullopt},
      {"about 4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(written::number_cell(c.text), c.value);
  }
}

TEST(WrittenValues, NumbersThatAreNoAmounts) {
  const struct {
    const char* text;
    std::vector<double> amounts;
  } cases[] = {
      {"Plumber call 555-0142, quote 180", {180}},
      {"Ph 0412 345 678 Paint 45.00", {45}},
      {"Quote 20931 for 1,250.00", {1250}},
      {"Dinner 28 Dec 45.00", {45}},
      {"Dec 45.00", {45}},
      {"ran 10k in 52:10", {}},
      {"Flights 1.5k and hotel 980", {1500, 980}},
      {"Museum 2x 14", {14}},
      {"Timber 2400x90 45.00", {45}},
      {"Room 305 $180", {180}},
      {"Invoice 4521 total 150.00", {150}},
      {"Refund 15.00 CR", {-15}},
      {"Kettle (15.00)", {-15}},
      {"\xe2\x82\xaa" "14 and \xe2\x82\xa9" "12,000", {14, 12000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<double> got;
    for (const written::Amount& a : written::amounts_in(c.text)) got.push_back(a.value);
    EXPECT_EQ(got, c.amounts);
  }
}

// Days with no year are the last such day on or before today, unless a
// word says it is due; a weekday alone is the last one.
TEST(WrittenValues, DaysAWordOrNoYearNames) {
  const written::Date today = *written::iso_date("2026-01-03");  // a Saturday
  const struct {
    const char* text;
    const char* day;
  } cases[] = {
      {"Dinner 28 Dec 45", "2025-12-28"}, {"Rent due 5/1 800", "2026-01-05"}, {"on Friday 12", "2026-01-02"},
      {"last Saturday", "2025-12-27"},    {"Saturday", "2026-01-03"},         {"next Monday", "2026-01-05"},
      {"the day before yesterday", "2026-01-01"}, {"29 Feb 20", "2024-02-29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<written::ShortDate> got = written::short_date(c.text, DateOrder::DayFirst, today);
    EXPECT_EQ(got ? got->iso : "(none)", c.day);
  }
}

// A reading asked to stop reads no further line; the next one reads again
// once it is let go.
TEST(WrittenValues, AStoppedReadingReadsNoFurther) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "Milk 3.20\n";
  written::set_readings_stopped(true);
  EXPECT_TRUE(written::amounts_in(text).empty());
  EXPECT_FALSE(written::holds_amount(text));
  written::set_readings_stopped(false);
  EXPECT_EQ(written::amounts_in(text).size(), 1000u);
}

}  // namespace
}  // namespace written_reader
