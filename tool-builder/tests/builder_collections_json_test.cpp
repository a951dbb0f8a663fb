// The collectors and filters over JSON arrays and objects: text elements,
// keys, strict equality (5 is not 5.0, a missing member is null), adapter
// lists, step references, column records and the rows of a state update.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/json_collectors.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/json_texts.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/core/regex.hpp"

namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
namespace json = quorvel::core::json;
using words_test::compact;
using words_test::J;
using words_test::list;
using words_test::part;
using words_test::Texts;
using Views = std::vector<std::string_view>;
using Values = std::vector<json::Value>;

// Gives each test a vector of its own, because the filters edit their argument in place and need
// something they may change. The array is written as text so that 1 and 1.0 reach the filters as
// different kinds of number.
Values elements(std::string_view array) {
  return J(array).get<Values>();
}

// Packs the values back into one array, so a single text comparison checks order, number kinds and
// members together. Members come out in key order: a step written with "do" before "by" is
// expected as {"by":...,"do":...}.
std::string compact_all(const Values& values) {
  return compact(json::Value(values));
}

TEST(JsonStrings, TextElementsInOrder) {
  // Only the type decides, not the content: the empty text is kept, while the number, null, object
  // and bool are skipped without leaving a gap.
  const json::Value mixed = J(R"(["a", 1, null, "", {}, "b", 2.5, true])");
  EXPECT_EQ(builder::collect_json_strings(mixed), (Texts{"a", "", "b"}));
  // Anything but an array gives no texts. A lone "a" isn't treated as a list of one, and an
  // object's text values aren't picked up.
  for (const char* other : {"null", R"("a")", R"({"k":"v"})"})
    EXPECT_TRUE(builder::collect_json_strings(J(other)).empty());
  // The flat form reads the array under one member. The loop after it covers a member that is a
  // text, an object or absent, and a root that is itself an array; each ends in an empty result,
  // not an error.
  EXPECT_EQ(builder::collect_json_strings_flat(J(R"({"pages":["x",3,"y"]})"), "pages"), (Texts{"x", "y"}));
  for (const char* member : {R"({"pages":"x"})", R"({"pages":{"a":"b"}})", R"({})", R"([])"})
    EXPECT_TRUE(builder::collect_json_strings_flat(J(member), "pages").empty()) << member;

  // A name of nothing but "!!" comes down to an empty key, and that empty key stays in the result,
  // so callers have to expect it. A numeric name and a bare text are skipped.
  EXPECT_EQ(builder::snake_keys_of_named_objects(J(R"([{"name":"Paid By"},{"name":5},"x",{"name":"!!"}])")),
            (Texts{"paid_by", ""}));
  // Each underscore turns into one blank and runs aren't merged, so "a__b_c" has two blanks after
  // the "a".
  EXPECT_EQ(builder::words_texts_spaced(J(R"([{"words":"a__b_c"},{"words":1},{"change":"x"}])")), (Texts{"a  b c"}));

  const json::Value seven = J(R"(["1","2","3","4","5","6","7"])");
  EXPECT_EQ(builder::collect_clipped_texts(seven, 6), (Texts{"1", "2", "3", "4", "5", "6"}));
  // Clipping also tidies: the all-blank text disappears, and in " b \n c " the ends are trimmed
  // and the inner run of whitespace shrinks to one blank.
  EXPECT_EQ(builder::collect_clipped_texts(J(R"(["   ", "a", 5, " b \n c "])"), 6), (Texts{"a", "b c"}));
  EXPECT_TRUE(builder::collect_clipped_texts(seven, 0).empty());

  // Repeats are kept: "Categories" and "category" both come down to "categor" and both are listed.
  // "days" gives no stem at all, so the result can be shorter than the list of texts.
  EXPECT_EQ(builder::collect_option_stems(J(R"(["Categories","days","box","category",7])")),
            (Texts{"categor", "box", "categor"}));
}

