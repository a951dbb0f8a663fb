// The collectors over a list's columns: filters by a column test or by
// membership, labels with kinds, choices offered to the model, the columns
// a change added, and the typed-column lists read back from props.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/column_collectors.hpp"
#include "quorvel/builder/collections/column_filters.hpp"
#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/collections/table_columns.hpp"
#include "quorvel/builder/collections/typed_columns.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::ColumnSpec;
using quorvel::core::WidgetNode;
using words_test::compact;
using words_test::J;
using words_test::list;
using words_test::part;
using words_test::Texts;
using Views = std::vector<std::string_view>;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// The number after the names is a skip count: it drops names from the front before the test runs.
// The text after it names one column to leave out. Matches come back in the order of the input,
// with duplicates kept.
TEST(ColumnFilters, SkipCountsAndAppending) {
  const Texts names = {"company", "companies", "rate", "company"};
  // Skip 1 passes over the first "company", so "companies" and the last "company" remain. One
  // stem, "compan", covers both the singular and the plural.
  EXPECT_EQ(builder::filter_by_column_stem_in_words(names, 1, "", "", Texts{"compan"}),
            (Texts{"companies", "company"}));
  EXPECT_TRUE(builder::filter_by_column_stem_in_words(Texts{"company"}, 1, "", "", Texts{"compan"}).empty());
  // A skip larger than the list gives an empty result and is not an error: 9 against four names.
  EXPECT_TRUE(builder::filter_by_column_stem_in_words(names, 9, "", "", Texts{"compan"}).empty());
  // The left-out name is compared as a whole, so "companies" goes while both "company" entries
  // stay, even though they share its stem.
  EXPECT_EQ(builder::filter_by_column_stem_in_words(names, 0, "companies", "", Texts{"compan"}),
            (Texts{"company", "company"}));

  // This filter adds to the vector it is given and must not clear it: "x" and "y" stay in front.
  // "todays_total" passes as well as "today", so the word also counts in its "todays" form.
  Texts out = {"x", "y"};
  builder::filter_by_name_has_word_today(out, Texts{"due", "todays_total", "today"});
  EXPECT_EQ(out, (Texts{"x", "y", "todays_total", "today"}));
  // Each column fails or passes for a different reason: "books" is found through the singular
  // "book" in the sentence, "author" is in the sentence but already listed, and "shelf" is not
  // mentioned at all.
  EXPECT_EQ(builder::filter_columns_newly_named(Texts{"books", "author", "shelf"}, " a list of book by author ",
                                                Texts{"author"}),
            (Texts{"books"}));
}

TEST(ColumnFilters, Membership) {
  const Texts names = {"date", "Amount", "amount", "paid", "date"};
  // With nothing listed the names come back unchanged, including the second "date". Membership
  // filters do not remove duplicates.
  EXPECT_EQ(builder::texts_not_listed(names, Texts{}), names);
  // The comparison is exact on case: listing "amount" leaves "Amount" in, while listing "date"
  // removes both of its entries.
  EXPECT_EQ(builder::texts_not_listed(names, Texts{"amount", "date"}), (Texts{"Amount", "paid"}));
  Texts grown = {"first"};
  builder::append_texts_not_listed(grown, names, Texts{"paid"});
  EXPECT_EQ(grown, (Texts{"first", "date", "Amount", "amount", "date"}));

  // Only the first column of this list, "date", matters to the calls that take it. It is excluded
  // on top of whatever the listed names exclude.
  const auto with_columns = list("k", "", {"date", "other"});
  EXPECT_EQ(builder::columns_not_listed_or_first(names, Texts{}, with_columns), (Texts{"Amount", "amount", "paid"}));
  // A list without columns has no first column to exclude, so both "date" entries stay and only
  // the listed "paid" goes.
  EXPECT_EQ(builder::columns_not_listed_or_first(names, Texts{"paid"}, list("k", "", {})),
            (Texts{"date", "Amount", "amount", "date"}));
  // The cursor holds the position between calls, so the same variable has to be passed each time.
  // The first call steps over "date" (first column) and "Amount" (listed) to reach "amount", the
  // second gives "paid", and the third skips the closing "date" and ends with nullopt.
  builder::Cursor cursor = 0;
  EXPECT_EQ(builder::next_column_not_listed_or_first(names, Texts{"Amount"}, with_columns, cursor), "amount");
  EXPECT_EQ(builder::next_column_not_listed_or_first(names, Texts{"Amount"}, with_columns, cursor), "paid");
  EXPECT_EQ(builder::next_column_not_listed_or_first(names, Texts{"Amount"}, with_columns, cursor), std::nullopt);

  // Two columns share the name "total" with different kinds. The filter looks at the name alone,
  // so both go.
  const std::vector<ColumnSpec> columns = {{"total", "money"}, {"qty", "number"}, {"total", "text"}};
  EXPECT_EQ(builder::column_names_other_than(columns, "total"), (Texts{"qty"}));
}

