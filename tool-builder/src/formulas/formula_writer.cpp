// Writing a formula tree back as text, the rounding wrapper, and the walks
// that list a formula's names and numbers. The written text reads back as
// the same tree (numbers aside, which are cut to 9 decimal places and 15
// digits).

#include <algorithm>
#include <cmath>
#include <string>

#include "quorvel/builder/formulas/formula.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace {

using Kind = FormulaExpr::Kind;

int operator_level(char op) {
  switch (op) {
    case '+':
    case '-': return 2;
    case '*':
    case '/': return 3;
    case '^': return 4;
    default: return 1;  // the comparisons
  }
}

std::string_view operator_text(char op, bool spaced) {
  switch (op) {
    case '+': return spaced ? " + " : "+";
    case '-': return spaced ? " - " : "-";
    case '*': return spaced ? " * " : "*";
    case '/': return spaced ? " / " : "/";
    case '^': return spaced ? " ^ " : "^";
    case '<': return spaced ? " < " : "<";
    case '>': return spaced ? " > " : ">";
    case '=': return spaced ? " = " : "=";
    case '!': return spaced ? " <> " : "<>";
    case 'l': return spaced ? " <= " : "<=";
    case 'g': return spaced ? " >= " : ">=";
    default: return spaced ? " ? " : "?";
  }
}

bool is_number(const FormulaExpr& node, double value) {
  return node.kind() == Kind::Number && node.value() == value;
}

// Whether a rounding call rounds to whole numbers; the word it stands for.
std::optional<std::string_view> whole_rounding_word(const FormulaExpr& tree) {
  if (tree.kind() != Kind::Call || tree.children().empty()) return std::nullopt;
  const std::string& fn = tree.text();
  const auto args = tree.children();
  const bool one = args.size() == 1;
  const bool places_zero = one || is_number(args[1], 0.0);
  if (fn == "ROUND" && places_zero) return "round";
  if (fn == "ROUNDUP" && places_zero) return "round_up";
  if (fn == "ROUNDDOWN" && places_zero) return "round_down";
  if (fn == "INT" && one) return "round_down";
  const bool step_whole = places_zero || is_number(args[1], 1.0);
  if (fn == "CEILING" && step_whole) return "round_up";
  if (fn == "FLOOR" && step_whole) return "round_down";
  return std::nullopt;
}

}  // namespace

std::string formula_number_text(double value) {
  if (!std::isfinite(value)) {
    // A written number too large to hold; its digits read back as one.
    std::string run = value < 0 ? "-1" : "1";
    run.append(309, '0');
    return run;
  }
  // The shortest digits that read back as the value, cut to 9 places after
  // the point and to 15 digits in all, rounded half away from zero (below
  // 1e15) on those decimal digits. Fifteen digits always read back as a
  // number whose shortest digits they are, so a written number is written
  // again the same; scaling by 1e9 instead was off in the last place for
  // numbers of a million and more, which then changed each time round.
  const std::string shortest = detail::number_text(std::fabs(value));
  const std::size_t point = std::min(shortest.find('.'), shortest.size());
  std::string digits = shortest.substr(0, point) + (point < shortest.size() ? shortest.substr(point + 1) : "");
  long places = static_cast<long>(point);  // digits before the point
  const std::size_t leading = std::min(digits.find_first_not_of('0'), digits.size());
  digits.erase(0, leading);
  places -= static_cast<long>(leading);
  if (digits.empty()) return "0";
  const long keep = places > 15 ? 15 : std::min(places + 9, 15L);
  if (keep < 0) return "0";
  if (static_cast<long>(digits.size()) > keep) {
    const bool up = places <= 15 && digits[static_cast<std::size_t>(keep)] >= '5';
    digits.resize(static_cast<std::size_t>(keep));
    if (up) {
      std::size_t at = digits.size();
      while (at > 0 && digits[at - 1] == '9') digits[--at] = '0';
      if (at == 0) {
        digits.insert(digits.begin(), '1');
        ++places;
      } else {
        ++digits[at - 1];
      }
    }
  }
  digits.erase(std::min(digits.find_last_not_of('0') + 1, digits.size()));
  if (digits.empty()) return "0";
  std::string text = value < 0 ? "-" : "";
  const long count = static_cast<long>(digits.size());
  if (places <= 0) {
    text += "0." + std::string(static_cast<std::size_t>(-places), '0') + digits;
  } else if (places >= count) {
    text += digits + std::string(static_cast<std::size_t>(places - count), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(places)) + "." + digits.substr(static_cast<std::size_t>(places));
  }
  return text;
}

