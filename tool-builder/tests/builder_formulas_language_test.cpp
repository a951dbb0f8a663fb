// The sheet formula language against the cases it shares with the page's
// own implementation (testing/data/formula-vectors.json): text to tree or
// message, tree to value, tree to text, rounding, names and numbers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "builder_formula_vectors.hpp"
#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/formulas/formula_functions.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::FormulaExpr;
using Value = quorvel::core::json::Value;

using formula_vectors_test::formula_vectors;

// A case's own list replaces the default names rather than adding to them, so a case that needs a
// default name as well must list it again.
std::vector<std::string> names_of(const Value& c) {
  const Value& names = c.contains("names") ? c.at("names") : formula_vectors().at("default_names");
  return names.get<std::vector<std::string>>();
}

std::string own_of(const Value& c) {
  return c.contains("own") ? c.at("own").get<std::string>() : std::string();
}

// The vectors' tree shapes: {num}, {name}, {neg}, {op, left, right}, {call, args}.
FormulaExpr tree_from(const Value& v) {
  // The first key found decides the kind of node, and anything without one of these keys is taken
  // as a call. Children are built by recursion, which suits the shallow trees of the vectors.
  if (v.contains("num")) return FormulaExpr::number(v.at("num").get<double>());
  if (v.contains("name")) return FormulaExpr::name(v.at("name").get<std::string>());
  if (v.contains("neg")) return FormulaExpr::negate(tree_from(v.at("neg")));
  // The operator is a single character in the tree, so only the first one of the string is used;
  // at(0) throws on an empty string instead of passing on a null character.
  if (v.contains("op"))
    return FormulaExpr::infix(v.at("op").get<std::string>().at(0), tree_from(v.at("left")), tree_from(v.at("right")));
  std::vector<FormulaExpr> args;
  for (const Value& arg : v.at("args")) args.push_back(tree_from(arg));
  return FormulaExpr::call(v.at("call").get<std::string>(), std::move(args));
}

FormulaExpr parsed(const Value& c, const std::string& text) {
  const auto names = names_of(c);
  auto tree = builder::parse_formula(text, names, own_of(c));
  EXPECT_TRUE(tree.has_value()) << text << ": " << (tree ? "" : tree.error().message());
  return tree ? std::move(*tree) : FormulaExpr::number(NAN);
}

