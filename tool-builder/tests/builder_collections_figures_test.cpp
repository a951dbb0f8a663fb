// A working-out sheet's figures read out of props, the keys, names, units,
// notes and step texts collected from them, and the formula collectors run
// with a stand-in formula tree.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/collections/figure_collectors.hpp"
#include "quorvel/builder/collections/figures.hpp"
#include "quorvel/builder/formulas/formula_collectors.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::GivenFigure;
using builder::ResultFigure;
using builder::WorkingsSheet;
using words_test::J;
using words_test::part;
using words_test::Texts;

// Collects a cursor-driven sequence: the cursor starts at 0, is handed to each call by reference,
// and the loop ends at the first empty optional. T cannot be deduced from the callable, so callers
// name it.
template <class T, class Next>
std::vector<T> drain(Next next) {
  std::vector<T> out;
  builder::Cursor cursor = 0;
  while (auto item = next(cursor)) out.push_back(*item);
  return out;
}

TEST(FigureSequences, GivenAndResultFiguresWithDefaults) {
  // Four of the eight entries have a non-empty text key and survive: "rate", "hours", "tip" and
  // "big". Other fields of the wrong type do not drop a figure; they fall back to an empty text or
  // no value.
  const auto given = J(R"([{"key":"rate","name":"Rate","unit":"$","value":-3},{"name":"no key"},{"key":""},{"key":5},
      {"key":"hours","value":"8"},{"key":"tip","value":null,"name":7},"x",{"key":"big","value":18446744073709551615}])");
  const auto figures = drain<GivenFigure>([&](auto& c) { return builder::next_given_figure(given, c); });
  // A fatal check, because the lines below index into the vector and would read past its end if
  // fewer figures came back.
  ASSERT_EQ(figures.size(), 4U);
  EXPECT_EQ(figures[0], (GivenFigure{"rate", "Rate", "$", -3.0}));
  // The value "8" is text, not a number. It is not converted, so "hours" counts as having no
  // value.
  EXPECT_EQ(figures[1], (GivenFigure{"hours", "", "", std::nullopt}));
  EXPECT_EQ(figures[2], (GivenFigure{"tip", "", "", std::nullopt}));
  // This is the largest unsigned 64-bit integer, too big for a signed one. It must be read as a
  // positive double; the expected literal rounds to the same double.
  EXPECT_EQ(figures[3].value, 18446744073709551615.0);
  EXPECT_TRUE(drain<GivenFigure>([&](auto& c) { return builder::next_given_figure(J("{}"), c); }).empty());

  // The four results differ in their warning: complete, with a limit that is a number, with empty
  // texts, and with a text where an object belongs.
  const auto results = J(R"([{"key":"total","sum":"=a+b","warn":{"when":"over","limit":"cap"}},
      {"key":"half","warn":{"when":"over","limit":5}}, {"key":"empty","warn":{"when":"","limit":""}},
      {"key":"no_warn","warn":"over"}])");
  const auto worked = drain<ResultFigure>([&](auto& c) { return builder::next_result_figure(results, c); });
  ASSERT_EQ(worked.size(), 4U);
  EXPECT_EQ(worked[0], (ResultFigure{"total", "", "", "=a+b", builder::FigureWarning{"over", "cap"}}));
  // The limit has to be text. With 5 the whole warning is left out, but the result figure itself
  // stays.
  EXPECT_FALSE(worked[1].warn);
  // Empty texts are still texts, so this is a warning with empty fields, not a missing one. Code
  // that reads warnings has to tell the two apart.
  EXPECT_EQ(worked[2].warn, (builder::FigureWarning{"", ""}));
  EXPECT_FALSE(worked[3].warn);
}

TEST(FigureSequences, StepTexts) {
  // "a fixed number" makes the text use the "number" field; otherwise "by" is used. A number that
  // is missing or written as text reads as 0, giving "add 0" and "divide 0".
  const auto steps = J(R"([{"do":"multiply","by":"a fixed number","number":1.1},{"do":"round","by":"cents"},
      {"do":"add","by":"tax"},{"do":"add","by":"a fixed number"},{"do":"round_down","by":"cents"},
      {"do":"round_up","by":"x"},{},{"do":"add","by":"a fixed number","number":5},
      {"do":"divide","by":"a fixed number","number":"2"},{"do":"add","by":"a fixed number","number":0.0001}])");
  // Each step gives one text, even an empty object, which gives a single space. Among the
  // roundings "cents" is written only after "round_down"; "round" and "round_up" end in a space
  // here. Numbers are written short, 5 without decimals and 0.0001 without an exponent.
  EXPECT_EQ(builder::step_texts(steps), (Texts{"multiply 1.1", "round ", "add tax", "add 0", "round_down cents",
                                               "round_up ", " ", "add 5", "divide 0", "add 0.0001"}));
  EXPECT_TRUE(builder::step_texts(J(R"({"do":"add"})")).empty());
}

