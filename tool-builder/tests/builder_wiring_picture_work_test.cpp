/*
 * Runs add_picture_work alone over small tools. Wording about work on a plan puts one
 * media.picture_work part in place of the marked pictures and the button about measuring, and
 * plain wording leaves the part count as it was. PassOver works on the tool's own parts and notes,
 * so the tests read the tool afterwards; phrase_text is filled in by hand because the step runs
 * without the rest of the pass.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

TEST(PictureWork, OnePartReplacesMarkedPicturesAndPictureButtons) {
  Trace trace;
  Tool tool{
      {part("h", "text.heading", "Garden", R"({"page":"g"})"),
       table("t", "trees", "Trees", R"({"columns":["tree","planted"]})"), part("m1", "media.marked_picture", "Photo"),
       part("m2", "media.marked_picture", "Photo 2"), part("b", "action.press", "Click to measure")},
      {"You asked for a button, \u201cClick to measure\u201d, that would measure the photo.", "Other note."}};
  PassOver over(tool, "measure the area of each room on the plan by clicking the corners");
  over.pass.phrase_text = " measure the area of each room on the plan by clicking the corners ";
  b::add_picture_work(over.pass);
  // Five parts less m1, m2 and b, plus the new one, make three.
  ASSERT_EQ(tool.parts.size(), 3u);
  const core::WidgetNode& work = tool.parts[1];
  EXPECT_EQ(work.widget_type, "media.picture_work");
  EXPECT_EQ(work.binding_key, "picture_" + work.id);
  EXPECT_EQ(work.props["page"], "g");
  EXPECT_EQ(work.grid.col_span, 12);
  EXPECT_EQ(work.grid.row_span, 5);
  EXPECT_FALSE(work.title.empty());
  // The note that quotes the dropped button goes with it.
  EXPECT_EQ(tool.notes, (std::vector<std::string>{"Other note."}));
  EXPECT_EQ(compact(trace.step("part_added")[0]["in_place_of"]), R"(["m1","m2"])");
  EXPECT_EQ(compact(trace.step("picture_buttons_dropped")[0]["parts"]), R"(["b"])");
}

TEST(PictureWork, NoPictureWorkChangesNothing) {
  Tool tool{{table("t", "trees", "Trees", R"({"columns":["tree","planted"]})"),
             part("b", "action.press", "Click to measure")},
            {}};
  PassOver over(tool, "a list of trees");
  over.pass.phrase_text = " a list of trees ";
  b::add_picture_work(over.pass);
  EXPECT_EQ(tool.parts.size(), 2u);
}

}  // namespace
}  // namespace wiring_test
