// Wiring fall-backs, list finders and the props built from a list's columns.

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/words/column_props.hpp"
#include "quorvel/builder/words/list_finders.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"

namespace words_test {
namespace {

namespace b = quorvel::builder;
using Found = std::optional<std::string_view>;
using Added = std::vector<b::ColumnSpec>;

TEST(WiringFallbacks, AddedColumns) {
  // Collects, in call order, the columns the fall-backs had to invent. A column that is given
  // comes back as it is and adds nothing.
  Added added;
  EXPECT_EQ(b::width_or_default(std::nullopt), "width");
  EXPECT_EQ(b::depth_or_default("deep"), "deep");
  EXPECT_EQ(b::notes_title_or_default(std::nullopt), "Notes");
  EXPECT_EQ(b::date_column_or_add("when", added), "when");
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(b::date_column_or_add(std::nullopt, added), "date");
  EXPECT_EQ(b::start_column_or_add(std::nullopt, added), "start");
  // With "minutes" as the second argument no end column is made: the call returns nullopt and
  // leaves added alone, which is why the list below has a single "end".
  EXPECT_EQ(b::end_column_or_add(std::nullopt, "minutes", added), std::nullopt);
  EXPECT_EQ(b::end_column_or_add(std::nullopt, std::nullopt, added), "end");
  EXPECT_EQ(added, (Added{{"date", "date"}, {"start", "text"}, {"end", "text"}}));

  struct Case {
    std::vector<b::ListFirstColumn> others;
    std::string_view prepared;
    std::string expected;
  };
  // A resource word in the text names the column in the singular, but it must be a whole word:
  // "courtroom" does not count as "court" and falls back to "unit". The first column of another
  // list wins over the text, so "bikes" gives "bike" despite "rooms".
  for (const Case& c : {Case{{}, " book the courts ", "court"}, Case{{}, " book a courtroom ", "unit"},
                        Case{{}, " our units and rooms ", "unit"}, Case{{}, " a boat ", "boat"},
                        Case{{{"bikes", "bikes"}}, " the rooms ", "bike"}}) {
    Added more;
    EXPECT_EQ(b::resource_column_or_add(std::nullopt, c.others, b::kResourceWords, c.prepared, more), c.expected);
    EXPECT_EQ(more, (Added{{c.expected, "text"}}));
  }
  Added none;
  EXPECT_EQ(b::resource_column_or_add("room", {}, b::kResourceWords, " x ", none), "room");
  EXPECT_TRUE(none.empty());
}

TEST(WiringFallbacks, ColumnsPicked) {
  // "updated" and "birthday" contain "date" and "day" but are passed over; of the two names that
  // qualify, the earlier in the list wins.
  EXPECT_EQ(b::date_named_column(std::nullopt, Texts{"updated", "birthday", "start_day", "due_date"}), "start_day");
  EXPECT_EQ(b::date_named_column(std::nullopt, Texts{"updated", "birthday"}), std::nullopt);
  const Texts names{"a", "b", "c"};
  const Texts taken{"a", "b", "c"};
  // With "a", "b" and "c" taken there is nothing left to return. A null taken list means no column
  // is taken, while the last argument names one more to avoid.
  EXPECT_EQ(b::first_free_column(std::nullopt, names, &taken, std::nullopt), std::nullopt);
  EXPECT_EQ(b::first_free_column(std::nullopt, names, nullptr, "a"), Found("b"));
  EXPECT_EQ(b::first_column_besides(std::nullopt, names, "a", Texts{"b"}), Found("c"));
  // The choice does not follow list order here: "planned_minutes" comes last and still beats
  // "time_spent" and "actual_minutes". The done column does go by order, since "found_at" is taken
  // before a plain "done".
  EXPECT_EQ(b::planned_time_column_or_find(std::nullopt, Texts{"time_spent", "actual_minutes", "planned_minutes"}),
            Found("planned_minutes"));
  EXPECT_EQ(b::done_column_or_find(std::nullopt, Texts{"name", "found_at", "done"}), Found("found_at"));
  EXPECT_EQ(b::done_column_or_find("given", names), Found("given"));
}

TEST(WiringFallbacks, ListsPicked) {
  // The first list has date columns that are numbers, not text. It satisfies
  // first_list_with_dates, which accepts such entries, but not first_list_date_column, which
  // passes on to the list with a text.
  const std::vector<b::BuilderList> lists = {
      list("nums", "", {"a"}, R"({"date_columns":[1,2]})"),
      list("dates", "", {"d"}, R"({"date_columns":["d"],"number_columns":["hours"]})"),
      list("money", "", {"m"}, R"({"money_columns":["fee"],"number_columns":["total_minutes"]})")};
  EXPECT_EQ(b::first_list_date_column(nullptr, lists), &lists[1]);
  EXPECT_EQ(b::first_list_with_dates(nullptr, lists), &lists[0]);
  EXPECT_EQ(b::last_list_with_numbers(nullptr, lists), &lists[2]);
  EXPECT_EQ(b::last_list_with_numbers(&lists[0], lists), &lists[0]);
  EXPECT_EQ(b::has_duration_number_column(nullptr), 2);
  EXPECT_EQ(b::has_duration_number_column(&lists[2]), 1);
  // "hours" does not count as a duration column here, "total_minutes" does; 2 is the answer for no
  // list.
  EXPECT_EQ(b::has_duration_number_column(&lists[1]), 0);

  const b::BuilderList copy = b::list_or_clone(std::nullopt, lists[1]);
  EXPECT_EQ(copy.key, "dates");
  EXPECT_EQ(copy.spec, lists[1].spec);
  EXPECT_EQ(b::list_cloned(nullptr), std::nullopt);
  const b::BuilderList paged = list("k", "T", {}, "{}", "page_2", "grid_1");
  EXPECT_EQ(b::list_names_cloned(&paged), (b::ListNames{"grid_1", "k", "page_2"}));
}

TEST(ListFinders, FindsLists) {
  const std::vector<b::BuilderList> lists = {
      list("owes", "Who owes whom", {"paid_by"}, R"({"date_columns":["a", 3]})", "p1", "g1"),
      list("settle", "Settle up", {"who_paid"}, "{}", "", "g2"),
      list("shop", "Shopping", {"item", "unpaid_bills"}, R"({"date_columns":["a","b"]})", "", "g3")};
  // The first two lists also have a "paid" column but are passed over; the third is taken with
  // "unpaid_bills".
  EXPECT_EQ(b::find_payments_list(lists), &lists[2]);
  // The first list has two date entries, but one is the number 3. It counts for
  // find_list_with_two_dates and not for the finder that wants texts.
  EXPECT_EQ(b::find_list_with_date_texts(lists), &lists[2]);
  EXPECT_EQ(b::find_list_with_two_dates(lists), &lists[0]);
  const std::vector<b::BelongsToLink> links = {{"settle", "owes"}};
  // The link makes "settle" belong to "owes", so the search moves on to the next list without a
  // page. Links run one way: "owes" has a list belonging to it, "settle" has none.
  EXPECT_EQ(b::find_unlinked_list_on_page(lists, "", links), &lists[2]);
  EXPECT_EQ(b::find_unlinked_list_on_page(lists, "", {}), &lists[1]);
  EXPECT_EQ(b::find_list_of_grid_part(lists, "g3"), &lists[2]);
  EXPECT_TRUE(b::any_list_belongs_to(links, "owes"));
  EXPECT_FALSE(b::any_list_belongs_to(links, "settle"));
  EXPECT_TRUE(b::any_list_with_key(std::vector<b::ChangeListRecord>{{"shop", {}}}, "shop"));
  EXPECT_EQ(b::list_date_columns(lists[0]), (Texts{"a"}));
  EXPECT_EQ(b::list_spec_strings(lists, "date_columns"), (Texts{"a"}));
  EXPECT_TRUE(b::list_spec_strings({}, "date_columns").empty());
}

TEST(ListFinders, AmountColumn) {
  struct Case {
    const char* spec;
    std::optional<std::string> amount;
  };
  // The order of preference shows across the cases: "total_cost" beats the money column "deposit",
  // which beats "hours", and "hours" is taken when nothing else is there. A worked-out "total" is
  // skipped, and the first number column takes its place.
  for (const Case& c :
       {Case{R"({"money_columns":["deposit"],"number_columns":["hours","total_cost"]})", "total_cost"},
        Case{R"({"money_columns":["total"],"number_columns":["count","weight"],"worked_out":[{"key":"total"}]})",
             "count"},
        Case{R"({"money_columns":["deposit"],"number_columns":["hours"]})", "deposit"},
        Case{R"({"number_columns":["hours"]})", "hours"}, Case{R"({})", std::nullopt}})
    EXPECT_EQ(b::number_like_columns(list("l", "", {}, c.spec)), c.amount) << c.spec;
}

TEST(SettleProps, Plans) {
  const std::vector<b::BuilderList> lists = {
      list("costs", "Costs", {"date", "amount", "paid_by", "split_between"}, R"({"number_columns":["amount"]})"),
      list("people", "People", {"housemates", "phone"})};
  const auto plan = b::plan_settle_columns(&lists[0], {}, lists);
  ASSERT_TRUE(plan);
  EXPECT_EQ(*plan, (b::SettlePlan{"costs", "paid_by", "amount", "split_between",
                                  std::pair<std::string, std::string>{"people", "housemates"}}));
  EXPECT_EQ(
      compact(*b::settle_props_json(plan)),
      R"({"among":"split_between","amount":"amount","list":"costs","payer":"paid_by","people":["people","housemates"]})");

  // No column says who paid, so there is no plan. The choice below for list "c" names "who_for" as
  // payer and supplies the people directly.
  const b::BuilderList only_sharers = list("c", "", {"amount", "who_for"}, R"({"number_columns":["amount"]})");
  EXPECT_EQ(b::plan_settle_columns(&only_sharers, {}, lists), std::nullopt);

  const std::vector<b::SettleChoice> choices = {{"c", "friends", "name", "who_for"}};
  const auto chosen = b::plan_settle_columns(&only_sharers, choices, lists);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->payer, "who_for");
  EXPECT_EQ(chosen->people, (std::pair<std::string, std::string>{"friends", "name"}));

