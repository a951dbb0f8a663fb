// The formula tree's own operations: building, deep copies, shape equality
// and destruction, each on an explicit stack so that a tree of any depth is
// handled in constant stack space.

#include <utility>

#include "owned_tree.hpp"
#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/formulas/formula_functions.hpp"

namespace quorvel::builder {

FormulaExpr::FormulaExpr(Kind kind, char op, double value, std::string text, std::vector<FormulaExpr> children)
    : kind_(kind), op_(op), value_(value), text_(std::move(text)), children_(std::move(children)) {
  // Looks up text_, not the parameter, which has been moved from by now. The index has to fit in
  // eight bits.
  if (kind_ == Kind::Call) function_ = static_cast<std::uint8_t>(formula_function_index(text_));
}

FormulaExpr FormulaExpr::number(double value) {
  return FormulaExpr(Kind::Number, 0, value, {}, {});
}

FormulaExpr FormulaExpr::name(std::string figure) {
  return FormulaExpr(Kind::Name, 0, 0.0, std::move(figure), {});
}

FormulaExpr FormulaExpr::negate(FormulaExpr operand) {
  // Filled by push_back because a braced list would deep-copy the operand: its elements are const
  // and cannot be moved out.
  std::vector<FormulaExpr> children;
  children.push_back(std::move(operand));
  return FormulaExpr(Kind::Negate, 0, 0.0, {}, std::move(children));
}

FormulaExpr FormulaExpr::infix(char op, FormulaExpr left, FormulaExpr right) {
  std::vector<FormulaExpr> children;
  children.reserve(2);
  children.push_back(std::move(left));
  children.push_back(std::move(right));
  return FormulaExpr(Kind::Infix, op, 0.0, {}, std::move(children));
}

FormulaExpr FormulaExpr::call(std::string function, std::vector<FormulaExpr> args) {
  return FormulaExpr(Kind::Call, 0, 0.0, std::move(function), std::move(args));
}

// children_ is left out of the initialisers and filled by copy_subtrees, since copying the vector
// directly would enter this constructor again at each level.
FormulaExpr::FormulaExpr(const FormulaExpr& other)
    : kind_(other.kind_), op_(other.op_), function_(other.function_), value_(other.value_), text_(other.text_) {
  detail::copy_subtrees(
      *this, other, [](FormulaExpr& node) -> std::vector<FormulaExpr>& { return node.children_; },
      [](const FormulaExpr& node) { return FormulaExpr(node.kind_, node.op_, node.value_, node.text_, {}); });
}

FormulaExpr& FormulaExpr::operator=(const FormulaExpr& other) {
  if (this != &other) {
    // The copy is complete before this node changes, so a failed allocation leaves it as it was,
    // and `other` may be one of its own descendants.
    FormulaExpr copy(other);
    *this = std::move(copy);
  }
  return *this;
}

FormulaExpr& FormulaExpr::operator=(FormulaExpr&& other) noexcept {
  if (this != &other) {
    // The old content is kept alive until `other` (which may lie inside it)
    // has been taken over.
    FormulaExpr old(std::move(*this));
    // When a node is assigned from its own child, that child sits in the vector `old` now owns, so
    // it can still be read here.
    kind_ = other.kind_;
    op_ = other.op_;
    function_ = other.function_;
    value_ = other.value_;
    text_ = std::move(other.text_);
    children_ = std::move(other.children_);
  }
  return *this;
}

FormulaExpr::~FormulaExpr() {
  // A sum of many terms nests one level per sign, as parse_formula_sum joins from the left. Left
  // to the vector, destruction would recurse that deep.
  detail::drop_subtrees(children_, [](FormulaExpr& node) -> std::vector<FormulaExpr>& { return node.children_; });
}

// Compares shape and order, not worth: a+b differs from b+a. function_ is skipped because it
// follows from text_, and a NaN number makes a tree unequal even to itself.
bool operator==(const FormulaExpr& a, const FormulaExpr& b) {
  std::vector<std::pair<const FormulaExpr*, const FormulaExpr*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind_ != y->kind_ || x->children_.size() != y->children_.size()) return false;
    switch (x->kind_) {
      case FormulaExpr::Kind::Number:
        if (!(x->value_ == y->value_)) return false;
        break;
      case FormulaExpr::Kind::Name:
      case FormulaExpr::Kind::Call:
        if (x->text_ != y->text_) return false;
        break;
      case FormulaExpr::Kind::Infix:
        if (x->op_ != y->op_) return false;
        break;
      case FormulaExpr::Kind::Negate: break;
    }
    // The child counts matched above, so i is in range for both nodes.
    for (std::size_t i = 0; i < x->children_.size(); ++i) pending.emplace_back(&x->children_[i], &y->children_[i]);
  }
  return true;
}

FormulaExpr clone_formula(const FormulaExpr& tree) {
  return FormulaExpr(tree);
}

}  // namespace quorvel::builder