TEST(ColumnLabels, ProjectionsAndKinds) {
  const std::vector<ColumnSpec> columns = {
      {"who", "text"}, {"when", "date"}, {"fee", "money"}, {"due", "Date"}, {"dates", "dates"}};
  EXPECT_EQ(builder::column_names(columns), (Texts{"who", "when", "fee", "due", "dates"}));
  EXPECT_EQ(builder::second_texts_of_pairs(columns), (Texts{"text", "date", "money", "Date", "dates"}));
  // The kind must be exactly "date". "Date" and "dates" in the fixture are near misses that must
  // not count.
  EXPECT_EQ(builder::date_column_names(columns), (Texts{"when"}));
  EXPECT_EQ(builder::label_pairs_in_brackets(std::span(columns).first(3)),
            (Texts{"who (text)", "when (date)", "fee (money)"}));
  const std::vector<builder::TextPair> pairs = {{"shows", "total"}, {"", ""}};
  // A pair of empty texts still gives an entry, " ()", so the output has one text for each pair
  // and positions line up with the input.
  EXPECT_EQ(builder::text_pairs_in_brackets(pairs), (Texts{"shows (total)", " ()"}));
  EXPECT_EQ(builder::second_texts_of_pairs(pairs), (Texts{"total", ""}));

  // money before number before tick before date; excluded names get no label.
  EXPECT_EQ(builder::column_kind_labels_except(Texts{"price", "qty", "done", "when", "pic", "note"}, Texts{"pic"},
                                               Texts{"price"}, Texts{"price", "qty"}, Texts{"done", "qty"},
                                               Texts{"when", "done"}),
            (Texts{"price (money)", "qty (number)", "done (tick)", "when (date)", "note (text)"}));
  EXPECT_TRUE(builder::collect_column_labels_with_kinds(Texts{}, Texts{}, Texts{}, Texts{}).empty());
  // A name found in none of the kind lists still gets a label, so three names give three labels.
  EXPECT_EQ(builder::collect_column_labels_with_kinds(Texts{"a", "b", "c"}, Texts{}, Texts{}, Texts{}).size(), 3U);
  // Only the first entry survives: its name becomes the key "start_date". "Date" is not the exact
  // kind, "!!" leaves no usable key, and the last entry has no name.
  EXPECT_EQ(builder::collect_date_column_specs(J(R"([{"name":"Start Date","holds":"date"},{"name":"x","holds":"Date"},)"
                                                 R"({"name":"!!","holds":"date"},{"holds":"date"}])")),
            (Texts{"start_date"}));

  // The second list has no column labels set. It keeps its line, "owed: ", with the space after
  // the colon, so each list has one line.
  std::vector<builder::BuilderList> lists = {list("jobs", "", {}), list("owed", "", {})};
  lists[0].column_labels = "who (text), when (date)";
  EXPECT_EQ(builder::list_key_column_lines(lists), (Texts{"jobs: who (text), when (date)", "owed: "}));
}

