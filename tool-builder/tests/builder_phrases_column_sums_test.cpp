// Whether a table's number columns add up, by what each holds and what the
// request says: marks out of a number are scores of one thing each, and a
// weight adds up when the rows are of things weighed, not a body read over
// time.

#include <gtest/gtest.h>

#include <string>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/column_sums.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using phrases_test::compact;
using phrases_test::parse;
using phrases_test::part;

TEST(ColumnSums, ByWhatTheColumnHoldsAndTheWords) {
  const char* marks = R"({"columns":["student","test","marks"],"number_columns":["marks"]})";
  const char* harvest =
      R"({"columns":["crop","date","weight_kg"],"number_columns":["weight_kg"],"date_columns":["date"]})";
  const char* readings = R"({"columns":["date","weight_kg"],"number_columns":["weight_kg"],"date_columns":["date"]})";
  const char* dogs = R"({"columns":["dog","date","weight"],"number_columns":["weight"],"date_columns":["date"]})";
  const char* paid =
      R"({"columns":["item","price","score"],"number_columns":["price","score"],"money_columns":["price"]})";
  const struct {
    const char* what;
    const char* props;
    const char* request;
    const char* sums;  // "null": no "sums"
  } cases[] = {
      {"marks out of a number", marks, "my students' marks in each test, out of 100", R"({"marks":false})"},
      {"a score out of ten in words", paid, "wines I tried, the price and a score out of ten", R"({"score":false})"},
      {"marks of no whole", marks, "my students' marks in each test", "null"},
      {"a harvest's weights", harvest, "what I harvest: the crop, the date and the weight in kg",
       R"({"weight_kg":true})"},
      {"a person's weight each morning", readings, "my weight each morning", "null"},
      {"a body's weight beside names", dogs, "my dogs' weights each week: the dog, the date and the weight", "null"},
      {"a pet's weight", dogs, "the dog's weight at each visit", "null"},
      {"money is never judged here", paid, "the price out of 100 pounds", "null"},
  };
  for (const auto& c : cases) {
    core::ToolChange tool;
    tool.widgets = {part("data.grid", "Rows", "rows", parse(c.props))};
    builder::judge_column_sums(tool, c.request);
    const auto& props = tool.widgets[0].props;
    EXPECT_EQ(props.contains("sums") ? compact(props["sums"]) : std::string("null"), c.sums) << c.what;
  }
}

}  // namespace
