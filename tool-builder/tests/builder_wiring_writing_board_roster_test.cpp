/*
 * Checks that add_writing_board_and_roster puts one part after the first list when the wording
 * asks for a place to write, a board or a rota, and adds nothing for words that merely sound
 * alike. Each case sets phrase_text, runs the step over a list and a closing note, and compares
 * the new part's kind, title, key and page.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

struct AddedCase {
  const char* words;
  const char* kind;  // empty: nothing added
  const char* title;
};

class WritingBoardRoster : public ::testing::TestWithParam<AddedCase> {};

TEST_P(WritingBoardRoster, AddsOnePartAfterTheFirstList) {
  Trace trace;
  Tool tool{{table("t", "recipes", "Recipes", R"({"columns":["recipe","serves"],"page":"p"})"),
             part("e", "text.note", "End")},
            {}};
  PassOver over(tool, "");
  over.pass.phrase_text = GetParam().words;
  b::add_writing_board_and_roster(over.pass);
  if (std::string(GetParam().kind).empty()) {
    EXPECT_EQ(tool.parts.size(), 2u);
    return;
  }
  ASSERT_EQ(tool.parts.size(), 3u);
  const core::WidgetNode& added = tool.parts[1];
  EXPECT_EQ(added.widget_type, GetParam().kind);
  EXPECT_EQ(added.title, GetParam().title);
  EXPECT_EQ(added.grid.col_span, 12);
  EXPECT_EQ(trace.step("part_added")[0]["page"], "p");
  if (added.widget_type == "input.markdown") {
    EXPECT_EQ(added.binding_key, "scratchpad_md_" + added.id);
    EXPECT_EQ(compact(added.props), R"({"page":"p","per_row":true})");
    EXPECT_EQ(trace.step("part_added")[0]["for"], "writing at length");
  } else if (added.widget_type == "input.tick_grid") {
    EXPECT_EQ(added.binding_key, "tick_grid_" + added.id);
  } else {
    // A board binds to the list's own key, while the other two kinds get a key made from their id.
    EXPECT_EQ(added.binding_key, "recipes");
  }
}

// The length of a fence and a board game night share words with true asks and must add nothing.
INSTANTIATE_TEST_SUITE_P(
    Words, WritingBoardRoster,
    ::testing::Values(AddedCase{" a page for each recipe where i can write out the method in full ", "input.markdown",
                                "Written for the one picked"},
                      AddedCase{" the full length of each fence ", "", ""},
                      AddedCase{" a kanban board for my jobs ", "data.kanban", "Board"},
                      AddedCase{" a board game night ", "", ""},
                      AddedCase{" a rota of who is on each day ", "input.tick_grid", "Roster"}));

}  // namespace
}  // namespace wiring_test
