// Parts and grid cells as JSON values, for comparing part-list snapshots.

#include <string>

#include <gtest/gtest.h>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::core {
namespace {

// Only id and widget_type are set, so the expected object pins what untouched members turn into:
// formula, note and props become null instead of being left out, strings and the pipe list stay
// empty, and the grid is written out with four zeros.
TEST(BlueprintValues, APartKeepsEveryMemberEvenWhenEmpty) {
  WidgetNode part;
  part.id = "w1";
  part.widget_type = "data.grid";
  const json::Value v = widget_node_to_value(part);
  auto expected = json::parse(R"({"binding_key":"","connector_pipes":[],"formula":null,
    "grid":{"col":0,"col_span":0,"row":0,"row_span":0},"id":"w1","note":null,"props":null,
    "title":"","title_locked":false,"widget_type":"data.grid"})");
  // Stops the test here on a parse failure, since the next line dereferences the result.
  ASSERT_TRUE(expected.has_value());
  EXPECT_TRUE(json::json_equal(v, *expected)) << *json::to_text(v);
  // The value is the one the blueprint's own value form holds for the part.
  AppBlueprint bp;
  bp.widgets.push_back(part);
  EXPECT_TRUE(json::json_equal(app_blueprint_to_value(bp)["widgets"][0], v));
}

TEST(BlueprintValues, PartsThatDifferInOneSwitchAreNotEqual) {
  WidgetNode a;
  a.id = "w";
  a.note = "n";
  a.formula = "SUM(x)";
  a.connector_pipes.push_back(PlanStep{3, "c", "s", {"d"}, "r"});
  WidgetNode b = a;
  EXPECT_TRUE(json::json_equal(widget_node_to_value(a), widget_node_to_value(b)));
  // This is the sole difference from the copied part, so the inequality below can come from
  // nothing else.
  b.title_locked = true;
  EXPECT_FALSE(json::json_equal(widget_node_to_value(a), widget_node_to_value(b)));
  const json::Value pipes = widget_node_to_value(a)["connector_pipes"];
  // The size has to hold before pipes[0] is read.
  ASSERT_EQ(pipes.size(), 1u);
  EXPECT_TRUE(json::json_equal(pipes[0], plan_step_to_value(a.connector_pipes[0])));
}

TEST(BlueprintValues, GridCellNumbersAreUnsigned) {
  // 255 and 65535 fill 8 and 16 unsigned bits; read as signed at those widths, both would come out
  // as -1.
  const json::Value v = grid_rect_to_value(WidgetGridRect{255, 65535, 12, 1});
  EXPECT_TRUE(v["col"].is_number_unsigned());
  EXPECT_EQ(v["row"].get<std::uint64_t>(), 65535u);
  // Comparing text also fixes the key order and the lack of spaces, which json_equal would not
  // show.
  EXPECT_EQ(*json::to_text(v), R"({"col":255,"col_span":12,"row":65535,"row_span":1})");
}

}  // namespace
}  // namespace quorvel::core
