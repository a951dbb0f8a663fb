// Row amounts, formulas over a tool's data and their stored values, pipe step
// renumbering and the whole-reference rewrite.

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "change_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/worked_out.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::factory {
namespace {

using change_test::j;
using core::json::Value;

// The fourth field is the same fixed text for each formula, as no test here looks at it. Results
// are looked up by `target`, the key a value is stored under, and never by `id`.
core::DeterministicFormula described_formula(std::string id, std::string target, std::string expression) {
  return core::DeterministicFormula{std::move(id), std::move(target), std::move(expression), "about it"};
}

// ---- row_amount --------------------------------------------------------

struct AmountCase {
  // Shown as the trace when a case fails.
  const char* what;
  // JSON text, parsed by `j` inside the loop, so a case can also hold something other than an
  // object.
  const char* row;
  // Without a value no hint is given. The hints in the table are written in upper case, and keys
  // are upper-cased before they are looked for in them.
  std::optional<std::string_view> hint;
  // Empty means the row has no amount at all, which is not the same as an amount of 0.
  std::optional<double> amount;
};

// The cases fix an order of three steps: a field the hint names, then the named fields with amount
// ahead of cost, then the first numeric key in byte order that is not excluded. A field holding
// text is passed over at each step. With the hint "TOTAL PAID" the row {"amount": 10, "id": 3}
// gives 3, because "ID" occurs inside "PAID" and the hint step has no excluded keys.
TEST(RowAmount, CaseTable) {
  const AmountCase cases[] = {
      {"not an object", R"([1, 2])", std::nullopt, std::nullopt},
      {"a number is not a row", R"(5)", std::nullopt, std::nullopt},
      {"text never counts, the next numeric field does", R"({"amount": "12.50", "qty": 2})", std::nullopt, 2.0},
      {"names compared without ASCII case", R"({"Amount": 5})", std::nullopt, 5.0},
      {"amount before cost whatever the key order", R"({"amount": 4, "cost": 3})", std::nullopt, 4.0},
      {"cost only when no amount", R"({"cost": 3, "price": 9})", std::nullopt, 3.0},
      {"a named field holding text is passed over", R"({"amount": "x", "cost": 7})", std::nullopt, 7.0},
      {"no named field: first numeric key in byte order", R"({"b": 1, "a": 2})", std::nullopt, 2.0},
      {"excluded keys only", R"({"id": 1, "lat": 2.5, "lng": 3, "day_num": 4})", std::nullopt, std::nullopt},
      {"excluded keys compare with case", R"({"ID": 7})", std::nullopt, 7.0},
      {"nothing numeric", R"({"name": "x", "paid": true})", std::nullopt, std::nullopt},
      {"unsigned, signed and float all count", R"({"amount": -3})", std::nullopt, -3.0},
      {"hint picks the field it names", R"({"amount": 10, "cost": 4})", "SUM OF COST", 4.0},
      {"hint step excludes no key", R"({"amount": 10, "id": 3})", "TOTAL PAID", 3.0},
      {"hint naming no field falls back to the names", R"({"amount": 10, "cost": 4})", "SUM", 10.0},
      {"hint matching a text field passes it over", R"({"cost": "4", "amount": 10})", "SUM OF COST", 10.0},
      {"hint keys are upper-cased in full", R"({"straße": 6, "amount": 1})", "STRASSE", 6.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Compares the optionals themselves, so an empty result matches only an empty expectation and
    // never 0.
    EXPECT_EQ(row_amount(j(c.row), c.hint), c.amount);
  }
}

// ---- apply_deterministic_formulas ----------------------------------------

// The value stored under `key`, which must be a floating-point number.
double stored(const Value& state, const std::string& key) {
  // An EXPECT does not leave the function, and an ASSERT cannot be used in one that returns a
  // value. A missing key therefore returns NAN, which equals nothing, so the caller's comparison
  // fails as well.
  EXPECT_TRUE(state.contains(key)) << key;
  if (!state.contains(key)) return NAN;
  // The kind is checked apart from the value, since 3 and 3.0 would come out as the same double
  // below.
  EXPECT_TRUE(state.at(key).is_number_float()) << key << " holds " << state.at(key).dump();
  return state.at(key).get<double>();
}

// The cases the page's evaluator is held to as well.
TEST(DataFormulas, SharedVectors) {
  // Climbs three levels from the test data directory to the root that holds the shared vectors. A
  // trailing slash in the macro would use up one of the three steps.
  const auto root = std::filesystem::path(QUORVEL_FACTORY_TEST_DATA).parent_path().parent_path().parent_path();
  const Value vectors = j(quorvel::testing::read_file(root / "testing" / "data" / "formula-vectors.json"));
  const Value& data = vectors.at("data_formulas").at("data");
  // Each case is an array: the name of a data set, the expression, and the expected number or
  // null. The name is looked up in `data`, so several cases can share one data set.
  for (const Value& c : vectors.at("data_formulas").at("cases")) {
    const std::string expression = c.at(1).get<std::string>();
    SCOPED_TRACE(expression + " over " + c.at(0).get<std::string>());
    const auto got = evaluate_data_formula(expression, data.at(c.at(0).get<std::string>()));
    if (c.at(2).is_null()) {
      // The streamed part runs only when the expectation fails, which is when `got` holds a value,
      // so `*got` never reads an empty optional.
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      // Must be an ASSERT: the next line dereferences `got`, and carrying on with an empty
      // optional would be undefined.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.at(2).get<double>());
    }
  }
}

TEST(ApplyFormulas, StoresEachFormulasValueRoundedToCents) {
  const Value state = j(R"({"expenses": [{"amount": 110, "cost": 1.005}, {"amount": 220, "cost": 2}, {"amount": 5}],
                             "note": "kept"})");
  const std::vector formulas = {
      described_formula("t", "total", "SUM(expenses.amount)"),
      described_formula("g", "gst", "ROUND(SUM(expenses.amount) / 11, 2)"),
      described_formula("a", "average", "AVERAGE(expenses.amount)"),
      described_formula("c", "count", "COUNT(expenses)"),
      described_formula("m", "most", "MAX(expenses.amount)"),
      described_formula("h", "half_cost", "SUM(expenses.cost) / 2"),
      described_formula("z", "none", "SUM(expenses.amount) / 0"),
      described_formula("w", "words", "the gst part"),
  };
  const Value out = apply_deterministic_formulas(formulas, state);
  EXPECT_DOUBLE_EQ(stored(out, "total"), 335.0);
  EXPECT_DOUBLE_EQ(stored(out, "gst"), 30.45);
  EXPECT_DOUBLE_EQ(stored(out, "average"), 111.67);
  EXPECT_DOUBLE_EQ(stored(out, "count"), 3.0);
  EXPECT_DOUBLE_EQ(stored(out, "most"), 220.0);
  EXPECT_DOUBLE_EQ(stored(out, "half_cost"), 1.5);
  // Division by zero and text that is no formula both leave a null under their target. The key has
  // to be there, as `at` does not add one.
  EXPECT_TRUE(out.at("none").is_null());
  EXPECT_TRUE(out.at("words").is_null());
  EXPECT_EQ(out.at("note"), "kept");
}

// -0.125 is exact in binary, so this is a true half: -12.5 cents goes to -13, where rounding to
// even would give -12. The second formula sums a list that is not there, and 0 * -1 is a negative
// zero.
TEST(ApplyFormulas, HalvesRoundAwayFromZeroAndZeroIsPositive) {
  auto out = apply_deterministic_formulas(std::vector{described_formula("s", "total", "SUM(items.amount)"),
                                                      described_formula("e", "empty", "SUM(none.amount) * -1")},
                                          j(R"({"items": [{"amount": -0.125}]})"));
  EXPECT_DOUBLE_EQ(stored(out, "total"), -0.13);
  EXPECT_EQ(stored(out, "empty"), 0.0);
  // The line above cannot tell -0.0 from 0.0, as they compare equal; only the sign bit shows that
  // the minus was dropped.
  EXPECT_FALSE(std::signbit(out.at("empty").get<double>()));
}

// A formula whose key names a list of rows, or a part's own object, works
// out nothing there: the value would take the rows' place at every save.
TEST(ApplyFormulas, ATargetHoldingRowsOrAnObjectKeepsThem) {
  const Value state = j(R"({"records": [{"amount": 10}, {"amount": 5}], "empty": [], "__per_x": {"r1": {"a": 1}},
                             "total": "typed", "gone": null})");
  // The three refused targets stand between `before` and `after`, so the test also shows that
  // passing over a formula does not stop the ones behind it. An empty list counts as rows just as
  // a filled one does.
  auto out = apply_deterministic_formulas(std::vector{described_formula("a", "before", "SUM(records.amount)"),
                                                      described_formula("b", "records", "COUNT(records)"),
                                                      described_formula("c", "empty", "COUNT(records)"),
                                                      described_formula("d", "__per_x", "COUNT(records)"),
                                                      described_formula("e", "after", "SUM(records.amount)"),
                                                      described_formula("f", "total", "SUM(records.amount)"),
                                                      described_formula("g", "gone", "COUNT(records)")},
                                          state);
  EXPECT_TRUE(core::json::json_equal(out.at("records"), state.at("records")));
  EXPECT_TRUE(core::json::json_equal(out.at("empty"), state.at("empty")));
  EXPECT_TRUE(core::json::json_equal(out.at("__per_x"), state.at("__per_x")));
  EXPECT_EQ(stored(out, "before"), 15.0);
  EXPECT_EQ(stored(out, "after"), 15.0);
  // A value of its own, a text or nothing, is the formula's to work out.
  EXPECT_EQ(stored(out, "total"), 15.0);
  // The null was replaced by the number of records, 2.
  EXPECT_EQ(stored(out, "gone"), 2.0);
}

