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
#include "quorvel/builder/collections/formula_collectors.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::GivenFigure;
using builder::ResultFigure;
using builder::WorkingsSheet;
using words_test::J;
using words_test::part;
using words_test::Texts;

// The callback owns the stepping: it must move the cursor on with every item, since this loop ends
// only when it returns an empty optional. T has to be spelled out at each call because it cannot
// be deduced from the callback.
template <class T, class Next>
std::vector<T> drain(Next next) {
  std::vector<T> out;
  builder::Cursor cursor = 0;
  while (auto item = next(cursor)) out.push_back(*item);
  return out;
}

// An entry counts only if it is an object with a non-empty text key. Of the eight entries here,
// the one without a key, the empty key, the numeric key and the bare "x" are passed over, leaving
// rate, hours, tip and big.
TEST(FigureSequences, GivenAndResultFiguresWithDefaults) {
  const auto given = J(R"([{"key":"rate","name":"Rate","unit":"$","value":-3},{"name":"no key"},{"key":""},{"key":5},
      {"key":"hours","value":"8"},{"key":"tip","value":null,"name":7},"x",{"key":"big","value":18446744073709551615}])");
  const auto figures = drain<GivenFigure>([&](auto& c) { return builder::next_given_figure(given, c); });
  ASSERT_EQ(figures.size(), 4U);
  EXPECT_EQ(figures[0], (GivenFigure{"rate", "Rate", "$", -3.0}));
  // A value is taken only from a JSON number, so the text "8" leaves the figure without a value
  // instead of being parsed.
  EXPECT_EQ(figures[1], (GivenFigure{"hours", "", "", std::nullopt}));
  EXPECT_EQ(figures[2], (GivenFigure{"tip", "", "", std::nullopt}));
  // The largest unsigned 64-bit integer has no exact double. Both sides round to the same one, so
  // the exact comparison holds, and a reading through a signed integer would show up as -1.
  EXPECT_EQ(figures[3].value, 18446744073709551615.0);
  EXPECT_TRUE(drain<GivenFigure>([&](auto& c) { return builder::next_given_figure(J("{}"), c); }).empty());

  // A warning needs both its parts as texts. The numeric limit 5 drops the whole warning and so
  // does the bare text "over", while two empty texts still make a warning.
  const auto results = J(R"([{"key":"total","sum":"=a+b","warn":{"when":"over","limit":"cap"}},
      {"key":"half","warn":{"when":"over","limit":5}}, {"key":"empty","warn":{"when":"","limit":""}},
      {"key":"no_warn","warn":"over"}])");
  const auto worked = drain<ResultFigure>([&](auto& c) { return builder::next_result_figure(results, c); });
  ASSERT_EQ(worked.size(), 4U);
  EXPECT_EQ(worked[0], (ResultFigure{"total", "", "", "=a+b", builder::FigureWarning{"over", "cap"}}));
  EXPECT_FALSE(worked[1].warn);
  EXPECT_EQ(worked[2].warn, (builder::FigureWarning{"", ""}));
  EXPECT_FALSE(worked[3].warn);
}

TEST(FigureSequences, StepTexts) {
  // Each step becomes its "do", a space and a tail. The tail is the number when "by" is "a fixed
  // number", with 0 standing in for a missing number or one held as text. The expectations pin
  // that round and round_up have an empty tail while round_down keeps its "by" text, and that an
  // empty step is a single space.
  const auto steps = J(R"([{"do":"multiply","by":"a fixed number","number":1.1},{"do":"round","by":"cents"},
      {"do":"add","by":"tax"},{"do":"add","by":"a fixed number"},{"do":"round_down","by":"cents"},
      {"do":"round_up","by":"x"},{},{"do":"add","by":"a fixed number","number":5},
      {"do":"divide","by":"a fixed number","number":"2"},{"do":"add","by":"a fixed number","number":0.0001}])");
  EXPECT_EQ(builder::step_texts(steps), (Texts{"multiply 1.1", "round ", "add tax", "add 0", "round_down cents",
                                               "round_up ", " ", "add 5", "divide 0", "add 0.0001"}));
  EXPECT_TRUE(builder::step_texts(J(R"({"do":"add"})")).empty());
}