  const b::BuilderList alone = list("c", "", {"amount", "buyer"}, R"({"number_columns":["amount"]})");
  // Unfilled roles are written as null here, whereas the check log props further down leave the
  // key out.
  EXPECT_EQ(compact(*b::settle_props_json(b::plan_settle_columns(&alone, {}, {}))),
            R"({"among":null,"amount":"amount","list":"c","payer":"buyer","people":null})");
  EXPECT_EQ(b::settle_props_json(std::nullopt), std::nullopt);
}

TEST(SettleProps, CheckLogAndSmallObjects) {
  const b::BuilderList checks =
      list("checks", "", {"date", "checked_by", "time_done", "notes"}, R"({"date_columns":["date"]})");
  EXPECT_EQ(compact(*b::check_log_props_json(&checks)),
            R"({"date":"date","list":"checks","note":"notes","time":"time_done","who":"checked_by"})");
  const b::BuilderList date_time = list("c", "", {"date_time", "at_gate"}, R"({"date_columns":["date_time"]})");
  // A column serves one role: "date_time" is already the date, so the time comes from "at_gate".
  EXPECT_EQ(compact(*b::check_log_props_json(&date_time)), R"({"date":"date_time","list":"c","time":"at_gate"})");
  EXPECT_EQ(b::check_log_props_json(nullptr), std::nullopt);

  const std::vector<b::ListFirstColumn> pairs = {{"pets", "pet"}, {"vets", "vets"}};
  EXPECT_EQ(compact(*b::list_column_json_for_word("pets", pairs)), R"({"column":"pet","list":"pets"})");
  EXPECT_EQ(compact(*b::list_column_json_for_word("vet", pairs)), R"({"column":"vets","list":"vets"})");
  EXPECT_EQ(b::list_column_json_for_word("cat", pairs), std::nullopt);
  EXPECT_EQ(compact(*b::list_column_json(std::pair<std::string, std::string>{"l", "c"})),
            R"({"column":"c","list":"l"})");
  EXPECT_EQ(compact(*b::not_ticked_rule_json("paid")), R"({"column":"paid","value":"","when":"not_ticked"})");
}

TEST(ColumnProps, MarkedPicture) {
  const Views words{"angle", "degree"};
  const std::vector<b::BuilderList> lists = {
      list("none", "", {"name"}, R"({"number_columns":["reps"],"date_columns":["d"]})"),
      list("knees", "", {"knee_angle_degrees", "reps"}, R"({"number_columns":["knee_angle_degrees","reps"]})"),
      list("dated", "", {"when", "angle"}, R"({"number_columns":["angle"],"date_columns":["when"]})")};
  // The first list has numbers but no column with a wanted word, so the second wins. Without a
  // date column its key is left out; a dated list gives date_column, and the undated one with
  // "spot" gives name_column instead.
  EXPECT_EQ(compact(*b::marked_picture_props_json(words, lists)),
            R"({"list":"knees","value_column":"knee_angle_degrees"})");
  EXPECT_EQ(compact(*b::marked_picture_props_json(words, std::span(lists).subspan(2))),
            R"({"date_column":"when","list":"dated","value_column":"angle"})");
  const std::vector<b::BuilderList> named = {list("n", "", {"spot", "angle"}, R"({"number_columns":["angle"]})")};
  EXPECT_EQ(compact(*b::marked_picture_props_json(words, named)),
            R"({"list":"n","name_column":"spot","value_column":"angle"})");
  EXPECT_EQ(b::marked_picture_props_json(words, std::span(lists).first(1)), std::nullopt);
}

TEST(ColumnProps, EventLogAndClock) {
  struct Case {
    b::BuilderList list;
    std::optional<std::string> event_log;
    std::optional<std::string> date_time;
  };
  // The two results are independent. "shifts" has a day and a time but no kind, so it gives a
  // clock and no log. "weekday" is not taken as a date in "e" or "w". "empty" has no columns, and
  // its date comes from the spec alone.
  const std::vector<Case> cases = {
      {list("birds", "", {"seen_at", "bird_type", "notes"}, R"({"date_columns":["seen_at"]})"),
       R"({"kind":"bird_type","list":"birds","time":"seen_at"})", R"({"date":"seen_at","list":"birds"})"},
      {list("x", "", {"what", "where"}, "{}"), std::nullopt, std::nullopt},
      {list("shifts", "", {"day", "start_time"}, "{}"), std::nullopt,
       R"({"date":"day","list":"shifts","time":"start_time"})"},
      {list("e", "", {"event", "weekday", "logged_when"}, "{}"), R"({"kind":"event","list":"e","time":"logged_when"})",
       R"({"list":"e","time":"logged_when"})"},
      {list("empty", "", {}, R"({"date_columns":["d"]})"), std::nullopt, R"({"date":"d","list":"empty"})"},
      {list("w", "", {"weekday", "kind"}, "{}"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<b::BuilderList> one{c.list};
    const auto log = b::event_log_props_json(one);
    const auto clock = b::date_time_props_json(one);
    // Unwrapping just when there is a value lets a missing result compare equal to nullopt instead
    // of failing on it.
    EXPECT_EQ(log ? std::optional(compact(*log)) : std::nullopt, c.event_log) << c.list.key;
    EXPECT_EQ(clock ? std::optional(compact(*clock)) : std::nullopt, c.date_time) << c.list.key;
  }
}

}  // namespace
}  // namespace words_test