TEST(JsonStrings, WorkedOutKeysOfEveryList) {
  // List "a" mixes a good key with a numeric, an absent and an empty one; "b" has a text where the
  // array belongs, and "c" has nothing. Only text keys count, the empty one included, and a list
  // without a usable array doesn't stop the walk from reaching "d".
  const std::vector<builder::BuilderList> lists = {
      list("a", "", {}, R"({"worked_out":[{"key":"total"},{"key":3},{"op":"add"},{"key":""}]})"),
      list("b", "", {}, R"({"worked_out":"total"})"), list("c", "", {}, R"({})"),
      list("d", "", {}, R"({"worked_out":[{"key":"tip"}]})")};
  EXPECT_EQ(builder::collect_worked_out_keys(lists), (Texts{"total", "", "tip"}));
  // The cursor carries the place between calls, so the same one must be passed each time together
  // with the same lists. Stepping gives the sequence that collecting gives: "total" and "" from
  // the first list, then over two lists without keys to "tip".
  builder::NestedCursor cursor;
  EXPECT_EQ(builder::next_worked_out_key(lists, cursor), "total");
  EXPECT_EQ(builder::next_worked_out_key(lists, cursor), "");
  EXPECT_EQ(builder::next_worked_out_key(lists, cursor), "tip");
  EXPECT_EQ(builder::next_worked_out_key(lists, cursor), std::nullopt);
  // Asking again after the end must give nothing again, not start over or run past the last list.
  EXPECT_EQ(builder::next_worked_out_key(lists, cursor), std::nullopt);
}

TEST(JsonFilters, TextsAndRuns) {
  Values values = elements(R"(["a", "a", "b", "a", 1, 1, 1.0, {"k":1}, {"k":1}, "x"])");
  // Only neighbours are compared. The "a" after "b" therefore survives, the two whole 1s merge,
  // and 1.0 stays beside 1 because the kinds of number differ.
  builder::dedupe_consecutive_json_values(values);
  EXPECT_EQ(compact_all(values), R"(["a","b","a",1,1.0,{"k":1},"x"])");
  // Unlike the step before, this removes every match wherever it stands, so both remaining "a"
  // entries go.
  builder::remove_json_text_from_array(values, "a");
  EXPECT_EQ(compact_all(values), R"(["b",1,1.0,{"k":1},"x"])");
  // An empty list of texts changes nothing. In the next call "x" goes, but the text "1" doesn't
  // match the number 1.
  builder::remove_json_texts_in_list(values, Texts{});
  builder::remove_json_texts_in_list(values, Texts{"x", "1"});
  EXPECT_EQ(compact_all(values), R"(["b",1,1.0,{"k":1}])");

  Values names = elements(R"(["ticket_price", "entry_fee", "prices_list", "total", 4])");
  // "total" goes because its column record says money. "ticket_price" and "entry_fee" have no
  // record, so their names alone decide, while "prices_list" and the number 4 stay.
  builder::remove_money_column_names(names, std::vector<builder::ColumnSpec>{{"total", "money"}});
  EXPECT_EQ(compact_all(names), R"(["prices_list",4])");
}