TEST(ColumnChoices, SpecsChoicesAndKinds) {
  // Entries without a usable name are dropped. A missing "holds" falls back to "text", as for
  // "Cost", but an empty one is kept as given, as for "When".
  const auto specs =
      builder::parse_column_specs(J(R"([{"name":"Paid by","holds":"text"},{"holds":"date"},{"name":"!!"},)"
                                    R"({"name":"When","holds":""},{"name":"Cost"}])"));
  EXPECT_EQ(specs, (std::vector<ColumnSpec>{{"paid_by", "text"}, {"when", ""}, {"cost", "text"}}));

  const std::vector<ColumnSpec> columns = {
      {"date", "date"}, {"amount", "money"}, {"category", "text"}, {"qty", "number"}};
  // The rotation moves the first column to the end and leaves the others in order. A single column
  // stays as it is, and no columns give no names.
  EXPECT_EQ(builder::column_names_rotated(columns), (Views{"amount", "category", "qty", "date"}));
  EXPECT_EQ(builder::column_names_rotated(std::span(columns).first(1)), (Views{"date"}));
  EXPECT_TRUE(builder::column_names_rotated({}).empty());
  // Both "money" and "number" columns count as figures; dates and text do not.
  EXPECT_EQ(builder::figure_column_names(columns), (Views{"amount", "qty"}));
  // The extra choice goes last when it is present. With nullopt nothing is added, so the four
  // columns give four choices.
  EXPECT_EQ(builder::column_name_choices(columns, "none").back(), "none");
  EXPECT_EQ(builder::column_name_choices(columns, std::nullopt).size(), 4U);
  const std::array<std::string_view, 2> extras = {"a fixed number", "none"};
  EXPECT_EQ(builder::step_by_choices(columns, extras),
            (Views{"date", "amount", "category", "qty", "a fixed number", "none"}));
  // The choice offered is the third field, "who_goes", not the id or the wording shown to people.
  const std::vector<builder::FilterColumnOption> options = {{"p1", "Who goes", "who_goes"}};
  EXPECT_EQ(builder::filter_column_choices(Texts{"a"}, options), (Views{"a", "who_goes"}));

  // "date" stands in both the date list and the number list, and the date list wins. A column in
  // neither, like "note", gets no bracket at all, and "skip" is left out by name.
  EXPECT_EQ(builder::column_names_with_kind(Texts{"date", "amount", "note", "skip"}, "skip", Texts{"date"},
                                            Texts{"date", "amount"}),
            (Texts{"date (date)", "amount (number)", "note"}));
  // "paid_by" is left out because it has more than one word. Every trailing "s" is stripped, not
  // just one, so "class" becomes "cla".
  EXPECT_EQ(builder::one_word_column_names(Texts{"amounts", "paid_by", "", "class", "sss"}),
            (Texts{"amount", "cla", ""}));
  // The two lists are joined in order and then checked against the known texts. Only "tax" is
  // known; the repeated "amount" stays twice because new texts are not compared with each other.
  EXPECT_EQ(builder::collect_new_texts(Texts{"amount", "amount", "tax"}, Texts{"total"}, Texts{"tax"}),
            (Texts{"amount", "amount", "total"}));
  const std::vector<std::optional<std::string_view>> found = {"who", std::nullopt, "when", std::nullopt};
  EXPECT_EQ(builder::present_refs(found), (Views{"who", "when"}));
  EXPECT_EQ(builder::columns_not_in_list(list("k", "", {"a", "pic", "b"}), Texts{"pic"}), (Views{"a", "b"}));
}

TEST(ColumnChoices, ListProjections) {
  const std::vector<builder::BuilderList> lists = {list("a", "Who owes whom", {"who", "amount"}, "{}", "", "g1"),
                                                   list("b", "Debts", {"name"}, "{}", "", "g2"), list("c", "", {})};
  EXPECT_EQ(builder::all_list_column_names(lists), (Texts{"who", "amount", "name"}));
  EXPECT_EQ(builder::list_key_views(lists), (Views{"a", "b", "c"}));
  // List "a" is the one asked to be left out, and "c" has no columns and so no first one to offer.
  // That leaves the single pair for "b".
  EXPECT_EQ(builder::other_lists_first_columns(lists, "a"), (Pairs{{"b", "name"}}));
  for (const auto& [id, key] : builder::filter_who_owes_whom_lists(lists)) EXPECT_NE(key, "a");
  // The list with an empty title is collected too, so three lists give three specs.
  EXPECT_EQ(builder::collect_list_specs_with_title(lists).size(), 3U);
}

TEST(NewColumns, LastDatesAndTicksAgainstTheToolBefore) {
  // The state before the change: "plants" already has the tick "done", "c" has its ticks as plain
  // text instead of an array, and there is no part "g2".
  const std::vector<WidgetNode> before = {
      part("g1", "data.grid", "", R"({"columns":["planted"],"tick_columns":["done"]})", "plants"),
      part("g3", "data.grid", "", R"({"tick_columns":"done"})", "c")};
  const std::vector<WidgetNode> after = {
      part("g1", "data.grid", "",
           R"({"columns":["planted","last_watered"],"date_columns":["last_watered","planted","last_",)"
           R"("lastly"],"tick_columns":["done","fed"]})",
           "plants"),
      part("g2", "data.grid", "", R"({"date_columns":["last_fed"],"tick_columns":["x"],"only":null})", "pets"),
      part("g3", "data.grid", "", R"({"tick_columns":["done"]})", "c"),
      part("m", "viz.metric", "", R"({"date_columns":["last_seen"],"tick_columns":["y"]})")};
  // A column counts when its name starts with "last_" and the earlier tool did not have it.
  // "planted" and "lastly" lack that prefix, though "last_" alone is enough. "g2" is a new part,
  // so its column is new, and the metric part is ignored because it is not a grid.
  EXPECT_EQ(builder::new_last_date_columns(after, before),
            (std::vector<builder::ColumnPair>{{"plants", "last_watered"}, {"plants", "last_"}, {"pets", "last_fed"}}));
  // g2 has an "only" (even null) and is passed over; g3's earlier ticks were no array.
  EXPECT_EQ(builder::new_tick_columns(after, before),
            (std::vector<builder::ColumnPair>{{"plants", "fed"}, {"c", "done"}}));
}

