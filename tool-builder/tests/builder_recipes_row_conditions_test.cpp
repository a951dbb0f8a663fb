// The gate between the row conditions the model proposes and what is
// stored: each test word with the column kind and value it needs, the stock
// rewrite, the values as stored and the labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/recipes/row_conditions.hpp"

// A namespace of its own: the folder's tests are compiled together.
namespace row_conditions_test {
namespace {

using namespace decisions_test;

// Each name puts a column in one role. qty and budget are also in kNumbers and due is in kDates,
// while the other five are in neither. That leaves best_day, birthday and planting_months to be
// judged without a listed kind: best_day passes "today", planting_months passes "this_month", and
// birthday is dropped.
const std::vector<std::string> kColumns = {"qty",      "budget",          "due", "name", "best_day",
                                           "birthday", "planting_months", "paid"};
const std::vector<std::string> kNumbers = {"qty", "budget"};
const std::vector<std::string> kDates = {"due"};

// The stored rule for one proposed condition, or "dropped".
std::string checked(std::string_view column, std::string_view when, const json::Value& value,
                    std::string_view label = "Flag me", std::string_view tone = " warn ") {
  // The default tone carries spaces on both sides while rule() expects plain "warn", so every
  // stored case that uses the defaults also proves that the tone is trimmed.
  const json::Value condition = json::Value::object({{"column", std::string(column)},
                                                     {"when", std::string(when)},
                                                     {"value", value},
                                                     {"label", std::string(label)},
                                                     {"tone", std::string(tone)}});
  // The gate takes a span, so one local condition is passed as a list of length one. A refusal
  // comes back as an empty list, not as an error, and that is what "dropped" stands for in the
  // tables.
  const auto rules = b::check_row_condition(std::span(&condition, 1), kColumns, kNumbers, kDates);
  if (rules.empty()) return "dropped";
  EXPECT_EQ(rules.size(), 1u);
  return compact(rules[0]);
}

// value_json is pasted in as raw JSON, so a text value must bring its own quotes and a number must
// be spelt as it is printed: 1250.0, not 1250. Column, label and tone are not escaped, so keep
// quotes and line breaks out of them.
std::string rule(std::string_view column, std::string_view when, std::string_view value_json,
                 std::string_view label = "Flag me", std::string_view tone = "warn") {
  // The result is compared as text, so the keys must stand in the order compact() prints them,
  // here alphabetical: column, label, tone, value, when.
  return R"({"column":")" + std::string(column) + R"(","label":")" + std::string(label) + R"(","tone":")" +
         std::string(tone) + R"(","value":)" + std::string(value_json) + R"(,"when":")" + std::string(when) + R"("})";
}