// The sheet shared by the tests below. Their expected lists follow its order and its odd cases, so
// a change here shifts several of them.
WorkingsSheet sample_sheet() {
  WorkingsSheet sheet;
  // Only "rate" has a value. "hours" has no unit here on purpose, because a result further down
  // uses the same key with the unit "h".
  sheet.given = {
      {"rate", "Rate", "$", 40.0}, {"hours", "Hours", "", std::nullopt}, {"km", "Distance", "km", std::nullopt}};
  // "tip" is the only result with a warning and the only one with an empty sum, which lets the
  // tests tell it from the others.
  sheet.results = {{"pay", "Pay", "$", "=rate*hours", std::nullopt},
                   {"tip", "Tip", "", "", builder::FigureWarning{"over", "rate"}},
                   {"hours", "Hours again", "h", "=1", std::nullopt}};
  return sheet;
}

TEST(FigureCollectors, KeysNamesAndUnits) {
  const WorkingsSheet sheet = sample_sheet();
  EXPECT_EQ(builder::workings_given_keys(sheet.given), (Texts{"rate", "hours", "km"}));
  EXPECT_EQ(builder::workings_result_keys(sheet.results), (Texts{"pay", "tip", "hours"}));
  EXPECT_EQ(builder::result_figure_names(sheet.results), (Texts{"Pay", "Tip", "Hours again"}));
  // The second argument caps how many names come back. A cap above the number of figures, such as
  // 4 for three, is harmless.
  EXPECT_EQ(builder::result_figure_names(sheet.results, 2), (Texts{"Pay", "Tip"}));
  EXPECT_EQ(builder::given_figure_names(sheet.given, 4), (Texts{"Rate", "Hours", "Distance"}));
  // Typed-in keys come first, then results. "hours" is in both groups and appears twice, since the
  // keys are not made unique.
  EXPECT_EQ(builder::workings_all_keys(sheet), (Texts{"rate", "hours", "km", "pay", "tip", "hours"}));
  EXPECT_EQ(builder::workings_all_keys(WorkingsSheet{"", {}, sheet.results, false}), (Texts{"pay", "tip", "hours"}));
  EXPECT_EQ(builder::result_keys_without_warning(sheet.results), (Texts{"pay", "hours"}));
  // The result follows the order of the sheet, not of the list passed in: "pay" comes first
  // although "hours" is listed first.
  EXPECT_EQ(builder::collect_result_keys_listed(sheet.results, Texts{"hours", "pay"}), (Texts{"pay", "hours"}));
  EXPECT_EQ(builder::texts_not_listed_when(Texts{"a", "b"}, Texts{"a"}, true), (Texts{"b"}));
  // With the flag false nothing is returned at all, even though neither text is listed.
  EXPECT_TRUE(builder::texts_not_listed_when(Texts{"a", "b"}, Texts{}, false).empty());
  EXPECT_EQ(builder::texts_other_than(Texts{"a", "b", "a"}, "a"), (Texts{"b"}));
  // The figure keys come first and the extra texts after them. The left-out key is removed from
  // both groups, so "rate" is missing even though the extras name it too.
  EXPECT_EQ(builder::figure_keys_other_than(sheet.given, Texts{"rate", "x"}, "rate"), (Texts{"hours", "km", "x"}));
  EXPECT_EQ(builder::figure_keys_other_than(sheet.given, Texts{"x"}, "absent"), (Texts{"rate", "hours", "km", "x"}));
  // The first figure with a key decides, typed-in figures first: "hours" has
  // no unit as typed in, though its worked-out twin has one.
  EXPECT_EQ(builder::figure_unit_labels(Texts{"rate", "hours", "km", "pay", "tip", "absent"}, sheet),
            (Texts{"rate in $", "km in km", "pay in $"}));
  // "rate" has a value and is passed over, so the cap of 1 is used up by "hours". The name comes
  // back in lower case.
  EXPECT_EQ(builder::names_of_unvalued_figures(sheet.given, 1), (Texts{"hours"}));
  EXPECT_EQ(builder::result_keys_and_sums(sheet.results).front(),
            (std::pair<std::string, std::string>{"pay", "=rate*hours"}));
  const auto views = builder::figure_key_unit_views(sheet);
  // Three typed-in figures and then three results make six views, so index 3 is the first result
  // and index 5 is the worked-out "hours" with its unit "h".
  ASSERT_EQ(views.size(), 6U);
  EXPECT_EQ(views[3].first, "pay");
  EXPECT_EQ(views[5].second, "h");
}