TEST(TableColumns, SequencesOverTableParts) {
  const std::vector<WidgetNode> parts = {
      part("g", "data.grid", "",
           R"({"columns":["date",3,"amount","done","qty"],"number_columns":["qty"],)"
           R"("tick_columns":["done"]})",
           "spend"),
      part("m", "viz.metric"),
      part("g2", "data.grid", "", R"({"page":"p2","columns":["n"],"number_columns":["n"]})", "other")};
  const auto views = builder::grid_views(parts);
  // The 3 among the columns is not text and is dropped, the metric part gives no view, and a grid
  // without a "page" gets an empty page. The views keep the order of the parts.
  EXPECT_EQ(views,
            (std::vector<builder::GridView>{{"spend", "", {"date", "amount", "done", "qty"}}, {"other", "p2", {"n"}}}));
  EXPECT_EQ(builder::grid_view_keys(views), (Views{"spend", "other"}));
  using Plain = std::vector<std::pair<std::string, Texts>>;
  // Plain columns are those in no typed list: "qty" is a number and "done" a tick, leaving "date"
  // and "amount". "other" has only a number column but keeps its entry with an empty list.
  EXPECT_EQ(builder::grid_plain_columns(parts), (Plain{{"spend", {"date", "amount"}}, {"other", {}}}));
}

TEST(TableColumns, AddedColumnsAndNames) {
  // "date" has to be a whole word between underscores, at the start, at the end or alone. Names
  // that only contain the letters, such as "update", come back with an empty list key instead of
  // being dropped; the number 4 is dropped.
  EXPECT_EQ(builder::names_with_date_list_key(J(R"(["date","start_date","date_paid","dates","update","birthdate",4])")),
            (Pairs{{"date", "date_columns"},
                   {"start_date", "date_columns"},
                   {"date_paid", "date_columns"},
                   {"dates", ""},
                   {"update", ""},
                   {"birthdate", ""}}));
  // A name in the second list becomes a number column and any other a text column. The match is
  // exact on case, so "Rating" is text.
  EXPECT_EQ(builder::columns_from_names(J(R"(["rating","notes",7,"Rating"])"), Texts{"rating"}),
            (std::vector<ColumnSpec>{{"rating", "number"}, {"notes", "text"}, {"Rating", "text"}}));
}

