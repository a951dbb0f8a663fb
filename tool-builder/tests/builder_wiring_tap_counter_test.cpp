/*
 * Checks add_tap_counter, which turns wording about tapping or counting into one input.tap_counter
 * part ahead of the list. Depending on the words, the counter adds rows to the list, takes a
 * tapped rate, or keeps a set of named counters, and press buttons named after those counters are
 * removed. The tests go through added_counter, which runs the step and returns a copy of the part
 * found. The step changes the tool, so a second run meets the first counter.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

// The words serve as both the request and phrase_text. With no counter in the tool a default node
// comes back, so the end iterator is not read.
core::WidgetNode added_counter(Tool& tool, std::string_view words) {
  PassOver over(tool, words);
  over.pass.phrase_text = std::string(words);
  b::add_tap_counter(over.pass);
  const auto found = std::find_if(tool.parts.begin(), tool.parts.end(),
                                  [](const core::WidgetNode& w) { return w.widget_type == "input.tap_counter"; });
  return found == tool.parts.end() ? core::WidgetNode{} : *found;
}

TEST(TapCounter, TappingToAddRowsCountsIntoTheTallyColumn) {
  Trace trace;
  Tool tool{{table("t", "trucks", "Trucks", R"({"columns":["date","loads"],"number_columns":["loads"],"page":"p"})")},
            {}};
  const core::WidgetNode counter = added_counter(tool, " tap it each time a truck goes by and count the loads ");
  EXPECT_EQ(counter.title, "Tap to count");
  EXPECT_EQ(counter.id, "w_taps_2");
  EXPECT_EQ(counter.binding_key, "taps_w_taps_2");
  // loads is a number column and the words speak of loads, so rows_from names that column along
  // with the list's key.
  EXPECT_EQ(compact(counter.props), R"({"page":"p","rows_from":{"count_column":"loads","list":"trucks"}})");
  EXPECT_EQ(counter.grid.col_span, 12);
  EXPECT_EQ(tool.parts[0].id, "w_taps_2");  // before the list
  EXPECT_EQ(trace.step("part_added")[0]["kind"], "input.tap_counter");

  EXPECT_EQ(added_counter(tool, " tap it each time a truck goes by and count the loads ").id, "w_taps_2")
      << "a second counter is never added";
  EXPECT_EQ(tool.parts.size(), 2u);
}

TEST(TapCounter, AWorkedOutColumnIsNoCandidate) {
  Tool tool{{table("t", "trucks", "Trucks",
                   R"({"columns":["date","total"],"number_columns":["total"],"worked_out":[{"key":"total"}]})")},
            {}};
  // worked_out names total, so it takes no tally. The check also passes when no counter is added
  // at all.
  EXPECT_NE(added_counter(tool, " tap it as they pass ").title, "Tap to count");
}

TEST(TapCounter, TapAlongWithARate) {
  Tool tool{{table("t", "beats", "Beats", R"({"columns":["date","bpm"]})")}, {}};
  const core::WidgetNode counter = added_counter(tool, " tap along to the beat between 60 and 90 per minute ");
  EXPECT_EQ(counter.title, "Tap along");
  EXPECT_EQ(counter.props["rate"], true);
  EXPECT_EQ(counter.props["rate_low"], 60);
  EXPECT_EQ(counter.props["rate_high"], 90);

  Tool reversed{{table("t", "beats", "Beats", R"({"columns":["date","bpm"]})")}, {}};
  // With 90 before 60 the low end would lie above the high one, so rate_low is left out.
  EXPECT_FALSE(
      added_counter(reversed, " tap along to the beat between 90 and 60 per minute ").props.contains("rate_low"));
}

// Buttons that only named the things now counted go; a button that does
// something else, with a title of no action word, stays.
TEST(TapCounter, OnlyTheButtonsNamingTheCountersGo) {
  Tool along{
      {table("t", "beats", "Beats", R"({"columns":["date","bpm"]})"), part("b1", "action.press", "Metronome sound")},
      {}};
  const core::WidgetNode counter = added_counter(along, " tap along to the beat per minute ");
  EXPECT_EQ(counter.title, "Tap along");
  EXPECT_EQ(ids_of(along.parts), (std::vector<std::string>{counter.id, "t", "b1"}));

  Tool drinks{{table("t", "drinks", "Drinks", R"({"columns":["date","drink"]})"), part("c", "action.press", "Coffees"),
               part("s", "action.press", "Weekly summary"), part("e", "action.press", "The teas")},
              {}};
  const core::WidgetNode count = added_counter(drinks, " buttons to count coffees and teas ");
  EXPECT_EQ(compact(count.props["counters"]), R"(["Coffees","Teas"])");
  // Coffees and The teas match the two counters, the latter without its article, and Weekly
  // summary names neither.
  EXPECT_EQ(ids_of(drinks.parts), (std::vector<std::string>{count.id, "t", "s"}));
}

// The stop number is written as a whole number where it is one, read from
// digits or from words; a count without named counters has no total.
TEST(TapCounter, NamedCountersStopAtTheNumberAsked) {
  // A hundred in words is read as 100 and 2.5 keeps its fraction, while a stop at 1 gives no
  // limit.
  const struct {
    std::string_view words;
    std::string limit;  // "" for none
  } cases[] = {
      {" tap along to the beat per minute and stop at 20 ", "20"},
      {" tap along to the beat per minute, count to a hundred ", "100"},
      {" tap along to the beat per minute and stop me at 2.5 ", "2.5"},
      {" tap along to the beat per minute and stop at 1 ", ""},
  };
  for (const auto& c : cases) {
    Tool tool{{table("t", "beats", "Beats", R"({"columns":["date","bpm"]})")}, {}};
    const core::WidgetNode counter = added_counter(tool, c.words);
    // An ASSERT, since a limit says nothing without counters to add up.
    ASSERT_TRUE(counter.props.contains("counters")) << c.words;
    EXPECT_EQ(counter.props.contains("total_limit") ? compact(counter.props["total_limit"]) : "", c.limit) << c.words;
  }
  Tool tool{{table("t", "trucks", "Trucks", R"({"columns":["date","loads"],"number_columns":["loads"]})")}, {}};
  const core::WidgetNode rows =
      added_counter(tool, " tap it each time a truck goes by and count the loads, stop at 20 ");
  EXPECT_EQ(rows.title, "Tap to count");
  EXPECT_FALSE(rows.props.contains("total_limit"));
}

}  // namespace
}  // namespace wiring_test
