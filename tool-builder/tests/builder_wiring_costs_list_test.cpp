/*
 * Checks the step that leaves a tool with one costs list when a second list only says who owes
 * whom. The step needs a settle part to act; it then drops the owing list with the parts bound to
 * it and keeps one settle part, bound to the costs. The parameterised cases each break one
 * condition for this and expect the tool to stay as it was.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

// The payer_column setting is there to be lost: a settle part moved to another list must not keep
// a column name from the old one.
core::WidgetNode settle(std::string id, std::string key) {
  core::WidgetNode w = part(std::move(id), "data.settle", "Settle up", R"({"payer_column":"x"})");
  w.binding_key = std::move(key);
  return w;
}

TEST(CostsList, OwingListsGoAndTheSettlePartMovesToTheCosts) {
  Trace trace;
  Tool tool{
      {table("t1", "costs", "Trip costs",
             R"({"columns":["item","amount","paid_by"],"number_columns":["amount"],"page":"p"})"),
       part("n1", "text.note", "Between"), table("t2", "owes", "Who owes whom", R"({"columns":["person","owes"]})"),
       part("v2", "viz.bar", "Owed"), settle("s1", "owes"), settle("s2", "costs")},
      {}};
  // The bar is bound to the owing list before the pass is made, so it has to go together with that
  // list.
  tool.parts[3].binding_key = "owes";
  PassOver over(tool, "");
  b::keep_one_costs_list(over.pass);
  // Of the two settle parts the first is kept and moved to just after t1, though it was bound to
  // owes; s2 goes although it already pointed at costs.
  EXPECT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t1", "s1", "n1"}));
  EXPECT_EQ(tool.parts[1].binding_key, "costs");
  // The old settings are replaced as a whole, and only the page of the costs list is carried over.
  EXPECT_EQ(compact(tool.parts[1].props), R"({"page":"p"})");
  EXPECT_EQ(tool.parts[1].grid.col_span, 6);
  EXPECT_EQ(tool.parts[1].grid.row_span, 3);
  // The pass's own lists must shrink with the parts, or later steps would still see the dropped
  // list.
  ASSERT_EQ(over.pass.lists.size(), 1u);
  EXPECT_EQ(compact(trace.step("owing_list_dropped")[0]),
            R"({"costs":"costs","lists":["owes"],"step":"owing_list_dropped"})");
}

struct KeptCase {
  const char* name;
  std::string first_title, first_props, second_title, second_props;
};

// The name of each case becomes part of the test name, so it may hold only letters, digits and
// underscores.
class CostsListKept : public ::testing::TestWithParam<KeptCase> {};

// In each case no list is dropped and the parts stay as they are.
TEST_P(CostsListKept, NothingChanges) {
  const KeptCase& c = GetParam();
  // The settle part is bound to the second list so that a missing settle part can't be the reason
  // that nothing changes.
  Tool tool{{table("t1", "one", c.first_title, c.first_props), table("t2", "two", c.second_title, c.second_props),
             settle("s", "two")},
            {}};
  PassOver over(tool, "");
  b::keep_one_costs_list(over.pass);
  EXPECT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t1", "t2", "s"}));
  EXPECT_EQ(over.pass.lists.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CostsListKept,
                         ::testing::Values(
                             // The first list is never an owing list.
                             KeptCase{"owing_first", "Who owes whom", R"({"columns":["person","owes"]})", "Trip costs",
                                      R"({"columns":["item","paid_by"]})"},
                             // A list with a payer column is not an owing list.
                             KeptCase{"balances_with_payer", "Trip costs", R"({"columns":["item","paid_by"]})",
                                      "Balances", R"({"columns":["person","paid_by"]})"},
                             // A settling title is never the costs list.
                             KeptCase{"settle_titled_costs", "Settle up costs", R"({"columns":["item","payer"]})",
                                      "Who owes whom", R"({"columns":["person","owes"]})"},
                             // Payer words count as whole words in a column that can hold a name:
                             // neither a "paid" tick, nor "amount_paid", nor "prepaid" says who paid.
                             KeptCase{"paid_tick_is_no_payer", "Bills",
                                      R"({"columns":["bill","paid"],"tick_columns":["paid"]})", "Who owes whom",
                                      R"({"columns":["person","owes"]})"},
                             KeptCase{"amount_paid_is_no_payer", "Bills",
                                      R"({"columns":["bill","amount_paid"],"number_columns":["amount_paid"]})",
                                      "Who owes whom", R"({"columns":["person","owes"]})"},
                             KeptCase{"prepaid_is_no_payer", "Bills", R"({"columns":["bill","prepaid_note"]})",
                                      "Who owes whom", R"({"columns":["person","owes"]})"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The titles and the payer column would fit a drop here; only the settle part is absent, and that
// alone keeps both lists.
TEST(CostsList, WithoutASettlePartNothingHappens) {
  Tool tool{{table("t1", "costs", "Costs", R"({"columns":["item","paid_by"]})"),
             table("t2", "owes", "Who owes whom", R"({"columns":["person","owes"]})")},
            {}};
  PassOver over(tool, "");
  b::keep_one_costs_list(over.pass);
  EXPECT_EQ(tool.parts.size(), 2u);
}

}  // namespace
}  // namespace wiring_test
