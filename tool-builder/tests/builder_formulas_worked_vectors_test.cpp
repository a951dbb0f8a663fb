// Worked-out columns against the cases the page's node tests read too
// (testing/data/formula-vectors.json): what the builder stores for a planned
// recipe is what the page computes from, the builder's own evaluation of the
// recipe gives the values the page saves into the same rows (to the cent,
// apart from the differences each case names), and a one-line sum reads into
// the same entry on both sides or is refused by both.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "builder_formula_vectors.hpp"
#include "quorvel/builder/formulas/worked_out_columns.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/recipes/row_sum_records.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
using Value = quorvel::core::json::Value;

using formula_vectors_test::formula_vectors;

// A row's numbers as the builder's sample values.
std::vector<std::pair<std::string, double>> samples_of(const Value& row) {
  std::vector<std::pair<std::string, double>> samples;
  for (const auto& [key, cell] : row.items())
    if (cell.is_number()) samples.emplace_back(key, cell.get<double>());
  return samples;
}

double cents(double value) {
  return std::round(value * 100) / 100;
}

TEST(WorkedOutVectors, StoredEntriesAndValuesMatchThePage) {
  const Value& cases = formula_vectors().at("worked_out").at("cases");
  ASSERT_FALSE(cases.empty());
  for (const Value& c : cases) {
    const std::string what = c.at("what").get<std::string>();
    SCOPED_TRACE(what);
    const Value& record = c.at("record");
    EXPECT_EQ(builder::worked_record_to_entry(c.at("key").get<std::string>(), record), c.at("entry"));
    const Value answer = builder::worked_record_to_answer(record);
    const Value& rows = c.at("rows");
    ASSERT_EQ(rows.size(), c.at("page").size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i + 1));
      const auto samples = samples_of(rows.at(i));
      const std::optional<double> value = builder::parse_worked_out_steps(answer, samples);
      const Value& builder_value = c.at("builder").at(i);
      const Value& page_value = c.at("page").at(i);
      if (builder_value.is_null()) {
        EXPECT_FALSE(value.has_value()) << *value;
        EXPECT_EQ(page_value, "") << "no value on one side is an empty cell on the other";
        continue;
      }
      ASSERT_TRUE(value.has_value());
      EXPECT_DOUBLE_EQ(*value, builder_value.get<double>());
      if (!c.contains("differs")) {
        ASSERT_TRUE(page_value.is_number());
        EXPECT_DOUBLE_EQ(cents(*value), page_value.get<double>());
      }
    }
  }
}

TEST(WorkedOutVectors, OneLineSumsReadIntoThePagesEntry) {
  const Value& lines = formula_vectors().at("sum_lines");
  const auto columns = lines.at("columns").get<std::vector<std::string>>();
  const std::string target = lines.at("target").get<std::string>();
  for (const Value& c : lines.at("cases")) {
    const std::string line = c.at("line").get<std::string>();
    SCOPED_TRACE(line);
    const auto sum = builder::parse_row_sum(line, columns, target);
    std::optional<Value> record;
    if (sum) record = builder::sum_to_worked_out_record(*sum);
    if (c.at("record").is_null()) {
      EXPECT_FALSE(record.has_value()) << record->dump();
      continue;
    }
    ASSERT_TRUE(record.has_value()) << (sum ? std::string("no left-to-right chain") : sum.error().message());
    EXPECT_EQ(*record, c.at("record"));
    EXPECT_EQ(builder::worked_record_to_entry(target, *record), c.at("entry"));
  }
}

}  // namespace
