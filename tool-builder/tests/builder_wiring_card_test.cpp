/*
 * Runs the wiring of one card or detail part against a small table and a scripted model, then
 * checks the props, notes and trace it leaves. Each test goes through one helper, which builds the
 * tool and its pass, runs the wiring to its end and hands back copies of the results. A detail
 * part is settled without a question, while a card asks which columns to show and which to keep
 * back. The answer is then corrected by rules that look at the column kinds and the words of the
 * request.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"

namespace wiring_test {
namespace {

// Holds copies, because the tool, the pass and the trace they come from end with the helper that
// fills it.
struct Carded {
  core::WidgetNode card;
  std::vector<std::string> notes;
  std::vector<std::string> pickable;
  std::vector<json::Value> trace;
};

// The card is always part 1, after the table that gives the pass its first list, and the hand is
// built from exactly those two. The trace is made first so that it is listening when the wiring
// runs.
Carded wire_card(std::string_view table_props, std::string_view request, ScriptedModel& model,
                 std::string_view kind = "data.card", std::string_view card_props = "{}", bool changed = false) {
  Trace trace;
  Tool tool{{table("t", "words", "Words", table_props), part("c", std::string(kind), "Flash card", card_props)}, {}};
  PassOver over(tool, request, model);
  // The pass only gets a span over these ids, so the vector must live until the run is over.
  const std::vector<std::string> ids = {"c"};
  if (changed) over.pass.changed = std::span<const std::string>(ids);
  const b::PartAtHand hand{1, tool.parts[1], "", over.pass.lists[0]};
  run(b::wire_card(over.pass, hand));
  return {tool.parts[1], tool.notes, over.pass.pickable, trace.step("wire_card")};
}

// The empty worked_out is deliberate: the detail test expects it to be copied along with the other
// kinds.
constexpr std::string_view kFlash =
    R"({"columns":["word","meaning","known"],"tick_columns":["known"],"worked_out":[]})";

// A detail part shows the columns of its list as they are, so there is nothing to ask. Its old
// columns value is replaced and not merged.
TEST(CardWiring, ADetailPartIsBoundAndCopiesTheKindsWithoutAQuestion) {
  ScriptedModel model;
  const Carded c = wire_card(kFlash, "", model, "data.detail", R"({"columns":["old"]})");
  EXPECT_TRUE(model.asks.empty());
  EXPECT_EQ(c.card.binding_key, "words");
  EXPECT_EQ(compact(c.card.props),
            R"({"columns":["word","meaning","known"],"tick_columns":["known"],"worked_out":[]})");
  EXPECT_EQ(c.pickable, (std::vector<std::string>{"words"}));
}

TEST(CardWiring, TheAnswerSetsShowAndRevealAndTheQuestionIsExact) {
  ScriptedModel model;
  // The answer breaks two rules on purpose: word is both shown and kept back, and in_turn is true
  // although only meaning is left to reveal once word is taken out.
  model.answer("card_columns", R"({"in_turn":true,"reveal":["meaning","word"],"show":["word"]})");
  const Carded c = wire_card(kFlash, "Flash cards for my French,\tone at a time", model);
  ASSERT_EQ(model.asks.size(), 1u);
  EXPECT_EQ(model.asks[0].system, b::kCardColumnsPrompt);
  EXPECT_EQ(model.asks[0].max_tokens, 90u);
  EXPECT_EQ(model.asks[0].user,
            "The user wrote: Flash cards for my French, one at a time\nCOLUMNS: word, meaning, known");
  // The choices are the table's own columns in their order. At least one must be shown, and at
  // most all three.
  EXPECT_EQ(
      compact(model.asks[0].schema["properties"]["show"]),
      R"({"items":{"enum":["word","meaning","known"],"type":"string"},"maxItems":3,"minItems":1,"type":"array"})");
  EXPECT_EQ(compact(c.card.props["show"]), R"(["word"])");
  EXPECT_EQ(compact(c.card.props["reveal"]), R"(["meaning"])");  // a shown column is not kept back
  EXPECT_EQ(c.card.props["reveal_in_turn"], false);              // one kept-back column
  EXPECT_EQ(compact(c.trace[0]), R"({"card":"Flash card","reveal":["meaning"],"show":["word"],"step":"wire_card"})");
}

// Failed or unusable answers show the first column and keep nothing back.
class CardFallbacks : public ::testing::TestWithParam<const char*> {};

// The four answers are a failed question, a show list with only the tick column, a show that is a
// text and not a list, and an answer that is no object. Each one ends with word, the table's first
// column.
TEST_P(CardFallbacks, ShowTheFirstColumn) {
  ScriptedModel model;
  model.answer("card_columns", GetParam());
  const Carded c = wire_card(kFlash, "flash cards", model);
  EXPECT_EQ(compact(c.card.props["show"]), R"(["word"])");
  EXPECT_EQ(c.card.props["reveal_in_turn"], false);
}

INSTANTIATE_TEST_SUITE_P(Answers, CardFallbacks,
                         ::testing::Values("!", R"({"show":["known"],"reveal":[],"in_turn":false})",
                                           R"({"show":"word"})", R"("word")"));

TEST(CardWiring, TypedAnswersGetACheckAndOtherwiseMarks) {
  ScriptedModel model;
  model.answer("card_columns", R"({"in_turn":false,"reveal":["answer"],"show":["question"]})");
  const char* quiz = R"({"columns":["question","answer","got_it","times_missed"],"tick_columns":["got_it"],
                         "number_columns":["times_missed"]})";
  const Carded typed = wire_card(quiz, "I type the answer and it tells me if I was right", model);
  // The typed text is compared with the kept-back column. A right answer goes to the tick column
  // and a wrong one to the number column.
  EXPECT_EQ(compact(typed.card.props["check"]), R"({"column":"answer","right":"got_it","wrong":"times_missed"})");
  EXPECT_FALSE(typed.card.props.contains("mark"));

  const Carded marked = wire_card(quiz, "Tell it whether I knew it or I got it wrong, until I get it", model,
                                  "data.card", R"({"mark":{"colour":"red"},"check":{"column":"x"}})");
  EXPECT_FALSE(marked.card.props.contains("check"));  // a new tool drops an earlier check
  // The mark is merged and not replaced: the colour it had stays, while the two columns and
  // again_after are filled in beside it.
  EXPECT_EQ(compact(marked.card.props["mark"]),
            R"({"again_after":3,"colour":"red","right":"got_it","wrong":"times_missed"})");
}

// The request outweighs the model here. The answer shows name, which would give away the guess, so
// the photo takes its place and name moves to the columns kept back.
TEST(CardWiring, APhotoIsShownFirstWhenTheRequestAsksForIt) {
  ScriptedModel model;
  model.answer("card_columns", R"({"in_turn":false,"reveal":[],"show":["name"]})");
  const Carded c = wire_card(R"({"columns":["name","photo"],"photo_columns":["photo"]})",
                             "Show me the photo and I guess who it is", model);
  EXPECT_EQ(compact(c.card.props["show"]), R"(["photo"])");
  EXPECT_EQ(compact(c.card.props["reveal"]), R"(["name"])");
}

// The model's answer equals what the card already has, so the change would do nothing visible. The
// note tells the person so.
TEST(CardWiring, AChangedCardThatWouldNotChangeGetsANote) {
  ScriptedModel model;
  model.answer("card_columns", R"({"in_turn":false,"reveal":["meaning"],"show":["word"]})");
  const Carded c =
      wire_card(kFlash, "make it nicer", model, "data.card", R"({"show":["word"],"reveal":["meaning"]})", true);
  // Only a changed card's question ends with its present columns, so that the model can see what
  // it is asked to change.
  EXPECT_TRUE(model.asks[0].user.ends_with("\nNOW the card shows: word. It keeps back: meaning"));
  ASSERT_EQ(c.notes.size(), 1u);
  EXPECT_EQ(c.notes[0],
            "The card \u201cFlash card\u201d was left as it is: Quorvel could not tell what to change about it from "
            "that. A card shows some columns of the picked row and keeps others back until asked.");
}

}  // namespace
}  // namespace wiring_test
