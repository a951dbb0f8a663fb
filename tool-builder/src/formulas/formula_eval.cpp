// Working a formula out. Any node without a value leaves the whole formula
// without one (IF works out only the branch it takes, so a branch that is not
// taken cannot spoil it), which lets the walk stop at the first such node.
// The walk recurses only a few dozen levels deep and goes on from there on
// an explicit stack: a tree of any depth is worked out in bounded stack space.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/formulas/formula_collectors.hpp"
#include "quorvel/builder/formulas/formula_functions.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace {

constexpr double kEpsilon = 1e-9;
constexpr int kMaxPlaces = 400;

// 10 to a whole power, correctly rounded (as a written 1e23 reads), so that
// the scale of ROUND and its kin is the same wherever the language runs.
double power_of_ten(double places) {
  static const std::array<double, 2 * kMaxPlaces + 1> kPowers = [] {
    std::array<double, 2 * kMaxPlaces + 1> powers{};
    for (int n = -kMaxPlaces; n <= kMaxPlaces; ++n)
      powers[static_cast<std::size_t>(n + kMaxPlaces)] =
          detail::read_decimal("1e" + std::to_string(n), false).value_or(0.0);
    return powers;
  }();
  const double n = std::round(places);
  if (!(std::fabs(n) <= kMaxPlaces)) return n > 0 ? HUGE_VAL : 0.0;
  return kPowers[static_cast<std::size_t>(static_cast<int>(n) + kMaxPlaces)];
}

double compare(char op, double a, double b) {
  const double tolerance = kEpsilon * std::max({std::fabs(a), std::fabs(b), 1.0});
  const bool equal = std::fabs(a - b) <= tolerance;
  switch (op) {
    case '=': return equal ? 1 : 0;
    case '!': return equal ? 0 : 1;
    case '<': return !equal && a < b ? 1 : 0;
    case '>': return !equal && a > b ? 1 : 0;
    case 'l': return equal || a < b ? 1 : 0;
    case 'g': return equal || a > b ? 1 : 0;
    default: return NAN;
  }
}

double infix(char op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return b == 0 ? NAN : a / b;
    case '^': return std::pow(a, b);
    default: return compare(op, a, b);
  }
}

constexpr std::size_t fn(std::string_view name) {
  return formula_function_index(name);
}

// A function (other than IF) over its worked-out arguments; not a number
// where the function has no value.
double apply_function(std::size_t function, std::span<const double> values) {
  const double x = values.empty() ? NAN : values[0];
  const bool second = values.size() > 1;
  const double d = second ? values[1] : NAN;
  switch (function) {
    case fn("ROUND"): {
      const double scale = second ? power_of_ten(d) : 1.0;
      return std::round(x * scale) / scale;
    }
    case fn("ROUNDUP"): {
      const double scale = second ? power_of_ten(d) : 1.0;
      return std::ceil(x * scale - kEpsilon) / scale;
    }
    case fn("ROUNDDOWN"): {
      const double scale = second ? power_of_ten(d) : 1.0;
      return std::floor(x * scale + kEpsilon) / scale;
    }
    case fn("CEILING"): {
      const double step = second ? d : 1.0;
      return step == 0 ? NAN : std::ceil(x / step - kEpsilon) * step;
    }
    case fn("FLOOR"): {
      const double step = second ? d : 1.0;
      return step == 0 ? NAN : std::floor(x / step + kEpsilon) * step;
    }
    case fn("INT"): return std::floor(x + kEpsilon);
    case fn("SQRT"): return x < 0 ? NAN : std::sqrt(x);
    case fn("POWER"): return std::pow(x, d);
    case fn("ABS"): return std::fabs(x);
    case fn("MAX"):
    case fn("MIN"): {
      const bool max = function == fn("MAX");
      double best = x;
      for (const double v : values.subspan(1))
        if (max ? v > best : v < best) best = v;
      return best;
    }
    case fn("SUM"):
    case fn("AVERAGE"): {
      double sum = 0.0;
      for (const double v : values) sum += v;
      return function == fn("SUM") ? sum : sum / static_cast<double>(values.size());
    }
    case fn("MOD"): return d == 0 ? NAN : x - d * std::floor(x / d);
    case fn("AND"): return std::all_of(values.begin(), values.end(), [](double v) { return v != 0; }) ? 1 : 0;
    case fn("OR"): return std::any_of(values.begin(), values.end(), [](double v) { return v != 0; }) ? 1 : 0;
    case fn("NOT"): return x == 0 ? 1 : 0;
    case fn("PI"): return std::numbers::pi;
    default: return NAN;
  }
}

