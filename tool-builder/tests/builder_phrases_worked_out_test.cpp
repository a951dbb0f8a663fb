// Worked-out column answers judged by value and by shape, the kind of the
// new column, the stored recipe's one-line text, rounding asked for by a
// change, and the word rules of the planner.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "builder_phrases_support.hpp"
#include "quorvel/builder/collections/recording_columns.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/core/json.hpp"

// A namespace of its own: the folder's tests are compiled together.
namespace worked_out_test {
namespace {

namespace builder = quorvel::builder;
namespace core = quorvel::core;
using Value = core::json::Value;
using phrases_test::compact;
using phrases_test::parse;
using Samples = std::vector<std::pair<std::string, double>>;

// Works an answer out on sample values, and gives no value when the answer cannot be used. Two
// traces: 10 + 3 + 2.5 + 1 is 16.5, with "none", the repeated "price", "nobody" and the bare 4
// left out; (10 + 3) x 2 - 2.5 is 23.5.
TEST(ParseWorkedOutSteps, AnswersWorkedOutOnSampleValues) {
  // "price" stands twice and the first one counts: 10 x 1.25 is 12.5, which rounds to 13, while 99
  // would give 124. "zero" is there for the divisions that must be refused.
  const Samples samples{{"price", 10}, {"qty", 3}, {"zero", 0}, {"fee", 2.5}, {"price", 99}};
  const struct {
    std::string_view answer;
    // Empty means the answer is refused. That covers a column that is not among the samples,
    // division by zero, a number given as text, a result too big for a double, and round_down,
    // which is refused and not read as 12.
    std::optional<double> value;
  } cases[] = {
      {R"({"op":"multiply","a":"price","b":"a fixed number","with_number":1.25,"steps":[{"do":"round_up"}]})", 13},
      {R"({"op":"multiply","a":"price","b":"a fixed number","with_number":1.25,"steps":[{"do":"round"}]})", 13},
      {R"({"op":"multiply","a":"price","b":"a fixed number","with_number":1.25,"steps":[{"do":"round_down"}]})",
       std::nullopt},
      {R"({"op":"multiply","a":"missing","b":"qty"})", std::nullopt},
      {R"({"op":"divide","a":"price","b":"zero"})", std::nullopt},
      {R"({"op":"days_between","a":"price","b":"qty"})", std::nullopt},
      // Further operands: texts other than none, a and b; unknown names left out.
      {R"({"op":"add","a":"price","b":"qty","then":["fee","none","price","nobody",4,"a fixed number"],"with_number":1})",
       16.5},
      {R"({"op":"subtract","a":"price","b":"qty","then":["fee"]})", 4.5},
      {R"({"op":"divide","a":"price","b":"fee","then":["qty"]})", 4},  // divide takes no further operands
      {R"({"op":"add","a":"price","b":"qty","steps":[{"do":"multiply","by":"a fixed number","number":2},
                                                     {"do":"subtract","by":"fee"}]})",
       23.5},
      {R"({"op":"add","a":"price","b":"qty","steps":[{"do":"multiply","by":"a fixed number","number":"2"}]})",
       std::nullopt},
      {R"({"op":"add","a":"price","b":"qty","steps":[{"do":"divide","by":"zero"}]})", std::nullopt},
      {R"({"op":"add","a":"price","b":"qty","steps":[{"do":5}]})", std::nullopt},
      {R"({"op":"multiply","a":"a fixed number","b":"a fixed number","with_number":1e308,"then":["a fixed number"]})",
       std::nullopt},  // not finite
      {R"("not an object")", std::nullopt},
  };
  // The comparison is exact, with no tolerance. That works because the expected values are whole
  // or end in .5, which a double holds exactly; a new case giving something like 0.1 could fail by
  // a rounding error.
  for (const auto& c : cases) EXPECT_EQ(builder::parse_worked_out_steps(parse(c.answer), samples), c.value) << c.answer;
}