std::string write_formula(const FormulaExpr& tree, FormulaNameWriter name_text, bool spaced) {
  // Work items: a node to write in a context (the level it stands at and
  // whether it is a right operand), or a piece of text.
  struct Item {
    const FormulaExpr* node;
    int level;
    bool right;
    std::string_view piece;
  };
  std::string out;
  std::vector<Item> pending{{&tree, 0, false, {}}};
  while (!pending.empty()) {
    const Item item = pending.back();
    pending.pop_back();
    if (item.node == nullptr) {
      out += item.piece;
      continue;
    }
    const FormulaExpr& node = *item.node;
    switch (node.kind()) {
      case Kind::Number: out += formula_number_text(node.value()); break;
      case Kind::Name: out += name_text(node.text()); break;
      case Kind::Negate:
        out += '-';
        pending.push_back({&node.operand(), 5, false, {}});
        break;
      case Kind::Infix: {
        const int level = operator_level(node.op());
        const bool bracket = level < item.level || (level == item.level && (item.right || level == 4 || level == 1));
        if (bracket) {
          out += '(';
          pending.push_back({nullptr, 0, false, ")"});
        }
        pending.push_back({&node.right(), level, true, {}});
        pending.push_back({nullptr, 0, false, operator_text(node.op(), spaced)});
        pending.push_back({&node.left(), level, false, {}});
        break;
      }
      case Kind::Call: {
        out += node.text();
        out += '(';
        pending.push_back({nullptr, 0, false, ")"});
        const auto args = node.children();
        for (std::size_t i = args.size(); i-- > 0;) {
          pending.push_back({&args[i], 0, false, {}});
          if (i > 0) pending.push_back({nullptr, 0, false, spaced ? ", " : ","});
        }
        break;
      }
    }
  }
  return out;
}

std::string write_formula(const FormulaExpr& tree, bool spaced) {
  return write_formula(
      tree, [](std::string_view name) { return std::string(name); }, spaced);
}

FormulaExpr wrap_formula_rounding(FormulaExpr tree, std::optional<std::string_view> word) {
  if (!word) return tree;
  std::string function = *word == "round_up" ? "ROUNDUP" : *word == "round_down" ? "ROUNDDOWN" : "ROUND";
  std::vector<FormulaExpr> args;
  args.reserve(2);
  args.push_back(std::move(tree));
  args.push_back(FormulaExpr::number(0.0));
  return FormulaExpr::call(std::move(function), std::move(args));
}

FormulaRounding formula_rounding_word(const FormulaExpr& tree) {
  if (const auto word = whole_rounding_word(tree)) return {clone_formula(tree.children()[0]), word};
  return {clone_formula(tree), std::nullopt};
}

std::vector<std::string> formula_names(const FormulaExpr& tree) {
  std::vector<std::string> names;
  std::vector<const FormulaExpr*> pending{&tree};
  while (!pending.empty()) {
    const FormulaExpr* node = pending.back();
    pending.pop_back();
    if (node->kind() == Kind::Name && std::find(names.begin(), names.end(), node->text()) == names.end())
      names.push_back(node->text());
    const auto children = node->children();
    for (std::size_t i = children.size(); i-- > 0;) pending.push_back(&children[i]);
  }
  return names;
}

std::vector<double> formula_numbers(const FormulaExpr& tree) {
  std::vector<double> numbers;
  std::vector<const FormulaExpr*> pending{&tree};
  while (!pending.empty()) {
    const FormulaExpr* node = pending.back();
    pending.pop_back();
    auto children = node->children();
    switch (node->kind()) {
      case Kind::Number: numbers.push_back(node->value()); break;
      case Kind::Infix:
        if (node->op() == '^') children = children.first(1);
        break;
      case Kind::Call: {
        const std::string& fn = node->text();
        if ((fn == "ROUND" || fn == "ROUNDUP" || fn == "ROUNDDOWN" || fn == "POWER") && !children.empty())
          children = children.first(1);
        break;
      }
      default: break;
    }
    for (std::size_t i = children.size(); i-- > 0;) pending.push_back(&children[i]);
  }
  return numbers;
}

}  // namespace quorvel::builder
