// The table of what people write (testing/data/written-values.json), read
// by rule as a note or a line of a file is when no model runs: each case
// sent to its tool, the rows it adds, the budget it sets and what is said.

#include <gtest/gtest.h>

#include "quorvel/core/json.hpp"
#include "quorvel/core/update_notes.hpp"
#include "quorvel/core/written.hpp"
#include "quorvel/fallback/merge.hpp"
#include "quorvel/testing/written_cases.hpp"

namespace written_values {
namespace {

namespace core = quorvel::core;
namespace json = quorvel::core::json;
using quorvel::testing::written_table;

class OnTheTablesDay : public ::testing::Test {
 protected:
  void SetUp() override {
    core::written::set_today_for_test(core::written::iso_date(written_table().today));
  }
  void TearDown() override { core::written::set_today_for_test(std::nullopt); }
};

TEST_F(OnTheTablesDay, EachCaseReadsAsTheTableSays) {
  const auto& table = written_table();
  int read = 0;
  for (const auto& c : table.cases) {
    if (!c.on("note")) continue;
    SCOPED_TRACE(c.name());
    const core::RowPlace place = table.place_of(c.tool);
    json::Value current = json::Value::object();
    for (const auto& list : table.lists_of(c.tool)) current[list.at("list").get<std::string>()] = json::Value::array();
    if (c.tool == "costs") current["budget_total"] = 45000.0;
    json::Value data = quorvel::fallback::fallback_update_app_state(c.text, current, place);
    std::string said;
    for (const std::string& note : core::take_update_notes(data)) said += note + " ";
    const std::string list = c.list.empty() ? place.list : c.list;
    EXPECT_EQ(quorvel::testing::rows_differ(c, data.at(list), table.today), "") << said;
    if (c.budget) {
      EXPECT_TRUE(json::json_equal(data.at("budget_total"), *c.budget)) << data.at("budget_total");
    }
    if (c.said) {
      EXPECT_NE(said.find(*c.said), std::string::npos) << said;
    }
    ++read;
  }
  EXPECT_GT(read, 20);
}

}  // namespace
}  // namespace written_values
