/*
 * Checks the two ways a list gets tied to an earlier one: by a column whose name matches the
 * earlier list's first column, and by asking the model whether the second list belongs to the
 * first. Both leave their result on the pass, as an entry in rows_of and the earlier list's key in
 * pickable. The model's yes may also add the linking column, both to the pass's view of the list
 * and to the tool's parts. The last test sends the same question through a served model instead of
 * a scripted one.
 */
#include <gtest/gtest.h>

#include "builder_wiring_support.hpp"
#include "quorvel/builder/phrases/list_titles.hpp"
#include "quorvel/builder/wiring/wiring_prompts.hpp"

namespace wiring_test {
namespace {

// Writes the props as JSON text by hand, without escaping, so column names must not hold quotes or
// backslashes. The second argument is one column name, not several: props_of({"date", "client"},
// "date") gives {"columns":["date","client"],"date_columns":["date"]}, and an empty one leaves the
// key out.
std::string props_of(std::initializer_list<std::string_view> columns, std::string_view dates = "") {
  std::string out = R"({"columns":[)";
  bool first = true;
  for (std::string_view c : columns) {
    out += (first ? "\"" : ",\"") + std::string(c) + "\"";
    first = false;
  }
  out += "]";
  if (!dates.empty()) out += R"(,"date_columns":[")" + std::string(dates) + "\"]";
  return out + "}";
}

// The name becomes the test's suffix, so it must be unique and made of letters, digits and
// underscores, as GoogleTest requires.
struct RuleCase {
  const char* name;
  std::string first;   // the earlier list's props
  std::string second;  // the later list's props
  std::string link;    // "list from from_column by", or empty for none
};

class LinksByRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LinksByRule, FindsTheFirstColumnNamingAnEarlierList) {
  const RuleCase& c = GetParam();
  Tool tool{{table("a", "first", "First", c.first), table("b", "second", "Second", c.second)}, {}};
  PassOver over(tool, "");
  b::find_rows_of_links(over.pass);
  // A link is flattened to four words, such as "second first client client_name", where the last
  // is the column in the later list. Without a link the text stays empty and equals the empty
  // expectation.
  std::string found;
  for (const b::RowsOfLink& link : over.pass.rows_of)
    found = link.list + " " + link.from + " " + link.from_column + " " + link.by;
  EXPECT_EQ(found, c.link);
  // The earlier list becomes pickable exactly when a link to it was found.
  EXPECT_EQ(over.pass.pickable.size(), c.link.empty() ? 0u : 1u);
}