// Two answers are the same recipe when they must give the same column. Swapped operands are equal
// for add but not for subtract. Further operands are compared without regard to order or repeats.
// Steps are compared in order, so adding x then y differs from y then x even though the sums
// agree.
TEST(ReadWorkedOutRecord, SameRecipeOrNot) {
  const struct {
    std::string_view first;
    std::string_view second;
    // Fixed numbers are compared with a small tolerance: 2 and 2.0000000001 are the same, 2 and
    // 2.001 are not. An operation that takes no further operands, such as days_between, ignores a
    // stray "then".
    bool same;
  } cases[] = {
      {R"({"op":"add","a":"price","b":"tax"})", R"({"op":"add","a":"tax","b":"price"})", true},
      {R"({"op":"subtract","a":"price","b":"tax"})", R"({"op":"subtract","a":"tax","b":"price"})", false},
      {R"({"op":"subtract","a":"p","b":"t","then":["fee","postage"]})",
       R"({"op":"subtract","a":"p","b":"t","then":["postage","fee","fee"]})", true},
      {R"({"op":"multiply","a":"a fixed number","b":"x","with_number":2})",
       R"({"op":"multiply","a":"a fixed number","b":"x","with_number":2.0000000001})", true},
      {R"({"op":"multiply","a":"a fixed number","b":"x","with_number":2})",
       R"({"op":"multiply","a":"a fixed number","b":"x","with_number":2.001})", false},
      {R"({"op":"multiply","a":"a","b":"b","steps":[{"do":"round"}]})",
       R"({"op":"multiply","a":"a","b":"b","steps":[{"do":"round_up"}]})", false},
      {R"({"op":"add","a":"a","b":"b","steps":[{"do":"add","by":"x"},{"do":"add","by":"y"}]})",
       R"({"op":"add","a":"a","b":"b","steps":[{"do":"add","by":"y"},{"do":"add","by":"x"}]})", false},
      {R"({"op":"add","a":"a","b":"b","steps":[{"do":"add","by":"a fixed number","number":2}]})",
       R"({"op":"add","a":"a","b":"b","steps":[{"do":"add","by":"a fixed number","number":2.0}]})", true},
      {R"({"op":"days_between","a":"start","b":"end","then":["x"]})", R"({"op":"days_between","a":"start","b":"end"})",
       true},
      {R"({"op":"add","a":"a","b":"b"})", R"({"op":"multiply","a":"a","b":"b"})", false},
  };
  // Two cases share the same first text, so the expected value in the failure message is what
  // tells them apart.
  for (const auto& c : cases)
    EXPECT_EQ(builder::read_worked_out_record(parse(c.first), parse(c.second)), c.same) << c.first;
}

// The kind follows from the operation and from the kinds of its operands, and is empty when they
// do not fit together. A count times money is money, while money divided by a count is given as a
// plain number.
TEST(WorkedOutResultKind, ByOperationAndOperands) {
  // Numbers and money are told apart because it matters: a date can be moved on by a quantity of
  // days but not by a fee.
  const std::vector<builder::ColumnSpec> numbers{{"quantity", "number"}, {"price", "money"}, {"fee", "money"}};
  // Dates come in a list of their own. "today" is not in it and is still accepted as one end of
  // days_between.
  const std::vector<std::string> dates{"due_date", "start"};
  const struct {
    std::string_view op, a, b;
    std::optional<std::string> kind;
  } cases[] = {
      {"multiply", "quantity", "price", "money"},
      {"add", "quantity", "quantity", std::nullopt},
      {"divide", "price", "quantity", "number"},
      {"days_between", "today", "due_date", "number"},
      {"date_plus_days", "start", "fee", std::nullopt},
      {"date_plus_days", "start", "quantity", "date"},
      {"running_total", "price", "none", "money"},
      {"running_total", "price", "quantity", std::nullopt},
      {"next_yearly", "start", "none", "date"},
      {"days_until_yearly", "start", "none", "number"},
      {"words", "note", "none", "number"},
      {"subtract", "quantity", "", std::nullopt},
      {"cube", "quantity", "price", std::nullopt},
  };
  // A running total takes a single column, so its second operand must be "none"; naming "quantity"
  // there gives no kind. An operation that is not known, "cube", gives none either.
  for (const auto& c : cases)
    EXPECT_EQ(builder::worked_out_result_kind(c.op, c.a, c.b, numbers, dates), c.kind) << c.op << " " << c.a;
}