TEST(JsonFilters, ObjectsByStrictEquality) {
  struct Case {
    const char* name;
    const char* in;
    // A plain function pointer lets filters with this signature stand in the table directly. Those
    // that need more arguments are wrapped in lambdas, which must not capture anything or they
    // wouldn't convert; that is why their arguments are built inside the bodies.
    void (*filter)(Values&);
    const char* out;
  };
  // Equality covers the type as well as the value: a given key of 5 removes 5, also where the
  // object has further members, but leaves 5.0 and "5". An absent key reads as null, so a given
  // object without a key removes both {"key":null} and {}.
  const std::vector<Case> cases = {
      {"same key as a whole 5", R"([{"key":5},{"key":5.0},{"key":"5"},{"key":5,"x":1},{}])",
       [](Values& v) { builder::remove_objects_with_same_key(v, J(R"({"key":5})")); },
       R"([{"key":5.0},{"key":"5"},{}])"},
      {"given object without a key removes the keyless", R"([{"key":null},{},{"key":1}])",
       [](Values& v) { builder::remove_objects_with_same_key(v, J(R"({"other":1})")); }, R"([{"key":1}])"},
      {"key text", R"([{"key":"tip"},{"key":["tip"]},{"nokey":"tip"},"tip"])",
       [](Values& v) { builder::remove_objects_with_key(v, "tip"); }, R"([{"key":["tip"]},{"nokey":"tip"},"tip"])"},
      {"entries of a column", R"([{"key":"tip"},{"of":["a","tip"]},{"of":"tip"},{"of":[1]}])",
       [](Values& v) { builder::remove_entries_of_column(v, "tip"); }, R"([{"of":"tip"},{"of":[1]}])"},
      {"column equals", R"([{"column":"due"},{"column":"Due"},{}])",
       [](Values& v) { builder::remove_objects_column_equals(v, "due"); }, R"([{"column":"Due"},{}])"},
      {"column is text", R"([{"column":"due"},{"column":["due"]}])",
       [](Values& v) { builder::remove_objects_column_is_text(v, "due"); }, R"([{"column":["due"]}])"},
      {"sharing column and when",
       R"([{"column":"due","when":"past","value":1},{"column":"due","when":"soon"},{"column":"due"}])",
       [](Values& v) {
         // The values differ (1 and 9), yet the first row goes, since only column and when are
         // compared. The rows with "soon" and without any "when" match no pair here and stay.
         const Values others = elements(R"([{"column":"due","when":"past","value":9},{"column":"x"}])");
         builder::remove_objects_sharing_column_and_when(v, others);
       },
       R"([{"column":"due","when":"soon"},{"column":"due"}])"},
      {"reveal actions", R"([{"do":"reveal"},{"do":"Reveal"},{"do":"set"}])", builder::remove_reveal_actions,
       R"([{"do":"Reveal"},{"do":"set"}])"},
      {"rounding steps", R"([{"do":"round"},{"do":"round_up"},{"do":"round_down"},{}])", builder::remove_rounding_steps,
       R"([{"do":"round_down"},{}])"},
      {"multiply by money",
       R"([{"do":"multiply","by":"unit_price"},{"do":"multiply","by":"qty"},{"do":"add","by":"fee"}])",
       [](Values& v) {
         // "qty" is recorded as a number, so multiplying by it stays. "unit_price" has no record
         // and goes by its name. The "add" step isn't a multiplication and is left alone.
         builder::remove_multiply_by_money_steps(v, std::vector<builder::ColumnSpec>{{"qty", "number"}});
       },
       R"([{"by":"qty","do":"multiply"},{"by":"fee","do":"add"}])"},
  };
  for (const Case& c : cases) {
    // Parsed anew for every case, because the filter changes the vector it is given.
    Values values = elements(c.in);
    c.filter(values);
    EXPECT_EQ(compact_all(values), c.out) << c.name;
  }
}

TEST(JsonFilters, RevealActionsNeedACard) {
  // Three reveals, for "jobs", for no list and for "notes", plus a "set" that has to survive every
  // run below.
  const Values actions =
      elements(R"([{"do":"reveal","list":"jobs"},{"do":"reveal"},{"do":"reveal","list":"notes"},{"do":"set"}])");
  // Only the first part is a card, and it belongs to "jobs"; the grid must not count as one.
  const std::vector<core::WidgetNode> card_of_jobs = {part("c", "data.card", "", "{}", "jobs"), part("g", "data.grid")};
  const std::vector<builder::BuilderList> two = {list("jobs", "", {}), list("notes", "", {})};
  const std::vector<builder::BuilderList> one = {list("jobs", "", {})};

  Values work = actions;
  // With two lists a reveal has to name the list that a card shows. The one for "notes" and the
  // one without a list both go.
  builder::remove_reveal_actions_without_card(work, card_of_jobs, two);
  EXPECT_EQ(compact_all(work), R"([{"do":"reveal","list":"jobs"},{"do":"set"}])");
  work = actions;
  builder::remove_reveal_actions_without_card(work, card_of_jobs, one);  // one list: any card will do
  // All four actions stay, even the reveal naming "notes", which isn't the one list there is.
  EXPECT_EQ(work.size(), 4U);
  work = actions;
  // Without any parts there is no card, so even the "jobs" reveal goes, although there is only one
  // list.
  builder::remove_reveal_actions_without_card(work, {}, one);
  EXPECT_EQ(compact_all(work), R"([{"do":"set"}])");
}