TEST(ColumnCollectors, KeysKindsAndMembership) {
  EXPECT_EQ(builder::snake_keys_nonempty(J(R"([{"name":"Start Date"},{"name":""},{"holds":"x"},3])")),
            (Texts{"start_date"}));
  // Unlike the call before it, this one keeps a place for each entry: a name that is not text, or
  // is missing, gives an empty key.
  EXPECT_EQ(builder::snake_keys_of_names(J(R"([{"name":"Start Date"},{"name":3},{}])")), (Texts{"start_date", "", ""}));
  const std::vector<ColumnSpec> columns = {
      {"fee", "money"}, {"fees", "Money"}, {"tally_count", "number"}, {"tally", "text"}};
  const auto money = builder::money_column_refs(columns);
  ASSERT_EQ(money.size(), 1U);
  // The result holds pointers to the caller's own columns, not copies, so the test compares
  // addresses. The columns must outlive the pointers.
  EXPECT_EQ(money[0], &columns[0]);
  const std::array<std::string_view, 1> wanted = {"tally"};
  const auto tallied = builder::filter_columns_with_listed_word(columns, wanted);
  ASSERT_EQ(tallied.size(), 1U);
  EXPECT_EQ(tallied[0]->name, "tally_count");

  // "photo_url", "pictures" and "images_count" all count as picture names by a word in them. The
  // names are a temporary and string views own no text, so the comparison has to stay in the same
  // statement.
  EXPECT_EQ(builder::non_picture_columns(Texts{"photo_url", "pictures", "images_count", "notes"}), (Views{"notes"}));
  EXPECT_TRUE(builder::filter_columns_chosen_or_named(Texts{"only"}, 1, Texts{"only"}, " only ").empty());
  EXPECT_EQ(builder::texts_in_list(Texts{"a", "b", "a"}, Texts{"a"}), (Views{"a", "a"}));
  EXPECT_EQ(builder::texts_in_neither_list(Texts{"a", "b", "c"}, Texts{"a"}, Texts{"c"}), (Views{"b"}));
  EXPECT_EQ(builder::texts_other_than_value_not_in_list(Texts{"a", "b", "c"}, J(R"("a")"), Texts{"c"}), (Views{"b"}));
  // Only a JSON string can exclude a text. The number 5 does not match the text "5", so both texts
  // stay.
  EXPECT_EQ(builder::texts_other_than_value_not_in_list(Texts{"5", "b"}, J("5"), Texts{}), (Views{"5", "b"}));
  const std::vector<Texts> rows = {{"a", "b", "c"}, {"d", "e"}, {"f", "g", ""}};
  // The second row is too short to have a cell at index 2 and the third has an empty one. Both are
  // skipped, so the result can be shorter than the rows and does not line up with them.
  EXPECT_EQ(builder::cells_at_column(rows, 2), (Texts{"c"}));
}

TEST(TypedColumns, KeyListsInOrder) {
  // The odd values are deliberate: a number inside a column list, a plain text where a photo list
  // belongs, and worked-out entries with no key or a key that is not text. None of them may show
  // up in the results.
  const auto props = J(R"({"number_columns":["a",1,"b"],"date_columns":["b"],"tick_columns":["t"],)"
                       R"("photo_columns":"p","worked_out":[{"key":"w1"},{"op":"add"},{"key":2},{"key":"w2"}]})");
  WidgetNode grid = part("g", "data.grid", "", "{}");
  grid.props = props;
  // Each drain starts a fresh nested cursor and calls the reader until it returns an empty
  // optional, so one drain cannot affect the next.
  const auto drain = [](auto next) {
    Texts out;
    builder::NestedCursor cursor;
    while (auto text = next(cursor)) out.push_back(*text);
    return out;
  };
  // The order follows the lists, numbers, then dates, then ticks, and not the alphabet. "b" is in
  // two lists and comes out twice.
  EXPECT_EQ(drain([&](auto& c) { return builder::next_typed_column_of_part(grid, c); }), (Texts{"a", "b", "b", "t"}));
  EXPECT_EQ(drain([&](auto& c) { return builder::next_typed_column_of_list(props, c); }), (Texts{"a", "b", "b", "t"}));
  // The key array passed in sets the order. With the button keys the ticks come before the dates,
  // so "t" moves ahead of the second "b".
  EXPECT_EQ(
      drain([&](auto& c) { return builder::next_typed_column_of_object(props, builder::kButtonTypedColumnKeys, c); }),
      (Texts{"a", "b", "t", "b"}));
  EXPECT_EQ(drain([&](auto& c) { return builder::next_tick_photo_or_worked_out_key(props, props["worked_out"], c); }),
            (Texts{"t", "w1", "w2"}));
  EXPECT_TRUE(drain([&](auto& c) { return builder::next_typed_column_of_list(J("{}"), c); }).empty());

  EXPECT_EQ(builder::props_list_texts(J(R"({"tick_columns":["done","paid"]})"), builder::kTickAndPhotoKeys),
            (Texts{"done", "paid"}));
  // A plain text is not treated as a list of one: "when" in place of an array gives nothing.
  EXPECT_TRUE(builder::part_props_list_texts(part("x", "data.grid", "", R"({"date_columns":"when"})"),
                                             builder::kTypedColumnKeys)
                  .empty());
  EXPECT_EQ(builder::texts_of_props_lists_and_keys(props, builder::kTickAndPhotoKeys, props["worked_out"]),
            (Texts{"t", "w1", "w2"}));
  // A null in place of the worked-out array adds no keys and does not disturb the ticks read
  // before it.
  EXPECT_EQ(builder::texts_of_props_lists_and_keys(props, builder::kTickAndPhotoKeys, J("null")), (Texts{"t"}));
}

}  // namespace