// A stack that keeps its first entries in place and goes to the heap only
// for deep trees, so that the usual short formula allocates nothing.
template <class T, std::size_t N>
class WalkStack {
 public:
  void push(const T& value) {
    if (size_ < N) {
      inline_[size_] = value;
    } else {
      spill_.push_back(value);
    }
    ++size_;
  }
  T& top() { return size_ <= N ? inline_[size_ - 1] : spill_.back(); }
  T pop() {
    T value = top();
    if (size_ > N) spill_.pop_back();
    --size_;
    return value;
  }
  bool empty() const { return size_ == 0; }
  // The last `count` entries in order.
  std::span<const T> last(std::size_t count) {
    if (size_ <= N) return std::span<const T>(inline_.data() + size_ - count, count);
    if (size_ - N >= count) return std::span<const T>(spill_.data() + spill_.size() - count, count);
    gathered_.assign(inline_.begin() + static_cast<std::ptrdiff_t>(size_ - count), inline_.end());
    gathered_.insert(gathered_.end(), spill_.begin(), spill_.end());
    return gathered_;
  }
  void drop(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) pop();
  }

 private:
  std::array<T, N> inline_;  // written before read; not cleared for each formula
  std::vector<T> spill_;
  std::vector<T> gathered_;
  std::size_t size_ = 0;
};

struct Frame {
  const FormulaExpr* node;
  std::size_t next;  // the next child to work out
};

// The walk on an explicit stack, for trees of any depth.
std::optional<double> evaluate_deep(const FormulaExpr& tree, FormulaLookup lookup) {
  using Kind = FormulaExpr::Kind;
  WalkStack<Frame, 32> frames;
  WalkStack<double, 32> values;
  // Numbers and names give their value at once; only inner nodes take a frame.
  auto start = [&](const FormulaExpr& node) {
    switch (node.kind()) {
      case Kind::Number:
        if (!std::isfinite(node.value())) return false;
        values.push(node.value());
        return true;
      case Kind::Name: {
        const std::optional<double> found = lookup(node.text());
        if (!found || !std::isfinite(*found)) return false;
        values.push(*found);
        return true;
      }
      default: frames.push({&node, 0}); return true;
    }
  };
  if (!start(tree)) return std::nullopt;
  while (!frames.empty()) {
    Frame& frame = frames.top();
    const FormulaExpr& node = *frame.node;
    const auto children = node.children();
    if (node.kind() == Kind::Call && node.function_index() == fn("IF")) {
      // next: 0 = the test is due, 1 = the branch is due, 2 = done.
      if (frame.next == 0) {
        frame.next = 1;
        if (!start(children[0])) return std::nullopt;
      } else if (frame.next == 1) {
        frame.next = 2;
        const double test = values.pop();
        if (test != 0) {
          if (!start(children[1])) return std::nullopt;
        } else if (children.size() > 2) {
          if (!start(children[2])) return std::nullopt;
        } else {
          frames.pop();
          values.push(0.0);
        }
      } else {
        frames.pop();  // the branch's value stays on the value stack
      }
      continue;
    }
    if (frame.next < children.size()) {
      if (!start(children[frame.next++])) return std::nullopt;
      continue;
    }
    double result = NAN;
    if (node.kind() == Kind::Negate) {
      result = -values.pop();
    } else if (node.kind() == Kind::Infix) {
      const double b = values.pop();
      const double a = values.pop();
      result = infix(node.op(), a, b);
    } else {
      result = apply_function(node.function_index(), values.last(children.size()));
      values.drop(children.size());
    }
    if (!std::isfinite(result)) return std::nullopt;
    frames.pop();
    values.push(result);
  }
  return values.pop();
}