TEST(JsonFilters, KeepTestsAndChains) {
  // The draw marks "turn" on the list "kids". An action is turned down only when three things hold
  // together: it does "set", its column is the marked one and its list is the same. The two checks
  // that expect true change one of these each, the list and then the verb.
  const json::Value given = J(R"({"do":"draw","marks":"turn","list":"kids"})");
  EXPECT_FALSE(builder::keeps_action_not_setting_marks(given, J(R"({"do":"set","column":"turn","list":"kids"})")));
  EXPECT_TRUE(builder::keeps_action_not_setting_marks(given, J(R"({"do":"set","column":"turn","list":"other"})")));
  EXPECT_TRUE(builder::keeps_action_not_setting_marks(given, J(R"({"do":"set_all","column":"turn","list":"kids"})")));
  // A missing "marks" is null on both sides.
  EXPECT_FALSE(builder::keeps_action_not_setting_marks(J(R"({"list":"k"})"), J(R"({"do":"set","list":"k"})")));

  const Texts known = {"price", "qty"};
  // "none" and "today" pass though neither is a known column, and the number 3 is ignored. The
  // empty list below passes too, since nothing in it is unknown.
  EXPECT_TRUE(builder::of_columns_all_known(known, J(R"({"of":["none",3,"today","qty"]})")));
  EXPECT_TRUE(builder::of_columns_all_known(known, J(R"({"of":[]})")));
  EXPECT_FALSE(builder::of_columns_all_known(known, J(R"({"of":["tax"]})")));
  // "qty" is a known column, but it stands as a bare text and not in an array, so the check fails,
  // just as it does when "of" is absent.
  EXPECT_FALSE(builder::of_columns_all_known(known, J(R"({"of":"qty"})")));
  EXPECT_FALSE(builder::of_columns_all_known(known, J(R"({})")));

  const Values first = elements(R"(["a", {"by":"x"}, 2])");
  const Values second = elements(R"([{"by":"y"}, "b", {"by":3}])");
  Texts texts = {"start"};
  // Texts are added behind what the vector already holds, so "start" stays in front. The spans are
  // read one after another as if joined, and objects and numbers between the texts are skipped.
  builder::collect_json_strings_of_chain(texts, {first, second});
  EXPECT_EQ(texts, (Texts{"start", "a", "b"}));
  Texts bys;
  // The subspan leaves out "a" and begins at {"by":"x"}. A step whose "by" is a number adds
  // nothing, nor do elements that aren't objects.
  builder::collect_step_by_columns(bys, {std::span(first).subspan(1), second});
  EXPECT_EQ(bys, (Texts{"x", "y"}));
  Values all;
  // Every value is copied whatever its type, 3 + 0 + 3 = 6, and the empty span in the middle is
  // harmless.
  builder::extend_json_values_from_chain(all, {first, {}, second});
  EXPECT_EQ(all.size(), 6U);
  // These are pointers to the values, not copies, so the checks below compare addresses. They hold
  // only while both vectors live and aren't resized. The order is that of the spans as given, with
  // "second" first here.
  const auto refs = builder::collect_json_value_refs({second, first});
  ASSERT_EQ(refs.size(), 6U);
  EXPECT_EQ(refs[0], &second[0]);
  EXPECT_EQ(refs[5], &first[2]);
}

