// The recipes' readers of single words (counts, amounts, ordinals, sizes,
// clock times), calendar dates, titles and phrase splits that the request
// rules lean on.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/recipes/calendar_words.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/recipes/value_texts.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
namespace json = quorvel::core::json;
using Value = json::Value;
using namespace std::chrono;
using Words = std::vector<std::string_view>;

// Makes a date from plain numbers without checking it, so callers must pass a real one. The chrono
// type is written out in full because this function has the same name and hides it.
constexpr year_month_day day(int y, unsigned m, unsigned d) {
  return year_month_day{year{y}, month{m}, std::chrono::day{d}};
}

// These readers return no value for a word they can't read, so 0 or a wrapped number is not
// mistaken for something the user wrote.
TEST(RecipeWords, CountsAmountsAndOrdinals) {
  EXPECT_EQ(builder::count_word_value("couple"), 2);
  EXPECT_EQ(builder::count_word_value("-3"), -3);
  EXPECT_EQ(builder::count_word_value("+7"), 7);
  EXPECT_EQ(builder::count_word_value("dozen"), std::nullopt);
  // A sign needs at least one digit after it.
  EXPECT_EQ(builder::count_word_value("+"), std::nullopt);
  // Twenty digits don't fit the result, and the word is refused instead of being cut down.
  EXPECT_EQ(builder::count_word_value("99999999999999999999"), std::nullopt);

  // Currency signs, quotes, thousands commas and a final full stop are passed over before the
  // number is read. A lone "k" at the end multiplies by 1000, so "1.5k" is 1500, but the k of
  // "45kg" belongs to a unit and leaves 45. Zero and negative amounts give nothing.
  const struct {
    std::string_view word;
    std::optional<double> amount;
  } amounts[] = {{"$45,000", 45000},  {"45k", 45000},      {"1.5k", 1500},      {"45kg", 45},
                 {"20%", 20},         {"0", std::nullopt}, {"k", std::nullopt}, {"1.2.3", std::nullopt},
                 {"\u00A3200.", 200}, {"\"5000\"", 5000},  {"-5", std::nullopt}};
  for (const auto& c : amounts) EXPECT_EQ(builder::parse_amount_with_k(c.word), c.amount) << c.word;

  // Only days of a month count, from 1 to 31, and the ending is required: "2026" has none, and
  // "32nd" is out of range.
  for (const auto& [word, value] :
       std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>>{{"3rd", 3},
                                                                              {"31st", 31},
                                                                              {"14th", 14},
                                                                              {"32nd", std::nullopt},
                                                                              {"0th", std::nullopt},
                                                                              {"2026", std::nullopt},
                                                                              {"march", std::nullopt},
                                                                              {"", std::nullopt}})
    EXPECT_EQ(builder::parse_ordinal_number(word), value) << word;

  EXPECT_EQ(builder::first_whole_number_piece("about +12 and 3"), 12u);
  // A number too large for 32 bits is passed over and the search goes on, so the result here is 7.
  EXPECT_EQ(builder::first_whole_number_piece("x 99999999999 7"), 7u);
  EXPECT_EQ(builder::first_whole_number_piece("none here"), std::nullopt);
}

// The numbers are compared by value and not by spelling, so a full stop, a unit or a ".0" after
// the digits does no harm.
TEST(RecipeWords, WordsHoldANumberWrittenPlainly) {
  EXPECT_TRUE(builder::words_hold_number(Words{"2"}, 2));
  EXPECT_TRUE(builder::words_hold_number(Words{"2."}, 2));
  EXPECT_TRUE(builder::words_hold_number(Words{"2kg"}, 2));
  EXPECT_TRUE(builder::words_hold_number(Words{"2.0"}, 2));
  EXPECT_TRUE(builder::words_hold_number(Words{".5"}, 0.5));
  // Only digits count. "half" means 0.5 but is not written as a number.
  EXPECT_FALSE(builder::words_hold_number(Words{"half"}, 0.5));
  // The whole number must match; the 2 at the front of "20" is not enough.
  EXPECT_FALSE(builder::words_hold_number(Words{"20"}, 2));
}

