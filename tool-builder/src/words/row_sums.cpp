// The row-sum language: one line of plain arithmetic over a table's columns
// (price times quantity, rounded up), read into a checked tree, worked out
// for a row, and flattened into the steps a worked-out column is stored as.
// The parser recurses only through brackets (at most six deep); the walks
// over a finished tree keep their own stack.

#include "quorvel/builder/words/row_sums.hpp"
#include "words/word_kit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "float_text.hpp"
#include "owned_tree.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

namespace unicode = core::unicode;
using Kind = RowSumNode::Kind;
// A sum refused, with the words that say why.
std::unexpected<core::CoreError> refused(std::string why) {
  return std::unexpected(core::CoreError::validation(std::move(why)));
}
using Tokens = std::vector<std::string>;

constexpr int kMaxBrackets = 6;

using kit::padded;

// Whether the text ends with the word as a word of its own: the last
// letters of a column's name ("demand", "unrounded", "quantity_rounded")
// are no word.
bool ends_with_word(std::string_view text, std::string_view word) {
  // The cheap byte comparison comes first; only a text that does end with these letters needs the
  // look at the character before them.
  if (!text.ends_with(word)) return false;
  std::size_t start = text.size() - word.size();
  if (start == 0) return true;
  // Back to the first byte of the character before the word.
  do --start;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80);
  std::size_t at = start;
  const char32_t before = unicode::decode_at(text, at);
  return before != U'_' && !unicode::is_alphabetic(before) && !unicode::is_numeric(before);
}

// Step 2: a trailing rounding word, cut off the text.
std::optional<std::string_view> cut_rounding(std::string& text) {
  // This is a view into text, so text must not change until the shortened copy replaces it at the
  // end.
  std::string_view rest = unicode::trim_end(text);
  while (rest.ends_with('.')) rest.remove_suffix(1);
  std::optional<std::string_view> rounding;
  // The first ending that fits wins, so an ending that is itself the tail of a longer one has to
  // stand after it in the table.
  for (const auto& [ending, word] : kRowSumRoundings) {
    if (!ends_with_word(rest, ending)) continue;
    rest.remove_suffix(ending.size());
    // This refers to the table's word and not to the text, so it stays valid after the text is
    // replaced.
    rounding = word;
    break;
  }
  // With no rounding word the text stays untouched, as only the view was shortened so far.
  if (!rounding) return std::nullopt;
  // The joining words go next, from the back: with "rounded up" cut from "price * quantity, and
  // rounded up", first "and" is dropped, then the comma, which leaves "price * quantity".
  rest = unicode::trim_end(rest);
  while (ends_with_word(rest, "and")) rest = unicode::trim_end(rest.substr(0, rest.size() - 3));
  while (rest.ends_with(',')) rest.remove_suffix(1);
  rest = unicode::trim_end(rest);
  // Padded again, as parse_row_sum handed it in, for the sign words that are replaced next.
  text = padded(rest);
  return rounding;
}

// The minus is left out because a hyphen can also belong to a word; cut_tokens judges it by the
// blanks around it.
bool is_sign_char(char c) {
  return c == '(' || c == ')' || c == '*' || c == '+' || c == '/';
}

// Cuts at signs only, so blanks stay inside a word and a column named by two words is one token:
// "unit price * quantity" gives "unit price", "*" and "quantity".
Tokens cut_tokens(std::string_view text) {
  Tokens tokens;
  std::string word;
  auto end_word = [&] {
    const std::string_view trimmed = unicode::trim(word);
    if (!trimmed.empty()) tokens.emplace_back(trimmed);
    word.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A hyphen is a sign only with a blank on both sides: "a - b" gives three tokens, while "a-b"
    // and "-5" each stay one word.
    const bool minus_sign = c == '-' && i > 0 && text[i - 1] == ' ' && i + 1 < text.size() && text[i + 1] == ' ';
    if (is_sign_char(c) || minus_sign) {
      end_word();
      tokens.emplace_back(1, c);
    } else {
      word.push_back(c);
    }
  }
  end_word();
  return tokens;
}

// False past the last token, so the parser may look ahead without checking the end first. The
// length test keeps a word such as "-5" from passing for a sign.
bool is_sign_token(const Tokens& tokens, std::size_t pos, char sign) {
  return pos < tokens.size() && tokens[pos].size() == 1 && tokens[pos][0] == sign;
}