TEST(JsonCollectors, TextsKeysAndViews) {
  EXPECT_EQ(builder::collect_json_key_strings(J(R"([{"key":"total"},{"key":5},"key",{"name":"x"}])")),
            (Texts{"total"}));
  // Only the exact text "none" is left out. A capital letter or blanks around it make it an
  // ordinary text.
  EXPECT_EQ(builder::collect_json_strings_except_none(J(R"(["date","none","None",3,"amount"," none "])")),
            (Texts{"date", "None", "amount", " none "}));
  const json::Value names = J(R"(["paid_by", "_who__paid", 1])");
  EXPECT_EQ(builder::json_strings_spaced(names), (Texts{"paid by", " who  paid"}));
  // Views own no characters, so "names" must outlive them. The bytes come back untouched here,
  // whereas the spaced form above builds new texts with a blank for each underscore.
  EXPECT_EQ(builder::json_array_string_views(names), (Views{"paid_by", "_who__paid"}));
  EXPECT_EQ(builder::collect_json_str_refs(names), builder::json_array_string_views(names));
  EXPECT_EQ(builder::into_texts_spaced(J(R"([{"into":"paid_by"},{"do":"add_row"},{"into":null},{"into":3}])")),
            (Texts{"paid by"}));
  EXPECT_EQ(builder::recording_strings(J(R"(["voice_notes","clips","audiobook","Voice",4,"sound_check"])")),
            (Texts{"voice_notes", "clips", "sound_check"}));
  // A number without a fraction is written as a whole one, so 3.0 gives "3" while 2.5 keeps its
  // fraction. 1e300 is far beyond 64 bits and is expected to stop at the largest signed value.
  // True and null give no text, and an underscore becomes a blank.
  EXPECT_EQ(builder::plain_texts_of_values(J(R"([3.0, 2.5, "due_date", true, null, -4, 1e300])")),
            (Texts{"3", "2.5", "due date", "-4", "9223372036854775807"}));
  const std::array<std::string_view, 2> ab = {"a", "b"};
  EXPECT_EQ(builder::strings_under_keys(J(R"({"b":"rent","a":5})"), ab), (Texts{"rent"}));
  const Values more = elements(R"(["tax","tip"])");
  // The values found under the given keys come first, then those passed in "more"; "b" is absent
  // and leaves no null behind. The object's own "more" member isn't read, or "tax" and "tip" would
  // appear twice.
  EXPECT_EQ(compact_all(builder::collect_json_field_clones(J(R"({"a":"price","more":["tax","tip"]})"), ab, more)),
            R"(["price","tax","tip"])");
  EXPECT_EQ(builder::column_object_names(J(R"([{"name":"a"},{"holds":"x"},{"name":2}])")), (Views{"a"}));
  const std::array<std::string_view, 3> keys = {"number_columns", "date_columns", "tick_columns"};
  // The order of the keys passed in decides, not the order in the object: the number columns lead
  // although "tick_columns" is written first. "date_columns" holds a text and not an array, so it
  // adds nothing.
  EXPECT_EQ(builder::list_spec_strings_under_keys(
                J(R"({"tick_columns":["done"],"number_columns":["a",1,"b"],"date_columns":"when"})"), keys),
            (Texts{"a", "b", "done"}));
  // A limit above the length gives what is there, 3 values for a limit of 4.
  EXPECT_EQ(builder::first_values_copied(elements("[1,2,3]"), 4).size(), 3U);
  EXPECT_EQ(compact_all(builder::first_values_copied(elements("[1,2,3]"), 2)), "[1,2]");
  EXPECT_EQ(compact_all(
                builder::row_button_actions(J(R"([{"actions":[1,2]},{"label":"x"},{"actions":{}},{"actions":[3]}])"))),
            "[1,2,3]");
}

TEST(JsonCollectors, StepReferences) {
  // With a count of 3 only the whole numbers 1 and 2 give a reference: 0 is left out, 3 is already
  // past the end, and the text "1", 1.5 and -2 are skipped. For a count of 1 nothing is left, as
  // the next check shows.
  EXPECT_EQ(builder::output_refs_for_indices(J(R"([0,1,2,3,"1",1.5,-2])"), 3), (Texts{"$_OUTPUT_1", "$_OUTPUT_2"}));
  EXPECT_TRUE(builder::output_refs_for_indices(J("[1]"), 1).empty());
}