// Several tests depend on the overlaps in this sheet: "hours" is both typed in and worked out,
// only "rate" has a value, and "tip" has no sum but a warning whose limit is another figure's key.
WorkingsSheet sample_sheet() {
  WorkingsSheet sheet;
  sheet.given = {
      {"rate", "Rate", "$", 40.0}, {"hours", "Hours", "", std::nullopt}, {"km", "Distance", "km", std::nullopt}};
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
  // The optional last argument caps how many names are returned. A cap above the number of
  // figures, as in the next check, simply returns them all.
  EXPECT_EQ(builder::result_figure_names(sheet.results, 2), (Texts{"Pay", "Tip"}));
  EXPECT_EQ(builder::given_figure_names(sheet.given, 4), (Texts{"Rate", "Hours", "Distance"}));
  // Typed-in keys come first, then worked-out ones, and a key found in both groups is listed
  // twice.
  EXPECT_EQ(builder::workings_all_keys(sheet), (Texts{"rate", "hours", "km", "pay", "tip", "hours"}));
  EXPECT_EQ(builder::workings_all_keys(WorkingsSheet{"", {}, sheet.results, false}), (Texts{"pay", "tip", "hours"}));
  EXPECT_EQ(builder::result_keys_without_warning(sheet.results), (Texts{"pay", "hours"}));
  // The order follows the sheet, not the list of wanted keys.
  EXPECT_EQ(builder::collect_result_keys_listed(sheet.results, Texts{"hours", "pay"}), (Texts{"pay", "hours"}));
  // The flag switches the whole collector: with false the result is empty, even though neither
  // text is listed.
  EXPECT_EQ(builder::texts_not_listed_when(Texts{"a", "b"}, Texts{"a"}, true), (Texts{"b"}));
  EXPECT_TRUE(builder::texts_not_listed_when(Texts{"a", "b"}, Texts{}, false).empty());
  EXPECT_EQ(builder::texts_other_than(Texts{"a", "b", "a"}, "a"), (Texts{"b"}));
  // The excluded key is dropped from the figures and from the extra texts alike, which is why
  // "rate" appears in neither part of the result.
  EXPECT_EQ(builder::figure_keys_other_than(sheet.given, Texts{"rate", "x"}, "rate"), (Texts{"hours", "km", "x"}));
  EXPECT_EQ(builder::figure_keys_other_than(sheet.given, Texts{"x"}, "absent"), (Texts{"rate", "hours", "km", "x"}));
  // The first figure with a key decides, typed-in figures first: "hours" has
  // no unit as typed in, though its worked-out twin has one.
  EXPECT_EQ(builder::figure_unit_labels(Texts{"rate", "hours", "km", "pay", "tip", "absent"}, sheet),
            (Texts{"rate in $", "km in km", "pay in $"}));
  // Both hours and km lack a value, so the limit of 1 is what leaves km out.
  EXPECT_EQ(builder::names_of_unvalued_figures(sheet.given, 1), (Texts{"hours"}));
  EXPECT_EQ(builder::result_keys_and_sums(sheet.results).front(),
            (std::pair<std::string, std::string>{"pay", "=rate*hours"}));
  const auto views = builder::figure_key_unit_views(sheet);
  ASSERT_EQ(views.size(), 6U);
  // Three typed-in figures come before the worked-out ones, so index 3 is the first result. Index
  // 5 is the second "hours", which keeps its own unit instead of being merged with the first.
  EXPECT_EQ(views[3].first, "pay");
  EXPECT_EQ(views[5].second, "h");
}

