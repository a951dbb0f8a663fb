// Readers of the request's words: splits and phrase tests, numbers, dates
// and times, text and JSON value shapers, and the request word readers; the
// readers are also fed random texts, which they must take without failing.

#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "builder_recipes_fixtures.hpp"
#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/builder/recipes/calendar_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/recipes/value_texts.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/plain_values.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/blueprint.hpp"

namespace recipes_test {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;
using Views = std::vector<std::string_view>;

// The three splitters run in a fixed order: "to", then "for", then "that". Each later one gets the
// earlier result together with the whole text, so a split already found is kept and a missing one
// can still be filled in.
TEST(PhraseSplits, ToThenForThenThat) {
  const auto split = [](std::string_view text) {
    return builder::split_at_that(builder::split_at_for(builder::split_at_to(text), text), text);
  };
  // "for" comes earlier in the sentence, yet the cut falls at "to" because that splitter runs
  // first. The left half therefore keeps its own "for the".
  EXPECT_EQ(split("pay for the tickets to the show"),
            std::pair(std::string_view("pay for the tickets"), std::string_view("the show")));
  EXPECT_EQ(split("a list for me that I share"),
            std::pair(std::string_view("a list"), std::string_view("me that I share")));
  EXPECT_EQ(split("things that matter"), std::pair(std::string_view("things"), std::string_view("matter")));
  // A leading "to" has nothing before it to be the left half, so it makes no split, and neither
  // "for" nor "that" follows to make one.
  EXPECT_EQ(split("to do list"), std::nullopt);
  EXPECT_EQ(split("nothing here"), std::nullopt);
}

// The phrase is looked for in the lower-cased text, but the answer is cut from the text as typed,
// which is why "Spanish" keeps its capital. Both texts carry a space at each end so that phrases
// match whole words.
TEST(PhraseTests, WordsAfterAPhraseAsTyped) {
  // Longer phrases stand before the shorter ones they contain. If " to write " won over " to write
  // the ", the second case below would give "the answer" instead of "answer".
  const std::vector<std::string_view> phrases = {" for the ",       " to write down the ", " to write the ",
                                                 " to write down ", " to write up ",       " to write "};
  EXPECT_EQ(builder::words_after_phrase(phrases, " make a card to write spanish words ",
                                        " Make a Card TO WRITE Spanish words "),
            "Spanish words");
  EXPECT_EQ(builder::words_after_phrase(phrases, " a card to write the answer ", " a card to write the answer "),
            "answer");
  // Letters whose lower case is longer never shift the cut into a character.
  EXPECT_EQ(builder::words_after_phrase(phrases, " i\xCC\x87i\xCC\x87 to write x ", " \xC4\xB0\xC4\xB0 to write X "),
            "X");
  EXPECT_EQ(builder::words_after_phrase(phrases, " nothing ", " nothing "), std::nullopt);
  EXPECT_TRUE(builder::contains_any_phrase({" x", " to "}, " a to b "));
}

TEST(ColumnWordTests, NamesMoneyEntriesAndStems) {
  // The second column has a name that is not a string and the third is no object at all; the
  // search has to pass over both without failing.
  const std::vector<Value> columns = {J(R"({"name":"Home Address"})"), J(R"({"name":5})"), J("3")};
  EXPECT_TRUE(builder::column_name_has_word(columns, "address"));
  // The word must occur in the name, not the other way round: "ADDRESSES" is longer than "address"
  // and finds nothing.
  EXPECT_TRUE(builder::column_name_has_word(columns, "ADDRESSES") == false);
  // A column called just "Name" says yes to a word it does not contain, while an empty column list
  // says no.
  EXPECT_TRUE(builder::column_name_has_word(std::vector<Value>{J(R"({"name":"Name"})")}, "anything"));
  EXPECT_FALSE(builder::column_name_has_word({}, "x"));

  const std::vector<std::pair<std::string, std::string>> entries = {{"a", "books I own"}, {"b", "my books"}, {"c", ""}};
  EXPECT_EQ(builder::find_entry_by_last_word(entries, "book"), "b");
  EXPECT_EQ(builder::find_entry_by_last_word(entries, "own"), "a");
  EXPECT_EQ(builder::find_entry_by_last_word(entries, "my"), std::nullopt);

  const std::vector<builder::ColumnSpec> specs = {{"paid", "money"}};
  // Column names are compared exactly here, unlike the lower-cased word search above, so "Paid" is
  // a different column.
  EXPECT_TRUE(builder::has_money_column_named(specs, "paid"));
  EXPECT_FALSE(builder::has_money_column_named(specs, "Paid"));
  EXPECT_TRUE(builder::pair_list_has_text(specs, "paid"));
  EXPECT_TRUE(builder::list_has_text(Texts{"a", "b"}, "b"));
  EXPECT_FALSE(builder::list_has_text(Texts{"a", "b"}, "B"));
}

TEST(ActionTests, JsonSettingsAndPlannedActions) {
  // Strings are kept in their order and other elements are dropped one by one. A value that is no
  // array, or a root that is no object, gives an empty list rather than an error.
  EXPECT_EQ(builder::json_string_list_at(J(R"({"k":["a",1,"b",null]})"), "k"), (Texts{"a", "b"}));
  EXPECT_TRUE(builder::json_string_list_at(J(R"({"k":"a"})"), "k").empty());
  EXPECT_TRUE(builder::json_string_list_at(J("[]"), "k").empty());

  const std::vector<Value> actions = {J(R"({"do":"draw","marks":"done"})"), J(R"({"do":"set","to":"tick"})")};
  EXPECT_TRUE(builder::draw_marks_taken(actions, "done"));
  EXPECT_FALSE(builder::draw_marks_taken(actions, "Done"));
  // A draw action without "marks" does not count as one whose marks are the empty text.
  EXPECT_FALSE(builder::draw_marks_taken(std::vector<Value>{J(R"({"do":"draw"})")}, ""));
  EXPECT_TRUE(builder::has_tick_setting_action(actions));
  // Both halves must hold in the same action: the first has "set" without "tick", the second
  // "tick" without "set", and the third is not even an object.
  EXPECT_FALSE(builder::has_tick_setting_action(
      std::vector<Value>{J(R"({"do":"set","to":"+1"})"), J(R"({"do":"draw","to":"tick"})"), J("1")}));
  EXPECT_TRUE(builder::has_multiply_or_divide_step(J(R"([{"do":"add"},{"do":"divide"}])")));
  // The step's name is read from "do" and must be a string, so "multiply" under another key does
  // not count.
  EXPECT_FALSE(builder::has_multiply_or_divide_step(J(R"([{"do":3},{"by":"multiply"}])")));

  std::vector<quorvel::core::WidgetNode> parts(3);
  parts[0].title = "Cup counter";
  parts[1].title = "Tap";
  parts[1].props = J(R"({"actions":[{"do":"ask_model","into":"shopping_notes"},{"into":3}]})");
  parts[2].title = "Notes";
  // Index 9 lies past the three parts. It must be skipped, as reading it would run off the end of
  // the vector.
  const std::vector<std::size_t> all = {0, 1, 2, 9};
  EXPECT_EQ(builder::parts_mention_word(all, parts, " add a counter for cups "), 0U);
  // "tap" and "cup" both stand in titles, yet three-letter words are not enough for a mention; the
  // first request matched through "counter".
  EXPECT_EQ(builder::parts_mention_word(all, parts, " tap the cup and add "), std::nullopt);
  // Part 1 is found through its action's "into" value, where "shopping" is one piece of
  // "shopping_notes". The action whose "into" is 3 is passed over.
  EXPECT_EQ(builder::parts_mention_word(all, parts, " my shopping list "), 1U);
  // Both parts match this request, so the answer follows the order of the given indices, and 2
  // comes before 1.
  EXPECT_EQ(builder::parts_mention_word(std::vector<std::size_t>{2, 1}, parts, " notes and shopping "), 2U);
}

TEST(NumberWords, CountsAmountsAndPlainNumbers) {
  struct Count {
    const char* word;
    std::optional<std::int64_t> value;
  };
  // The 64-bit limits are read exactly, and one more than the largest value gives none instead of
  // wrapping round. A lone sign has no digits, and an exponent is not a whole-number form.
  for (const Count& c : {Count{"couple", 2}, Count{"dozen", std::nullopt}, Count{"-3", -3}, Count{"+", std::nullopt},
                         Count{"9223372036854775807", INT64_MAX}, Count{"9223372036854775808", std::nullopt},
                         Count{"-9223372036854775808", INT64_MIN}, Count{"1e3", std::nullopt}, Count{"", std::nullopt}})
    EXPECT_EQ(builder::count_word_value(c.word), c.value) << c.word;
  struct Amount {
    const char* word;
    std::optional<double> value;
  };
  // A comma before three digits groups thousands, while one before one or two digits is a decimal
  // mark: "1,5k" is 1.5 times 1000, so 1500. The "k" multiplies only as the end of the word, so
  // "45kg" stays 45. A percent sign is dropped without dividing, and zero or negative amounts give
  // none.
  for (const Amount& c :
       {Amount{"$45,000", 45000}, Amount{"45k", 45000}, Amount{"1.5k", 1500}, Amount{"45kg", 45}, Amount{"20%", 20},
        Amount{"0", std::nullopt}, Amount{"k", std::nullopt}, Amount{"1.2.3", std::nullopt},
        Amount{"\xE2\x82\xAC"
               "12.",
               12},
        Amount{"-5", std::nullopt}, Amount{"1,5k", 1500}, Amount{"12,5%", 12.5}, Amount{"1.250,50", 1250.5},
        Amount{"1,2,3", std::nullopt}})
    EXPECT_EQ(builder::parse_amount_with_k(c.word), c.value) << c.word;
  // The whole word must be a finite decimal number or a known number word. Text that a general
  // number parser might take, such as "inf", "nan", hexadecimal or a leading space, is refused.
  for (const Amount& c : {Amount{"half", 0.5}, Amount{"forty-five", 45}, Amount{"eleven", std::nullopt},
                          Amount{"2.5e1", 25}, Amount{"inf", std::nullopt}, Amount{"nan", std::nullopt},
                          Amount{"0x10", std::nullopt}, Amount{" 3", std::nullopt}})
    EXPECT_EQ(builder::number_word_value(c.word), c.value) << c.word;
  // This reader knows "dozen", which the count reader above refuses. Number words must be in lower
  // case, and a currency sign goes with digits only, so both "Five" and "$five" give none.
  for (const Amount& c :
       {Amount{"$1,250.50", 1250.5}, Amount{"12", 12}, Amount{"dozen", 12}, Amount{"Five", std::nullopt},
        Amount{"$five", std::nullopt}, Amount{"", std::nullopt}, Amount{"thousand", 1000}, Amount{"fifty", 50},
        Amount{"1,5", 1.5}, Amount{"2,50", 2.5}, Amount{"1.250,50", 1250.5}, Amount{"1,2,3", std::nullopt}})
    EXPECT_EQ(builder::parse_amount_or_word(c.word), c.value) << c.word;
  // 4294967296 is one more than 32 bits can hold, so that piece is skipped, not cut down to 0, and
  // the search goes on to "+12".
  EXPECT_EQ(builder::first_whole_number_piece("  x  4294967296 +12 7"), 12U);
  EXPECT_EQ(builder::first_whole_number_piece("4294967295"), 4294967295U);
  EXPECT_EQ(builder::first_whole_number_piece("one two"), std::nullopt);

  // A number at the start of a word counts even with a unit attached, so "2kg" holds 2.
  const Views two = {"x", "2kg"};
  EXPECT_TRUE(builder::words_hold_number(two, 2));
  for (std::string_view word : {"2", "2.", "2.0"}) EXPECT_TRUE(builder::words_hold_number(Views{word}, 2)) << word;
  EXPECT_TRUE(builder::words_hold_number(Views{".5"}, 0.5));
  // Only digits count here; a number written as a word does not, although number_word_value reads
  // "half" as 0.5.
  EXPECT_FALSE(builder::words_hold_number(Views{"half"}, 0.5));
  // A value beyond the 64-bit range is held at the largest whole number, since converting it
  // directly would be undefined behaviour in C++.
  EXPECT_EQ(builder::format_number_plain(1e20), "9223372036854775807");
  // Negative zero prints without its sign.
  EXPECT_EQ(builder::format_number_plain(-0.0), "0");
}

TEST(NumberWords, MeasuresAndOrdinals) {
  struct Measure {
    Views words;
    std::size_t index;
    std::optional<double> value;
    std::optional<std::string_view> unit;
    // Index of the first word after the measure, where a caller can go on reading: 2 for "3 m" as
    // two words, 1 for "3m" as one.
    std::size_t next;
  };
  // A separate word that is no length unit is left unread, so "3 x" gives a bare 3 with next at 1.
  // A foreign unit glued to the number, as in "3kg", rejects the word altogether. Zero gives no
  // measure, nor does an index past the last word.
  for (const Measure& c : {Measure{{"3", "m"}, 0, 3, "m", 2}, Measure{{"3m"}, 0, 3, "m", 1},
                           Measure{{"3", "x"}, 0, 3, std::nullopt, 1}, Measure{{"3kg"}, 0, std::nullopt, {}, 0},
                           Measure{{"0", "m"}, 0, std::nullopt, {}, 0}, Measure{{"2.5", "feet."}, 0, 2.5, "ft", 2},
                           Measure{{"3"}, 1, std::nullopt, {}, 0}, Measure{{"45cm."}, 0, 45, "cm", 1}}) {
    const auto measure = builder::number_at_word(c.words, c.index);
    // This has to be an ASSERT: it stops the test on a mismatch, so that the expected value
    // dereferenced below is known to be there. Rows that expect no measure are not compared any
    // further.
    ASSERT_EQ(measure.has_value(), c.value.has_value()) << c.words.front();
    if (!measure) continue;
    EXPECT_EQ(measure->value, *c.value);
    EXPECT_EQ(measure->unit, c.unit);
    EXPECT_EQ(measure->next, c.next);
  }
  EXPECT_EQ(builder::length_unit_code("millimeters"), std::nullopt);
  EXPECT_EQ(builder::length_unit_code("centimetres."), "cm");
  // The number must be a possible day of a month, 1 to 31, followed by exactly one ending. "32nd"
  // and "0th" fall outside the range, and "1stst" has an ending too many.
  for (const auto& [word, day] : std::vector<std::pair<const char*, std::optional<std::uint32_t>>>{
           {"3rd", 3}, {"31st", 31}, {"32nd", std::nullopt}, {"0th", std::nullopt}, {"1stst", std::nullopt}, {"3rdth", std::nullopt}, {"th", std::nullopt}})
    EXPECT_EQ(builder::parse_ordinal_number(word), day) << word;
}

TEST(CalendarWords, DaysOfMonthsAndYears) {
  // The last two arguments are a range of days, and the answer is the latest day in it that the
  // month really has. February 2023 with 1 to 31 gives 28. A range wholly past the month's end, or
  // one that runs backwards, gives none.
  EXPECT_EQ(builder::latest_valid_day(2023, 2, 1, 31), 28U);
  EXPECT_EQ(builder::latest_valid_day(2024, 2, 28, 31), 29U);
  EXPECT_EQ(builder::latest_valid_day(2024, 2, 30, 31), std::nullopt);
  EXPECT_EQ(builder::latest_valid_day(2024, 2, 5, 1), std::nullopt);
  const year_month_day today{year{2026}, month{5}, day{10}};
  // A date already past this year moves to the next year, while today itself still counts as
  // coming.
  EXPECT_EQ(builder::next_yearly_date(today, 5, 9), (year_month_day{year{2027}, month{5}, day{9}}));
  EXPECT_EQ(builder::next_yearly_date(today, 5, 10), today);
  EXPECT_EQ(builder::next_yearly_date(today, 2, 29), std::nullopt);
  // The day must exist in today's own year. 2027 has no 29 February, so the answer is none even
  // though 2028, the year that follows, has one.
  EXPECT_EQ(builder::next_yearly_date(year_month_day{year{2027}, month{3}, day{1}}, 2, 29), std::nullopt);
  EXPECT_EQ(builder::next_yearly_date(year_month_day{year{2027}, month{1}, day{1}}, 2, 29), std::nullopt);
  EXPECT_EQ(builder::next_yearly_date(year_month_day{year{2028}, month{1}, day{1}}, 2, 29),
            (year_month_day{year{2028}, month{2}, day{29}}));
  // Index 1 is the day's word in each of these lists; a year is looked for among the words after
  // it.
  const Views with_year = {"may", "3", "2027"};
  EXPECT_EQ(builder::date_with_optional_year(with_year, today, 5, 3, 1),
            (year_month_day{year{2027}, month{5}, day{3}}));
  const Views later = {"may", "3", "at", "2027"};
  EXPECT_EQ(builder::date_with_optional_year(later, today, 5, 3, 1), (year_month_day{year{2027}, month{5}, day{3}}));
  // 1999 is not taken as the year. The date falls back to the next yearly one, and as 3 May is
  // before 10 May 2026, that is in 2027.
  const Views old = {"may", "3", "1999"};
  EXPECT_EQ(builder::date_with_optional_year(old, today, 5, 3, 1), (year_month_day{year{2027}, month{5}, day{3}}));
  // A year that is written and accepted is binding: without a 29 February in 2027 the answer is
  // none, not a nearby date.
  const Views leap = {"feb", "29", "2027"};
  EXPECT_EQ(builder::date_with_optional_year(leap, today, 2, 29, 1), std::nullopt);
  // The written year wins over the next yearly date, which would be 1 January 2027.
  const Views bounds = {"jan", "1", "2100"};
  EXPECT_EQ(builder::date_with_optional_year(bounds, today, 1, 1, 1), (year_month_day{year{2100}, month{1}, day{1}}));
}

TEST(CalendarWords, TimesOfDay) {
  struct Time {
    const char* word;
    std::optional<std::uint32_t> minutes;
  };
  // Minutes count from midnight: "5:30pm" is 17 times 60 plus 30, so 1050, and "12am" is 0.
  // "24:00" is allowed as the end of the day, 1440. A colon must be followed by minutes, but a
  // trailing full stop may simply end a sentence, so "9:" fails and "9." reads as nine.
  for (const Time& c : {Time{"9", 540}, Time{"9:30", 570}, Time{"9.30", 570}, Time{"9am", 540}, Time{"5:30pm", 1050},
                        Time{"12am", 0}, Time{"12pm", 720}, Time{"nine", 540}, Time{"25", std::nullopt},
                        Time{"9:75", std::nullopt}, Time{"9:", std::nullopt}, Time{"9.", 540}, Time{"24:00", 1440},
                        // Not times: past the end of a day, or past twelve on a 12-hour clock.
                        Time{"24:59", std::nullopt}, Time{"13pm", std::nullopt}, Time{"0am", std::nullopt},
                        Time{"pm", std::nullopt}, Time{"+", std::nullopt}, Time{"", std::nullopt}}) {
    const auto time = builder::time_of_day_minutes(c.word);
    EXPECT_EQ(time ? std::optional(time->minutes) : std::nullopt, c.minutes) << c.word;
  }
  // The flag tells whether am or pm was written, so a caller can tell a stated half of the day
  // from a bare hour.
  EXPECT_TRUE(builder::time_of_day_minutes("5pm")->meridiem);
  EXPECT_FALSE(builder::time_of_day_minutes("17")->meridiem);
  EXPECT_EQ(builder::time_of_day_text(7, 5), Value("07:05"));
}

TEST(ValueTexts, UnitsJoinsTitlesAndJsonValues) {
  // "none" in any of these spellings becomes empty. So does the nine-letter "kilograms", while the
  // eight-letter "kilogram" is kept.
  for (const auto& [unit, text] :
       std::vector<std::pair<const char*, const char*>>{{"NONE", ""},
                                                        {"None", ""},
                                                        {"kg", "kg"},
                                                        {"kilograms", ""},
                                                        {"kilogram", "kilogram"},
                                                        {"\xC3\xA9t\xC3\xA9s", "\xC3\xA9t\xC3\xA9s"}})
    EXPECT_EQ(builder::none_to_empty(unit), text) << unit;
  // The two given columns and the "then" list come out as one list with each name once. "none",
  // the repeated "b" and the number 3 all drop out.
  EXPECT_EQ(builder::then_columns("b", "a", J(R"({"then":["none","b","b",3]})")), (Texts{"a", "b"}));
  EXPECT_EQ(builder::then_columns_sorted(J(R"({"then":"x"})")), Texts{});
  EXPECT_EQ(builder::join_with_and(Texts{}), "");
  EXPECT_EQ(builder::join_with_and(Texts{"x", "y"}), "x and y");
  EXPECT_EQ(builder::join_with_and(Texts{"eggs", "milk", "bread"}), "eggs, milk and bread");
  EXPECT_EQ(builder::json_string_field(J(R"({"a":"x","b":1})"), "b"), "");
  // "*" stands for the row as a whole and an object for the text box. A number or a missing key
  // reads as "none", and other strings pass through as column names.
  for (const auto& [from, text] : std::vector<std::pair<const char*, const char*>>{{R"({"from":"*"})", "the whole row"},
                                                                                   {R"({"from":{}})", "the_text_box"},
                                                                                   {R"({"from":3})", "none"},
                                                                                   {R"({})", "none"},
                                                                                   {R"({"from":"notes"})", "notes"}})
    EXPECT_EQ(builder::action_text_source(J(from), "from"), text) << from;
  // The capital of this one letter is two letters, so the first character cannot be replaced in
  // place. The literal is broken in two because "a" and "b" are hexadecimal digits and would
  // otherwise be taken into the escape before them.
  EXPECT_EQ(builder::capitalise_first("\xC3\x9F"
                                      "ab"),
            "SSab");
  EXPECT_EQ(builder::title_from_words(" make a packing list. "), "Make a packing list");
  EXPECT_EQ(builder::title_from_words("list..."), "List");
  // A final "s" alone does not make a plural: words ending in "ss" or "us" are ruled out, and so
  // is "todays".
  for (const auto& [word, plural] : std::vector<std::pair<const char*, bool>>{
           {"cats", true}, {"glass", false}, {"bus", false}, {"minus", false}, {"todays", false}})
    EXPECT_EQ(builder::looks_plural(word), plural) << word;
  // The result is a rough stem, not a proper singular. The whole run of final "s" goes, so
  // "Glasses" loses one letter and "boss" loses two.
  EXPECT_EQ(builder::singular_lower("Glasses"), "glasse");
  EXPECT_EQ(builder::singular_lower("boss"), "bo");
  EXPECT_EQ(builder::value_as_plain_text(J("2.5")), "2.5");
  EXPECT_EQ(builder::figure_key_as_words("unit_price"), "unit price");
  const std::vector<std::pair<std::string, double>> samples = {{"a", 1}, {"b", 2}, {"a", 3}};
  // With a repeated name the first sample wins, so "a" gives 1 and not 3.
  EXPECT_EQ(builder::sample_value_for_name(samples, "a"), 1.0);
  EXPECT_EQ(builder::sample_value_for_name(samples, "A"), std::nullopt);
  EXPECT_EQ(builder::operand_to_json(builder::RowSumNode::column("unit_price")), Value("unit_price"));
  EXPECT_TRUE(same_json(*builder::operand_to_json(builder::RowSumNode::number(2.5)), "2.5"));
  // JSON has no way to write "not a number", so such an operand becomes null. That is still a
  // value, unlike the empty result for an operation, which is no single operand.
  EXPECT_TRUE(builder::operand_to_json(builder::RowSumNode::number(std::nan("")))->is_null());
  EXPECT_EQ(builder::operand_to_json(
                builder::RowSumNode::operation('+', builder::RowSumNode::number(1), builder::RowSumNode::column("x"))),
            std::nullopt);
  // The last stage has no end. Its infinite time cannot be written in JSON and comes out as null.
  const std::vector<builder::ColourStage> stages = {{"Green", 0, "good"}, {"Red", INFINITY, "bad"}};
  EXPECT_TRUE(
      same_json(Value(builder::colour_word_values(stages)),
                R"([{"at_seconds":0.0,"tone":"good","word":"Green"},{"at_seconds":null,"tone":"bad","word":"Red"}])"));
}

TEST(RequestReaders, GroupingWordsAndRepeatedMisses) {
  const std::vector<builder::ColumnSpec> text_columns = {{"category", "text"}, {"guest_names", "text"}};
  const std::vector<builder::ColumnSpec> with_date = {{"when", "date"}, {"amount", "money"}, {"category", "text"}};
  // None of these can be grouped by: the first two are not text columns, and the third has a name
  // of just two letters.
  const std::vector<builder::ColumnSpec> typed = {{"category", "tick"}, {"kind", "worked out"}, {"ab", "text"}};
  EXPECT_EQ(builder::split_by_words("Total spent by category", text_columns), "category");
  // A calendar word such as "months" needs a date column in the list. The answer is then the
  // singular "month", not a column's name; without a date column the same words give none.
  EXPECT_EQ(builder::split_by_words("spending per months", with_date), "month");
  EXPECT_EQ(builder::split_by_words("spending per months", text_columns), std::nullopt);
  // One word of a column's name is enough, singular or plural, and the answer is the full name as
  // the list has it.
  EXPECT_EQ(builder::split_by_words("count for each name", text_columns), "guest_names");
  EXPECT_EQ(builder::split_by_words("total by category, by kind", typed), std::nullopt);
  EXPECT_EQ(builder::split_by_words("split by ab", typed), std::nullopt);
  // The first lead phrase with a match wins, in the phrases' order.
  EXPECT_EQ(builder::split_by_words("by category for each guest", text_columns), "guest_names");
  // A lead word with nothing after it must not read past the end of the text.
  EXPECT_EQ(builder::split_by_words("per", text_columns), std::nullopt);
  // A rate is no grouping.
  const std::vector<builder::ColumnSpec> buys = {{"kilo_grade", "text"}, {"price_per_kilo", "money"}};
  EXPECT_EQ(builder::split_by_words("the price per kilo", buys), std::nullopt);
  // The rate blocks only its own "per"; a later "by" in the same request is still read as a
  // grouping.
  EXPECT_EQ(builder::split_by_words("the price per kilo by grade", buys), "kilo_grade");
  EXPECT_EQ(builder::split_by_words("fees per grade", buys), "kilo_grade");

  EXPECT_TRUE(builder::asks_to_repeat_misses(" words i miss come back later "));
  // "comeback" as one word must not match the phrase "come back".
  EXPECT_FALSE(builder::asks_to_repeat_misses(" a comeback story "));
  // The size is pinned, so adding or removing a phrase means changing this number too.
  EXPECT_EQ(builder::kRepeatMissesPhrases.size(), 19U);
}

TEST(RequestReaders, WhoOrWhichHasTheMost) {
  const std::vector<builder::ColumnSpec> chores = {{"chore", "text"}, {"who", "text"}, {"date", "date"}};
  const std::vector<builder::ColumnSpec> spends = {{"item", "text"}, {"paid_by", "text"}, {"amount", "money"}};
  const std::vector<builder::ColumnSpec> crops = {{"bed", "text"}, {"crop", "text"}, {"weight_kg", "number"}};
  // "who" leads to a column about a person, such as "who" or "paid_by", while "which" takes the
  // column named by the next word, in singular or plural. "least" asks the same question as
  // "most".
  EXPECT_EQ(builder::most_by_words("who did the most chores this month", chores), "who");
  EXPECT_EQ(builder::most_by_words("who spent the most?", spends), "paid_by");
  EXPECT_EQ(builder::most_by_words("which crops gave the least", crops), "crop");
  EXPECT_EQ(builder::most_by_words("which bed grew the most", crops), "bed");
  // Neither who nor which, or no column of either.
  EXPECT_EQ(builder::most_by_words("the most I spent in a day", spends), std::nullopt);
  // Without "most" or "least" this is no ranking, even though a "who" column exists.
  EXPECT_EQ(builder::most_by_words("who did the chores", chores), std::nullopt);
  EXPECT_EQ(builder::most_by_words("which month was the most", chores), std::nullopt);
  // There are two text columns and neither is about a person, so no guess is made between them.
  EXPECT_EQ(builder::most_by_words("who ate the most", crops), std::nullopt);
  // The list's one text column is who a row is of.
  const std::vector<builder::ColumnSpec> runs = {{"athlete", "text"}, {"date", "date"}, {"km", "number"}};
  EXPECT_EQ(builder::most_by_words("who ran the most km this month", runs), "athlete");
}

TEST(RequestReaders, CountedThingsAndDoubleTaps) {
  // Items are split at commas and "and", lose a leading "the" and get a capital. The list ends at
  // "so", which keeps the rest of the sentence out of the last item.
  EXPECT_EQ(builder::counted_thing_phrase(" counting coffees, teas and the smoothies so i can track "),
            (Texts{"Coffees", "Teas", "Smoothies"}));
  // A single thing is no list; at least two are needed.
  EXPECT_TRUE(builder::counted_thing_phrase(" counting coffees ").empty());
  // One item that is too long, here four words, rejects the whole list instead of being left out.
  EXPECT_TRUE(builder::counted_thing_phrase(" counting glasses of cold water, teas ").empty());
  EXPECT_TRUE(builder::counted_thing_phrase(" count the apples; pears later ").empty());
  // The repeated "apples" is kept once and the closing full stop is dropped. The first letter is
  // two bytes long and still gets its capital.
  EXPECT_EQ(builder::counted_thing_phrase(" count the \xC3\xA9"
                                          "clairs and apples, and apples. "),
            (Texts{"\xC3\x89"
                   "clairs",
                   "Apples"}));
  EXPECT_TRUE(builder::counted_thing_phrase(" no lead here ").empty());

  struct Tap {
    const char* request;
    std::optional<std::uint64_t> seconds;
  };
  // A time alone is not enough: "rest 5 minutes" has no wording about taps or a limit. Fractions
  // are cut, so 1.5 seconds gives 1, and a number too large stays at the 64-bit maximum. With two
  // limits the first in the text wins.
  for (const Tap& c : {Tap{" count twice if tapped within 3 seconds ", 3}, Tap{" tap again in 2 mins ", 120},
                       Tap{" rest 5 minutes between sets ", std::nullopt},
                       Tap{" double tap to add, 10 secs apart ", 10}, Tap{" within 3 seconds. ", std::nullopt},
                       Tap{" within 1.5 seconds ", 1}, Tap{" within 1e30 minutes ", UINT64_MAX},
                       Tap{" seconds ", std::nullopt}, Tap{" under 5 seconds or within 9 seconds ", 5}})
    EXPECT_EQ(builder::double_tap_window_seconds(c.request), c.seconds) << c.request;
}

// The readers take any text without failing: random runs of bytes and
// pieces of the words they look for, with a fixed seed.
TEST(ReaderFuzz, AnyTextGivesAnAnswerOrNone) {
  // Besides the readers' own words, the pieces hold bytes that are not valid UTF-8, letters whose
  // length changes with case, and "1e309", which is more than a double can hold.
  const std::vector<std::string_view> pieces = {
      " ",    "  ",   "a",      "9",       ":",      ".",         "-",        "+",        "pm",           "am",
      "k",    "$",    ",",      "/",       "_",      "{",         "}",        "to",       "for",          "that",
      "st",   "th",   "e",      "x",       "d",      "0",         "\xC4\xB0", "\xC3\x9F", "\xE2\x80\x99", "\xFF",
      "\x80", "nine", "twenty", "seconds", "within", "counting ", " and ",    "the ",     "1e309",        "inf"};
  // The standard fixes the numbers this generator gives for a seed. Adding or removing a call to
  // it shifts every text that follows, so a failing round is then no longer the same one.
  std::mt19937 random(7331);
  const year_month_day today{year{2026}, month{2}, day{28}};
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    // Up to eight pieces, and sometimes none, so the empty text is tried as well.
    const int n = static_cast<int>(random() % 9);
    for (int i = 0; i < n; ++i) {
      // About one piece in six is a raw byte of any value, zero included, so readers cannot rely
      // on a terminator inside the text.
      if (random() % 6 == 0)
        text.push_back(static_cast<char>(random() % 256));
      else
        text += pieces[random() % pieces.size()];
    }
    const std::string_view word = text;
    // The views point into the text, which must stay unchanged until the round ends. With three
    // words, the random index up to 3 below also tries one past the last.
    const Views words = {word, word, "2100"};
    (void)builder::count_word_value(word);
    (void)builder::number_word_value(word);
    (void)builder::parse_amount_with_k(word);
    (void)builder::parse_amount_or_word(word);
    (void)builder::first_whole_number_piece(word);
    (void)builder::words_hold_number(words, 2);
    (void)builder::length_unit_code(word);
    (void)builder::number_at_word(words, random() % 4);
    (void)builder::parse_ordinal_number(word);
    (void)builder::date_with_optional_year(words, today, 1 + random() % 12, 1 + random() % 31, random() % 3);
    // Besides not failing, a time that is found must lie within the day, with 1440 standing for
    // "24:00".
    if (const auto time = builder::time_of_day_minutes(word)) {
      EXPECT_LE(time->minutes, 1440U) << text;
    }
    (void)builder::split_at_that(builder::split_at_for(builder::split_at_to(word), word), word);
    // The random text also serves as a phrase, even when it is empty. It is searched for in its
    // own stem, which can differ in length from the text the answer is cut from.
    const std::vector<std::string_view> phrases = {" to ", word};
    (void)builder::words_after_phrase(phrases, builder::singular_lower(word), word);
    (void)builder::option_stem(Value(text));
    (void)builder::find_entry_by_last_word(std::vector<std::pair<std::string, std::string>>{{"v", text}}, word);
    (void)builder::none_to_empty(word);
    (void)builder::capitalise_first(word);
    (void)builder::title_from_words(word);
    (void)builder::split_trailing_bracket(word);
    (void)builder::singular_lower(word);
    (void)builder::format_number_plain(static_cast<double>(random()) / (1 + random() % 1000));
    (void)builder::split_by_words(word, std::vector<builder::ColumnSpec>{{text, "text"}, {"a_" + text, "date"}});
    (void)builder::counted_thing_phrase(word);
    (void)builder::double_tap_window_seconds(word);
  }
}

}  // namespace
}  // namespace recipes_test