TEST(JsonCollectors, ColumnRecordsNestTheirWorkedOutForm) {
  // "sum" has two entries, and the expected record follows the first, "add". "run" has two
  // operands but an operation that isn't nested, and "one" has "add" with a single operand; both
  // end up as plain text columns without a "worked" member.
  const auto kinds = builder::TableKinds::of(J(R"({
      "money_columns": ["price", "total"], "number_columns": ["qty"], "date_columns": ["when"],
      "tick_columns": ["done"], "photo_columns": ["pic"],
      "worked_out": [{"key":"total","op":"multiply","of":["price","qty","tax"]},
                     {"key":"sum","op":"add","of":["qty","qty"],"steps":[{"do":"round"}]},
                     {"key":"sum","op":"subtract","of":["x","y"]},
                     {"key":"run","op":"running_total","of":["qty","qty"]},
                     {"key":"one","op":"add","of":["qty"]}]})"));
  const Texts names = {"price", "qty", "total", "sum", "run", "one", "when", "done", "pic", "note", "skip"};
  // In "of" the first two names become "a" and "b" and the rest go to "more", so "total" has "tax"
  // there. Being worked out doesn't override a listed kind: "total" stays money, while "sum",
  // listed nowhere, becomes a number. The column named "skip" gets no record.
  const Values records = builder::column_descriptions_json(names, "skip", kinds);
  EXPECT_EQ(
      compact_all(records),
      R"([{"holds":"money","name":"price"},{"holds":"number","name":"qty"},)"
      R"({"holds":"money","name":"total","worked":{"a":"price","b":"qty","more":["tax"],"op":"multiply","steps":[]}},)"
      R"({"holds":"number","name":"sum","worked":{"a":"qty","b":"qty","more":[],"op":"add","steps":[{"do":"round"}]}},)"
      R"({"holds":"text","name":"run"},{"holds":"text","name":"one"},{"holds":"date","name":"when"},)"
      R"({"holds":"tick","name":"done"},{"holds":"photo","name":"pic"},{"holds":"text","name":"note"}])");
}