// A name that is absent and one whose value is not a number, such as null or a text, both count as
// having no value.
std::optional<double> value_of(const Value& values, std::string_view name) {
  const auto it = values.find(std::string(name));
  if (it == values.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

TEST(FormulaLanguage, FunctionTableAndAliases) {
  std::vector<std::string> table;
  for (const auto& f : builder::kFormulaFunctions)
    table.push_back(std::string(f.name) + " " + std::to_string(f.fewest) + "-" + std::to_string(f.most));
  // The order is compared as well as the contents, so moving a function within the table fails
  // here just as changing its argument counts does. "IF 2-3" means two arguments at least and
  // three at most.
  EXPECT_EQ(table, (std::vector<std::string>{"ROUNDUP 1-2", "ROUNDDOWN 1-2", "ROUND 1-2", "CEILING 1-2", "FLOOR 1-2",
                                             "INT 1-1", "SQRT 1-1", "POWER 2-2", "ABS 1-1", "MAX 1-30", "MIN 1-30",
                                             "SUM 1-30", "AVERAGE 1-30", "MOD 2-2", "IF 2-3", "AND 1-30", "OR 1-30",
                                             "NOT 1-1", "PI 0-0"}));
  std::vector<std::string> aliases;
  for (const auto& [alias, name] : builder::kFormulaFunctionAliases)
    aliases.push_back(std::string(alias) + ">" + std::string(name));
  EXPECT_EQ(aliases, (std::vector<std::string>{"POW>POWER", "AVG>AVERAGE", "MEAN>AVERAGE", "CEIL>ROUNDUP",
                                               "TRUNC>ROUNDDOWN", "SQUAREROOT>SQRT"}));

  // Case is ignored and MATH is dropped from the front or the end, even when repeated, before
  // aliases are applied. "Math.ceil" becomes CEIL and then ROUNDUP, while "CEILING.MATH" is
  // CEILING itself. Nothing is left of "Math.", so it names no function.
  const std::vector<std::pair<std::string, std::optional<std::string>>> names = {
      {"Math.max", "MAX"},        {"CEILING.MATH", "CEILING"}, {"floor.math", "FLOOR"},      {"Math.ceil", "ROUNDUP"},
      {"math.math.pow", "POWER"}, {"avg", "AVERAGE"},          {"Mean", "AVERAGE"},          {"sqrt", "SQRT"},
      {"COUNT", std::nullopt},    {"Math.", std::nullopt},     {"ROUND.MATH.MATH", "ROUND"}, {"", std::nullopt},
  };
  for (const auto& [written, want] : names) EXPECT_EQ(builder::formula_function_name(written), want) << written;
}

TEST(FormulaLanguage, SharedVectorsTextToTreeOrMessage) {
  for (const Value& c : formula_vectors().at("parse")) {
    const std::string text = c.at("text").get<std::string>();
    SCOPED_TRACE(text);
    const auto names = names_of(c);
    auto got = builder::parse_formula(text, names, own_of(c));
    if (c.contains("error")) {
      // The message dereferences the result only when the assertion fails, which is exactly when
      // there is a tree to write.
      ASSERT_FALSE(got.has_value()) << builder::write_formula(*got, false);
      EXPECT_EQ(got.error(), quorvel::core::CoreError::validation(c.at("error").get<std::string>()));
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      // A case with neither an error nor a tree only requires that the text can be read.
      if (c.contains("tree")) {
        EXPECT_TRUE(*got == tree_from(c.at("tree"))) << builder::write_formula(*got, false);
      }
    }
  }
  // Long texts are kept in the vectors as parts and put together here. With no start, "a+"
  // repeated three times and "a" as the end would give "a+a+a+a".
  for (const Value& c : formula_vectors().at("parse_long")) {
    std::string text = c.value("start", std::string());
    for (int i = 0; i < c.at("times").get<int>(); ++i) text += c.at("repeat").get<std::string>();
    text += c.at("end").get<std::string>();
    const auto names = names_of(c);
    auto got = builder::parse_formula(text, names, "");
    if (c.contains("error")) {
      ASSERT_FALSE(got.has_value()) << text.size();
      EXPECT_EQ(got.error(), quorvel::core::CoreError::validation(c.at("error").get<std::string>()));
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().message();
      // What reads is written into a text that reads again.
      const std::string written = builder::write_formula(*got, false);
      auto again = builder::parse_formula(written, names, "");
      EXPECT_TRUE(again.has_value()) << written << ": " << (again ? "" : again.error().message());
    }
  }
}

TEST(FormulaLanguage, SharedVectorsTreeToValue) {
  for (const Value& c : formula_vectors().at("evaluate")) {
    const std::string text = c.at("text").get<std::string>();
    const Value& values = c.at("values");
    SCOPED_TRACE(text + " with " + values.dump());
    const FormulaExpr tree = parsed(c, text);
    const auto got = builder::evaluate_formula(tree, [&](std::string_view name) { return value_of(values, name); });
    // A null in the vectors means the formula has no result, which is different from a result of
    // zero.
    if (c.at("value").is_null()) {
      EXPECT_FALSE(got.has_value()) << *got;
    } else {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, c.at("value").get<double>());  // exact: both sides do the same IEEE steps
    }
  }
}

TEST(FormulaLanguage, SharedVectorsWriteBackReadsAsTheSameTree) {
  for (const Value& c : formula_vectors().at("write")) {
    const std::string text = c.at("text").get<std::string>();
    SCOPED_TRACE(text);
    const FormulaExpr tree = parsed(c, text);
    const std::string compact = builder::write_formula(tree, false);
    EXPECT_EQ(compact, c.at("compact").get<std::string>());
    const bool as_words = c.value("spaced_names", "") == "underscores_as_blanks";
    // The function changes only how names are shown, so "price_2" appears as "price 2" while the
    // tree keeps its own name. That is why only the compact text is read back below.
    const std::string spaced = builder::write_formula(
        tree,
        [&](std::string_view name) {
          std::string shown(name);
          if (as_words) std::replace(shown.begin(), shown.end(), '_', ' ');
          return shown;
        },
        true);
    EXPECT_EQ(spaced, c.at("spaced").get<std::string>());
    EXPECT_TRUE(parsed(c, compact) == tree);
  }
  // A formula names a figure: the number is read as the factor of one.
  const std::vector<std::string> factor = {"a"};
  // With every name worth 1, a number times "a" works out to the number itself, which allows a
  // bare number to be tested in a language that insists on a name.
  const auto one = [](std::string_view) -> std::optional<double> { return 1.0; };
  for (const Value& c : formula_vectors().at("write_numbers")) {
    const double number = c.at("num").get<double>();
    // Trailing zeros are given as a count to keep the vectors short: the text "1" with three zeros
    // stands for "1000".
    const std::string text = c.at("text").get<std::string>() + std::string(c.value("then_zeros", 0), '0');
    EXPECT_EQ(builder::formula_number_text(number), text) << number;
    auto tree = builder::parse_formula(text + "*a", factor, "");
    ASSERT_TRUE(tree.has_value()) << text;
    const auto again = builder::evaluate_formula(*tree, one);
    ASSERT_TRUE(again.has_value()) << text;
    // The texts are compared, not the numbers, because writing may round away decimals; what has
    // to hold is that a written number comes out the same when written again.
    EXPECT_EQ(builder::formula_number_text(*again), text);
  }
  // A written number too large to hold is written so that it reads as one.
  const std::vector<std::string> names = {"a"};
  const std::string huge = builder::formula_number_text(HUGE_VAL) + "*a";
  auto tree = builder::parse_formula(huge, names, "");
  ASSERT_TRUE(tree.has_value());
  // The left side of the product is the number that was read, and it must overflow to infinity
  // again rather than be refused.
  EXPECT_TRUE(std::isinf(tree->left().value()));
}

TEST(FormulaLanguage, SharedVectorsRoundingNamesAndNumbers) {
  for (const Value& c : formula_vectors().at("rounding")) {
    const std::string text = c.at("text").get<std::string>();
    SCOPED_TRACE(text);
    const auto [inner, word] = builder::formula_rounding_word(parsed(c, text));
    // The view points into the string held by the vectors, which are static and outlive the test,
    // so no copy is needed.
    EXPECT_EQ(word, c.at("word").is_null()
                        ? std::nullopt
                        : std::optional<std::string_view>(c.at("word").get_ref<const std::string&>()));
    EXPECT_EQ(builder::write_formula(inner, false), c.at("inner").get<std::string>());
  }
  for (const Value& c : formula_vectors().at("wrap")) {
    const std::string text = c.at("text").get<std::string>();
    SCOPED_TRACE(text);
    std::optional<std::string> word;
    if (!c.at("word").is_null()) word = c.at("word").get<std::string>();
    const FormulaExpr wrapped = builder::wrap_formula_rounding(parsed(c, text), word);
    EXPECT_EQ(builder::write_formula(wrapped, false), c.at("wrapped").get<std::string>());
    // Only these three words are expected to come off again and leave the original tree. For other
    // words, or none, the written text is the whole check.
    if (word == "round" || word == "round_up" || word == "round_down") {
      const auto undone = builder::formula_rounding_word(wrapped);
      EXPECT_EQ(undone.word, word);
      EXPECT_TRUE(undone.tree == parsed(c, text));
    }
  }
  for (const Value& c : formula_vectors().at("names")) {
    const std::string text = c.at("text").get<std::string>();
    // Whole lists are compared, so the order of the names and any repeats count too.
    EXPECT_EQ(builder::formula_names(parsed(c, text)), c.at("uses").get<std::vector<std::string>>()) << text;
  }
  for (const Value& c : formula_vectors().at("numbers")) {
    const std::string text = c.at("text").get<std::string>();
    EXPECT_EQ(builder::formula_numbers(parsed(c, text)), c.at("numbers").get<std::vector<double>>()) << text;
  }
}

// The lookup is asked once for each name that is worked out, left to right,
// and for nothing after the first name without a value or outside the branch
// of IF that is taken.
TEST(FormulaLanguage, LookupsFollowTheOrderOfWorkingOut) {
  const std::vector<std::string> names = {"a", "b", "c"};
  struct Case {
    std::string text;
    Value values;
    std::string asked;
  };
  // In "a+b+c" the missing value of a ends the work at once, so only a is asked for. In
  // "MAX(a,b/0,c)" the division by zero does the same after b. "a*a" asks twice, so a value is not
  // remembered between uses.
  const std::vector<Case> cases = {
      {"a+b*c", {{"a", 1}, {"b", 2}, {"c", 3}}, "abc"},       {"a+b+c", {{"b", 2}, {"c", 3}}, "a"},
      {"IF(a>0,b,c)", {{"a", 1}, {"b", 2}, {"c", 3}}, "ab"},  {"IF(a>0,b,c)", {{"a", -1}, {"b", 2}, {"c", 3}}, "ac"},
      {"MAX(a,b/0,c)", {{"a", 1}, {"b", 2}, {"c", 3}}, "ab"}, {"a*a", {{"a", 2}}, "aa"},
  };
  for (const auto& c : cases) {
    auto tree = builder::parse_formula(c.text, names, "");
    ASSERT_TRUE(tree.has_value()) << c.text;
    std::string asked;
    (void)builder::evaluate_formula(*tree, [&](std::string_view name) {
      // Joining the names gives a readable record only because each is a single letter.
      asked += name;
      return value_of(c.values, name);
    });
    EXPECT_EQ(asked, c.asked) << c.text;
  }
}

TEST(FormulaLanguage, TreesCompareByShapeWithZeroEqualToNegativeZero) {
  const FormulaExpr zero = FormulaExpr::infix('+', FormulaExpr::name("a"), FormulaExpr::number(0.0));
  EXPECT_TRUE(zero == FormulaExpr::infix('+', FormulaExpr::name("a"), FormulaExpr::number(-0.0)));
  // A minus applied to zero has the same value as zero but is a node of its own, and the
  // comparison goes by shape without working anything out.
  EXPECT_FALSE(zero == FormulaExpr::infix('+', FormulaExpr::name("a"), FormulaExpr::negate(FormulaExpr::number(0.0))));
  EXPECT_FALSE(zero == FormulaExpr::infix('-', FormulaExpr::name("a"), FormulaExpr::number(0.0)));
  EXPECT_FALSE(zero == FormulaExpr::infix('+', FormulaExpr::name("A"), FormulaExpr::number(0.0)));
  // Trees built by hand are not held to the argument counts: MAX without arguments can be made and
  // compared, although the table asks for at least one.
  EXPECT_FALSE(FormulaExpr::call("MAX", {}) == FormulaExpr::call("MIN", {}));

  // A copy is deep: changing the copy leaves the original as it was.
  FormulaExpr copy = zero;
  // The tree is moved into its own new parent and assigned back to the same variable, so the
  // original is now one level down as the operand.
  copy = FormulaExpr::negate(std::move(copy));
  EXPECT_TRUE(copy.operand() == zero);
  // Assigning a child over its own parent keeps the child whole.
  copy = FormulaExpr(copy.operand());
  EXPECT_TRUE(copy == zero);
}

TEST(FormulaLanguage, TokensKeepNamesAsWrittenAndNumbersAsValues) {
  // One text covers the awkward cases: "2nd_coat" starts with a digit but is a name, ".5%" is one
  // number worth 0.005, the semicolon counts as a comma, and blanks leave no token.
  auto tokens = builder::tokenize_formula("Price_2 * 2nd_coat+.5%;(x)");
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message();
  using Kind = builder::FormulaToken::Kind;
  std::vector<std::string> seen;
  for (const auto& t : *tokens) {
    switch (t.kind) {
      // The "#" marks a number token, so that it cannot be mistaken for a name with the same
      // characters.
      case Kind::Number: seen.push_back("#" + quorvel::core::json::format_double(t.number)); break;
      case Kind::Name: seen.push_back(t.text); break;
      case Kind::Sign: seen.push_back(std::string(1, t.op)); break;
      case Kind::Open: seen.push_back("("); break;
      case Kind::Close: seen.push_back(")"); break;
      case Kind::Comma: seen.push_back(","); break;
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Price_2", "*", "2nd_coat", "+", "#0.005", ",", "(", "x", ")"}));
}

}  // namespace
