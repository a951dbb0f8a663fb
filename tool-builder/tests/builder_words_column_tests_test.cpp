// Tests over one column: named in a request, dates, plain figures, state
// columns and JSON columns.

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/filler_words.hpp"

namespace words_test {
namespace {

namespace b = quorvel::builder;

// Both matchers get the same name and text because they part ways on plurals: the first finds the
// column "books" through "book" but not "book" through "books", and the second does the reverse.
TEST(ColumnMatchers, NamedInRequest) {
  struct Case {
    std::string_view name;
    std::string_view prepared;
    bool newly;  // column_newly_named_in_request, nothing taken
    bool words;  // column_words_in_request
  };
  // The prepared texts start and end with a space, so a word at either edge can still be matched
  // as a whole. "total" is not found in "subtotal", and "paid_at" needs more than its "at".
  for (const Case& c :
       {Case{"books", " add the book i read ", true, false}, Case{"book", " add the books i read ", false, true},
        Case{"start_time", " note the start times ", false, true},
        Case{"due_date", " when is the due date ", true, true}, Case{"at", " look at it ", true, true},
        Case{"paid_at", " at noon ", false, false}, Case{"total", " the subtotal ", false, false}}) {
    EXPECT_EQ(b::column_newly_named_in_request(c.name, {}, c.prepared), c.newly) << c.name;
    EXPECT_EQ(b::column_words_in_request(c.name, c.prepared), c.words) << c.name;
  }
  // A taken column is no longer newly named even when the request spells it out, while
  // column_chosen_or_named accepts it from the taken list alone, with a text that does not mention
  // it.
  const Texts taken{"due_date"};
  EXPECT_FALSE(b::column_newly_named_in_request("due_date", taken, " the due date "));
  EXPECT_TRUE(b::column_chosen_or_named("due_date", taken, " nothing "));
  EXPECT_TRUE(b::column_chosen_or_named("paid_by", {}, " who paid by "));
  EXPECT_FALSE(b::column_chosen_or_named("paid_by", {}, " unpaid by "));
}

TEST(ColumnMatchers, PiecesAndStems) {
  const Views wanted{"date", "when"};
  // Names are compared piece by piece between underscores: "due_date" has the piece "date",
  // whereas "update" merely contains those letters.
  EXPECT_TRUE(b::column_words_match_any("due_date", wanted));
  EXPECT_FALSE(b::column_words_match_any("update", wanted));
  EXPECT_TRUE(b::name_has_word_today("done_todays"));
  EXPECT_FALSE(b::name_has_word_today("todayish_done"));
  EXPECT_TRUE(b::name_has_word_today("today"));

  const Texts stems{"compan"};
  EXPECT_TRUE(b::column_stem_in_words("companies", "", "", stems));
  EXPECT_TRUE(b::column_stem_in_words("company", "", "", stems));
  EXPECT_FALSE(b::column_stem_in_words("company", "x", "company", stems));

  const Views listed{"thi", "cat", "week"};
  // Both pieces have an entry in the list, "week" as it stands and "this" as "thi" without its s,
  // yet the name is refused. "cats" does count through "cat".
  EXPECT_FALSE(b::column_name_has_listed_word("this_week", listed));
  EXPECT_TRUE(b::column_name_has_listed_word("cats_fed", listed));
}

TEST(ColumnMatchers, MatchesAnyName) {
  const b::BuilderList grid = list("jobs", "Jobs", {"job", "note", "to", "due_date"});
  struct Case {
    std::string_view column;
    Texts wanted;
    bool matches;
  };
  // Word order and completeness matter: "due_date" is found inside "the_due_date" but not in
  // "date_due" or "due_on". Equality alone is not enough, as "job" shows for a list keyed "jobs".
  // The conditional passes "note" as the second argument just for the last case, and there the
  // same name is refused.
  for (const Case& c : {Case{"note", {"notes"}, true}, Case{"to", {"to_do"}, false}, Case{"job", {"job"}, false},
                        Case{"due_date", {"the_due_date"}, true}, Case{"due_date", {"date_due"}, false},
                        Case{"due_date", {"due_on"}, false}, Case{"note", {"note"}, false}})
    EXPECT_EQ(
        b::column_matches_any_name(c.column, c.column == "note" && c.wanted[0] == "note" ? "note" : "", grid, c.wanted),
        c.matches)
        << c.column;
}

TEST(ColumnMatchers, UnusedByActions) {
  // The words "column" and "do" are keys in the button's action, and "column" is also a grid
  // column. Neither counts as use; "done" does, because an action has it as a value.
  const std::vector<quorvel::core::WidgetNode> parts = {
      part("b1", "action.press", "Done", R"({"actions":[{"do":"set","column":"done","to":true}]})"),
      part("g1", "data.grid", "Jobs", R"({"columns":["column","done"]})")};
  EXPECT_FALSE(b::column_unused_by_actions("done", parts));
  EXPECT_TRUE(b::column_unused_by_actions("column", parts));
  EXPECT_TRUE(b::column_unused_by_actions("do", parts));
}

TEST(ColumnTests, PlainNumberColumns) {
  const Texts singles{"price", "quantity", "total"};
  struct Case {
    std::string_view name;
    std::string_view holds;
    bool worked_out;
    bool plain;
  };
  // "price_per_quantity" fails on "per" and "price__quantity" on the empty piece between its
  // underscores, two words that is_not_captured_word turns down. "prices" passes through its
  // singular. For a worked-out "total_price" the kind decides: money is refused, text is accepted.
  for (const Case& c : {Case{"price_per_quantity", "number", false, false}, Case{"price_price", "number", false, true},
                        Case{"total_price", "number", false, true}, Case{"total_price", "money", true, false},
                        Case{"grand_total", "money", true, false}, Case{"overall_x", "money", true, false},
                        Case{"total_price", "text", true, true}, Case{"so_far", "number", false, false},
                        Case{"prices", "number", false, true}, Case{"price__quantity", "number", false, false},
                        Case{"prices_quantity", "number", false, true}})
    EXPECT_EQ(b::is_plain_number_column(c.name, J(std::string(R"({"holds":")") + std::string(c.holds) + "\"}"),
                                        c.worked_out, b::kNumberNameCapturedWords, singles),
              c.plain)
        << c.name;
}

TEST(ColumnTests, JsonColumns) {
  EXPECT_TRUE(b::key_has_word(J(R"({"key":"total_prices"})"), "the price of it"));
  EXPECT_FALSE(b::key_has_word(J(R"({"key":"tax_rate"})"), "tax"));
  EXPECT_FALSE(b::key_has_word(J(R"({"key":5})"), "five"));

  EXPECT_TRUE(b::column_holds_date(J(R"({"holds":"date"})")));
  EXPECT_FALSE(b::column_holds_date(J(R"({"holds":"Date"})")));

  for (const char* name : {"Selected", "is running", "timer"})
    EXPECT_FALSE(b::is_not_state_column(J(std::string(R"({"name":")") + name + "\"}"))) << name;
  for (const char* column : {R"({"name":"is_done"})", R"({"name":"selected_at"})", R"({})"})
    EXPECT_TRUE(b::is_not_state_column(J(column))) << column;

  EXPECT_EQ(b::column_spec_from_json(J(R"({"name":"Due Date","holds":"date"})")), (b::ColumnSpec{"due_date", "date"}));
  EXPECT_EQ(b::column_spec_from_json(J(R"({"name":"Notes"})")), (b::ColumnSpec{"notes", "text"}));
  // Lowercasing reaches beyond ASCII, and an empty "holds" is kept as given; the default "text" is
  // for a missing one.
  EXPECT_EQ(b::column_spec_from_json(J(R"({"name":"Ä","holds":""})")), (b::ColumnSpec{"ä", ""}));
  EXPECT_EQ(b::column_spec_from_json(J(R"({"name":"!!"})")), std::nullopt);
  EXPECT_EQ(b::column_spec_from_json(J(R"({"name":3})")), std::nullopt);
}

TEST(ColumnTests, CountsAndWhoOrDay) {
  EXPECT_EQ(b::count_columns_named_in_text(Texts{"due_date", "first_published", "notes"},
                                           " the due date due date and the year "),
            2U);
  // Three answers share one number: 2 for no column, 1 for yes, 0 for no. Code that tests the
  // result for truth would take 2 for yes.
  EXPECT_EQ(b::is_who_or_day_column(std::nullopt), 2);
  EXPECT_EQ(b::is_who_or_day_column("assigned_to"), 1);
  EXPECT_EQ(b::is_who_or_day_column("Who"), 0);
}

TEST(ColumnTests, DateColumns) {
  const auto grid = part("g", "data.grid", "", R"({"date_columns":["start", 4]})");
  const Texts skip{"due_soon", "updated"};
  struct Case {
    std::string_view name;
    bool of_part;
    bool for_filter;
  };
  // The filter test is the narrower one: "expiry" and "day" pass for the part but not for the
  // filter. A name in skip fails both, and "birthday" does not pass through its ending "day".
  for (const Case& c : {Case{"start", true, true}, Case{"due_soon", false, false}, Case{"expiry", true, false},
                        Case{"day", true, false}, Case{"birthday", false, false}, Case{"date_paid", true, true}})
    EXPECT_EQ(
        std::pair(b::is_date_column_of_part(c.name, grid, skip), b::is_date_column_for_filter(c.name, grid, skip)),
        std::pair(c.of_part, c.for_filter))
        << c.name;

  // Membership in a list outweighs the name: "paid_by" and "done_on" are turned down as number and
  // tick columns, although "signed_by" and the bare ending "_on" pass. "weekday" is no date
  // either.
  const Texts numbers{"paid_by"}, ticks{"done_on"}, photos{}, dates{"start"};
  for (const auto& [name, date] : std::vector<std::pair<std::string_view, bool>>{{"paid_by", false},
                                                                                 {"done_on", false},
                                                                                 {"signed_by", true},
                                                                                 {"start", true},
                                                                                 {"when", true},
                                                                                 {"weekday", false},
                                                                                 {"_on", true},
                                                                                 {"expires", true}})
    EXPECT_EQ(b::is_date_column_for_rules(name, numbers, ticks, photos, dates), date) << name;
}

}  // namespace
}  // namespace words_test