TEST(JsonTexts, TrimmedWordsKeysAndPositions) {
  EXPECT_EQ(builder::collect_trimmed_json_strings(J(R"(["  a ", " ", 3, "b"])")), (Texts{"a", "b"}));
  // 23 bytes is the longest word that passes. The 24 letters beside it are dropped, and the blank
  // before them is trimmed first.
  const std::string word23(23, 'x');
  EXPECT_EQ(
      builder::icon_words_from_json(J("[\" " + std::string(24, 'y') + "\", \"" + word23 + "\", \" Tree \", \"\"]")),
      (Texts{word23, "tree"}));
  // Measured after lower-casing: "İ" (2 bytes) lower-cases to 3 bytes.
  const std::string dotted = "\u0130" + std::string(21, 'a');
  // As written the word has 2 + 21 = 23 bytes and would pass; lower-cased it has 3 + 21 = 24 and
  // must not.
  EXPECT_TRUE(builder::icon_words_from_json(J("[\"" + dotted + "\"]")).empty());
  // "it's" and "a,b" are dropped before counting, so they don't use up the limit: the six words
  // run on to "six".
  EXPECT_EQ(builder::search_words_from_json(
                J(R"(["one","two","it's","a,b","three","four","five","six","seven","eight"])"), 6),
            (Texts{"one", "two", "three", "four", "five", "six"}));
  EXPECT_EQ(builder::object_key_texts(J(R"([{"key":"k"},{"key":1},"key"])")), (Views{"k"}));
  EXPECT_EQ(builder::json_strings_not_in_list(J(R"(["a","b",1,"c"])"), Texts{"b"}), (Views{"a", "c"}));
  json::Value object = json::Value::object();
  object["b"] = "x";
  object["a"] = 2;
  object["\u00e9"] = "y";
  object["B"] = "z";
  // Keys come out in byte order, not in the order of insertion: the capital first, the two-byte
  // letter last. The text values below follow the same key order, with the number under "a" left
  // out.
  EXPECT_EQ(builder::object_keys_copied(object), (Texts{"B", "a", "b", "\u00e9"}));
  EXPECT_EQ(builder::collect_object_string_values(object), (Views{"z", "x", "y"}));
  EXPECT_TRUE(builder::object_keys_copied(J(R"(["a"])")).empty());
  // One position for each answer that was offered, in the order of the answers, so the repeated
  // "list" gives 1 twice. "map" wasn't offered, and the number is ignored.
  EXPECT_EQ(
      builder::offered_positions_of_answers(J(R"(["list","chart","list","map",1])"), Texts{"home", "list", "chart"}),
      (std::vector<std::size_t>{1, 2, 1}));
  // Keys are matched by word, with plural and singular meeting: "price" finds "unit_prices".
  // Positions count every element of the array, the bare "x" too, so "price_each" is 3 and not 2.
  EXPECT_EQ(builder::filter_keys_with_word(J(R"([{"key":"unit_prices"},{"key":"tax"},"x",{"key":"price_each"}])"),
                                           "the price"),
            (std::vector<std::size_t>{0, 3}));
  const json::Value then = J(R"(["qty","none","price","a fixed number","tax",5])");
  // "none" and the number go. "price" goes as well: it is already the step's "a" and isn't among
  // the listed columns. "a fixed number" stays although it isn't listed.
  const auto extras = builder::filter_extra_then_operands(then, J(R"({"a":"price","b":3})"), Texts{"qty", "tax"});
  ASSERT_EQ(extras.size(), 3U);
  EXPECT_EQ(*extras[0], "qty");
  EXPECT_EQ(*extras[1], "a fixed number");
  EXPECT_EQ(*extras[2], "tax");
}

TEST(JsonTexts, RowsFromNewItemsGetIdsAndDates) {
  const json::Value items = J(R"([
      {"id":"model-id","date":" Today","amount":5}, "a bare text", {"date":"yesterday"}, {"date":null},
      {"date":"UNKNOWN "}, {"date":"now"}, {"date":""}, {"date":20240101}, {"name":"no date"}, {"name":"no date"}])");
  const Values rows = builder::rows_from_new_items(items, "2026-12-16");
  // Ten items but nine rows, because the bare text gives none. From there on a row's index is one
  // less than its item's: rows[1] is the "yesterday" item.
  ASSERT_EQ(rows.size(), 9U);
  const core::Regex id_form("^row-[0-9a-f]{8}$");
  std::set<std::string> ids;
  for (const json::Value& row : rows) {
    ASSERT_TRUE(row.at("id").is_string());
    // The first item brings an id of its own, "model-id", which fails this form, so the check also
    // proves that a given id is replaced.
    EXPECT_TRUE(id_form.contains(row.at("id").get<std::string>())) << row.at("id");
    ids.insert(row.at("id").get<std::string>());
  }
  // The last two items are identical, so their ids can't come from the content alone.
  EXPECT_EQ(ids.size(), rows.size());
  EXPECT_EQ(rows[0].at("date"), "2026-12-16");
  EXPECT_EQ(rows[0].at("amount"), 5);
  EXPECT_EQ(rows[1].at("date"), "yesterday");
  // Null, "UNKNOWN ", "now" and the empty text all become the given day, as " Today" did above, so
  // case and outer blanks don't matter. "yesterday" and the numeric date are left as they came,
  // and a row without a date isn't given one.
  for (int i : {2, 3, 4, 5}) EXPECT_EQ(rows[i].at("date"), "2026-12-16") << i;
  EXPECT_EQ(rows[6].at("date"), 20240101);
  EXPECT_FALSE(rows[7].contains("date"));
  EXPECT_TRUE(builder::rows_from_new_items(json::Value::object(), "d").empty());
}

TEST(PropsArrayTexts, ReadsOnePropsArray) {
  core::WidgetNode grid;
  EXPECT_TRUE(builder::props_array_texts(grid, "columns").empty());  // null props
  // The repeated "date" is kept and the number skipped. "tick_columns" holds a text here, which
  // must read as no columns, not as one.
  grid.props = J(R"({"columns":["date",3,"amount","date"],"tick_columns":"paid"})");
  EXPECT_EQ(builder::props_array_texts(grid, "columns"), (Texts{"date", "amount", "date"}));
  EXPECT_TRUE(builder::tick_columns_of_part(grid).empty());
  grid.props = J(R"({"tick_columns":["paid","done"]})");
  EXPECT_EQ(builder::tick_columns_of_part(grid), (Texts{"paid", "done"}));
}

}  // namespace