// The limit counts names returned, not figures looked at. Figures 2 and 5 have values and are
// skipped, so a limit of 4 still reaches figure 6; counting every figure would stop after "name
// 4".
TEST(FigureCollectors, UnvaluedNamesAreLowerCasedUpToTheLimit) {
  std::vector<GivenFigure> given;
  for (int i = 1; i <= 6; ++i)
    given.push_back({"k" + std::to_string(i), "Name " + std::to_string(i), "",
                     (i == 2 || i == 5) ? std::optional<double>(1.0) : std::nullopt});
  EXPECT_EQ(builder::names_of_unvalued_figures(given, 4), (Texts{"name 1", "name 3", "name 4", "name 6"}));
  EXPECT_TRUE(builder::names_of_unvalued_figures(given, 0).empty());
}

TEST(FigureCollectors, NotChangedNotesAndNewGivenNames) {
  const WorkingsSheet sheet = sample_sheet();
  // The wording depends on whether the result already has a sum: pay has one and is said to stay
  // as it was, tip has none and is said to need one. A key with no matching result gets no note.
  EXPECT_EQ(builder::workings_not_changed_notes(Texts{"absent", "pay", "tip"}, sheet.results),
            (Texts{"\u201cPay\u201d is worked out as it was: Quorvel could not tell how to change its sum from that. "
                   "Press Change under it to type the sum.",
                   "Quorvel could not tell how to work out \u201cTip\u201d from the figures on the sheet. Press Change "
                   "under it and type the sum."}));

  const auto sheet_part = part("w", "action.workings", "Sheet", R"({"given":[{"key":"rate","name":"Rate"}]})");
  const std::vector<GivenFigure> changed = {{"rate", "Rate", "", std::nullopt}, {"fee", "Fee", "", std::nullopt}};
  // A name is quoted only if its key is missing from the part's own figures and present among the
  // changed ones. "rate" fails the first condition and "tax" the second, which leaves "Fee".
  EXPECT_EQ(builder::collect_new_given_names_quoted(Texts{"rate", "fee", "tax"}, sheet_part, changed),
            (Texts{"\u201cFee\u201d"}));
  EXPECT_EQ(builder::filter_figures_not_given(Texts{"rate", "fee"}, sheet_part), (Texts{"fee"}));
}

// A stand-in formula tree: a name, or a call holding arguments.
struct Formula {
  std::string name;           // a figure name, or a function for a call
  std::vector<Formula> args;  // the arguments of a call
  // The comparison goes down through the arguments, so the expectations below compare whole trees.
  bool operator==(const Formula&) const = default;
};

// A node without arguments is looked up by name. Every call adds up its arguments whatever its
// function is called, which is enough to check how the collectors pass values along.
std::optional<double> evaluate(const Formula& f,
                               quorvel::core::FunctionRef<std::optional<double>(std::string_view)> lookup) {
  if (f.args.empty()) return lookup(f.name);
  const auto values = builder::evaluate_formula_args(std::span<const Formula>(f.args),
                                                     [&](const Formula& arg) { return evaluate(arg, lookup); });
  // One missing argument leaves the whole call without a value; it is not counted as 0.
  if (!values) return std::nullopt;
  double sum = 0;
  for (double v : *values) sum += v;
  return sum;
}

// Returns the formula inside the rounding together with the rounding's word, or the formula
// untouched and no word. The checks for arguments keep front() from being called on an empty list.
std::pair<Formula, std::optional<std::string>> rounding_word(const Formula& f) {
  if (f.name == "ROUND" && !f.args.empty()) return {f.args.front(), "round"};
  if (f.name == "CEILING" && !f.args.empty()) return {f.args.front(), "round_up"};
  return {f, std::nullopt};
}

// Without a word the formula comes back bare. Any word other than round_up and round_down becomes
// ROUND, and the second argument is "2" for all three.
Formula wrap(Formula inner, const std::optional<std::string>& word) {
  if (!word) return inner;
  return Formula{*word == "round_up"     ? "ROUNDUP"
                 : *word == "round_down" ? "ROUNDDOWN"
                                         : "ROUND",
                 {std::move(inner), {"2", {}}}};
}