// A limit of 0 is refused for "below" but kept for "above". "soon" adjusts its days instead of
// refusing them: 200 becomes 30, 0.5 becomes 1 and -2 becomes 0, yet words such as "next week"
// still drop the rule. "older_than" keeps its number as text.
TEST(RowConditions, EachTestWordWithTheColumnAndValueItNeeds) {
  const struct {
    const char* column;
    const char* when;
    json::Value value;
    std::string stored;  // or "dropped"
  } cases[] = {
      {"qty", "below", "0", "dropped"},
      {"qty", "below", "-5", "dropped"},
      {"qty", "below", "$1,250", rule("qty", "below", "1250.0")},
      // A limit is read as it is written: "1,5" is 1.5, not 15.
      {"qty", "below", "1,5", rule("qty", "below", "1.5")},
      {"qty", "above", "1.250,50", rule("qty", "above", "1250.5")},
      {"qty", "above", "1,2,3", "dropped"},
      {"qty", "below", "budget", rule("qty", "below", R"("budget")")},
      {"qty", "below", "qty", "dropped"},  // its own column is no limit
      {"qty", "above", "0", rule("qty", "above", "0.0")},
      {"name", "above", "3", "dropped"},
      {"due", "soon", "200", rule("due", "soon", "30.0")},
      {"due", "soon", "0.5", rule("due", "soon", "1.0")},
      {"due", "soon", "0", rule("due", "soon", "0.0")},  // today, not tomorrow too
      {"due", "soon", "-2", rule("due", "soon", "0.0")},
      {"due", "soon", "14", rule("due", "soon", "14.0")},
      {"due", "soon", "", rule("due", "soon", R"("")")},
      {"due", "soon", "next week", "dropped"},
      {"due", "older_than", "30", rule("due", "older_than", R"("30")")},
      {"due", "older_than", "-1", "dropped"},
      {"due", "older_than", "", "dropped"},
      {"best_day", "today", "", rule("best_day", "today", R"("")")},
      {"birthday", "today", "", "dropped"},
      {"qty", "today", "", "dropped"},
      {"planting_months", "this_month", "", rule("planting_months", "this_month", R"("")")},
      {"due", "ticked", "", "dropped"},
      {"qty", "not_ticked", "", "dropped"},
      {"paid", "ticked", "", rule("paid", "ticked", R"("")")},
      {"paid", "filled", "", rule("paid", "filled", R"("")")},
      {"qty", "equals", "", "dropped"},
      {"qty", "equals", " 4 ", rule("qty", "equals", R"("4")")},
      {"due", "not_equals", "x", "dropped"},
      {"name", "contains", "sun", rule("name", "contains", R"("sun")")},
      {"due", "past", "", rule("due", "past", R"("")")},
      {"name", "past", "", "dropped"},
      {"due", "Past", "", "dropped"},
      {"due", "whenever", "", "dropped"},
      {"nowhere", "filled", "", "dropped"},
      {"Name", "filled", "", "dropped"},  // names match exactly
      // A value that is no text counts as empty.
      {"qty", "below", 5, "dropped"},
      {"paid", "filled", 5, rule("paid", "filled", R"("")")},
  };
  for (const auto& c : cases) EXPECT_EQ(checked(c.column, c.when, c.value), c.stored) << c.column << " " << c.when;
}

TEST(RowConditions, TheStockRewriteAndTheLabels) {
  // Only the first call is rewritten. It needs a number column, the test "empty" and a label that
  // speaks of stock: name is no number column, and "Nothing here" is no stock label, so both keep
  // "empty".
  EXPECT_EQ(checked("qty", "empty", "", "Running low", ""), rule("qty", "below", "1.0", "Running low", ""));
  EXPECT_EQ(checked("name", "empty", "", "Running low", ""), rule("name", "empty", R"("")", "Running low", ""));
  EXPECT_EQ(checked("qty", "empty", "", "Nothing here", "bad"), rule("qty", "empty", R"("")", "Nothing here", "bad"));
  // The label is cut to its first line, stripped of quotes and closing stops, and held to 24
  // characters: "A label longer than " is 20, so four letters of "twenty" remain. If nothing is
  // left, "Flagged" takes its place.
  const struct {
    const char* label;
    const char* shown;
  } labels[] = {
      {"\"Overdue.\"", "Overdue"},
      {"Due soon\nand more", "Due soon"},
      {"", "Flagged"},
      {"...", "Flagged"},
      {"A label longer than twenty-four characters", "A label longer than twen"},
  };
  for (const auto& l : labels)
    EXPECT_EQ(checked("paid", "filled", "", l.label, "good"), rule("paid", "filled", R"("")", l.shown, "good"))
        << l.label;
  // Order kept, failures dropped silently, nothing at all for no columns.
  const json::Value conditions = parse(R"([{"column":"paid","when":"ticked"},{"column":"x","when":"filled"},
                                           {"column":"due","when":"past"},"not an object"])");
  // The parsed array is copied into a vector because the gate reads a contiguous run of values.
  const std::vector<json::Value> list(conditions.begin(), conditions.end());
  const auto rules = b::check_row_condition(list, kColumns, kNumbers, kDates);
  // The size is asserted first, since the next lines index into the list. Of four proposals, the
  // unknown column x and the bare string fall out, and neither stops the later ones from being
  // read.
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0]["column"], "paid");
  EXPECT_EQ(rules[1]["column"], "due");
  EXPECT_TRUE(b::check_row_condition(list, {}, kNumbers, kDates).empty());
}

}  // namespace
}  // namespace row_conditions_test