TEST(RecipeWords, SizesAtAWord) {
  // The word list is a copy that ends with the call, but its views point at string literals, so a
  // unit that is only a view into a word would stay valid.
  const auto at = [](Words words, std::size_t i) { return builder::number_at_word(words, i); };
  auto m = at({"3", "m"}, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->value, 3);
  EXPECT_EQ(m->unit, "m");
  // "next" is the index of the first word not used up. "3" and "m" take two words, so reading goes
  // on at 2, while "45cm" takes one.
  EXPECT_EQ(m->next, 2u);
  m = at({"45cm"}, 0);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->unit, "cm");
  EXPECT_EQ(m->next, 1u);
  m = at({"3", "x"}, 0);
  ASSERT_TRUE(m);
  // "x" is no unit, so the number stands alone and "next" stays at 1, which leaves the "x" for the
  // caller to read.
  EXPECT_EQ(m->unit, std::nullopt);
  EXPECT_EQ(m->next, 1u);
  // A unit joined to the number has to be a length. "3kg" is refused as a whole, not read as 3
  // without a unit.
  EXPECT_FALSE(at({"3kg"}, 0));
  EXPECT_FALSE(at({"0", "m"}, 0));
  // An index just past the last word is allowed and gives no size, so a caller can step on by
  // "next" without checking the end.
  EXPECT_FALSE(at({"3"}, 1));
  EXPECT_EQ(builder::length_unit_code("millimeters"), std::nullopt);
  EXPECT_EQ(builder::length_unit_code("feet."), "ft");
}

TEST(RecipeWords, ClockTimes) {
  // Times are minutes after midnight: "5:30pm" is 17 * 60 + 30 = 1050. Twelve is the odd one, with
  // "12am" at 0 and "12pm" at 720. The flag tells whether am or pm was written, so that a bare "9"
  // can be told from "9am".
  const struct {
    std::string_view word;
    std::optional<std::uint32_t> minutes;
    bool meridiem;
  } cases[] = {{"9", 540, false},           {"9:30", 570, false},          {"9.30", 570, false},
               {"9am", 540, true},          {"5:30pm", 1050, true},        {"12am", 0, true},
               {"12pm", 720, true},         {"nine", 540, false},          {"9.", 540, false},
               {"25", std::nullopt, false}, {"9:75", std::nullopt, false}, {"9:", std::nullopt, false},
               {"am", std::nullopt, false}};
  for (const auto& c : cases) {
    const auto time = builder::time_of_day_minutes(c.word);
    // The assertion ends the test on a mismatch, so the expected minutes are read below only when
    // both sides hold a value.
    ASSERT_EQ(time.has_value(), c.minutes.has_value()) << c.word;
    if (time) {
      EXPECT_EQ(time->minutes, *c.minutes) << c.word;
      EXPECT_EQ(time->meridiem, c.meridiem) << c.word;
    }
  }
  EXPECT_EQ(builder::time_of_day_text(7, 5), Value("07:05"));
}

TEST(RecipeWords, CalendarDates) {
  // The last two arguments are the lowest and highest day allowed, and the latest real day between
  // them is returned. February 2027 ends on the 28th, so a range of 30 to 31 holds no day at all.
  EXPECT_EQ(builder::latest_valid_day(2027, 2, 1, 31), 28u);
  EXPECT_EQ(builder::latest_valid_day(2028, 2, 28, 31), 29u);
  EXPECT_EQ(builder::latest_valid_day(2027, 2, 30, 31), std::nullopt);
  // 9 May has passed on 10 May, so the date moves to the next year. The line below shows that
  // today itself still counts as to come.
  EXPECT_EQ(builder::next_yearly_date(day(2026, 5, 10), 5, 9), day(2027, 5, 9));
  EXPECT_EQ(builder::next_yearly_date(day(2026, 5, 10), 5, 10), day(2026, 5, 10));
  // 29 February: only in a leap year, and only while it is still to come.
  EXPECT_EQ(builder::next_yearly_date(day(2027, 6, 1), 2, 29), std::nullopt);
  EXPECT_EQ(builder::next_yearly_date(day(2028, 1, 10), 2, 29), day(2028, 2, 29));
  EXPECT_EQ(builder::next_yearly_date(day(2028, 3, 1), 2, 29), std::nullopt);

  const year_month_day today = day(2026, 6, 10);
  // The last argument is the index of the last word of the date, here "3", and the year is looked
  // for after it. The next row allows an "at" in between.
  EXPECT_EQ(builder::date_with_optional_year(Words{"may", "3", "2027"}, today, 5, 3, 1), day(2027, 5, 3));
  EXPECT_EQ(builder::date_with_optional_year(Words{"may", "3", "at", "2027"}, today, 5, 3, 1), day(2027, 5, 3));
  // 1999 is not taken as the year, so the date falls back to the next 3 May. Seen from 10 June
  // 2026, that is in 2027.
  EXPECT_EQ(builder::date_with_optional_year(Words{"may", "3", "1999"}, today, 5, 3, 1), day(2027, 5, 3));
  // A written year does not rescue a day that no February has.
  EXPECT_EQ(builder::date_with_optional_year(Words{"feb", "30", "2028"}, today, 2, 30, 1), std::nullopt);
}

