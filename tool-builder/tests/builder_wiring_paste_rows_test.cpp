/*
 * Checks the step that lets a user paste text and have the model fill a list from it. The model is
 * first asked whether the text holds many rows, and only a clear yes adds or wires a box and a
 * button. The button's action names the box by its binding key, so the two must agree.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"
#include "quorvel/builder/phrases/pull_out.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"

namespace wiring_test {
namespace {

const char* const kNewsletter = "I paste in the club newsletter and it gives me the dates and what is on";

Tool events(std::vector<core::WidgetNode> more = {}) {
  Tool tool{{table("t", "events", "Events", R"({"columns":["date","what","going"],"tick_columns":["going"]})")}, {}};
  for (core::WidgetNode& w : more) tool.parts.push_back(std::move(w));
  return tool;
}

// The phrase text is the request with a space at both ends, so that phrases which include their
// surrounding spaces also match at its start and end. It must be set before the step runs.
void paste(Tool& tool, std::string_view request, b::ModelAccess& model) {
  PassOver over(tool, request, model);
  over.pass.phrase_text = " " + std::string(request) + " ";
  run(b::add_paste_rows(over.pass));
}

TEST(PasteRows, ManyRowsAddABoxAndAFillButtonBeforeTheList) {
  Trace trace;
  ScriptedModel model;
  model.answer("paste_splits", R"({"many":true})");
  Tool tool = events();
  // The first note says the tool cannot do what the new button now offers, so it is withdrawn; the
  // unrelated note stays.
  tool.notes = {"You asked for words to be written, translated or checked, which this tool cannot do.", "Kept."};
  paste(tool, kNewsletter, model);
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::kPasteSplitsPrompt);
  EXPECT_EQ(model.asks[0].max_tokens, 20u);
  EXPECT_EQ(model.asks[0].user, std::string("The user wrote: ") + kNewsletter);

  // Box, button and list follow the order of use. The box's key is built from its id, and the tick
  // column "going" is left out of the fields to fill.
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"w_markdown_2", "w_press_3", "t"}));
  EXPECT_EQ(tool.parts[0].binding_key, "pasted_text_w_markdown_2");
  EXPECT_EQ(compact(tool.parts[0].props), R"({"placeholder":"Paste the text here.","settled":true})");
  EXPECT_EQ(tool.parts[1].title, "Fill events from what is pasted");
  EXPECT_EQ(compact(tool.parts[1].props["actions"]),
            R"([{"do":"ask_model","fields":["date","what"],"from_box":"pasted_text_w_markdown_2","job":"rows",)"
            R"("list":"events","with":"events: the dates and what is on"}])");
  EXPECT_EQ(tool.notes, (std::vector<std::string>{"Kept."}));
  EXPECT_EQ(trace.step("paste_splits")[0]["many"], true);
}

TEST(PasteRows, WithoutAYesNothingIsAdded) {
  for (const char* answer : {"!", R"({"many":false})", R"({"many":"yes"})"}) {
    Trace trace;
    ScriptedModel model;
    model.answer("paste_splits", answer);
    Tool tool = events();
    paste(tool, kNewsletter, model);
    EXPECT_EQ(tool.parts.size(), 1u) << answer;
    EXPECT_EQ(trace.step("paste_splits")[0]["many"], false);
  }
  // A button that already has a "rows" job means the request is met, so the question is not even
  // asked.
  Tool tool = events({part("b", "action.press", "Go", R"({"actions":[{"job":"rows"}]})")});
  ScriptedModel model;
  paste(tool, kNewsletter, model);
  EXPECT_TRUE(model.asks.empty()) << "rows are pulled out already";
}

TEST(PasteRows, AnExistingBoxAndButtonAreWiredAndLabelsSortIntoKinds) {
  ScriptedModel model;
  model.answer("paste_splits", R"({"many":true})");
  // The box is a one-line input tied to each row of the list. Wiring turns it into input.markdown
  // but keeps "box_key", which the action then refers to.
  core::WidgetNode box = part("x", "input.text", "Box", R"({"link":{"kind":"per_row","list":"spend"}})");
  box.binding_key = "box_key";
  Tool tool{{table("t", "spend", "Spending", R"({"columns":["item","amount","category"]})"), box,
             part("b", "action.press", "Paste and sort")},
            {}};
  paste(tool, "paste my statement and have the lines sorted into food, fuel or bills", model);
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t", "x", "b"}));
  EXPECT_EQ(tool.parts[1].widget_type, "input.markdown");
  EXPECT_EQ(tool.parts[2].binding_key, "spend");
  const json::Value& action = tool.parts[2].props["actions"][0];
  EXPECT_EQ(action["from_box"], "box_key");
  EXPECT_EQ(action["kinds"]["column"], "category");
  EXPECT_TRUE(action["kinds"]["options"].is_array());
}

// The title is lower-cased, and the words after "gives me" follow it. Without such a phrase the
// title stands alone.
TEST(PullOut, TheTitleAndWhatTheWordsAskFor) {
  EXPECT_EQ(b::what_to_pull_out(" it gives me the dates and what is on ", "Events"),
            "events: the dates and what is on");
  EXPECT_EQ(b::what_to_pull_out(" just paste it ", "Events"), "events");
}

}  // namespace
}  // namespace wiring_test