// Names lose their underscores, and brackets appear where a multiply or divide follows a plus or
// minus. In the third case the object operand, the round_down step and the add step with an object
// in "by" are left out, which leaves "(a b - 2.5), rounded up / days".
TEST(WorkedOutFormulaText, OneLinePerStoredRecipe) {
  const struct {
    std::string_view entry;
    // Empty when no line can be written: fewer than two operands, an operation such as
    // running_total that is not plain arithmetic, or a key that is not a text.
    std::optional<std::string> text;
  } cases[] = {
      {R"({"key":"total","op":"add","of":["price","tax"],"steps":[{"do":"multiply","by":2}]})",
       "total = (price + tax) x 2"},
      {R"({"key":"total_price","op":"multiply","of":["price","quantity"],"steps":[{"do":"round"}]})",
       "total price = price x quantity, rounded"},
      {R"({"key":"k","op":"subtract","of":["a_b",2.5,{"x":1}],"steps":[{"do":"round_up"},{"do":"round_down"},
          {"do":"add","by":{"no":1}},{"do":"divide","by":"days"}]})",
       "k = (a b - 2.5), rounded up / days"},
      // Each step takes in all that came before it: a "x" after a "+" step
      // brackets what it multiplies, however far on it stands.
      {R"({"key":"total","op":"multiply","of":["price","quantity"],"steps":[{"do":"add","by":"delivery"},
          {"do":"multiply","by":1.1}]})",
       "total = (price x quantity + delivery) x 1.1"},
      {R"({"key":"total","op":"add","of":["a","b"],"steps":[{"do":"multiply","by":"c"},{"do":"add","by":"d"},
          {"do":"divide","by":"e"},{"do":"round"}]})",
       "total = ((a + b) x c + d) / e, rounded"},
      {R"({"key":"left","op":"subtract","of":["paid","fee"],"steps":[{"do":"add","by":"tip"},{"do":"round"},
          {"do":"multiply","by":"rate"}]})",
       "left = (paid - fee + tip), rounded x rate"},
      {R"({"key":"total","op":"multiply","of":["hours","rate"],"steps":[{"do":"add","by":"bonus"},
          {"do":"subtract","by":"fee"}]})",
       "total = hours x rate + bonus - fee"},
      {R"({"key":"total","op":"add","of":["price"]})", std::nullopt},
      {R"({"key":"total","op":"running_total","of":["price","tax"]})", std::nullopt},
      {R"({"key":3,"op":"add","of":["price","tax"]})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::worked_out_formula_text(parse(c.entry)), c.text) << c.entry;
}

// Down means down: words that ask to round down get no rounding (nothing
// rounds down), and say that they asked for it.
TEST(RoundingFromWords, RoundUpRoundOrNone) {
  const struct {
    std::string_view words;
    std::optional<std::string> rounding;
    // Defaults to false so that rows which do not ask to round down can leave it out.
    bool down = false;
  } cases[] = {
      {"please round the totals down", std::nullopt, true},
      {"please round the figures down", std::nullopt, true},
      {"round them down to the nearest dollar", std::nullopt, true},
      {"round up to the next dollar", "round_up"},
      {"round it to the nearest dollar.", "round"},
      {"round down", std::nullopt, true},
      {"rounded down to the nearest dollar", std::nullopt, true},
      {"round it up", "round_up"},
      {"round the prices up and the costs down", "round_up"},
      {"round all the prices down", std::nullopt, true},
      {"round the totals, then write them down", "round"},
      {"round the ", "round"},  // a first-list phrase without an up word falls through
      {"no cents please", "round"},
      {"keep it as it is", std::nullopt},
      {"put the rows down the page", std::nullopt},
  };
  // Two functions read the same words and their answers must agree: a request to round down gives
  // no rounding from the first and true from the second. When one thing goes up and another down,
  // up wins and the second says false. In "round the totals, then write them down" the "down"
  // belongs to the writing.
  for (const auto& c : cases) {
    EXPECT_EQ(builder::rounding_from_words(c.words), c.rounding) << c.words;
    EXPECT_EQ(builder::asks_to_round_down(c.words), c.down) << c.words;
  }
}

// Adding a rounding step clears an earlier round or round_up, so a column does not pile up
// roundings as changes follow each other.
TEST(AddRoundingStepToWorkedOut, OneRoundingStepAtTheEnd) {
  core::WidgetNode part;
  part.props = parse(R"({"worked_out": [
      {"key": "from_other", "op": "from_list"},
      {"key": "total_price", "op": "multiply", "steps": [{"do": "round_up"}, {"do": "round_down"}]},
      {"key": "other", "op": "add"}]})");
  // These words name no column, so both recipes that can be rounded are. The names come back with
  // blanks for underscores, ready to be shown to a person.
  EXPECT_EQ(builder::add_rounding_step_to_worked_out(part, " make it neat ", "round"),
            (std::vector<std::string>{"total price", "other"}));
  // From round_up, round_down: the round_up is taken out, the round_down stays where it was, and
  // the new round goes last.
  EXPECT_EQ(compact(part.props["worked_out"][1]["steps"]), R"([{"do":"round_down"},{"do":"round"}])");
  // This recipe had no steps at all, so the list is made for it.
  EXPECT_EQ(compact(part.props["worked_out"][2]["steps"]), R"([{"do":"round"}])");
  // A column filled from another list is not worked out from steps here, so it gets none.
  EXPECT_FALSE(part.props["worked_out"][0].contains("steps"));
  // A change that names a column rounds that one only.
  EXPECT_EQ(builder::add_rounding_step_to_worked_out(part, " round the prices up ", "round_up"),
            std::vector<std::string>{"total price"});
  // Carries on from what the first call left: its round is replaced by round_up, not followed by
  // it.
  EXPECT_EQ(compact(part.props["worked_out"][1]["steps"]), R"([{"do":"round_down"},{"do":"round_up"}])");
  core::WidgetNode plain;
  // A text where the list of recipes belongs must give an empty result and no error.
  plain.props = parse(R"({"worked_out": "none"})");
  EXPECT_TRUE(builder::add_rounding_step_to_worked_out(plain, " x ", "round").empty());
}