// Below this depth the walk recurses, which is quicker for the usual short
// formula; a deeper subtree is handed to the explicit-stack walk, so the
// stack a formula takes stays bounded whatever its depth.
constexpr int kRecursionDepth = 48;
constexpr std::size_t kMostArguments = 30;

bool evaluate_node(const FormulaExpr& node, FormulaLookup lookup, int depth, double& out);

// A call's arguments in order into `out`; false at the first without a value
// (the rest are not worked out). The one reading of arguments, for calls met
// while working a formula out and for evaluate_formula_args.
bool evaluate_arguments(std::span<const FormulaExpr> args, FormulaLookup lookup, int depth, double* out) {
  for (std::size_t i = 0; i < args.size(); ++i)
    if (!evaluate_node(args[i], lookup, depth, out[i])) return false;
  return true;
}

// A call's arguments live in this function's frame only, so the frames of
// the far more common operators stay small.
[[gnu::noinline]] bool evaluate_call(const FormulaExpr& node, FormulaLookup lookup, int depth, double& out) {
  const auto children = node.children();
  if (node.function_index() == fn("IF")) {
    double test = 0;
    if (!evaluate_node(children[0], lookup, depth + 1, test)) return false;
    if (test != 0) return evaluate_node(children[1], lookup, depth + 1, out);
    if (children.size() > 2) return evaluate_node(children[2], lookup, depth + 1, out);
    out = 0.0;
    return true;
  }
  std::array<double, kMostArguments> values;
  if (!evaluate_arguments(children, lookup, depth + 1, values.data())) return false;
  out = apply_function(node.function_index(), std::span<const double>(values.data(), children.size()));
  return std::isfinite(out);
}

bool evaluate_node(const FormulaExpr& node, FormulaLookup lookup, int depth, double& out) {
  using Kind = FormulaExpr::Kind;
  switch (node.kind()) {
    case Kind::Number: out = node.value(); return std::isfinite(out);
    case Kind::Name: {
      const std::optional<double> found = lookup(node.text());
      if (!found || !std::isfinite(*found)) return false;
      out = *found;
      return true;
    }
    default: break;
  }
  const auto children = node.children();
  if (depth >= kRecursionDepth || children.size() > kMostArguments) {
    const auto value = evaluate_deep(node, lookup);
    if (!value) return false;
    out = *value;
    return true;
  }
  if (node.kind() == Kind::Call) return evaluate_call(node, lookup, depth, out);
  double a = 0;
  if (!evaluate_node(children[0], lookup, depth + 1, a)) return false;
  if (node.kind() == Kind::Negate) {
    out = -a;
    return true;
  }
  double b = 0;
  if (!evaluate_node(children[1], lookup, depth + 1, b)) return false;
  out = infix(node.op(), a, b);
  return std::isfinite(out);
}

}  // namespace

std::optional<double> evaluate_formula(const FormulaExpr& tree, FormulaLookup lookup) {
  double value = 0;
  if (!evaluate_node(tree, lookup, 0, value)) return std::nullopt;
  return value;
}

std::optional<std::vector<double>> evaluate_formula_args(std::span<const FormulaExpr> args, FormulaLookup lookup) {
  std::vector<double> values(args.size());
  if (!evaluate_arguments(args, lookup, 0, values.data())) return std::nullopt;
  return values;
}

}  // namespace quorvel::builder
