// The orderings of rows.

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/collections/orderings.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace json = quorvel::core::json;

json::Value row(const char* name, json::Value amount) {
  return {{"name", name}, {"amount", std::move(amount)}};
}

json::Value no_amount(const char* name) {
  return {{"name", name}};
}

std::vector<std::string> names(const std::vector<json::Value>& rows) {
  std::vector<std::string> out;
  // An element that is not an object is shown as its JSON text, so a bare text appears with its
  // quotes in the expected names.
  for (const auto& r : rows) out.push_back(r.is_object() ? r.at("name").get<std::string>() : r.dump());
  return out;
}

// The text "20" is not read as a number; it would otherwise come first. It ties at zero with the
// missing amount, the non-row, the null and the real 0.0, and these five keep their given order
// ahead of -3.
TEST(RowsByAmount, LargestFirstAndOddAmountsCountAsZero) {
  std::vector<json::Value> rows = {
      row("five", 5),           no_amount("none"),    row("twelve", 12.5),
      row("text", "20"),        row("minus", -3),     row("unsigned", json::Value(std::uint64_t{7})),
      json::Value("not a row"), row("null", nullptr), row("zero", 0.0)};
  quorvel::builder::sort_rows_by_amount(rows);
  EXPECT_EQ(names(rows), (std::vector<std::string>{"twelve", "unsigned", "five", "none", "text", "\"not a row\"",
                                                   "null", "zero", "minus"}));
}

// Odd positions hold 2.0 and even ones 1.0, giving two groups of twenty ties. A list this long
// matters because an unstable sort can happen to keep the order of a short one.
TEST(RowsByAmount, EqualAmountsKeepTheirOrder) {
  std::vector<json::Value> rows;
  for (int i = 0; i < 40; ++i) rows.push_back({{"name", std::to_string(i)}, {"amount", i % 2 == 0 ? 1.0 : 2.0}});
  quorvel::builder::sort_rows_by_amount(rows);
  std::vector<std::string> expected;
  for (int i = 1; i < 40; i += 2) expected.push_back(std::to_string(i));
  for (int i = 0; i < 40; i += 2) expected.push_back(std::to_string(i));
  EXPECT_EQ(names(rows), expected);
}

TEST(RowsByAmount, ShortListsAndNaNAreSafe) {
  std::vector<json::Value> empty;
  quorvel::builder::sort_rows_by_amount(empty);
  EXPECT_TRUE(empty.empty());
  std::vector<json::Value> one = {row("only", 3)};
  quorvel::builder::sort_rows_by_amount(one);
  EXPECT_EQ(names(one), std::vector<std::string>{"only"});
  // NaN compares false with every number, which would break the consistent ordering a standard
  // sort requires. Counted as zero, it ties with the row lacking an amount, stays ahead of it, and
  // lands between 2 and -1.
  std::vector<json::Value> odd = {row("nan", std::numeric_limits<double>::quiet_NaN()), row("two", 2), row("minus", -1),
                                  no_amount("none")};
  quorvel::builder::sort_rows_by_amount(odd);
  EXPECT_EQ(names(odd), (std::vector<std::string>{"two", "nan", "none", "minus"}));
}

}  // namespace