TEST(FigureCollectors, UnvaluedNamesAreLowerCasedUpToTheLimit) {
  std::vector<GivenFigure> given;
  // Figures 2 and 5 get a value and the other four do not.
  for (int i = 1; i <= 6; ++i)
    given.push_back({"k" + std::to_string(i), "Name " + std::to_string(i), "",
                     (i == 2 || i == 5) ? std::optional<double>(1.0) : std::nullopt});
  // The cap counts names found, not figures looked at: "name 6" is the fourth unvalued name
  // although it is the sixth figure.
  EXPECT_EQ(builder::names_of_unvalued_figures(given, 4), (Texts{"name 1", "name 3", "name 4", "name 6"}));
  EXPECT_TRUE(builder::names_of_unvalued_figures(given, 0).empty());
}

TEST(FigureCollectors, NotChangedNotesAndNewGivenNames) {
  const WorkingsSheet sheet = sample_sheet();
  // "absent" matches no result and gives no note. "pay" has a sum to fall back on, so its note
  // says it stays as it was; "tip" has an empty sum, so its note says none could be worked out.
  EXPECT_EQ(builder::workings_not_changed_notes(Texts{"absent", "pay", "tip"}, sheet.results),
            (Texts{"\u201cPay\u201d is worked out as it was: Quorvel could not tell how to change its sum from that. "
                   "Press Change under it to type the sum.",
                   "Quorvel could not tell how to work out \u201cTip\u201d from the figures on the sheet. Press Change "
                   "under it and type the sum."}));

  const auto sheet_part = part("w", "action.workings", "Sheet", R"({"given":[{"key":"rate","name":"Rate"}]})");
  const std::vector<GivenFigure> changed = {{"rate", "Rate", "", std::nullopt}, {"fee", "Fee", "", std::nullopt}};
  // "rate" is already given on the sheet part, and "tax" has no figure among the changed ones to
  // take a name from. Only "fee" is both new and named.
  EXPECT_EQ(builder::collect_new_given_names_quoted(Texts{"rate", "fee", "tax"}, sheet_part, changed),
            (Texts{"\u201cFee\u201d"}));
  EXPECT_EQ(builder::filter_figures_not_given(Texts{"rate", "fee"}, sheet_part), (Texts{"fee"}));
}

// A sheet formula read over the figures a to d, price and x.
builder::FormulaExpr formula(std::string_view text) {
  // The only names these formulas may use. A test formula with another figure needs its name added
  // here first.
  static const std::vector<std::string> names = {"a", "b", "c", "d", "price", "x"};
  auto tree = builder::parse_formula(text, names, "");
  // A fatal gtest assertion cannot be used in a function that returns a value, so a failed parse
  // is recorded here with its message and the next line returns a plain 0 to let the test go on.
  EXPECT_TRUE(tree.has_value()) << text << ": " << (tree ? "" : tree.error().message());
  return tree ? std::move(*tree) : builder::FormulaExpr::number(0);
}

std::vector<builder::FormulaExpr> formulas(std::initializer_list<std::string_view> texts) {
  std::vector<builder::FormulaExpr> out;
  for (std::string_view text : texts) out.push_back(formula(text));
  return out;
}

// Turns the trees back into text so that the tests can compare and print them as strings.
std::vector<std::string> written(std::span<const builder::FormulaExpr> trees) {
  std::vector<std::string> out;
  for (const auto& tree : trees) out.push_back(builder::write_formula(tree, false));
  return out;
}

