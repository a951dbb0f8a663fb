// A button's actions as one line of text each, the stamp column of a
// service's use, and the tick columns an action passes over.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/recipes/button_wiring.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using phrases_test::compact;
using phrases_test::parse;

TEST(DescribeButtonActions, OneLinePerKindOfAction) {
  // Options that are no texts are skipped, so Heads, 1, Tails reads "Heads/Tails". An empty list
  // of options is still a list and gives an empty choice, whereas the text "x" is none and the
  // action reads as a roll of numbers. A tally counts down for the whole number -1 alone among the
  // rows: -2 and -1.0 both read "+1".
  const struct {
    std::string_view action;
    std::string_view text;
  } cases[] = {
      {R"({"do":"set","column":"done","to":"tick","through":{"list":"links"},"list":"jobs"})",
       "set done to tick (through links) in jobs"},
      {R"({"do":"set","column":"done","to":"tick","through":{"list":3},"list":"jobs"})", "set done to tick in jobs"},
      {R"({"do":"set_all","column":"done","to":"untick","list":"jobs"})", "set_all done to untick in jobs"},
      {R"({"do":"draw","list":"names","marks":"turn","count":2,"unless_ticked":"away","among_ticked":"in"})",
       "draw in names, marking the turn in turn, 2 at a time, leaving out rows ticked in away, only from rows ticked "
       "in in"},
      {R"({"do":"draw","list":"names","marks":"turn","count":-1,"unless_ticked":["away","ill"]})",
       "draw in names, marking the turn in turn"},
      {R"({"do":"deal","source":{"list":"jobs"},"list":"people","column":"job"})",
       "deal from jobs to every row of people, written in job"},
      {R"({"do":"deal","list":"people","column":"job"})", "deal from  to every row of people, written in job"},
      {R"({"do":"copy","column":"code","list":"codes"})", "copy code in codes"},
      {R"({"do":"roll","options":["Heads",1,"Tails"]})", "roll: one of Heads/Tails"},
      {R"({"do":"roll","options":[]})", "roll: one of "},
      {R"({"do":"roll","options":"x"})", "roll 1 number from 1 to 6"},
      {R"({"do":"roll"})", "roll 1 number from 1 to 6"},
      {R"({"do":"roll","count":1})", "roll 1 number from 1 to 6"},
      {R"({"do":"roll","count":-2})", "roll 1 number from 1 to 6"},
      {R"({"do":"roll","count":2.5})", "roll 1 number from 1 to 6"},
      {R"({"do":"roll","count":2,"low":-3,"high":2.5})", "roll 2 numbers from -3 to 6"},
      {R"({"do":"roll","column":"score","add":true,"list":"games"})",
       "roll 1 number from 1 to 6, added to score of the picked row in games"},
      {R"({"do":"roll","column":"score","add":"yes","list":"games"})",
       "roll 1 number from 1 to 6, written to score of the picked row in games"},
      {R"({"do":"roll","column":"","add":true,"list":"games"})", "roll 1 number from 1 to 6"},
      {R"({"do":"tally","column":"cups","list":"log"})", "tally cups +1 for today in log"},
      {R"({"do":"tally","column":"cups","by":-1,"list":"log"})", "tally cups -1 for today in log"},
      {R"({"do":"tally","column":"cups","by":-2,"list":"log"})", "tally cups +1 for today in log"},
      {R"({"do":"tally","column":"cups","by":-1.0,"list":"log"})", "tally cups +1 for today in log"},
      {R"({"do":"speak","column":"word","list":"words"})", "speak word in words"},
      {R"({"do":"group_up","groups":"three","list":"kids","into":"team"})",
       "group_up in kids, into 2 teams, written in team"},
      {R"({"do":"group_up","size":3,"list":"kids","into":"*","among_ticked":"here"})",
       "group_up in kids, groups of 3, written in the whole row, only rows ticked in here"},
      {R"({"do":"pick_next","list":"jobs","unless_ticked":"done"})",
       "pick_next in jobs, passing over rows ticked in done"},
      {R"({"do":"ask_model","job":"sum up","from":{"box":1},"with":"","list":"notes"})",
       "ask_model sum up, reading the_text_box, writing none, in notes"},
      {R"({"do":"ask_model","job":"tidy","from":"text","into":"*","with":"tone","list":"notes"})",
       "ask_model tidy, reading text, writing the whole row (with: tone), in notes"},
      {R"({"do":"open_link","column":"site","as":"web","list":"shops"})", "open_link site as web in shops"},
      {R"({"do":"pick_random","list":"meals","unless_ticked":"out","unless_recent":{"column":"last_had"}})",
       "pick_random in meals, leaving out rows ticked in out, leaving out rows whose last_had is in the last days"},
      {R"({"do":"use_service","service":"web.weather","list":"days"})", "use_service web.weather in days"},
      {R"({"do":"reveal","list":"cards"})", "reveal in cards"},
      {R"({"list":"cards"})", " in cards"},
      {R"("not an action")", " in "},
  };
  // The action's own JSON is the failure message, as many rows share the same expected text.
  for (const auto& c : cases) EXPECT_EQ(builder::describe_button_actions(parse(c.action)), c.text) << c.action;
}