TEST(FormulaCollectors, ArgumentsStopAtTheFirstMissingValue) {
  int looked_up = 0;
  const auto lookup = [&](std::string_view name) -> std::optional<double> {
    ++looked_up;
    if (name == "a") return 1.0;
    if (name == "c") return 3.0;
    return std::nullopt;
  };
  const std::vector<Formula> args = {{"a", {}}, {"unknown", {}}, {"c", {}}};
  EXPECT_EQ(builder::evaluate_formula_args(std::span<const Formula>(args),
                                           [&](const Formula& f) { return evaluate(f, lookup); }),
            std::nullopt);
  EXPECT_EQ(looked_up, 2);  // the third argument is never evaluated
  const std::vector<Formula> good = {{"a", {}}, {"c", {}}};
  EXPECT_EQ(builder::evaluate_formula_args(std::span<const Formula>(good),
                                           [&](const Formula& f) { return evaluate(f, lookup); }),
            (std::vector<double>{1.0, 3.0}));
}

TEST(FormulaCollectors, ListsOverRowsAndRoundings) {
  const Formula sum{"SUM", {{"a", {}}, {"b", {}}}};
  // The second row lacks b, so it gives an empty entry that keeps its place in the results. The
  // third holds a twice and the first one counts: 2 + 1 = 3, where the later 9 would give 10.
  const std::vector<builder::NamedFigures> rows = {
      {{"a", 1.0}, {"b", 2.0}}, {{"a", 5.0}}, {{"b", 1.0}, {"a", 2.0}, {"a", 9.0}}};
  EXPECT_EQ(builder::evaluate_formula_list(sum, rows, evaluate),
            (std::vector<std::optional<double>>{3.0, std::nullopt, 3.0}));
  EXPECT_TRUE(builder::evaluate_formula_list(sum, std::span<const builder::NamedFigures>{}, evaluate).empty());

  const std::vector<Formula> formulas = {
      {"ROUND", {{"price", {}}, {"2", {}}}}, {"price", {}}, {"CEILING", {{"x", {}}}}};
  EXPECT_EQ(builder::collect_formula_rounding_words(std::span<const Formula>(formulas), rounding_word),
            (std::vector<std::optional<std::string>>{"round", std::nullopt, "round_up"}));
  // The formula's own rounding word is not reused.
  const auto wrapped = builder::collect_wrapped_rounding(std::span<const Formula>(formulas), 1, std::string("round_up"),
                                                         rounding_word, wrap);
  // The count of 1 stops after the first formula. Its ROUND is taken off before the new rounding
  // goes on, so price is not rounded twice.
  EXPECT_EQ(wrapped, (std::vector<Formula>{{"ROUNDUP", {{"price", {}}, {"2", {}}}}}));
  const auto bare =
      builder::collect_wrapped_rounding(std::span<const Formula>(formulas), 5, std::nullopt, rounding_word, wrap);
  // A count beyond the three formulas returns them all, and with no word each is left without any
  // rounding.
  EXPECT_EQ(bare, (std::vector<Formula>{{"price", {}}, {"price", {}}, {"x", {}}}));
}

TEST(FormulaCollectors, NamesResultsReferTo) {
  const WorkingsSheet sheet = sample_sheet();
  // A stand-in parser: names are the "=" sum's letters split at "*"; an
  // empty sum does not parse.
  const auto sum_names = [](std::string_view sum, std::span<const std::string>, std::string_view) {
    std::vector<std::string> names;
    if (!sum.starts_with('=')) return names;
    sum.remove_prefix(1);
    std::size_t start = 0;
    // For "rate*hours" the star is at 4, so the second name starts at 5. The next search finds no
    // star and is cut to the length 10, start becomes 11 and the loop ends.
    while (start <= sum.size()) {
      const std::size_t end = std::min(sum.find('*', start), sum.size());
      names.emplace_back(sum.substr(start, end - start));
      start = end + 1;
    }
    return names;
  };
  const Texts keys = builder::workings_all_keys(sheet);
  // pay reads rate and hours; tip's sum does not parse but its warning's
  // limit counts; the third reads "1".
  EXPECT_EQ(builder::names_results_refer_to(sheet.results, keys, sum_names), (Texts{"rate", "hours", "rate", "1"}));
}

}  // namespace