TEST(FormulaCollectors, ArgumentsStopAtTheFirstMissingValue) {
  std::vector<std::string> looked_up;
  // The lookup writes down each name it is asked for, which shows how far the evaluation went.
  // Only "a" (1) and "c" (3) have values.
  const auto lookup = [&](std::string_view name) -> std::optional<double> {
    looked_up.emplace_back(name);
    if (name == "a") return 1.0;
    if (name == "c") return 3.0;
    return std::nullopt;
  };
  const auto missing = formulas({"a*2", "b", "c"});
  EXPECT_EQ(builder::evaluate_formula_args(missing, lookup), std::nullopt);
  // This check has to come before the later evaluations, which add to the same record through the
  // lookup.
  EXPECT_EQ(looked_up, (Texts{"a", "b"}));  // the third argument is never worked out
  // With a = 1 and c = 3 the arguments are 1*2 = 2, 1+3 = 4 and 3-1 = 2.
  EXPECT_EQ(builder::evaluate_formula_args(formulas({"a*2", "SUM(a,c)", "c-a"}), lookup),
            (std::vector<double>{2.0, 4.0, 2.0}));
  // No arguments give an empty list, which is a value, and not nullopt, which means that one was
  // missing.
  EXPECT_EQ(builder::evaluate_formula_args({}, lookup), std::vector<double>{});
  // The formula's own calls read their arguments the same way: a call over
  // an argument without a value has none.
  EXPECT_EQ(builder::evaluate_formula(formula("MAX(a,b,c)"), lookup), std::nullopt);
  EXPECT_EQ(builder::evaluate_formula(formula("MAX(a,c)"), lookup), 3.0);
}

TEST(FormulaCollectors, ListsOverRowsAndRoundings) {
  // The first row gives 1+2 = 3. The second has no "b", so it has no result but keeps its place.
  // In the third the first "a" counts and the 9 is ignored, so 2+1 = 3.
  const std::vector<builder::NamedFigures> rows = {
      {{"a", 1.0}, {"b", 2.0}}, {{"a", 5.0}}, {{"b", 1.0}, {"a", 2.0}, {"a", 9.0}}};
  EXPECT_EQ(builder::evaluate_formula_list(formula("SUM(a,b)"), rows),
            (std::vector<std::optional<double>>{3.0, std::nullopt, 3.0}));
  EXPECT_TRUE(builder::evaluate_formula_list(formula("a"), std::span<const builder::NamedFigures>{}).empty());

  const auto trees = formulas({"ROUND(price*x,0)", "price", "ROUNDUP(x)", "ROUND(price,2)", "INT(a/b)"});
  // Only an outermost rounding to whole numbers has a word, and INT counts as rounding down.
  // "price" has no rounding and ROUND(price,2) keeps cents, so both give nullopt.
  EXPECT_EQ(builder::collect_formula_rounding_words(trees),
            (std::vector<std::optional<std::string>>{"round", std::nullopt, "round_up", std::nullopt, "round_down"}));
  // The formula's own rounding word is not reused; a rounding to cents is
  // not a rounding to whole numbers and stays.
  EXPECT_EQ(written(builder::collect_wrapped_rounding(trees, 1, "round_up")), (Texts{"ROUNDUP(price*x,0)"}));
  // Without a word the whole-number rounding is taken off and nothing is put in its place. The cap
  // of 9 is above the five trees, so all of them come back.
  EXPECT_EQ(written(builder::collect_wrapped_rounding(trees, 9, std::nullopt)),
            (Texts{"price*x", "price", "x", "ROUND(price,2)", "a/b"}));
  EXPECT_TRUE(builder::collect_wrapped_rounding(trees, 0, "round").empty());
}

TEST(FormulaCollectors, NamesResultsReferTo) {
  WorkingsSheet sheet = sample_sheet();
  // Added before the keys are collected, so that "net" is among them. Its sum reads another
  // result, "pay", as well as a typed-in figure.
  sheet.results.push_back({"net", "Net", "$", "=pay-rate rounded up", std::nullopt});
  const Texts keys = builder::workings_all_keys(sheet);
  // pay reads rate and hours; tip's empty sum reads nothing but its
  // warning's limit counts; "=1" names no figure; net's rounding phrase is
  // read and it reads pay and rate.
  EXPECT_EQ(builder::names_results_refer_to(sheet.results, keys), (Texts{"rate", "hours", "rate", "pay", "rate"}));
}

}  // namespace
