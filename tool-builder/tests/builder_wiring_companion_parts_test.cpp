/*
 * Checks the steps that put a helper part next to the list it serves, and the step that thins out
 * letters and plans. A test builds a tool, makes a pass over it, sets the phrase text and runs one
 * step. Results are read from the tool's parts and from the pass's own lists, which have to stay
 * in agreement when a column is added.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"

namespace wiring_test {
namespace {

Tool two_lists() {
  return Tool{
      {part("a", "text.heading", "Hi"), part("b", "text.note", "Note"),
       table("t1", "people", "People", R"({"columns":["name","phone"]})"),
       table("t2", "costs", "Invitations", R"({"columns":["item","cost"],"number_columns":["cost"],"page":"p"})"),
       part("e", "text.note", "End")},
      {}};
}

TEST(CompanionParts, EachAskedPartFollowsItsList) {
  Trace trace;
  Tool tool = two_lists();
  PassOver over(tool, "");
  over.pass.phrase_text = " go through the jobs one at a time and show who owes who ";
  b::add_steps_and_settle_parts(over.pass);
  // The number in a new id is the part count plus one: five parts give w_steps_6, and with that
  // part in place the next is w_settle_7.
  ASSERT_EQ(ids_of(tool.parts), (std::vector<std::string>{"a", "b", "t1", "w_steps_6", "t2", "w_settle_7", "e"}));
  EXPECT_EQ(tool.parts[3].title, "One at a time");
  EXPECT_EQ(compact(tool.parts[3].props), "{}");
  EXPECT_EQ(tool.parts[5].binding_key, "costs");  // the first list with number columns
  EXPECT_EQ(compact(trace.step("steps_added")[0]), R"({"page":"","step":"steps_added"})");
  // Each new part takes the page of the list it follows: none for people, p for costs.
  EXPECT_EQ(trace.step("settle_added")[0]["page"], "p");

  b::add_steps_and_settle_parts(over.pass);  // parts of a kind already there are not added twice
  EXPECT_EQ(tool.parts.size(), 7u);
}

// The word invitation matches the title of the second list, so the letter binds to costs rather
// than to the first list.
TEST(CompanionParts, APrintedThingGoesBesideTheListItNames) {
  Tool tool = two_lists();
  PassOver over(tool, "");
  over.pass.phrase_text = " print an invitation for each guest ";
  b::add_plan_and_letter_parts(over.pass);
  const auto letter = std::find_if(tool.parts.begin(), tool.parts.end(),
                                   [](const core::WidgetNode& w) { return w.widget_type == "data.letter"; });
  ASSERT_NE(letter, tool.parts.end());
  EXPECT_EQ(letter->binding_key, "costs");
  EXPECT_EQ(std::prev(letter)->id, "t2");
}

TEST(LetterTidy, OneLetterOfEachSortAPageAndAnEmailColumn) {
  core::WidgetNode first = part("l1", "data.letter", "Letter");
  core::WidgetNode second = part("l2", "data.letter", "Thank-you letter");
  core::WidgetNode ticket = part("l3", "data.letter", "Ticket");
  core::WidgetNode plan_a = part("p1", "data.plan", "Plan", R"({"page":"x"})");
  core::WidgetNode plan_b = part("p2", "data.plan", "Plan", R"({"page":"y"})");
  core::WidgetNode card = part("c", "data.card", "Card", R"({"columns":["name"]})");
  card.binding_key = "guests";
  Tool tool{{table("t", "guests", "Guests", R"({"columns":["name","address"]})"), first, second, ticket, plan_a, plan_b,
             card},
            {}};
  PassOver over(tool, "");
  over.pass.phrase_text = " send a thank-you letter to each guest by e-mail ";
  b::tidy_letters(over.pass);
  // The second letter goes although its title differs, while the ticket counts as another sort and
  // stays. Plan p2 goes although its page is not that of p1.
  EXPECT_EQ(ids_of(tool.parts), (std::vector<std::string>{"t", "l1", "l3", "p1", "c"}));
  // The email column goes in straight after the name, but its label is put at the end of the label
  // text, so the two orders differ.
  EXPECT_EQ(over.pass.lists[0].columns, (std::vector<std::string>{"name", "email", "address"}));
  EXPECT_EQ(over.pass.lists[0].column_labels, "name, address, email");
  EXPECT_EQ(compact(tool.parts[0].props["columns"]), R"(["name","email","address"])");
  // The card is bound to guests, so it gains the column as well.
  EXPECT_EQ(compact(tool.parts[4].props["columns"]), R"(["name","email"])");
  EXPECT_EQ(compact(over.pass.lists[0].spec["columns"]), R"(["name","email","address"])");
}

// Mail without the e is not a request for e-mail, and contact_email already serves as the email
// column, so both lists keep their two columns.
TEST(LetterTidy, MailAloneOrAnEmailColumnAddsNone) {
  for (const auto& [words, columns] : std::vector<std::pair<const char*, const char*>>{
           {" send it by mail ", R"(["name","address"])"}, {" by email ", R"(["name","contact_email"])"}}) {
    Tool tool{{table("t", "guests", "Guests", std::string(R"({"columns":)") + columns + "}"),
               part("l", "data.letter", "Letter")},
              {}};
    PassOver over(tool, "");
    over.pass.phrase_text = words;
    b::tidy_letters(over.pass);
    EXPECT_EQ(over.pass.lists[0].columns.size(), 2u) << words;
  }
}

}  // namespace
}  // namespace wiring_test