// Formulas store in list order: 22 first, then 22 / 11 = 2 over it.
TEST(ApplyFormulas, SameTargetTwiceKeepsTheLaterValue) {
  auto out = apply_deterministic_formulas(std::vector{described_formula("a", "t", "SUM(expenses.amount)"),
                                                      described_formula("b", "t", "SUM(expenses.amount) / 11")},
                                          j(R"({"expenses": [{"amount": 22}]})"));
  EXPECT_EQ(stored(out, "t"), 2.0);
}

// Each amount is finite, but their sum passes the largest double, about 1.8e308, and becomes
// infinity, which JSON cannot write. The key is still stored, holding null.
TEST(ApplyFormulas, OverflowIsStoredAsNull) {
  auto out = apply_deterministic_formulas(std::vector{described_formula("s", "total", "SUM(items.amount)")},
                                          j(R"({"items": [{"amount": 1e308}, {"amount": 1e308}]})"));
  ASSERT_TRUE(out.contains("total"));
  EXPECT_TRUE(out.at("total").is_null());
}

TEST(ApplyFormulas, WholeValueIsAFloatAndInputIsUnchanged) {
  const Value state = j(R"({"expenses": [{"amount": 12}], "total": 3})");
  // Copied before the call, so that a change made to `state` itself would show at the end. The old
  // total of 3 may be replaced only in the result.
  const Value before = state;
  auto out = apply_deterministic_formulas(std::vector{described_formula("s", "total", "SUM(expenses.amount)")}, state);
  EXPECT_TRUE(out.at("total").is_number_float());
  EXPECT_TRUE(core::json::json_equal(out.at("total"), Value(12.0)));
  EXPECT_TRUE(core::json::json_equal(state, before));
}

