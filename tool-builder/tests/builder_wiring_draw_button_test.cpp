/*
 * Checks the step that adds a draw button when the request asks for a random pick, a split or a
 * turn. The wording decides the title, and the button is bound to the list and takes its page.
 * Here the request goes in through the pass, and the step also copies a shortened form of it into
 * the button's note.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

struct DrawCase {
  const char* request;
  const char* title;  // empty: no button
};

class DrawButton : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawButton, TitleFollowsTheFirstGroupWithAPhrase) {
  Trace trace;
  Tool tool{{part("h", "text.heading", "Hi"), table("t", "kids", "Kids", R"({"columns":["name","age"],"page":"p"})")},
            {}};
  PassOver over(tool, GetParam().request);
  b::add_draw_button(over.pass);
  const std::string want = GetParam().title;
  if (want.empty()) {
    EXPECT_EQ(tool.parts.size(), 2u);
    EXPECT_TRUE(trace.step("button_added").empty());
    return;
  }
  // The button follows its list, and its id counts on from the two parts already there.
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"h", "t", "w_press_3"}));
  const core::WidgetNode& button = tool.parts[2];
  EXPECT_EQ(button.title, want);
  EXPECT_EQ(button.binding_key, "kids");
  EXPECT_EQ(compact(button.props), R"({"page":"p"})");
  EXPECT_EQ(button.grid.col_span, 3);
  EXPECT_EQ(trace.step("button_added")[0]["title"], want);
}

// Upper case in a request makes no difference, as in Whose turn. The last request names the list
// but asks for no draw, so no button is made.
INSTANTIATE_TEST_SUITE_P(Requests, DrawButton,
                         ::testing::Values(DrawCase{"Split the class into teams at random", "Draw the teams"},
                                           DrawCase{"put the guests in pairs for the quiz", "Draw the pairs"},
                                           DrawCase{"split us into groups", "Draw the groups"},
                                           DrawCase{"draw a name out of the hat", "Draw"},
                                           DrawCase{"Whose turn is it to cook", "Done, next"},
                                           DrawCase{"a list of my kids", ""}));

// A press part of any title blocks the draw button, even when the request clearly asks for a draw.
TEST(DrawButton, NoneWhenAButtonExistsAndTheNoteIsTheClippedRequest) {
  Tool with_button{{table("t", "kids", "Kids", R"({"columns":["name","age"]})"), part("b", "action.press", "Go")}, {}};
  PassOver over(with_button, "draw a name out of the hat");
  b::add_draw_button(over.pass);
  EXPECT_EQ(with_button.parts.size(), 2u);

  const std::string request = "draw a name out of the hat\n\n" + std::string(400, 'x');
  Tool tool{{table("t", "kids", "Kids", R"({"columns":["name","age"]})")}, {}};
  PassOver again(tool, request);
  b::add_draw_button(again.pass);
  ASSERT_EQ(tool.parts.size(), 2u);
  // The two line breaks become one space, so the text is 26 + 1 + 400 = 427 characters long and is
  // cut to 300.
  EXPECT_EQ(tool.parts[1].note->size(), 300u);
  EXPECT_TRUE(tool.parts[1].note->starts_with("draw a name out of the hat x"));
}

}  // namespace
}  // namespace wiring_test