TEST(RecipeTexts, TitlesUnitsAndLists) {
  EXPECT_EQ(builder::none_to_empty("NONE"), "");
  EXPECT_EQ(builder::none_to_empty("None"), "");
  EXPECT_EQ(builder::none_to_empty("kg"), "kg");
  // Length decides here: the nine letters of "kilograms" are too many for a unit, and the eight of
  // "kilogram" are still kept.
  EXPECT_EQ(builder::none_to_empty("kilograms"), "");
  EXPECT_EQ(builder::none_to_empty("kilogram"), "kilogram");
  EXPECT_EQ(builder::join_with_and(std::vector<std::string>{}), "");
  EXPECT_EQ(builder::join_with_and(std::vector<std::string>{"x", "y"}), "x and y");
  EXPECT_EQ(builder::join_with_and(std::vector<std::string>{"eggs", "milk", "bread"}), "eggs, milk and bread");
  EXPECT_EQ(builder::capitalise_first("\u00DFtrasse"), "SStrasse");  // the upper case may be longer
  EXPECT_EQ(builder::capitalise_first(""), "");
  EXPECT_EQ(builder::title_from_words("  call mum.. "), "Call mum");
  EXPECT_EQ(builder::split_trailing_bracket("weekly grocery budget (rough)"), "Weekly grocery budget");
  // A bracket is cut off only when words stand before it; otherwise the title would end up empty.
  EXPECT_EQ(builder::split_trailing_bracket("(draft)"), "(draft)");
  // Long titles are cut to 40 characters, here the capital and 39 more.
  EXPECT_EQ(builder::split_trailing_bracket(std::string(70, 'a')), "A" + std::string(39, 'a'));
  EXPECT_TRUE(builder::looks_plural("runs"));
  // A final "s" is not enough to make a plural, as "glass", "todays" and "bus" show.
  EXPECT_FALSE(builder::looks_plural("glass"));
  EXPECT_FALSE(builder::looks_plural("todays"));
  EXPECT_FALSE(builder::looks_plural("bus"));
}