// Data that is not an object (a mini app keeping a list) must survive a
// blueprint save: formula keys never take its place.
TEST(ApplyFormulas, DataThatIsNotAnObjectIsKept) {
  const char* states[] = {R"([{"amount": 1}, {"amount": 2}])", R"("some text")", R"(42)", R"(true)", R"([])"};
  for (const char* text : states) {
    SCOPED_TRACE(text);
    const Value state = j(text);
    EXPECT_TRUE(core::json::json_equal(
        apply_deterministic_formulas(std::vector{described_formula("s", "t", "COUNT(x)")}, state), state));
    // With no formulas the data must come back as it is too.
    EXPECT_TRUE(core::json::json_equal(apply_deterministic_formulas({}, state), state));
  }
}

// Null is the one value that is not an object and yet gives way: it is treated as an empty object.
// The missing list sums to 0.0, and without formulas the result is {}.
TEST(ApplyFormulas, NullDataBecomesTheFormulaValues) {
  auto out =
      apply_deterministic_formulas(std::vector{described_formula("s", "t", "SUM(expenses.amount)")}, Value(nullptr));
  EXPECT_TRUE(core::json::json_equal(out, j(R"({"t": 0.0})")));
  EXPECT_TRUE(core::json::json_equal(apply_deterministic_formulas({}, Value(nullptr)), Value::object()));
}

// ---- normalize_pipe_steps -------------------------------------------------

core::PlanStep numbered_step(std::uint64_t index, std::vector<std::string> depends_on) {
  core::PlanStep step;
  step.step_index = index;
  step.connector_id = "c" + std::to_string(index);
  step.summary = "s";
  step.depends_on = std::move(depends_on);
  step.raw_intent = "r";
  return step;
}

