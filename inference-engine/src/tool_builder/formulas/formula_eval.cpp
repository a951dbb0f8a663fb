// Working a formula out. Any node without a value leaves the whole formula
// without one (IF works out only the branch it takes, so a branch that is not
// taken cannot spoil it), which lets the walk stop at the first such node.
// The walk keeps its own stack: a tree of any depth is worked out in constant
// stack space.

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "../float_text.hpp"
#include "quorvel/builder/formulas/formula.hpp"

namespace quorvel::builder {

namespace {

constexpr double kEpsilon = 1e-9;

// 10 to a whole power, correctly rounded (as a written 1e23 reads), so that
// the scale of ROUND and its kin is the same wherever the language runs.
double power_of_ten(double places) {
  const double n = std::round(places);
  if (!(std::fabs(n) <= 400.0)) return n > 0 ? HUGE_VAL : 0.0;
  const std::string text = "1e" + std::to_string(static_cast<int>(n));
  return detail::read_decimal(text, false).value_or(0.0);
}

std::optional<double> finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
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

// A function (other than IF and PI) over its worked-out arguments; not a
// number where the function has no value.
double apply_function(std::string_view function, std::span<const double> values) {
  const double x = values.empty() ? NAN : values[0];
  const bool second = values.size() > 1;
  const double d = second ? values[1] : NAN;
  const double scale = second ? power_of_ten(d) : 1.0;
  const double step = second ? d : 1.0;
  if (function == "ROUND") return std::round(x * scale) / scale;
  if (function == "ROUNDUP") return std::ceil(x * scale - kEpsilon) / scale;
  if (function == "ROUNDDOWN") return std::floor(x * scale + kEpsilon) / scale;
  if (function == "CEILING") return step == 0 ? NAN : std::ceil(x / step - kEpsilon) * step;
  if (function == "FLOOR") return step == 0 ? NAN : std::floor(x / step + kEpsilon) * step;
  if (function == "INT") return std::floor(x + kEpsilon);
  if (function == "SQRT") return x < 0 ? NAN : std::sqrt(x);
  if (function == "POWER") return std::pow(x, d);
  if (function == "ABS") return std::fabs(x);
  if (function == "MAX" || function == "MIN") {
    const bool max = function == "MAX";
    double best = x;
    for (const double v : values.subspan(1))
      if (max ? v > best : v < best) best = v;
    return best;
  }
  if (function == "SUM" || function == "AVERAGE") {
    double sum = 0.0;
    for (const double v : values) sum += v;
    return function == "SUM" ? sum : sum / static_cast<double>(values.size());
  }
  if (function == "MOD") return d == 0 ? NAN : x - d * std::floor(x / d);
  if (function == "AND") return std::all_of(values.begin(), values.end(), [](double v) { return v != 0; }) ? 1 : 0;
  if (function == "OR") return std::any_of(values.begin(), values.end(), [](double v) { return v != 0; }) ? 1 : 0;
  if (function == "NOT") return x == 0 ? 1 : 0;
  if (function == "PI") return std::numbers::pi;
  return NAN;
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
  std::size_t size() const { return size_; }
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
  std::array<T, N> inline_{};
  std::vector<T> spill_;
  std::vector<T> gathered_;
  std::size_t size_ = 0;
};

struct Frame {
  const FormulaExpr* node = nullptr;
  std::size_t next = 0;  // the next child to work out
};

}  // namespace

std::optional<double> evaluate_formula(const FormulaExpr& tree, FormulaLookup lookup) {
  using Kind = FormulaExpr::Kind;
  WalkStack<Frame, 32> frames;
  WalkStack<double, 32> values;
  frames.push({&tree, 0});
  while (!frames.empty()) {
    Frame& frame = frames.top();
    const FormulaExpr& node = *frame.node;
    switch (node.kind()) {
      case Kind::Number: {
        const auto v = finite(node.value());
        if (!v) return std::nullopt;
        frames.pop();
        values.push(*v);
        continue;
      }
      case Kind::Name: {
        const auto found = lookup(node.text());
        if (!found || !std::isfinite(*found)) return std::nullopt;
        frames.pop();
        values.push(*found);
        continue;
      }
      default: break;
    }
    const auto children = node.children();
    if (node.kind() == Kind::Call && node.text() == "IF") {
      // next: 0 = the test is due, 1 = the branch is due, 2 = done.
      if (frame.next == 0) {
        frame.next = 1;
        frames.push({&children[0], 0});
      } else if (frame.next == 1) {
        const double test = values.pop();
        frame.next = 2;
        if (test != 0) {
          frames.push({&children[1], 0});
        } else if (children.size() > 2) {
          frames.push({&children[2], 0});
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
      const FormulaExpr* child = &children[frame.next];
      ++frame.next;
      frames.push({child, 0});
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
      result = apply_function(node.text(), values.last(children.size()));
      values.drop(children.size());
    }
    if (!std::isfinite(result)) return std::nullopt;
    frames.pop();
    values.push(result);
  }
  return values.pop();
}

}  // namespace quorvel::builder
