// Row conditions the model proposes, the worked-out record of a row sum and
// the sample figures, and part settings by dotted path.

#include <random>

#include <gtest/gtest.h>

#include "builder_recipes_fixtures.hpp"
#include "quorvel/builder/collections/figures.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/recipes/row_conditions.hpp"
#include "quorvel/builder/recipes/row_sum_records.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/records.hpp"

namespace recipes_test {
namespace {

// notes stands for a column of no special kind: it is in neither kNumbers nor kDates, so tests
// that need a number or a date must refuse it.
const Texts kColumns = {"qty", "amount", "budget", "due", "best_day", "birthday", "planting_months", "notes"};
const Texts kNumbers = {"qty", "amount", "budget"};
const Texts kDates = {"due"};

// Wraps one proposal in a list and returns the stored rules as a JSON array, so a refused proposal
// shows up as an empty array.
Value checked(std::string_view condition) {
  const std::vector<Value> conditions = {J(condition)};
  return Value(builder::check_row_condition(conditions, kColumns, kNumbers, kDates));
}

// stored is JSON text, so 1250.0 is a number and a quoted "budget" is a string. A null pointer
// means the proposal must be refused.
TEST(RowConditions, TheStoredFormOfEachTest) {
  struct Case {
    const char* condition;
    const char* stored;  // the value, or null when rejected
  };
  // Several cases sit on an edge. "soon" accepts 92 days, but 93 falls back to 30 and is not
  // trimmed to 92. 1e309 is too large for a double and is refused. Spaces around column and test
  // word are trimmed, while a different capital is refused. A value the test does not need is kept
  // when it is text, as with ticked and "x", and stored as empty text when it is a number.
  const std::vector<Case> cases = {
      {R"({"column":"qty","when":"below","value":"0"})", nullptr},
      {R"({"column":"qty","when":"below","value":"-5"})", nullptr},
      {R"({"column":"qty","when":"below","value":"$1,250"})", "1250.0"},
      {R"({"column":"qty","when":"above","value":"0"})", "0.0"},
      {R"({"column":"amount","when":"above","value":"budget"})", R"("budget")"},
      {R"({"column":"amount","when":"below","value":"amount"})", nullptr},
      {R"({"column":"notes","when":"below","value":"3"})", nullptr},
      {R"({"column":"qty","when":"below","value":"1e309"})", nullptr},
      {R"({"column":"qty","when":"below","value":5})", nullptr},
      {R"({"column":"due","when":"soon","value":"200"})", "30.0"},
      {R"({"column":"due","when":"soon","value":"93"})", "30.0"},
      {R"({"column":"due","when":"soon","value":"92"})", "92.0"},
      {R"({"column":"due","when":"soon","value":"0.5"})", "1.0"},
      {R"({"column":"due","when":"soon","value":"14"})", "14.0"},
      {R"({"column":"due","when":"soon","value":""})", R"("")"},
      {R"({"column":"due","when":"soon","value":"next week"})", nullptr},
      {R"({"column":"notes","when":"soon","value":"3"})", nullptr},
      {R"({"column":"due","when":"older_than","value":"30"})", R"("30")"},
      {R"({"column":"due","when":"older_than","value":"-1"})", nullptr},
      {R"({"column":"best_day","when":"today"})", R"("")"},
      {R"({"column":"birthday","when":"today"})", nullptr},
      {R"({"column":"qty","when":"today"})", nullptr},
      {R"({"column":"due","when":"today"})", R"("")"},
      {R"({"column":"planting_months","when":"this_month"})", R"("")"},
      {R"({"column":"due","when":"ticked"})", nullptr},
      {R"({"column":"notes","when":"ticked","value":"x"})", R"("x")"},
      {R"({"column":"qty","when":"filled","value":3})", R"("")"},
      {R"({"column":"due","when":"past"})", R"("")"},
      {R"({"column":"notes","when":"past"})", nullptr},
      {R"({"column":"notes","when":"equals","value":" a "})", R"("a")"},
      {R"({"column":"notes","when":"equals"})", nullptr},
      {R"({"column":"qty","when":"not_equals","value":"3"})", nullptr},
      {R"({"column":"notes","when":"contains","value":"x"})", R"("x")"},
      {R"({"column":"notes","when":"Below","value":"3"})", nullptr},
      {R"({"column":"Notes","when":"filled"})", nullptr},
      {R"({"column":" notes ","when":" filled "})", R"("")"},
  };
  for (const Case& c : cases) {
    const Value out = checked(c.condition);
    // Handled first and left with continue, because the comparison below cannot take a null
    // stored.
    if (!c.stored) {
      EXPECT_TRUE(out.empty()) << c.condition << " gave " << compact(out);
      continue;
    }
    // An assert here, since out[0] on an empty array has nothing to read. It ends the whole test,
    // so later cases are not tried after such a failure.
    ASSERT_EQ(out.size(), 1U) << c.condition;
    EXPECT_TRUE(same_json(out[0]["value"], c.stored)) << c.condition;
  }
}

// The rewrite of "empty" to below 1.0 happens only for qty, a number column; notes with the same
// label keeps its test. A missing tone is stored as empty text, so the rule has the same keys
// either way.
TEST(RowConditions, StockWordsLabelsAndTones) {
  EXPECT_TRUE(same_json(checked(R"({"column":"qty","when":"empty","label":"Running low"})"),
                        R"([{"column":"qty","when":"below","value":1.0,"tone":"","label":"Running low"}])"));
  EXPECT_TRUE(same_json(checked(R"({"column":"notes","when":"empty","label":"Running low","tone":" warn "})"),
                        R"([{"column":"notes","when":"empty","value":"","tone":"warn","label":"Running low"}])"));
  struct Label {
    const char* label;
    const char* stored;
  };
  // The label goes through compact() so that its quotes and line break are escaped before being
  // pasted into the JSON text. In the fourth label only spaces, quotes and stops are present, so
  // nothing survives the stripping and "Flagged" is used.
  for (const Label& l :
       {Label{"A label that runs well past the limit", "A label that runs well p"}, Label{"\"Due soon.\"", "Due soon"},
        Label{"", "Flagged"}, Label{" \"...\" ", "Flagged"}, Label{"first\nsecond", "first"}})
    EXPECT_EQ(checked(std::string(R"({"column":"notes","when":"filled","label":)") + compact(Value(l.label)) +
                      "}")[0]["label"],
              l.stored)
        << l.label;
  // A label that is absent is treated like an empty one.
  EXPECT_EQ(checked(R"({"column":"notes","when":"filled"})")[0]["label"], "Flagged");
  EXPECT_TRUE(builder::check_row_condition({}, kColumns, kNumbers, kDates).empty());
  EXPECT_TRUE(
      builder::check_row_condition(std::vector<Value>{J(R"({"column":"qty","when":"filled"})")}, {}, {}, {}).empty());
}

// Whatever the model proposes, only well-formed rules on the list's columns
// come out.
TEST(RowConditions, FuzzedProposalsGiveOnlyWellFormedRules) {
  // The order is used below: the first 18 words are the tests a rule may carry, and the last three
  // must not come out. Put a new valid test among the first ones and raise the 18 in the check.
  const std::vector<std::string_view> whens = {
      "below",  "above",      "equals", "not_equals", "contains",  "filled",    "empty",
      "ticked", "not_ticked", "today",  "this_month", "yesterday", "this_week", "this_year",
      "past",   "ahead",      "soon",   "older_than", "BELOW",     "",          "never"};
  // Mixes usable limits with ones that are hard to read: a number and a bool where text is
  // expected, null, the word nan and a byte that is not valid UTF-8.
  const std::vector<Value> values = {Value("3"),   Value("-1"),    Value("$1,000"), Value("budget"), Value(""),
                                     Value("1e9"), Value(7),       Value(nullptr),  Value("0.5"),    Value("soon"),
                                     Value(true),  Value("\xFF!"), Value("nan")};
  // The last label is made of two-byte characters, so a limit counted in bytes would differ from
  // one counted in characters. Cutting it at an odd byte would also split a character in half.
  const std::vector<Value> labels = {
      Value("Low stock"), Value(std::string(80, 'x')), Value(""), Value(3),
      Value("\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4"
            "\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0"
            "\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0")};
  const std::vector<std::string_view> columns = {"qty", "due", "notes", "best_day", "ghost", ""};
  // With a fixed seed each run makes the same proposals, so a failure can be repeated. The picks
  // use the remainder of the raw output because the standard fixes that sequence, while the
  // results of its distributions may differ between libraries.
  std::mt19937 random(1170);
  for (int round = 0; round < 3000; ++round) {
    std::vector<Value> conditions;
    // Zero to three proposals a round, so the empty list is tried as well.
    for (int i = static_cast<int>(random() % 4); i > 0; --i) {
      // About one proposal in eight is no object at all, which the gate has to pass over without
      // losing its neighbours.
      if (random() % 8 == 0) {
        conditions.emplace_back(random() % 2 ? Value(1) : Value("x"));
        continue;
      }
      conditions.push_back(Value{{"column", columns[random() % columns.size()]},
                                 {"when", whens[random() % whens.size()]},
                                 {"value", values[random() % values.size()]},
                                 {"label", labels[random() % labels.size()]},
                                 {"tone", "bad"}});
    }
    for (const Value& rule : builder::check_row_condition(conditions, kColumns, kNumbers, kDates)) {
      // Every rule has exactly column, when, value, label and tone, whatever the proposal lacked.
      // It is an assert because the checks below read those keys.
      ASSERT_EQ(rule.size(), 5U) << compact(rule);
      EXPECT_TRUE(std::find(kColumns.begin(), kColumns.end(), rule["column"].get<std::string>()) != kColumns.end());
      // Searches only the first 18 words, so a rule that carried "BELOW", the empty word or
      // "never" would reach the end of that range and fail.
      EXPECT_TRUE(std::find(whens.begin(), whens.begin() + 18, rule["when"].get<std::string>()) != whens.begin() + 18)
          << compact(rule);
      // A limit is stored as a floating-point number and anything else as text. The proposed
      // integer 7 must therefore never come through as it is.
      EXPECT_TRUE(rule["value"].is_string() || rule["value"].is_number_float()) << compact(rule);
      const std::string label = rule["label"].get<std::string>();
      EXPECT_FALSE(label.empty());
      // Counted in characters, not with size(), because 24 two-byte characters take 48 bytes.
      EXPECT_LE(quorvel::core::unicode::char_count(label), 24U) << label;
    }
  }
}

using builder::RowSumNode;

// These two short builders let the cases spell a sum as a tree directly, so the record is tested
// without any formula reader in between.
RowSumNode col(const char* name) {
  return RowSumNode::column(name);
}
// The operands are taken by value and moved on, so nested calls hand whole subtrees over.
RowSumNode op(char sign, RowSumNode left, RowSumNode right) {
  return RowSumNode::operation(sign, std::move(left), std::move(right));
}

// The leftmost operation gives a, b and op. Further operands then go into more or steps, depending
// on their kind and sign, and a null record means the sum has no such form.
TEST(RowSumRecords, AChainOfOperandsAsAWorkedOutRecord) {
  struct Case {
    RowSumNode sum;
    std::optional<std::string> rounding;
    const char* record;
  };
  // In a+b+c+5+d, c joins more, but the number 5 cannot, and from there on everything is a step,
  // even the column d, which keeps the order of the sum. A change of sign also starts the steps,
  // and so does a second subtraction. Rounding is added as the last step. A bracket on the right,
  // a-(b+c), is no chain, and a lone column has no operation, so neither gives a record.
  const std::vector<Case> cases = {
      {op('*', col("price"), col("qty")), std::nullopt,
       R"({"a":"price","b":"qty","more":[],"op":"multiply","steps":[]})"},
      {op('+', op('+', op('+', op('+', col("a"), col("b")), col("c")), RowSumNode::number(5)), col("d")), std::nullopt,
       R"({"a":"a","b":"b","more":["c"],"op":"add","steps":[{"do":"add","by":5.0},{"do":"add","by":"d"}]})"},
      {op('+', op('*', col("a"), col("b")), col("c")), std::nullopt,
       R"({"a":"a","b":"b","more":[],"op":"multiply","steps":[{"do":"add","by":"c"}]})"},
      {op('-', op('-', col("a"), col("b")), col("c")), std::nullopt,
       R"({"a":"a","b":"b","more":[],"op":"subtract","steps":[{"do":"subtract","by":"c"}]})"},
      {op('/', RowSumNode::number(100), col("b")), "round_up",
       R"({"a":100.0,"b":"b","more":[],"op":"divide","steps":[{"do":"round_up"}]})"},
      {op('-', col("a"), op('+', col("b"), col("c"))), std::nullopt, nullptr},
      {col("a"), std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    const builder::CheckedRowSum sum{c.sum, c.rounding};
    const auto record = builder::sum_to_worked_out_record(sum);
    if (!c.record) {
      // The message is only built when the check fails, that is when a record is present, so
      // reading through the optional is fine here.
      EXPECT_EQ(record, std::nullopt) << compact(*record);
      continue;
    }
    // Stops before the next line reads through an empty optional.
    ASSERT_TRUE(record) << c.record;
    EXPECT_TRUE(same_json(*record, c.record));
  }
}

// The argument is the number of figures in a row, and the number of rows stays nine. The first
// three rows are fixed figures and are compared exactly; the fourth is compared with
// EXPECT_DOUBLE_EQ, which allows for the last bits of rounding.
TEST(RowSumRecords, TheSameSampleFiguresEveryTime) {
  const auto rows = builder::sample_figure_rows(3);
  ASSERT_EQ(rows.size(), 9U);
  EXPECT_EQ(rows[0], (std::vector<double>{7.3, 13.1, 3.7}));
  EXPECT_EQ(rows[1], (std::vector<double>{412.5, 96.4, 158.3}));
  EXPECT_EQ(rows[2], (std::vector<double>{2.9, 51.3, 880.7}));
  ASSERT_EQ(rows[3].size(), 3U);
  EXPECT_DOUBLE_EQ(rows[3][0], 619.0657);
  EXPECT_DOUBLE_EQ(rows[3][1], 20.7467);
  EXPECT_DOUBLE_EQ(rows[3][2], 13.2927);
  // A second call must match the first completely, so nothing may be carried over between calls.
  EXPECT_EQ(builder::sample_figure_rows(3), rows);
  // Wider rows start over after twelve figures and add 43.7 each time round. In the first row
  // position 12 is 7.3 + 43.7 = 51.0, in the second 412.5 + 43.7 = 456.2, and position 24 of the
  // third has gone round twice.
  const auto long_rows = builder::sample_figure_rows(25);
  EXPECT_DOUBLE_EQ(long_rows[0][12], 51.0);
  EXPECT_DOUBLE_EQ(long_rows[1][12], 456.2);
  EXPECT_DOUBLE_EQ(long_rows[2][24], 2.9 + 2 * 43.7);
  for (const auto& row : long_rows) EXPECT_EQ(row.size(), 25U);
  // With no figures asked for, a row must be empty and not hold a leftover first figure.
  for (const auto& row : builder::sample_figure_rows(0)) EXPECT_TRUE(row.empty());
}

// Reading gives nothing when the path runs through a plain value such as 30, when an empty key
// stands between two dots, and when the stored value is null. A caller therefore cannot tell a
// null setting from a missing one. A path may also end at an object, which is returned whole.
TEST(PartSettings, ReadingAndWritingByPath) {
  const Value props = J(R"({"settings":{"timer_seconds":30,"gone":null},"style":{"size":2}})");
  EXPECT_EQ(builder::json_value_at_path(props, "settings.timer_seconds"), Value(30));
  EXPECT_EQ(builder::json_value_at_path(props, "settings.timer_seconds.x"), std::nullopt);
  EXPECT_EQ(builder::json_value_at_path(props, "settings.gone"), std::nullopt);
  EXPECT_EQ(builder::json_value_at_path(props, "settings..x"), std::nullopt);
  EXPECT_TRUE(same_json(*builder::json_value_at_path(props, "style"), R"({"size":2})"));

  // What is written at a path of three or more keys is read back there.
  Value fresh = Value::object();
  EXPECT_TRUE(builder::set_value_at_path(fresh, "settings.timer.seconds", Value(30)));
  EXPECT_TRUE(same_json(fresh, R"({"settings":{"timer":{"seconds":30}}})"));
  EXPECT_EQ(builder::json_value_at_path(fresh, "settings.timer.seconds"), Value(30));
  // The new branch goes in beside seconds under the same timer object; the read of seconds further
  // down shows that it survived.
  EXPECT_TRUE(builder::set_value_at_path(fresh, "settings.timer.minutes.max", Value(5)));
  EXPECT_EQ(builder::json_value_at_path(fresh, "settings.timer.minutes.max"), Value(5));
  // A value in the way is not overwritten by an object.
  EXPECT_FALSE(builder::set_value_at_path(fresh, "settings.timer.seconds.x", Value(1)));
  EXPECT_EQ(builder::json_value_at_path(fresh, "settings.timer.seconds"), Value(30));

  Value style = J(R"({"a":1})");
  // style is not created on demand. Once the object is put there, the same call succeeds, so a
  // caller must know that the part has a style before writing to it.
  EXPECT_FALSE(builder::set_value_at_path(style, "style.size", Value(3)));
  EXPECT_TRUE(same_json(style, R"({"a":1})"));
  style["style"] = Value::object();
  EXPECT_TRUE(builder::set_value_at_path(style, "style.size", Value(3)));
  EXPECT_TRUE(same_json(style, R"({"a":1,"style":{"size":3}})"));
  // A text at settings itself is replaced by an object, unlike the 30 at the deeper
  // settings.timer.seconds, which blocks the write.
  Value settings_text = J(R"({"settings":"x"})");
  EXPECT_TRUE(builder::set_value_at_path(settings_text, "settings.k", Value(true)));
  EXPECT_TRUE(same_json(settings_text, R"({"settings":{"k":true}})"));
  // A default Value is null, and the write turns it into an object first.
  Value null_target;
  EXPECT_TRUE(builder::set_value_at_path(null_target, "k", Value("v")));
  EXPECT_TRUE(same_json(null_target, R"({"k":"v"})"));

  Value data = J(R"({"a":[1]})");
  // Only missing keys get an empty array; the filled a keeps its content.
  builder::ensure_empty_arrays(data, Texts{"a", "b"});
  EXPECT_TRUE(same_json(data, R"({"a":[1],"b":[]})"));
  Value untouched;
  // With no names to ensure, even a null stays null. It becomes an object only when there is a key
  // to add.
  builder::ensure_empty_arrays(untouched, Texts{});
  EXPECT_TRUE(untouched.is_null());
  builder::ensure_empty_arrays(untouched, Texts{"x"});
  EXPECT_TRUE(same_json(untouched, R"({"x":[]})"));
}

// The formula is optional so that a figure without one can be tested too. The props start as an
// empty object, ready for plain settings to be written.
quorvel::core::WidgetNode figure(std::optional<std::string> formula) {
  quorvel::core::WidgetNode part;
  part.widget_type = "viz.metric";
  part.props = Value::object();
  part.formula = std::move(formula);
  return part;
}

// Reading turns the function into its word, AVG into "average", and writing turns a word back into
// a function. The words must match exactly, so "Highest" is refused and the formula stays as it
// was.
TEST(PartSettings, FigureSettingsInTheFormula) {
  quorvel::core::WidgetNode avg = figure("AVG(expenses.amount)");
  EXPECT_EQ(builder::figure_setting_value(avg, "@shows"), Value("average"));
  EXPECT_EQ(builder::figure_setting_value(avg, "@of"), Value("amount"));
  struct Write {
    const char* path;
    Value value;
    bool stored;
    const char* formula;
  };
  for (const Write& w : {Write{"@shows", Value("highest"), true, "MAX(expenses.amount)"},
                         Write{"@shows", Value("count"), true, "COUNT(expenses)"},
                         Write{"@of", Value("price"), true, "AVG(expenses.price)"},
                         Write{"@shows", Value("Highest"), false, "AVG(expenses.amount)"},
                         Write{"@shows", Value(3), false, "AVG(expenses.amount)"},
                         Write{"@of", Value(3), false, "AVG(expenses.amount)"}}) {
    // A new part for each write, since a successful one changes the formula that the next case
    // starts from.
    quorvel::core::WidgetNode part = figure("AVG(expenses.amount)");
    EXPECT_EQ(builder::set_figure_setting(part, w.path, w.value), w.stored) << w.path << " " << compact(w.value);
    EXPECT_EQ(part.formula, w.formula);
  }
  // COUNT(expenses) names no column, so "@of" reads as nothing and cannot be set, and a total has
  // nothing to add up. "@shows" can still be read.
  quorvel::core::WidgetNode count = figure("COUNT(expenses)");
  EXPECT_EQ(builder::figure_setting_value(count, "@of"), std::nullopt);
  EXPECT_EQ(builder::figure_setting_value(count, "@shows"), Value("count"));
  EXPECT_FALSE(builder::set_figure_setting(count, "@of", Value("amount")));
  EXPECT_FALSE(builder::set_figure_setting(count, "@shows", Value("total")));
  EXPECT_EQ(count.formula, "COUNT(expenses)");
  // Without a formula the two @ settings have nothing to read or change, but a plain path still
  // works because it lives in the props.
  quorvel::core::WidgetNode none = figure(std::nullopt);
  EXPECT_EQ(builder::figure_setting_value(none, "@shows"), std::nullopt);
  EXPECT_FALSE(builder::set_figure_setting(none, "@shows", Value("total")));
  EXPECT_TRUE(builder::set_figure_setting(none, "settings.label", Value("x")));
  EXPECT_EQ(builder::figure_setting_value(none, "settings.label"), Value("x"));
}

// The path must equal an offered prop in full. "settings.colours" differs by one letter,
// "settings" is only the parent, and "@of" is a real figure setting that this part does not offer;
// each is refused.
TEST(PartSettings, AModelNamedPathMustBeOneThePartOffers) {
  std::vector<quorvel::library::PartOption> offered(2);
  offered[0].prop = "settings.colour";
  offered[1].prop = "@shows";
  quorvel::core::WidgetNode part = figure("SUM(sales.amount)");
  part.props = J(R"({"actions":[{"do":"roll"}]})");
  for (const char* path : {"actions", "link", "settings.colours", "settings", "@of", "only"})
    EXPECT_FALSE(builder::set_declared_setting(part, path, Value("x"), offered)) << path;
  // Checked after all the refusals, so a write that returned false but still touched the actions
  // or the formula would be noticed.
  EXPECT_TRUE(same_json(part.props, R"({"actions":[{"do":"roll"}]})"));
  EXPECT_EQ(part.formula, "SUM(sales.amount)");
  // An offered path is written by the usual rules: settings is created for it and the actions
  // beside it are kept.
  EXPECT_TRUE(builder::set_declared_setting(part, "settings.colour", Value("red"), offered));
  EXPECT_TRUE(builder::set_declared_setting(part, "@shows", Value("lowest"), offered));
  EXPECT_TRUE(same_json(part.props, R"({"actions":[{"do":"roll"}],"settings":{"colour":"red"}})"));
  EXPECT_EQ(part.formula, "MIN(sales.amount)");
}

TEST(PartSettings, DisplayTextsAndTheWorkingOutSheet) {
  // A whole number loses its ".0", and a bool becomes yes or no. In a list only the texts are
  // joined, so the 1 between "a" and "b" is left out. An object is shown as JSON with its keys in
  // order.
  for (const auto& [value, text] :
       std::vector<std::pair<const char*, const char*>>{{"2.0", "2"},
                                                        {"2.5", "2.5"},
                                                        {"-12", "-12"},
                                                        {"true", "yes"},
                                                        {"false", "no"},
                                                        {R"(["a",1,"b"])", "a, b"},
                                                        {R"("x y")", "x y"},
                                                        {"null", "null"},
                                                        {R"({"b":1,"a":[2]})", R"({"a":[2],"b":1})"}})
    EXPECT_EQ(builder::value_display_text(J(value)), text) << value;
  quorvel::core::WidgetNode part;
  // The bare 3 in given is no entry and is passed over, which leaves one given value. The size is
  // asserted before the entry is read.
  part.props = J(R"({"given":[{"key":"rent","name":"Rent","unit":"$","value":1200},3],
                     "results":[{"key":"left","name":"Left over","unit":"$","sum":"income - rent"}]})");
  const auto sheet = builder::workings_from_part_props(part);
  ASSERT_EQ(sheet.given.size(), 1U);
  EXPECT_EQ(sheet.given[0].key, "rent");
  ASSERT_EQ(sheet.results.size(), 1U);
  EXPECT_EQ(sheet.results[0].key, "left");
  // A given that is a text and not a list counts as having no entries.
  part.props = J(R"({"given":"x"})");
  EXPECT_TRUE(builder::workings_from_part_props(part).given.empty());
}

}  // namespace
}  // namespace recipes_test