// Steps are numbered by their place in the list, not sorted by their old index: 7, 9, 3 become 1,
// 2, 3. References are read against the new numbers. The second step therefore keeps the two forms
// of output 1 and loses 3, which comes later, 0, and the form without the underscore; the last
// step loses the reference to itself.
TEST(NormalizePipeSteps, RenumbersAndKeepsOnlyEarlierReferences) {
  auto out = normalize_pipe_steps({
      numbered_step(7, {}),
      numbered_step(9, {"$_OUTPUT_1", "$_OUTPUT_3", "$OUTPUT_1", "$_OUTPUT_1.rows", "$_OUTPUT_0"}),
      numbered_step(3, {"$_OUTPUT_2", "$_OUTPUT_3"}),
  });
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].step_index, 1u);
  EXPECT_EQ(out[1].step_index, 2u);
  EXPECT_EQ(out[2].step_index, 3u);
  EXPECT_TRUE(out[0].depends_on.empty());
  EXPECT_EQ(out[1].depends_on, (std::vector<std::string>{"$_OUTPUT_1", "$_OUTPUT_1.rows"}));
  EXPECT_EQ(out[2].depends_on, (std::vector<std::string>{"$_OUTPUT_2"}));
  EXPECT_EQ(out[2].connector_id, "c3");
  EXPECT_EQ(out[2].raw_intent, "r");
}

// Nothing comes before the first step, so even a well-formed reference to output 1 points at the
// step itself and goes.
TEST(NormalizePipeSteps, FirstStepLosesEveryDependency) {
  auto out = normalize_pipe_steps({numbered_step(1, {"$_OUTPUT_1", "$_OUTPUT_0", "x"})});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0].depends_on.empty());
}

// At the third step only outputs 1 and 2 are earlier. The number runs up to the first character
// that is not a digit, so "0002x" reads as 2, and leading zeros add nothing to its size, however
// many there are. The prefix must match exactly, from the first character and with its case.
TEST(NormalizePipeSteps, ReferenceFormsAtTheThirdStep) {
  struct Case {
    const char* entry;
    bool kept;
  };
  const Case cases[] = {
      {"$_OUTPUT_1", true},
      {"$_OUTPUT_2.field", true},
      {"$_OUTPUT_01", true},
      {"$_OUTPUT_0002x", true},
      {"$_OUTPUT_3", false},
      {"$_OUTPUT_4", false},
      {"$_OUTPUT_0", false},
      {"$_OUTPUT_", false},
      {"$_OUTPUT_.1", false},
      {"$_output_1", false},
      {" $_OUTPUT_1", false},
      {"$_OUTPUT_18446744073709551616", false},  // one past 64 bits
      {"$_OUTPUT_18446744073709551615", false},  // fits, but not earlier
      {"$_OUTPUT_00000000000000000000000000001", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Two plain steps go first, so that the entry under test is judged at position 3.
    auto out = normalize_pipe_steps({numbered_step(1, {}), numbered_step(2, {}), numbered_step(3, {c.entry})});
    EXPECT_EQ(out[2].depends_on.size(), c.kept ? 1u : 0u);
  }
  EXPECT_TRUE(normalize_pipe_steps({}).empty());
}

// ---- replace_whole_references ---------------------------------------------

TEST(ReplaceWholeReferences, CaseTable) {
  // A match counts only as a whole name: a letter, digit, underscore or non-ASCII character
  // touching it rules it out. When `from` itself ends in a dot, the character after it does not
  // matter: "expenses." becomes "rows_b." before "amount", while the one inside "travel_expenses."
  // stays. An empty `from` changes nothing.
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"sum(expenses.amount)", "expenses.amount", "expenses.cost", "sum(expenses.cost)"},
      {"sum(expenses.amount_paid)", "expenses.amount", "expenses.cost", "sum(expenses.amount_paid)"},
      {"expenses.amount + expenses.amount_paid + expenses.amount", "expenses.amount", "expenses.cost",
       "expenses.cost + expenses.amount_paid + expenses.cost"},
      {"travel_expenses.amount", "expenses.amount", "rows.amount", "travel_expenses.amount"},
      {"travel_expenses.amount + expenses.amount", "expenses.", "rows_b.", "travel_expenses.amount + rows_b.amount"},
      {"expenses.amount2", "expenses.amount", "x", "expenses.amount2"},
      {"éexpenses.amount", "expenses.amount", "x", "éexpenses.amount"},
      {"expenses.amountX", "expenses.amount", "x", "expenses.amountX"},
      {"(expenses.amount)*0.1", "expenses.amount", "e.c", "(e.c)*0.1"},
      {"amount", "amount", "cost", "cost"},
      {"aamount amount", "amount", "cost", "aamount cost"},
      {"nothing here", "amount", "cost", "nothing here"},
      {"amount", "", "cost", "amount"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.from);
    EXPECT_EQ(replace_whole_references(c.text, c.from, c.to), c.expected);
  }
}

}  // namespace
}  // namespace quorvel::factory