TEST(RecipeTexts, ActionSourcesAndThenColumns) {
  // The star stands for all columns of the row, an object for the text box, and a value of any
  // other type, such as 3, for no source.
  EXPECT_EQ(builder::action_text_source(Value{{"from", "*"}}, "from"), "the whole row");
  EXPECT_EQ(builder::action_text_source(Value{{"into", Value::object()}}, "into"), "the_text_box");
  EXPECT_EQ(builder::action_text_source(Value{{"from", 3}}, "from"), "none");
  EXPECT_EQ(builder::json_string_field(Value{{"a", 1}}, "a"), "");
  const Value answer{{"then", Value::array({"none", "b", "b"})}};
  // "none" is dropped, the repeated "b" is kept once, and both named columns are merged in. The
  // result is sorted, so "a" comes first although "b" was passed first.
  EXPECT_EQ(builder::then_columns("b", "a", answer), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(builder::then_columns_sorted(Value::object()), std::vector<std::string>{});
}

TEST(RecipeWordTests, SplitsAndTheWordsAfterAPhrase) {
  const auto split = builder::split_at_to("pay for the tickets to the show");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "pay for the tickets");
  EXPECT_EQ(split->second, "the show");
  // Each splitter takes the result of the one before it, so they can be chained as fallbacks. "to
  // do list" has nothing before its "to", so no splitter finds two parts.
  EXPECT_FALSE(
      builder::split_at_that(builder::split_at_for(builder::split_at_to("to do list"), "to do list"), "to do list"));
  const auto for_split = builder::split_at_for(builder::split_at_to("a bag for school"), "a bag for school");
  ASSERT_TRUE(for_split);
  EXPECT_EQ(for_split->second, "school");

  // Order matters: longer phrases stand before the shorter ones they begin with. Were " to write "
  // tried first, "to write the answer" would give "the answer".
  const std::array<std::string_view, 6> phrases{" for the ",       " to write down the ", " to write the ",
                                                " to write down ", " to write up ",       " to write "};
  // The phrase is searched for in the lower-case text, which has a space at both ends so that
  // whole words match there too. The result is cut from the original text, which keeps the capital
  // of "Spanish".
  EXPECT_EQ(builder::words_after_phrase(phrases, " make a card to write spanish words ",
                                        "Make a Card TO WRITE Spanish words"),
            "Spanish words");
  EXPECT_EQ(builder::words_after_phrase(phrases, " a card to write the answer ", "a card to write the answer"),
            "answer");
  EXPECT_EQ(builder::words_after_phrase(phrases, " nothing here ", "nothing here"), std::nullopt);
  // A letter whose lower case is longer before the phrase: the cut still
  // falls after the phrase, on a character boundary.
  EXPECT_EQ(builder::words_after_phrase(phrases, " \u0069\u0307stanbul box to write \u00C7ay notes ",
                                        "\u0130stanbul box to write \u00C7ay notes"),
            "\u00C7ay notes");
}

TEST(RecipeWordTests, ColumnsAndLists) {
  const std::vector<Value> columns{Value{{"name", "Home Address"}}};
  EXPECT_TRUE(builder::column_name_has_word(columns, "address"));
  EXPECT_FALSE(builder::column_name_has_word(columns, "addresses"));
  // A column called just "Name" says nothing about what it holds, so it passes for any word.
  EXPECT_TRUE(builder::column_name_has_word(std::vector<Value>{Value{{"name", "Name"}}}, "anything"));
  const std::vector<std::pair<std::string, std::string>> entries{{"Books", "books I own"}, {"Loans", "my loans"}};
  // The word is compared with the first word of the second text, and a plural there still matches.
  // "my loans" begins with "my", so "loan" finds nothing although the entry is called "Loans".
  EXPECT_EQ(builder::find_entry_by_first_word(entries, "book"), "Books");
  EXPECT_EQ(builder::find_entry_by_first_word(entries, "loan"), std::nullopt);
  EXPECT_TRUE(builder::has_multiply_or_divide_step(Value::array({Value{{"do", "round"}}, Value{{"do", "divide"}}})));
  // A "do" that is not a text is skipped without an error.
  EXPECT_FALSE(builder::has_multiply_or_divide_step(Value::array({Value{{"do", 3}}})));
}

TEST(RecipeSettings, SetValueAtPathWritesWhereItReads) {
  Value props = Value::object();
  // Missing objects under "settings" are made on the way down, so one call can write three levels
  // deep.
  EXPECT_TRUE(builder::set_value_at_path(props, "settings.timer.seconds", Value(30)));
  EXPECT_EQ(json::to_text(props).value(), R"({"settings":{"timer":{"seconds":30}}})");
  EXPECT_EQ(builder::json_value_at_path(props, "settings.timer.seconds"), Value(30));
  // "style" is not made on demand. The write is refused and returns false until the part has a
  // "style" object of its own, as the lines below show.
  EXPECT_FALSE(builder::set_value_at_path(props, "style.size", Value(2)));
  props["style"] = Value::object();
  EXPECT_TRUE(builder::set_value_at_path(props, "style.size", Value(2)));
  Value null_target;
  // A null target becomes an object first, so a value that was only declared can be written to.
  EXPECT_TRUE(builder::set_value_at_path(null_target, "a", Value(1)));
  EXPECT_TRUE(null_target.is_object());
}

}  // namespace
