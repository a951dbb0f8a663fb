// Letter wiring with its wording question, and timer wiring.

#include <gtest/gtest.h>

#include "builder_wiring_late_support.hpp"
#include "quorvel/builder/wiring/button_prompts.hpp"

namespace wiring_late_test {
namespace {

// The list both letter tests wire against. Its key is "members", which becomes the letter's
// binding key, and its column order reappears in the prompt text and in the schema's enum, so
// reordering the columns here breaks those checks.
core::WidgetNode members() {
  return table("t", "members", "Members",
               R"({"columns":["member","email","amount_owed","due_date"],"date_columns":["due_date"]})");
}

// A missing answer and an answer with a blank body both end in the default template with an empty
// subject. The question is asked once in each case, because a failed ask is still recorded by the
// scripted model.
TEST(LetterWiring, TheWordingComesFromTheModelOrTheDefault) {
  struct Case {
    const char* what;
    const char* answer;  // "" fails
    const char* template_text;
    const char* subject;
  };
  // In the blank-body case the subject "x" is dropped together with the body, so the wording is
  // taken whole or not at all. In the last case the body is trimmed and {amount}, which names no
  // column, becomes {amount_owed}, while {due_date} already names a column and stays.
  const Case cases[] = {
      {"no model", "", "Dear {member},\n\n[what you want to say]\n\nKind regards,\n[your name]", ""},
      {"a blank body", R"({"body":"  ","subject":"x","to":"email"})",
       "Dear {member},\n\n[what you want to say]\n\nKind regards,\n[your name]", ""},
      {"an answer", R"({"body":" Dear {member}, you owe {amount}. ","subject":"Due {due_date}","to":"none"})",
       "Dear {member}, you owe {amount_owed}.", "Due {due_date}"},
  };
  for (const Case& c : cases) {
    Trace trace;
    ScriptedModel model;
    if (*c.answer != '\0') model.answer("letter_wording", c.answer);
    Tool tool;
    tool.request = "A reminder letter to each member";
    tool.parts = {members(), part("l", "data.letter", "Reminder")};
    auto pass = tool.pass(model);
    // The index given to hand_of is the part's place in tool.parts, so the letter has to stay
    // second, after the list it reads.
    run(b::wire_letter(pass, hand_of(pass, 1)));
    const auto asks = model.asked("letter_wording");
    ASSERT_EQ(asks.size(), 1u) << c.what;
    EXPECT_EQ(asks[0].user,
              "The user wrote: A reminder letter to each member\nCOLUMNS: member, email, amount_owed, due_date");
    EXPECT_EQ(asks[0].max_tokens, 420u);
    // The recipient can only be one of the list's own columns or "none", so the enum follows the
    // list.
    EXPECT_EQ(compact(asks[0].schema["properties"]["to"]["enum"]),
              R"(["member","email","amount_owed","due_date","none"])");
    const json::Value& props = tool.parts[1].props;
    EXPECT_EQ(props["template"], c.template_text) << c.what;
    EXPECT_EQ(props["subject"], c.subject) << c.what;
    // The recipient is the email column in all three cases, even in the last, where the model
    // answers "none".
    EXPECT_EQ(props["to"], "email") << c.what;
    EXPECT_EQ(tool.parts[1].binding_key, "members");
    ASSERT_EQ(trace.step("wire_letter").size(), 1u);
  }
}

// Four separate tools: labels built without the model, a title that settles the wording, a change
// that leaves the wording alone, and a change to the wording whose ask fails.
TEST(LetterWiring, LabelsFieldLinesAndAKeptWording) {
  {
    Tool tool;
    tool.request = "Print name tags for everyone";
    // The template puts each column on its own line but skips the tick column "done", leaving
    // "{name}\n{table}". The stale "to" must also go, since the whole props are compared.
    tool.parts = {table("t", "guests", "Guests", R"({"columns":["name","done","table"],"tick_columns":["done"]})"),
                  part("l", "data.letter", "Tags", R"({"to":"old"})")};
    ScriptedModel model;
    auto pass = tool.pass(model);
    run(b::wire_letter(pass, hand_of(pass, 1)));
    EXPECT_TRUE(model.asks.empty());
    EXPECT_EQ(compact(tool.parts[1].props), R"({"labels":true,"subject":"","template":"{name}\n{table}"})");
  }
  // The title match depends on case: "Voucher" settles the wording with no question, while
  // "voucher" asks once.
  for (const char* title : {"Voucher", "voucher"}) {
    Tool tool;
    tool.parts = {members(), part("l", "data.letter", title)};
    ScriptedModel model;
    auto pass = tool.pass(model);
    run(b::wire_letter(pass, hand_of(pass, 1)));
    EXPECT_EQ(model.asks.size(), std::string_view(title) == "Voucher" ? 0u : 1u) << title;
  }
  {
    Trace trace;
    Tool tool;
    tool.request = "Colour the header blue";
    // The changed list holds part ids, here the letter's "l", not list keys.
    tool.changed = std::vector<std::string>{"l"};
    tool.parts = {members(), part("l", "data.letter", "Reminder", R"({"template":"Dear {member}"})")};
    ScriptedModel model;
    auto pass = tool.pass(model);
    run(b::wire_letter(pass, hand_of(pass, 1)));
    // A request about colour does not touch the wording, so the step ends early: no question and
    // no trace line, only a note telling the user that the letter stayed as it was.
    EXPECT_TRUE(model.asks.empty());
    EXPECT_TRUE(trace.step("wire_letter").empty());
    ASSERT_EQ(tool.notes.size(), 1u);
    EXPECT_TRUE(tool.notes[0].starts_with("The letter \u201cReminder\u201d keeps its wording"));
  }
  {
    Tool tool;
    tool.request = "Add a sentence about the late fee";
    tool.changed = std::vector<std::string>{"l"};
    tool.parts = {members(), part("l", "data.letter", "Reminder", R"({"template":"Dear {member}"})")};
    // No answer is scripted, so the ask fails. A letter that already has a template then keeps it
    // instead of falling back to the default wording used for a new letter.
    ScriptedModel model;
    auto pass = tool.pass(model);
    run(b::wire_letter(pass, hand_of(pass, 1)));
    ASSERT_EQ(model.asks.size(), 1u);
    EXPECT_TRUE(model.asks[0].user.ends_with(
        "\nThe letter NOW (change it only as asked, and keep the rest word for word):\nDear {member}"));
    EXPECT_EQ(tool.parts[1].props["template"], "Dear {member}");  // the failed ask keeps it
  }
}

TEST(TimerWiring, CountdownsRoundsAndTimersForEachRow) {
  struct Case {
    const char* request;
    const char* columns;  // the first list's props
    const char* props;    // the timer's props after the step
  };
  // A stated number wins, so 10 minutes gives 10.0; "counts down" without one gives 5.0, and the
  // chess clock gives 15.0 beside its per-row clocks. The agenda reads its allowance from
  // "minutes" and not from "minutes_spent". A run sheet without a minutes column gets nothing.
  const Case cases[] = {
      {"a countdown of 10 minutes", R"({"columns":["a","b"]})", R"({"count_down_minutes":10.0})"},
      {"it counts down", R"({"columns":["a","b"]})", R"({"count_down_minutes":5.0})"},
      {"a chess clock for two", R"({"columns":["player","allowed_minutes"],"number_columns":["allowed_minutes"]})",
       R"({"count_down_minutes":15.0,"per_row":{"hand_over":true,"list":"l"}})"},
      {"the agenda for the meeting",
       R"({"columns":["item","minutes","minutes_spent"],"number_columns":["minutes","minutes_spent"]})",
       R"({"per_row":{"hand_over":true,"list":"l","minutes_column":"minutes","run_over":true}})"},
      {"our run sheet", R"({"columns":["item","who"]})", R"({})"},
      // The time each run took is kept in a column of time spent, never
      // over the minutes each row is allowed.
      {"a timer for each child, and keep how long each one took",
       R"({"columns":["child","allowed_minutes","minutes_used"],"number_columns":["allowed_minutes","minutes_used"]})",
       R"({"per_row":{"list":"l","minutes_into":"minutes_used"}})"},
      {"a timer for each child, and keep how long each one took",
       R"({"columns":["child","allowed_minutes"],"number_columns":["allowed_minutes"]})",
       R"({"per_row":{"list":"l","minutes_column":"allowed_minutes"}})"},
      {"a timer for each child, and keep how long each one took",
       R"({"columns":["child","minutes"],"number_columns":["minutes"]})",
       R"({"per_row":{"list":"l","minutes_into":"minutes"}})"},
  };
  for (const Case& c : cases) {
    Trace trace;
    Tool tool;
    tool.request = c.request;
    tool.parts = {table("t", "l", "L", c.columns), part("x", "action.timer", "Timer")};
    auto pass = tool.pass(b::no_model());
    b::wire_timer(pass, hand_of(pass, 1));
    // The whole props are compared, so an extra key fails as well. With "how long each one took",
    // "minutes_used" or a plain "minutes" column receives the time, but a lone "allowed_minutes"
    // is only read as the allowance and nothing is recorded.
    EXPECT_EQ(compact(tool.parts[1].props), c.props) << c.request;
    ASSERT_EQ(trace.step("wire_timer").size(), 1u);
  }
}

}  // namespace
}  // namespace wiring_late_test
