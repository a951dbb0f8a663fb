#pragma once
// The functions a formula can call, with the fewest and the most arguments a
// call may have, and the other names they are known by.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace quorvel::builder {

struct FormulaFunction {
  std::string_view name;
  std::size_t fewest;
  std::size_t most;
};

inline constexpr std::array<FormulaFunction, 19> kFormulaFunctions = {{
    {"ROUNDUP", 1, 2}, {"ROUNDDOWN", 1, 2}, {"ROUND", 1, 2},    {"CEILING", 1, 2}, {"FLOOR", 1, 2},
    {"INT", 1, 1},     {"SQRT", 1, 1},      {"POWER", 2, 2},    {"ABS", 1, 1},     {"MAX", 1, 30},
    {"MIN", 1, 30},    {"SUM", 1, 30},      {"AVERAGE", 1, 30}, {"MOD", 2, 2},     {"IF", 2, 3},
    {"AND", 1, 30},    {"OR", 1, 30},       {"NOT", 1, 1},      {"PI", 0, 0},
}};

// Upper-cased written names and the function each stands for.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kFormulaFunctionAliases = {{
    {"POW", "POWER"},
    {"AVG", "AVERAGE"},
    {"MEAN", "AVERAGE"},
    {"CEIL", "ROUNDUP"},
    {"TRUNC", "ROUNDDOWN"},
    {"SQUAREROOT", "SQRT"},
}};

// The position of the entry of that exact name in the table, or the table's size.
constexpr std::size_t formula_function_index(std::string_view name) {
  for (std::size_t i = 0; i < kFormulaFunctions.size(); ++i)
    if (kFormulaFunctions[i].name == name) return i;
  return kFormulaFunctions.size();
}

// The table's entry of that exact name, or null.
constexpr const FormulaFunction* find_formula_function(std::string_view name) {
  for (const FormulaFunction& function : kFormulaFunctions)
    if (function.name == name) return &function;
  return nullptr;
}

}  // namespace quorvel::builder
