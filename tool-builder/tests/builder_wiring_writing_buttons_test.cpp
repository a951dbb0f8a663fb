/*
 * Checks that add_writing_and_look_up_buttons adds one press button for a writing job or a
 * look-up, marked by auto_write or auto_lookup in its props. The writing button goes after the
 * first list and the look-up button before it. The helper phrases builds the starting tool, a list
 * plus the extra parts a test passes in.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

Tool phrases(std::vector<core::WidgetNode> more = {}) {
  Tool tool{{table("t", "phrases", "Phrases", R"({"columns":["phrase","spanish"]})")}, {}};
  for (core::WidgetNode& w : more) tool.parts.push_back(std::move(w));
  return tool;
}

TEST(WritingButtons, AWritingJobAddsOneMarkedButtonAfterTheFirstList) {
  Tool tool = phrases();
  PassOver over(tool, "");
  over.pass.phrase_text = " translate each phrase into spanish ";
  b::add_writing_and_look_up_buttons(over.pass);
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t", "w_press_2"}));
  EXPECT_EQ(tool.parts[1].title, "Translate it");
  EXPECT_EQ(compact(tool.parts[1].props), R"({"auto_write":true})");
  EXPECT_EQ(tool.parts[1].grid.col_span, 4);

  // A button for another writing job is enough to keep a second one from being added.
  Tool fixed = phrases({part("f", "action.press", "Fix the spelling")});
  PassOver again(fixed, "");
  again.pass.phrase_text = over.pass.phrase_text;
  b::add_writing_and_look_up_buttons(again.pass);
  EXPECT_EQ(fixed.parts.size(), 2u);
}

TEST(WritingButtons, ALookUpButtonNeedsASourceAndNoFetchButton) {
  const std::vector<b::OutsideSource> sources = {{"web.weather.now", {"place"}, {"temperature"}, "The weather", false}};
  // In turn: no source, a source, and a source with a Search button already in the tool.
  for (const auto& [with_source, existing, added] : std::vector<std::tuple<bool, const char*, bool>>{
           {false, "", false}, {true, "", true}, {true, "Search", false}}) {
    Tool tool = std::string(existing).empty() ? phrases() : phrases({part("s", "action.press", existing)});
    PassOver over(tool, "");
    over.pass.phrase_text = " look up the weather for each trip ";
    if (with_source) over.pass.sources = sources;
    b::add_writing_and_look_up_buttons(over.pass);
    // One added part makes two from the lone list, or three where a button stood already.
    ASSERT_EQ(tool.parts.size() == (std::string(existing).empty() ? 2u : 3u), added) << existing;
    if (added) {
      EXPECT_EQ(tool.parts[0].title, "Look it up");  // before the list
      EXPECT_EQ(compact(tool.parts[0].props), R"({"auto_lookup":true})");
    }
  }
}

}  // namespace
}  // namespace wiring_test