// A longer name such as "client" also matches as a piece of "client_name" and in the plural, but
// the three-letter "box" matches only as a whole, so neither "box_size" nor "boxes" links. A first
// column that is a date, by its name or by date_columns, never links. A two-column list is not
// linked through its own first column, and matching is case-sensitive, so "Client" does not find
// "client".
INSTANTIATE_TEST_SUITE_P(
    Cases, LinksByRule,
    ::testing::Values(
        RuleCase{"same_name", props_of({"client", "phone"}), props_of({"date", "client", "price", "paid"}, "date"),
                 "second first client client"},
        RuleCase{"piece_of_name", props_of({"client", "phone"}), props_of({"date", "client_name", "price"}),
                 "second first client client_name"},
        RuleCase{"plural", props_of({"team", "coach"}), props_of({"name", "teams"}), "second first team teams"},
        RuleCase{"date_first_never_linked", props_of({"when", "what"}), props_of({"x", "when"}), ""},
        RuleCase{"date_column_first", props_of({"logged", "what"}, "logged"), props_of({"x", "logged"}), ""},
        RuleCase{"short_name_whole", props_of({"box", "size"}), props_of({"item", "box"}), "second first box box"},
        RuleCase{"short_name_no_piece", props_of({"box", "size"}), props_of({"item", "box_size"}), ""},
        RuleCase{"singular_is_bytes", props_of({"box", "size"}), props_of({"item", "boxes"}), ""},
        RuleCase{"own_first_in_two_columns", props_of({"tag", "colour"}), props_of({"tag", "text"}), ""},
        RuleCase{"no_lower_casing", props_of({"Client", "phone"}), props_of({"x", "client"}), ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With a changed set, a link stored in a list's props is read back and name matching runs only for
// the changed lists. Jobs also has a "client" column but is not in the set, so it gets no link.
TEST(ListLinks, AChangedToolReadsStoredLinksAndMatchesOnlyChangedLists) {
  Tool tool{{table("a", "clients", "Clients", props_of({"client", "phone"})),
             table("b", "jobs", "Jobs", props_of({"date", "client", "price"})),
             table("c", "visits", "Visits", R"({"columns":["client","when","notes"],
                    "link":{"kind":"rows_of","from":"clients","from_column":"client","by":5}})")},
            {}};
  // Holds part ids, not list keys. The pass only keeps a span over this vector, so it must live as
  // long as the pass is used.
  const std::vector<std::string> changed = {"c"};
  PassOver over(tool, "");
  over.pass.changed = std::span<const std::string>(changed);
  b::find_rows_of_links(over.pass);
  // Both links are for visits: first the stored one, whose "by" is the number 5 and reads as
  // empty, then the one matched by name. Visits has three columns, so its own first column may
  // link here, unlike in the two-column rule case.
  ASSERT_EQ(over.pass.rows_of.size(), 2u);
  EXPECT_EQ(over.pass.rows_of[0].list, "visits");
  EXPECT_EQ(over.pass.rows_of[0].by, "");  // not a text
  EXPECT_EQ(over.pass.rows_of[1].list, "visits");
  EXPECT_EQ(over.pass.rows_of[1].by, "client");
}

// Visits has no column named like "place", so the name rule finds nothing and the question has to
// decide. Parts b and b2 share the key "visits" and so show the same list twice, which lets a test
// check that an added column reaches both.
Tool places_and_visits() {
  return Tool{{table("a", "places", "Places", props_of({"place", "address"})),
               table("b", "visits", "Visits", R"({"columns":["date","who_came"],"date_columns":["date"]})"),
               table("b2", "visits", "Visits copy", R"({"columns":["date","who_came"]})"),
               table("c", "ladder", "Club ladder", props_of({"player", "points"})),
               table("d", "apart", "Apart", R"({"columns":["x","y"],"stands_alone":false})")},
              {}};
}

TEST(BelongsWiring, AYesTiesTheListAndAddsTheColumnAfterALeadingDate) {
  Trace trace;
  ScriptedModel model;
  model.answer("second_list_belongs", R"({"belongs":true})");
  Tool tool = places_and_visits();
  // The line break and the double space come out as single spaces in the prompt, so the request is
  // put on one line before it is sent.
  PassOver over(tool, "Places I take visitors\nand  a log of each visit", model);
  run(b::wire_belongs(over.pass));

  ASSERT_EQ(model.asks.size(), 1u);  // the ladder stands whole; "stands_alone" is never asked about
  EXPECT_EQ(model.asks[0].system, b::kSecondListBelongsPrompt);
  EXPECT_EQ(model.asks[0].max_tokens, 30u);
  EXPECT_EQ(model.asks[0].user,
            "The user wrote: Places I take visitors and a log of each visit\nFIRST: Places (place, address)\n"
            "SECOND: Visits (date, who_came)");
  EXPECT_EQ(
      compact(model.asks[0].schema),
      R"({"additionalProperties":false,"properties":{"belongs":{"type":"boolean"}},"required":["belongs"],"type":"object"})");

  // The new link's column takes its name from the first column of the earlier list, "place".
  ASSERT_EQ(over.pass.rows_of.size(), 1u);
  EXPECT_EQ(over.pass.rows_of[0].by, "place");
  EXPECT_EQ(over.pass.pickable, (std::vector<std::string>{"places"}));
  EXPECT_EQ(over.pass.lists[1].columns, (std::vector<std::string>{"date", "place", "who_came"}));
  // The label text gets the new column at its end, whereas the column list has it straight after
  // the date, so the two orders differ on purpose in these checks.
  EXPECT_EQ(over.pass.lists[1].column_labels, "date (date), who_came, place");
  EXPECT_EQ(compact(tool.parts[1].props["columns"]), R"(["date","place","who_came"])");
  EXPECT_EQ(compact(tool.parts[2].props["columns"]), R"(["date","place","who_came"])");  // same key, date first

  const auto lines = trace.step("wire_belongs");
  // One line for the list that was asked about and one for the list settled as whole without a
  // question, which is traced with belongs false.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(compact(lines[0]),
            R"({"belongs":true,"first":"Places","second":"Visits","stands_whole":false,"step":"wire_belongs"})");
  EXPECT_EQ(lines[1]["stands_whole"], true);
  EXPECT_EQ(lines[1]["belongs"], false);
}

// Jobs already has a "tool" column, so even a yes adds neither a link nor a second column of that
// name.
TEST(BelongsWiring, AYesForAListThatHasTheColumnAddsNothing) {
  ScriptedModel model;
  model.answer("second_list_belongs", R"({"belongs":true})");
  Tool tool{{table("a", "tools", "Tools", props_of({"tool", "shelf"})),
             table("b", "jobs", "Jobs", props_of({"job", "done", "tool"}))},
            {}};
  PassOver over(tool, "", model);
  over.pass.rows_of.clear();  // no rule pass: the question decides
  run(b::wire_belongs(over.pass));
  EXPECT_TRUE(over.pass.rows_of.empty());
  EXPECT_EQ(over.pass.lists[1].columns.size(), 3u);
}

// Every failed answer is a no, traced as such.
class BelongsFailures : public ::testing::TestWithParam<const char*> {};

TEST_P(BelongsFailures, AnswerNo) {
  Trace trace;
  ScriptedModel model;
  model.answer("second_list_belongs", GetParam());
  Tool tool = places_and_visits();
  PassOver over(tool, "", model);
  run(b::wire_belongs(over.pass));
  EXPECT_TRUE(over.pass.rows_of.empty());
  // The line is written even though the answer could not be used, and its first entry is for
  // visits, the only list asked about.
  EXPECT_EQ(trace.step("wire_belongs")[0]["belongs"], false);
}

// The last three are valid JSON of the wrong shape: a text where a boolean is due, an object
// without the key, and an array at the top level. None of them may count as a yes.
INSTANTIATE_TEST_SUITE_P(Answers, BelongsFailures,
                         ::testing::Values("!", R"({"belongs":"yes"})", R"({"other":true})", R"([true])"));

// Lacking a model does not cut the step short: it leaves the same two trace lines as a run with
// answers, and no link.
TEST(BelongsWiring, WithNoModelEveryListIsAskedAtOnceAndAnswersNo) {
  Trace trace;
  Tool tool = places_and_visits();
  PassOver over(tool, "places and visits");
  run(b::wire_belongs(over.pass));
  EXPECT_TRUE(over.pass.rows_of.empty());
  EXPECT_EQ(trace.step("wire_belongs").size(), 2u);
}

// Titles match whatever their case, and "Withdrawn" is refused although it has "draw" inside the
// word. With a neutral title like "Games" the columns decide, and both halves of a pair are
// needed: "team_a" with "score" is not enough.
TEST(ListTitles, WholeListsByTitleOrPairedColumns) {
  const std::vector<std::string> none = {"name", "score"};
  EXPECT_TRUE(b::title_suits_draw_or_fixtures("Club LADDER", none));
  EXPECT_TRUE(b::title_suits_draw_or_fixtures("Weekly fixtures", none));
  EXPECT_FALSE(b::title_suits_draw_or_fixtures("Withdrawn", none));
  EXPECT_TRUE(b::title_suits_draw_or_fixtures("Games", std::vector<std::string>{"home_team", "away_team"}));
  EXPECT_TRUE(b::title_suits_draw_or_fixtures("Games", std::vector<std::string>{"team_a", "team_b"}));
  EXPECT_FALSE(b::title_suits_draw_or_fixtures("Games", std::vector<std::string>{"team_a", "score"}));
  // The spaces belong to the entries, so these two checks pin the spacing as well as the order of
  // the table.
  EXPECT_EQ(b::kWholeListTitleWords.front(), " ladder");
  EXPECT_EQ(b::kWholeListTitleWords.back(), " whole ");
}

// The same question through the real engine side and the stand-in server:
// answered, refused and malformed.
TEST(BelongsWiring, AgainstTheModelServer) {
  // Each entry holds the model's content, whether the server refuses, and whether a link is
  // expected. The third is JSON cut off before its value, which has to end as a no just like the
  // refusal.
  for (const auto& [content, refused, belongs] : std::vector<std::tuple<std::string, bool, bool>>{
           {R"({"belongs":true})", false, true}, {"", true, false}, {R"({"belongs":)", false, false}}) {
    json::Value rules = json::Value::array();
    // The refusal is keyed on words of the prompt, while the answers are keyed on the question's
    // name, so rewording that prompt can stop this rule from matching.
    if (refused)
      rules.push_back(chat_refusal("belongs to one row of the FIRST", 500));
    else
      rules.push_back(chat_rule("second_list_belongs", {content}));
    auto served = serve(script_of(rules));
    ASSERT_TRUE(served);
    Tool tool = places_and_visits();
    PassOver over(tool, "places and visits", *served->access);
    run(b::wire_belongs(over.pass));
    EXPECT_EQ(over.pass.rows_of.size(), belongs ? 1u : 0u) << content;
    const auto bodies = served->chat_bodies();
    // Only the first request body is read below, so the test does not depend on how many requests
    // a refused or malformed answer leads to.
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies[0]["max_tokens"], 30);
    EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "second_list_belongs");
  }
}

}  // namespace
}  // namespace wiring_test