// The number a word writes, as the one reader of written values reads a
// figure ("$1,250", "1,5", "1.250,50"), a trailing "%" a hundredth; a word
// for infinity or not-a-number, or digits too many, a number that is not
// finite. None when the word is no number.
std::optional<double> word_number(std::string_view word) {
  std::string_view body = unicode::trim(word);
  bool percent = false;
  if (body.ends_with('%')) {
    body.remove_suffix(1);
    body = unicode::trim(body);
    percent = true;
  }
  std::optional<double> value = core::written::number_cell(body);
  if (!value) {
    while (body.starts_with('$')) body.remove_prefix(1);
    std::string text(unicode::trim(body));
    std::erase(text, ',');
    value = detail::read_decimal(text, true);
    // From this second reading only a value that is not finite is kept, so that factor_word can
    // refuse it as an unreadable number. A finite one, which number_cell has already turned down,
    // counts as no number, and the word is then looked up as a column.
    if (value && std::isfinite(*value)) value.reset();
  }
  // "12.5%" is read as 12.5 and comes out as 0.125.
  if (value && percent) *value /= 100.0;
  return value;
}

// The key a column word names: its pieces between blanks and "_", joined by "_".
std::string column_word_key(std::string_view word) {
  std::string key;
  std::string piece;
  // An empty piece adds nothing, so separators at the ends or in a row leave no stray "_": "unit
  // price_" gives "unit_price".
  auto end_piece = [&] {
    if (piece.empty()) return;
    if (!key.empty()) key += '_';
    key += piece;
    piece.clear();
  };
  std::size_t pos = 0;
  while (pos < word.size()) {
    const std::size_t start = pos;
    // decode_at moves pos past the character, so the bytes from start to pos are the whole of it
    // and letters of several bytes are copied intact.
    const char32_t c = unicode::decode_at(word, pos);
    if (c == U'_' || unicode::is_white_space(c)) {
      end_piece();
    } else {
      piece.append(word.substr(start, pos - start));
    }
  }
  // The last piece has no separator after it to close it.
  end_piece();
  return key;
}

// Numbers are tried first, so a word that reads as a number is not looked up as a column, even if
// a column bears that name.
core::Result<RowSumNode> factor_word(const std::string& word, const RowSumContext& context) {
  if (const auto number = word_number(word)) {
    if (!std::isfinite(*number)) return refused("a number in the sum could not be read");
    return RowSumNode::number(*number);
  }
  const std::string key = column_word_key(word);
  for (const std::string& column : context.columns) {
    // The sum was put in lower case by parse_row_sum, so the column is lowered for the comparison,
    // while the node keeps the column's own spelling. The first column that fits decides.
    if (unicode::to_lower(column) != key) continue;
    if (column == context.target) return refused("a column cannot be worked out from itself");
    return RowSumNode::column(column);
  }
  return refused("there is no column called \u201c" + word + "\u201d");
}

}  // namespace

RowSumNode::RowSumNode(Kind kind, char sign, double value, std::string column, std::vector<RowSumNode> children)
    : kind_(kind), sign_(sign), value_(value), column_(std::move(column)), children_(std::move(children)) {}

RowSumNode RowSumNode::number(double value) {
  return RowSumNode(Kind::Number, 0, value, {}, {});
}

RowSumNode RowSumNode::column(std::string name) {
  return RowSumNode(Kind::Column, 0, 0.0, std::move(name), {});
}

// The children are pushed one by one because an initialiser list would copy both subtrees instead
// of moving them.
RowSumNode RowSumNode::operation(char sign, RowSumNode left, RowSumNode right) {
  std::vector<RowSumNode> children;
  children.reserve(2);
  children.push_back(std::move(left));
  children.push_back(std::move(right));
  return RowSumNode(Kind::Operation, sign, 0.0, {}, std::move(children));
}