// A date, a day count or a running sum is worked out without steps: a
// rounding step there would change nothing, so none is added and the
// column is not named as rounded.
TEST(AddRoundingStepToWorkedOut, OnlyWhereTheStepsAreWorkedOut) {
  // Four recipes worked out without steps and one division, which is the only one that can take a
  // rounding.
  core::WidgetNode part;
  part.props = parse(R"({"worked_out": [
      {"key": "balance", "op": "running_balance", "of": ["paid_in", "spent"]},
      {"key": "next_check", "op": "date_plus_days", "of": ["last_checked", 90]},
      {"key": "days_left", "op": "days_between", "of": ["due", "today"]},
      {"key": "so_far", "op": "running_total", "of": ["amount", "none"]},
      {"key": "per_person", "op": "divide", "of": ["amount", "people"]}]})");
  EXPECT_EQ(builder::add_rounding_step_to_worked_out(part, " round the figures ", "round"),
            std::vector<std::string>{"per person"});
  for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(part.props["worked_out"][i].contains("steps")) << i;
  // Naming a column that cannot be rounded gives nothing. The call must not fall back to rounding
  // per_person, which the words did not mention.
  EXPECT_TRUE(builder::add_rounding_step_to_worked_out(part, " round the balance up ", "round_up").empty());
  EXPECT_FALSE(part.props["worked_out"][0].contains("steps"));
}

// Both the request and the new column's name are weighed. "days_left" is enough whatever the words
// say, while "due_date" is refused even when they say "works out", since a date like that is typed
// in.
TEST(AsksForWorkedOutColumn, NameAndWords) {
  EXPECT_FALSE(builder::asks_for_worked_out_column(" add a due date column that works out the deadline ", "due_date"));
  EXPECT_TRUE(
      builder::asks_for_worked_out_column(" add a column that works out the price with gst ", "price_with_gst"));
  EXPECT_TRUE(builder::asks_for_worked_out_column(" anything ", "days_left"));
  // The same words give true for "days_to_go" and false for "when", so here the name decides.
  EXPECT_TRUE(builder::asks_for_worked_out_column(" how many days until it ", "days_to_go"));
  EXPECT_FALSE(builder::asks_for_worked_out_column(" how many days until it ", "when"));
  // The word "total" in the request does not make a column worked out when its name does not back
  // it up.
  EXPECT_FALSE(builder::asks_for_worked_out_column(" show the total of it ", "grand"));
  EXPECT_FALSE(builder::asks_for_worked_out_column(" show the total of it ", "amount"));
  EXPECT_FALSE(builder::asks_for_worked_out_column(" add a notes column ", "notes"));
}

// The first table asks whether an offset counts back from a date. "before" need not stand next to
// the number, as in "5 days from now, before lunch", but the case with "after" ahead of "before"
// gives false. Capitals and punctuation make no difference.
TEST(WorkedOutWordRules, DaysBeforeAndNames) {
  const struct {
    std::string_view request;
    bool before;
  } offsets[] = {{"remind me 3 days before", true},       {"two weeks in advance", true},
                 {"a fortnight after the start", false},  {"7 days", false},
                 {"5 days from now, before lunch", true}, {"the day after tomorrow, 3 weeks before the exam", false},
                 {"book it 10 days ahead", true},         {"due in 30 days", false},
                 {"the year before last", true},          {"2 Weeks BEFORE the due-date!", true}};
  for (const auto& c : offsets) EXPECT_EQ(builder::days_offset_from_words(c.request), c.before) << c.request;

  // True for names of money amounts such as takings or a fee. The names are matched by whole words
  // between underscores, so "feed_cost" is not taken for a fee.
  for (std::string_view name : {"sales_total", "amount_paid", "takings", "paid_out", "fee"})
    EXPECT_TRUE(builder::asks_break_even(name)) << name;
  // A break-even figure is not money coming in, whatever else its name says.
  for (std::string_view name : {"break_even_sales", "feed_cost", "break_even"})
    EXPECT_FALSE(builder::asks_break_even(name)) << name;
  for (std::string_view name : {"take_home_pay", "net", "profit_margin", "money_left_over"})
    EXPECT_TRUE(builder::asks_take_home_or_left_over(name)) << name;
  // "net" has to stand as a word of its own; the start of "netball" does not count.
  EXPECT_FALSE(builder::asks_take_home_or_left_over("netball"));
  for (std::string_view words : {"the balance for each month", "what's left over", "Net, per week", "surplus"})
    EXPECT_TRUE(builder::asks_for_balance(words)) << words;
  // "left over" must not match inside "left overnight", and naming income and expenses is not yet
  // asking for the balance between them.
  for (std::string_view words : {"the netball scores", "left overnight", "income and expenses"})
    EXPECT_FALSE(builder::asks_for_balance(words)) << words;
  // True when one of the words between underscores is about sound or voice. "audiobook" is a
  // single word that merely starts with one, so it is refused.
  for (std::string_view key : {"voice_notes", "audio", "sound_clips", "recordings"})
    EXPECT_TRUE(builder::underscore_split_next(key)) << key;
  EXPECT_FALSE(builder::underscore_split_next("audiobook"));
}

