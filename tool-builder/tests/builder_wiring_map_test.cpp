/*
 * Checks how a map part is bound to its list and how the words of the request turn into map props.
 * Each case builds a tool with one list and one map, wires the map and compares its whole props,
 * so an unexpected key fails too.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

// The map must be the second part, because the hand points to index 1. The node is returned by
// value, since the tool lives only inside this function.
core::WidgetNode mapped(std::string_view table_props, std::string_view request, std::string_view map_props = "{}") {
  Tool tool{{table("t", "spots", "Spots", table_props), part("m", "data.map", "Map", map_props)}, {}};
  PassOver over(tool, request);
  b::wire_map(over.pass, b::PartAtHand{1, tool.parts[1], "", over.pass.lists[0]});
  EXPECT_EQ(over.pass.pickable, (std::vector<std::string>{"spots"}));
  return tool.parts[1];
}

struct MapCase {
  const char* name;
  const char* table;
  const char* request;
  const char* props;  // the map's props afterwards
};

class MapWiring : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapWiring, ReadsTheWords) {
  const MapCase& c = GetParam();
  const core::WidgetNode map = mapped(c.table, c.request);
  EXPECT_EQ(map.binding_key, "spots");
  EXPECT_EQ(compact(map.props), c.props);
}

// Numbering by date lists the date column and then the time column; numbering alone gives true,
// and sorting alone adds nothing. Greying prefers the tick column named in the request, then the
// first one, and without ticks no colour is set. For "hide done" a single tick column stands in
// for done, but with two and neither named done nothing is hidden.
const MapCase kMapCases[] = {

    MapCase{"place_word", R"({"columns":["name","suburb","notes"]})", "my spots", R"({"place_column":"suburb"})"},
    MapCase{"first_column", R"({"columns":["name","notes"]})", "my spots", R"({"place_column":"name"})"},
    MapCase{"number_by_date_and_time", R"({"columns":["name","been","start_time"],"date_columns":["been"]})",
            "number them by date", R"({"number_by":["been","start_time"],"place_column":"name"})"},
    MapCase{"number_alone", R"({"columns":["name","been"]})", "number them",
            R"({"number_by":true,"place_column":"name"})"},
    MapCase{"time_order_alone", R"({"columns":["name","been"]})", "sorted by date", R"({"place_column":"name"})"},
    MapCase{"grey_named_tick", R"({"columns":["name","paid","done"],"tick_columns":["paid","done"]})",
            "grey out the done ones", R"({"colour_by":"done","place_column":"name"})"},
    MapCase{"grey_first_tick", R"({"columns":["name","paid","done"],"tick_columns":["paid","done"]})", "grey them out",
            R"({"colour_by":"paid","place_column":"name"})"},
    MapCase{"grey_without_ticks", R"({"columns":["name","kind"]})", "grey them out and colour by kind",
            R"({"place_column":"name"})"},
    MapCase{
        "hide_single_tick", R"({"columns":["name","been"],"tick_columns":["been"]})",
        "hide done, find the nearest, drop a pin",
        R"({"add_on_click":true,"find_nearest":true,"only":{"column":"been","value":"","when":"not_ticked"},"place_column":"name"})"},
    MapCase{"hide_without_done_word", R"({"columns":["name","paid","booked"],"tick_columns":["paid","booked"]})",
            "hide done", R"({"place_column":"name"})"}};

INSTANTIATE_TEST_SUITE_P(Cases, MapWiring, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Props that are an array cannot take named keys, so they are replaced by a fresh object instead
// of being extended.
TEST(MapWiringProps, PropsThatAreNotAnObjectAreReplaced) {
  EXPECT_EQ(compact(mapped(R"({"columns":["name","town"]})", "x", "[1]").props), R"({"place_column":"town"})");
}

}  // namespace
}  // namespace wiring_test