// The props come as JSON text and are parsed here. The key is what an action's "list" is matched
// against, so a button finds its table by it.
core::WidgetNode part(std::string type, std::string key, std::string props) {
  core::WidgetNode w;
  w.widget_type = std::move(type);
  w.binding_key = std::move(key);
  w.props = parse(props);
  return w;
}

// For the first action the stamp is last_checked: rate is one of its outputs, and checked_count is
// a number column. The row button already writes last_checked as an output, so its stamp moves on
// to updated_at. The second table shares the key "rates", but its other_checked is not taken.
TEST(SetServiceStampColumns, TheFirstTextColumnThatNamesALookUp) {
  std::vector<core::WidgetNode> parts{
      part(
          "data.grid", "rates",
          R"({"columns":["rate","Updated","checked_count","last_checked","updated_at"],"number_columns":["checked_count"]})"),
      part("data.grid", "rates", R"({"columns":["other_checked"]})"),
      part("action.press", "", R"({"actions":[{"do":"use_service","list":"rates","outputs":{"r":"rate","n":5}},
                                              {"do":"use_service","list":"nowhere","stamp":"kept"},
                                              {"do":"set","list":"rates"}],
                                   "row_buttons":[{"actions":[{"do":"use_service","list":"rates",
                                                              "outputs":{"t":"last_checked"}}]}]})"),
  };
  // The copy differs from the button before it by the lock alone, so any difference in the outcome
  // comes from the lock.
  parts.push_back(parts[2]);
  parts.back().props["locked"] = true;
  // Taken by value before the call, so that the comparison afterwards is with the old props and
  // not with the part itself.
  const Value locked = parts.back().props;
  builder::set_service_stamp_columns(parts);
  EXPECT_EQ(parts.back().props, locked);
  // The reference is taken after the push_back, which may move the parts and would leave an
  // earlier one dangling.
  const Value& actions = parts[2].props["actions"];
  EXPECT_EQ(actions[0]["stamp"], Value("last_checked"));
  // A stamp already set survives, even though no table has the key "nowhere".
  EXPECT_EQ(actions[1]["stamp"], Value("kept"));
  // This action names the same table as the first, but it fetches nothing, so it has no time to
  // record.
  EXPECT_FALSE(actions[2].contains("stamp"));
  // Row buttons hold their actions one level deeper than the part's own, and they are stamped too.
  EXPECT_EQ(parts[2].props["row_buttons"][0]["actions"][0]["stamp"], Value("updated_at"));
}

// Each fetch writes the time into the stamp column: a look-up word must be a
// word of the column's name, never inside "absent_reason", "consent" or
// "composted".
TEST(SetServiceStampColumns, TheLookUpWordIsAWordOfItsOwn) {
  // Four names come before as_of and hold a look-up word inside another word, as "overlooked"
  // holds "looked". Matching by pieces of a name would pick one of them first.
  std::vector<core::WidgetNode> parts{
      part("data.grid", "guests", R"({"columns":["name","absent_reason","consent","composted","overlooked","as_of"]})"),
      part("action.press", "", R"({"actions":[{"do":"use_service","list":"guests","outputs":{}}]})"),
  };
  builder::set_service_stamp_columns(parts);
  EXPECT_EQ(parts[1].props["actions"][0]["stamp"], Value("as_of"));
  parts[0].props["columns"] = Value::array({"name", "absent_reason", "consent"});
  // The stamp from the first call has to go, because a stamp already there is kept and would hide
  // what the second call finds. With as_of gone no column fits, and the action is left without a
  // stamp rather than given a poor one.
  parts[1].props["actions"][0].erase("stamp");
  builder::set_service_stamp_columns(parts);
  EXPECT_FALSE(parts[1].props["actions"][0].contains("stamp"));
}

// The setting grows from a text to a list when a second name joins, and a name already there is
// not added twice. A column the action already uses under "marks" or "among_ticked" is not added
// either. Entries that are no texts are dropped: 5 is replaced outright, and ["a",3,"b"] with "c"
// becomes a, b, c.
TEST(AddUnlessTickedColumn, OneNameAsATextMoreAsAList) {
  const struct {
    std::string_view action;
    std::string_view column;
    std::string_view after;
  } cases[] = {
      {R"({"unless_ticked":"away"})", "ill", R"({"unless_ticked":["away","ill"]})"},
      {R"({"unless_ticked":"away"})", "away", R"({"unless_ticked":"away"})"},
      {R"({"marks":"ill"})", "ill", R"({"marks":"ill"})"},
      {R"({"among_ticked":"ill"})", "ill", R"({"among_ticked":"ill"})"},
      {R"({"unless_ticked":5})", "away", R"({"unless_ticked":"away"})"},
      {R"({"unless_ticked":["a",3,"b"]})", "c", R"({"unless_ticked":["a","b","c"]})"},
      {R"({})", "away", R"({"unless_ticked":"away"})"},
  };
  for (const auto& c : cases) {
    // The call changes the action in place, so each row starts from its own parse.
    Value action = parse(c.action);
    builder::add_unless_ticked_column(action, c.column);
    EXPECT_EQ(compact(action), c.after) << c.action;
  }
}

}  // namespace