// Finds the one money column coming in and the one going out, in that order, with names lowered.
// It gives nothing when a side is missing or is not held as money, or when it would have to
// choose, as between salary and wages.
TEST(MoneyInAndOut, OneColumnComingInAndOneGoingOut) {
  // Copies the parsed columns into a vector of their own, so the result stays good after the
  // parsed list goes out of scope.
  const auto columns = [](std::string_view text) {
    const core::json::Value all = core::json::Value::parse(std::string(text));
    return std::vector<core::json::Value>(all.begin(), all.end());
  };
  const struct {
    const char* columns;
    std::optional<std::pair<std::string, std::string>> found;
  } cases[] = {
      {R"([{"name":"Income","holds":"money"},{"name":"Expenses","holds":"money"},{"name":"category","holds":"text"}])",
       std::pair<std::string, std::string>{"income", "expenses"}},
      {R"([{"name":"paid_in","holds":"money"},{"name":"spent","holds":"money"}])",
       std::pair<std::string, std::string>{"paid_in", "spent"}},
      {R"([{"name":"income","holds":"money"},{"name":"expenses","holds":"number"}])", std::nullopt},
      {R"([{"name":"salary","holds":"money"},{"name":"wages","holds":"money"},{"name":"bills","holds":"money"}])",
       std::nullopt},
      {R"([{"name":"amount","holds":"money"},{"name":"costs","holds":"money"}])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::money_in_and_out(columns(c.columns)), c.found) << c.columns;
}

// When a product is meant to be a count, factors of money are taken out of it; the other answers
// must come back just as they went in.
TEST(MentionsMoneyWord, AProductOfCountsLosesItsMoneyFactors) {
  const std::vector<builder::ColumnSpec> columns{
      {"boxes", "number"}, {"weight_each", "number"}, {"deposit", "money"}, {"price", "money"}};
  // In the expected result "deposit" goes from the further operands while "boxes" and 3 stay. Both
  // multiply steps go, the one by "item_price" too, although the columns do not list it. The add
  // step stays, because only factors are removed.
  const Value answer = parse(R"({"op":"multiply","a":"boxes","b":"weight_each","then":["deposit","boxes",3],
      "steps":[{"do":"multiply","by":"deposit"},{"do":"add","by":"deposit"},{"do":"multiply","by":"item_price"}]})");
  EXPECT_EQ(
      compact(builder::mentions_money_word(answer, "box_weight", columns)),
      R"({"a":"boxes","b":"weight_each","op":"multiply","steps":[{"by":"deposit","do":"add"}],"then":["boxes",3]})");
  // "box_cost" names an amount of money, so its money factors belong there and nothing is removed.
  EXPECT_EQ(compact(builder::mentions_money_word(answer, "box_cost", columns)), compact(answer));
  // A sum is left alone even when the column's name speaks of a count.
  const Value add = parse(R"({"op":"add","a":"boxes","b":"deposit"})");
  EXPECT_EQ(compact(builder::mentions_money_word(add, "boxes_total", columns)), compact(add));
  // One of the two main operands is money here, so the product is money from the start and the
  // deposit stays.
  const Value priced = parse(R"({"op":"multiply","a":"price","b":"boxes","then":["deposit"]})");
  EXPECT_EQ(compact(builder::mentions_money_word(priced, "count", columns)), compact(priced));
}

}  // namespace
}  // namespace worked_out_test