// The initialisers copy this node without its children, and copy_subtrees adds those. Copying the
// child list here directly would call this constructor again for each child and recurse as deep as
// the tree.
RowSumNode::RowSumNode(const RowSumNode& other)
    : kind_(other.kind_), sign_(other.sign_), value_(other.value_), column_(other.column_) {
  detail::copy_subtrees(
      *this, other, [](RowSumNode& node) -> std::vector<RowSumNode>& { return node.children_; },
      [](const RowSumNode& node) { return RowSumNode(node.kind_, node.sign_, node.value_, node.column_, {}); });
}

RowSumNode& RowSumNode::operator=(const RowSumNode& other) {
  if (this != &other) {
    // The copy is finished before this node changes, so a failed copy leaves it as it was, and
    // `other` may be a node inside this very tree.
    RowSumNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The source keeps its kind but loses its children, so a moved-from operation should only be
// assigned to or destroyed, not walked.
RowSumNode& RowSumNode::operator=(RowSumNode&& other) noexcept {
  if (this != &other) {
    // Moving a vector hands over its storage, so a child of this node stays at the same address
    // under `old`. That makes it possible to replace a tree by its own left branch; what remains
    // of the former tree goes when `old` does, after the fields are taken.
    RowSumNode old(std::move(*this));  // keeps `other` alive should it lie inside
    kind_ = other.kind_;
    sign_ = other.sign_;
    value_ = other.value_;
    column_ = std::move(other.column_);
    children_ = std::move(other.children_);
  }
  return *this;
}

// Left alone, the child list would be destroyed by nested destructor calls, one for each level,
// and a chain such as a + b + c grows one level with each sign.
RowSumNode::~RowSumNode() {
  detail::drop_subtrees(children_, [](RowSumNode& node) -> std::vector<RowSumNode>& { return node.children_; });
}

// Reads one or more products joined by plus or minus and folds them to the left, so a - b - c
// becomes (a - b) - c. It moves pos past what it used and stops at the first token it cannot use,
// leaving that to the caller: a closing bracket to factor_expression, anything left over to
// parse_row_sum.
core::Result<RowSumNode> sum_expression(const std::vector<std::string>& tokens, std::size_t& pos,
                                        const RowSumContext& context, int depth) {
  auto left = product_expression(tokens, pos, context, depth);
  if (!left) return left;
  while (is_sign_token(tokens, pos, '+') || is_sign_token(tokens, pos, '-')) {
    const char sign = tokens[pos++][0];
    auto right = product_expression(tokens, pos, context, depth);
    if (!right) return right;
    left = RowSumNode::operation(sign, std::move(*left), std::move(*right));
  }
  return left;
}

// Standing between sums and factors is what makes these signs bind tighter: 2 + price * 3 is read
// as 2 + (price * 3). Equal signs fold to the left here too, so a / b * c is (a / b) * c.
core::Result<RowSumNode> product_expression(const std::vector<std::string>& tokens, std::size_t& pos,
                                            const RowSumContext& context, int depth) {
  auto left = factor_expression(tokens, pos, context, depth);
  if (!left) return left;
  while (is_sign_token(tokens, pos, '*') || is_sign_token(tokens, pos, '/')) {
    const char sign = tokens[pos++][0];
    auto right = factor_expression(tokens, pos, context, depth);
    if (!right) return right;
    left = RowSumNode::operation(sign, std::move(*left), std::move(*right));
  }
  return left;
}

// Reads a bracketed sum, a number or a column. On success pos stands after it, past the closing
// bracket if there was one.
core::Result<RowSumNode> factor_expression(const std::vector<std::string>& tokens, std::size_t& pos,
                                           const RowSumContext& context, int depth) {
  if (pos >= tokens.size()) return refused("the sum stops where a column or a number should be");
  // The opening bracket is not in this list, as it may begin a factor. A minus with blanks around
  // it is refused here, while "-5" arrives as one word and goes to factor_word.
  for (const char sign : {')', '*', '+', '-', '/'})
    if (is_sign_token(tokens, pos, sign)) return refused("the sum has a sign where a column or a number should be");
  if (is_sign_token(tokens, pos, '(')) {
    // depth counts the brackets already open, from 0 at the top, so a sixth is accepted and a
    // seventh refused before the parser goes down again.
    if (depth >= kMaxBrackets) return refused("the brackets go too deep");
    ++pos;
    auto inner = sum_expression(tokens, pos, context, depth + 1);
    if (!inner) return inner;
    // The inner sum ends at the first token it cannot use, which may also be the end of the text,
    // as in "(price + 2".
    if (!is_sign_token(tokens, pos, ')')) return refused("a bracket is not closed");
    ++pos;
    // Brackets leave no node of their own; the shape of the tree already holds the grouping.
    return inner;
  }
  return factor_word(tokens[pos++], context);
}

core::Result<CheckedRowSum> parse_row_sum(std::string_view text, std::span<const std::string> columns,
                                          std::string_view target) {
  // Lower case comes first, since the column lookup compares against lowered names.
  std::string line = padded(unicode::to_lower(unicode::trim(text)));
  // The rounding has to go before the text is cut into tokens. Blanks do not split words, so in
  // "price * quantity rounded up" the last word would otherwise be looked up as a column
  // "quantity_rounded_up".
  const std::optional<std::string_view> rounding = cut_rounding(line);
  for (const auto& [from, to] : kRowSumSignWords) line = kit::replaced_all(std::move(line), from, to);
  const Tokens tokens = cut_tokens(line);
  // Signs and brackets count as tokens too. The limit also bounds how long a chain, and so how
  // deep a tree, can grow, which the bracket limit does not.
  if (tokens.size() > kRowSumMaxTokens) return refused("the sum is too long");

  const RowSumContext context{columns, target};
  std::size_t pos = 0;
  auto sum = sum_expression(tokens, pos, context, 0);
  if (!sum) return std::unexpected(std::move(sum.error()));
  // A sum can be complete and still be followed by something: "price * 2)" leaves the closing
  // bracket unread.
  if (pos < tokens.size()) return refused("the sum has something left over at the end");
  // As brackets leave no node, "(price)" is a bare column by now and is refused as "price" would
  // be.
  if (sum->kind() != Kind::Operation) return refused("a sum needs at least two things with a sign between them");
  // "2 * 3" parses well but would be the same for every row.
  if (!row_sum_has_column(*sum)) return refused("a sum needs a column of the row in it");
  CheckedRowSum checked{std::move(*sum), std::nullopt};
  if (rounding) checked.rounding = std::string(*rounding);
  return checked;
}

// The result is not rounded: the rounding word stands beside the tree in CheckedRowSum, and this
// walk sees only the tree.
std::optional<double> eval_row_sum(const RowSumNode& node, std::span<const std::pair<std::string, double>> values) {
  // Post-order on an explicit stack; any node without a value leaves the
  // whole sum without one.
  struct Frame {
    const RowSumNode* node;
    // False on the first visit, which queues the children; true on the second, when both their
    // results are waiting.
    bool children_done;
  };
  std::vector<Frame> frames{{&node, false}};
  std::vector<double> results;
  while (!frames.empty()) {
    const Frame frame = frames.back();
    frames.pop_back();
    const RowSumNode& n = *frame.node;
    if (n.kind() == Kind::Number) {
      results.push_back(n.value());
    } else if (n.kind() == Kind::Column) {
      const auto found =
          std::find_if(values.begin(), values.end(), [&](const auto& pair) { return pair.first == n.column_name(); });
      if (found == values.end()) return std::nullopt;
      results.push_back(found->second);
    } else if (!frame.children_done) {
      // The last frame pushed is taken first, so the left side is worked out before the right, and
      // the operation comes back after both.
      frames.push_back({&n, true});
      frames.push_back({&n.right(), false});
      frames.push_back({&n.left(), false});
    } else {
      // The right side was worked out last, so it is on top. For price - 2 with a price of 10, b
      // is 2, a is 10 and the result is 8; swapping the two would turn minus and divide around.
      const double b = results.back();
      results.pop_back();
      const double a = results.back();
      results.pop_back();
      switch (n.sign()) {
        case '+': results.push_back(a + b); break;
        case '-': results.push_back(a - b); break;
        case '*': results.push_back(a * b); break;
        default:
          // Division by zero gives the sum no value at all, not an infinity.
          if (b == 0) return std::nullopt;
          results.push_back(a / b);
      }
    }
  }
  // Each operation takes two results and leaves one, so exactly one remains for the root.
  return results.back();
}

// Gathers the numbers written in the sum, from left to right and with repeats; a column adds
// nothing. price * 2 + 5 gives 2 and 5.
std::vector<double> row_sum_columns(const RowSumNode& node) {
  std::vector<double> numbers;
  std::vector<const RowSumNode*> pending{&node};
  while (!pending.empty()) {
    const RowSumNode* n = pending.back();
    pending.pop_back();
    if (n->kind() == Kind::Number) numbers.push_back(n->value());
    if (n->kind() != Kind::Operation) continue;
    pending.push_back(&n->right());
    pending.push_back(&n->left());
  }
  return numbers;
}

bool row_sum_has_column(const RowSumNode& node) {
  std::vector<const RowSumNode*> pending{&node};
  while (!pending.empty()) {
    const RowSumNode* n = pending.back();
    pending.pop_back();
    if (n->kind() == Kind::Column) return true;
    if (n->kind() != Kind::Operation) continue;
    pending.push_back(&n->right());
    pending.push_back(&n->left());
  }
  return false;
}

// Flattens a tree into steps that run strictly from left to right, with no precedence: price * 2 +
// 5 gives the operands price, 2, 5 and the signs *, +. price + 2 * 5 has an operation on its right
// and gives false. Both vectors are added to, not cleared, and on false they are untouched,
// because the whole spine is checked before anything is written.
bool row_sum_to_steps(const RowSumNode& node, std::vector<nlohmann::json>& operands, std::vector<char>& signs) {
  // Down the left side: every right node must be a number or a column.
  std::vector<const RowSumNode*> spine;
  const RowSumNode* at = &node;
  while (at->kind() == Kind::Operation) {
    if (at->right().kind() == Kind::Operation) return false;
    spine.push_back(at);
    at = &at->left();
  }
  operands.push_back(operand_to_json(*at).value_or(nullptr));
  // The spine was gathered from the root down, but the deepest operation runs first, so it is read
  // backwards. Each round adds one sign and one operand, which leaves one operand more than signs.
  for (std::size_t i = spine.size(); i-- > 0;) {
    signs.push_back(spine[i]->sign());
    operands.push_back(operand_to_json(spine[i]->right()).value_or(nullptr));
  }
  return true;
}

// Reads a function over a list, or over a list and column written with a dot. The function may be
// in either case and is stored in upper case; the list and column keep their spelling.
std::optional<MetricFormula> parse_metric_formula(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  const std::size_t open = trimmed.find('(');
  if (open == std::string_view::npos || !trimmed.ends_with(')')) return std::nullopt;
  std::string function = unicode::to_upper(unicode::trim(trimmed.substr(0, open)));
  if (std::find(kMetricFunctions.begin(), kMetricFunctions.end(), function) == kMetricFunctions.end())
    return std::nullopt;
  // The two taken off are the brackets: "SUM(a)" has 6 characters with the bracket at 3, which
  // leaves 1. The length cannot fall below zero, as both brackets are known to be there.
  const std::string_view inner = unicode::trim(trimmed.substr(open + 1, trimmed.size() - open - 2));
  auto plain = [](std::string_view piece) {
    if (piece.empty()) return false;
    for (const char c : piece) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!ok) return false;
    }
    return true;
  };
  MetricFormula formula{std::move(function), {}, std::nullopt};
  // Only the first dot splits. In "a.b.c" the column would be "b.c", which the check for plain
  // names refuses, as it does blanks around the dot.
  if (const std::size_t dot = inner.find('.'); dot != std::string_view::npos) {
    const std::string_view list = inner.substr(0, dot);
    const std::string_view column = inner.substr(dot + 1);
    if (!plain(list) || !plain(column)) return std::nullopt;
    formula.list = std::string(list);
    formula.column = std::string(column);
    return formula;
  }
  if (!plain(inner)) return std::nullopt;
  formula.list = std::string(inner);
  return formula;
}

// None and JSON null differ here: none means the node is an operation and so no single operand,
// null stands for a number that is not finite.
std::optional<core::json::Value> operand_to_json(const RowSumNode& node) {
  switch (node.kind()) {
    case RowSumNode::Kind::Column: return core::json::Value(node.column_name());
    case RowSumNode::Kind::Number:
      if (!std::isfinite(node.value())) return core::json::Value(nullptr);
      return core::json::Value(node.value());
    case RowSumNode::Kind::Operation: break;
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
