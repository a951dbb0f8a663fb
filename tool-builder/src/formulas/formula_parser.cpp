// Reading a formula: the tokenizer and the grammar levels. Every failure is
// one short message in plain words, handed back to the person or to the model
// that wrote the formula; the texts are fixed, since callers read some of them.

#include <algorithm>
#include <array>
#include <utility>

#include "float_text.hpp"
#include "words/word_kit.hpp"
#include "quorvel/builder/formulas/formula.hpp"
#include "quorvel/builder/formulas/formula_functions.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

namespace unicode = core::unicode;
using Token = FormulaToken;
// A formula refused, with the words that say why.
std::unexpected<core::CoreError> refused(std::string why) {
  return std::unexpected(core::CoreError::validation(std::move(why)));
}

constexpr std::string_view kOpenQuote = "\u201c";
constexpr std::string_view kCloseQuote = "\u201d";

// Not named quoted: for a std::string, argument-dependent lookup would pick
// std::quoted wherever <iomanip> is in (as the precompiled headers have it).
std::string in_quotes(std::string_view text) {
  std::string out(kOpenQuote);
  out += text;
  out += kCloseQuote;
  return out;
}

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}
bool is_ascii_letter(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool is_wide_letter(char32_t c) {
  return c >= 0xAA && unicode::is_alphabetic(c);
}
bool starts_name(char32_t c) {
  return is_ascii_letter(c) || c == U'_' || is_wide_letter(c);
}
bool continues_name(char32_t c) {
  return starts_name(c) || is_ascii_digit(c) || (c >= 0xB2 && unicode::is_numeric(c));
}

// The character at `pos`, or 0 at the end (no character of a formula is 0
// that matters: it starts nothing and continues nothing).
char32_t char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  return unicode::decode_at(text, pos);
}

// Whether the run of digits at `pos` runs straight on into a letter or "_":
// a figure key such as 2nd_coat is a name, not the number 2 and a name.
bool digits_run_into_name(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_ascii_digit(static_cast<unsigned char>(text[pos]))) ++pos;
  return starts_name(char_at(text, pos));
}

// The end of the name that starts at `pos`.
std::size_t name_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = unicode::decode_at(text, next);
    if (continues_name(c)) {
      pos = next;
    } else if (c == U'.') {
      const char32_t after = char_at(text, next);
      if (!is_ascii_letter(after) && !is_wide_letter(after)) break;
      pos = next;
    } else {
      break;
    }
  }
  return pos;
}

std::optional<char> pair_sign(std::string_view two) {
  constexpr std::array<std::pair<std::string_view, char>, 6> kPairs = {
      {{"<>", '!'}, {"!=", '!'}, {"<=", 'l'}, {">=", 'g'}, {"==", '='}, {"**", '^'}}};
  for (const auto& [text, code] : kPairs)
    if (two == text) return code;
  return std::nullopt;
}

std::optional<char> single_sign(char32_t c) {
  switch (c) {
    case U'+':
    case U'-':
    case U'*':
    case U'/':
    case U'<':
    case U'=':
    case U'>':
    case U'^': return static_cast<char>(c);
    case U'\u00D7': return '*';
    case U'\u00F7': return '/';
    case U'\u2212': return '-';
    default: return std::nullopt;
  }
}

Token make_token(Token::Kind kind) {
  Token token;
  token.kind = kind;
  return token;
}

bool holds_name(const FormulaExpr& tree) {
  std::vector<const FormulaExpr*> pending{&tree};
  while (!pending.empty()) {
    const FormulaExpr* node = pending.back();
    pending.pop_back();
    if (node->kind() == FormulaExpr::Kind::Name) return true;
    for (const FormulaExpr& child : node->children()) pending.push_back(&child);
  }
  return false;
}

const Token* peek(const FormulaParser& parser, std::size_t ahead = 0) {
  const std::size_t at = parser.position + ahead;
  return at < parser.tokens.size() ? &parser.tokens[at] : nullptr;
}

bool is_sign(const Token* token, char op) {
  return token && token->kind == Token::Kind::Sign && token->op == op;
}
bool is_kind(const Token* token, Token::Kind kind) {
  return token && token->kind == kind;
}

bool is_comparison(char op) {
  return op == '=' || op == '!' || op == '<' || op == '>' || op == 'l' || op == 'g';
}

std::string arity_text(const FormulaFunction& function) {
  if (function.fewest == function.most) {
    std::string out = std::to_string(function.fewest) + " thing";
    if (function.fewest != 1) out += 's';
    return out;
  }
  return std::to_string(function.fewest) + " to " + std::to_string(function.most) + " things";
}

FormulaResult parse_call(FormulaParser& parser, const std::string& written) {
  const std::optional<std::string> name = formula_function_name(written);
  if (!name) return refused(in_quotes(written) + " is not a function a formula can use");
  const FormulaFunction& function = *find_formula_function(*name);
  parser.position += 2;  // the name and its bracket
  std::vector<FormulaExpr> args;
  if (is_kind(peek(parser), Token::Kind::Close)) {
    ++parser.position;
  } else {
    while (true) {
      FormulaResult arg = parse_formula_compare(parser);
      if (!arg) return arg;
      args.push_back(std::move(*arg));
      const Token* next = peek(parser);
      if (is_kind(next, Token::Kind::Comma)) {
        ++parser.position;
      } else if (is_kind(next, Token::Kind::Close)) {
        ++parser.position;
        break;
      } else {
        return refused(*name + " is missing a bracket or a comma");
      }
    }
  }
  if (args.size() < function.fewest || args.size() > function.most)
    return refused(*name + " takes " + arity_text(function) + " here");
  return FormulaExpr::call(*name, std::move(args));
}

FormulaResult parse_name(const FormulaParser& parser, const std::string& written) {
  const bool figure_called_pi = std::any_of(parser.names.begin(), parser.names.end(),
                                            [](const std::string& n) { return kit::ascii_case_equal(n, "pi"); });
  if (kit::ascii_case_equal(written, "pi") && !figure_called_pi) return FormulaExpr::call("PI", {});
  if (kit::ascii_case_equal(written, "true")) return FormulaExpr::number(1.0);
  if (kit::ascii_case_equal(written, "false")) return FormulaExpr::number(0.0);
  const auto found = std::find_if(parser.names.begin(), parser.names.end(),
                                  [&](const std::string& n) { return kit::ascii_case_equal(n, written); });
  if (found == parser.names.end()) return refused("there is no figure called " + in_quotes(written));
  if (*found == parser.own_name) return refused("an answer cannot be worked out from itself");
  return FormulaExpr::name(*found);
}

FormulaResult parse_primary_inner(FormulaParser& parser) {
  const Token* token = peek(parser);
  if (!token) return refused("the formula stops where a figure or a number should be");
  switch (token->kind) {
    case Token::Kind::Number: ++parser.position; return FormulaExpr::number(token->number);
    case Token::Kind::Name:
      if (is_kind(peek(parser, 1), Token::Kind::Open)) return parse_call(parser, token->text);
      ++parser.position;
      return parse_name(parser, token->text);
    case Token::Kind::Open: {
      ++parser.position;
      FormulaResult inner = parse_formula_compare(parser);
      if (!inner) return inner;
      if (!is_kind(peek(parser), Token::Kind::Close)) return refused("a bracket is not closed");
      ++parser.position;
      return inner;
    }
    case Token::Kind::Sign:
      if (token->op == '+') {
        ++parser.position;
        return parse_formula_primary(parser);
      }
      if (token->op == '-') {
        ++parser.position;
        FormulaResult operand = parse_formula_primary(parser);
        if (!operand) return operand;
        return FormulaExpr::negate(std::move(*operand));
      }
      break;
    case Token::Kind::Close:
    case Token::Kind::Comma: break;
  }
  return refused("the formula has a sign where a figure or a number should be");
}

}  // namespace

std::optional<std::string> formula_function_name(std::string_view written) {
  std::string name = unicode::to_upper(written);
  constexpr std::string_view kMath = "MATH.";
  constexpr std::string_view kMathEnd = ".MATH";
  std::string_view view = name;
  while (view.starts_with(kMath)) view.remove_prefix(kMath.size());
  while (view.ends_with(kMathEnd)) view.remove_suffix(kMathEnd.size());
  for (const auto& [alias, target] : kFormulaFunctionAliases)
    if (view == alias) view = target;
  const FormulaFunction* function = find_formula_function(view);
  if (!function) return std::nullopt;
  return std::string(function->name);
}

core::Result<std::vector<FormulaToken>> tokenize_formula(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = unicode::decode_at(text, next);
    if (unicode::is_white_space(c)) {
      pos = next;
      continue;
    }
    if (is_ascii_digit(c) && digits_run_into_name(text, pos)) {
      Token token = make_token(Token::Kind::Name);
      const std::size_t end = name_end(text, pos);
      token.text = std::string(text.substr(pos, end - pos));
      tokens.push_back(std::move(token));
      pos = end;
    } else if (is_ascii_digit(c) || (c == U'.' && is_ascii_digit(char_at(text, next)))) {
      std::size_t end = pos;
      int points = 0;
      while (end < text.size() && (is_ascii_digit(static_cast<unsigned char>(text[end])) || text[end] == '.')) {
        if (text[end] == '.') ++points;
        ++end;
      }
      const std::string_view run = text.substr(pos, end - pos);
      const std::optional<double> value = points > 1 ? std::nullopt : detail::read_decimal(run, false);
      if (!value) return refused("the number " + in_quotes(run) + " could not be read");
      Token token = make_token(Token::Kind::Number);
      token.number = *value;
      if (end < text.size() && text[end] == '%') {
        token.number /= 100.0;
        ++end;
      }
      tokens.push_back(std::move(token));
      pos = end;
    } else if (starts_name(c)) {
      Token token = make_token(Token::Kind::Name);
      const std::size_t end = name_end(text, pos);
      token.text = std::string(text.substr(pos, end - pos));
      tokens.push_back(std::move(token));
      pos = end;
    } else if (const auto pair = pair_sign(text.substr(pos, 2))) {
      Token token = make_token(Token::Kind::Sign);
      token.op = *pair;
      tokens.push_back(std::move(token));
      pos += 2;
    } else if (c == U'(') {
      tokens.push_back(make_token(Token::Kind::Open));
      pos = next;
    } else if (c == U')') {
      tokens.push_back(make_token(Token::Kind::Close));
      pos = next;
    } else if (c == U',' || c == U';') {
      tokens.push_back(make_token(Token::Kind::Comma));
      pos = next;
    } else if (const auto sign = single_sign(c)) {
      Token token = make_token(Token::Kind::Sign);
      token.op = *sign;
      tokens.push_back(std::move(token));
      pos = next;
    } else {
      std::string shown;
      unicode::append_utf8(shown, c);
      return refused(in_quotes(shown) + " is not something a formula can hold");
    }
    if (tokens.size() > kFormulaMaxTokens) return refused("the formula is too long");
  }
  return tokens;
}

namespace {

FormulaResult read_formula_tokens(std::vector<FormulaToken> tokens, std::span<const std::string> names,
                                  std::string_view own_name) {
  if (tokens.empty()) return refused("there is no formula");
  if (tokens.size() > kFormulaMaxTokens) return refused("the formula is too long");
  FormulaParser parser{std::move(tokens), 0, names, own_name, 0, 0};
  FormulaResult tree = parse_formula_compare(parser);
  if (!tree) return tree;
  if (parser.position < parser.tokens.size()) return refused("the formula has something left over at the end");
  if (!holds_name(*tree)) return refused("a formula needs at least one of the figures in it");
  return tree;
}

}  // namespace

FormulaResult parse_formula(std::string_view text, std::span<const std::string> names, std::string_view own_name) {
  std::string_view body = unicode::trim(text);
  while (body.starts_with('=')) body.remove_prefix(1);
  auto tokens = tokenize_formula(body);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  FormulaResult tree = read_formula_tokens(std::move(*tokens), names, own_name);
  if (!tree) return tree;
  // A formula is kept and shown in its written form, which brackets what the
  // text may leave bare (a^b^c is written a^(b^c), a^-b^c a^(-b^c)) and so
  // can be longer or go deeper than the text. A formula whose written form
  // would not read is refused for that form's reason, so that every formula
  // that reads is written into one that reads again.
  auto written = tokenize_formula(write_formula(*tree, false));
  if (!written) return std::unexpected(std::move(written.error()));
  FormulaResult again = read_formula_tokens(std::move(*written), names, own_name);
  if (!again) return std::unexpected(std::move(again.error()));
  return tree;
}

FormulaResult parse_formula_tokens(std::vector<FormulaToken> tokens, std::span<const std::string> names,
                                   std::string_view own_name) {
  return read_formula_tokens(std::move(tokens), names, own_name);
}

FormulaResult parse_formula_compare(FormulaParser& parser) {
  FormulaResult left = parse_formula_sum(parser);
  if (!left) return left;
  const Token* token = peek(parser);
  if (!is_kind(token, Token::Kind::Sign) || !is_comparison(token->op)) return left;
  const char op = token->op;
  ++parser.position;
  FormulaResult right = parse_formula_sum(parser);
  if (!right) return right;
  return FormulaExpr::infix(op, std::move(*left), std::move(*right));
}

FormulaResult parse_formula_sum(FormulaParser& parser) {
  FormulaResult left = parse_formula_product(parser);
  if (!left) return left;
  while (is_sign(peek(parser), '+') || is_sign(peek(parser), '-')) {
    const char op = peek(parser)->op;
    ++parser.position;
    FormulaResult right = parse_formula_product(parser);
    if (!right) return right;
    left = FormulaExpr::infix(op, std::move(*left), std::move(*right));
  }
  return left;
}

FormulaResult parse_formula_product(FormulaParser& parser) {
  FormulaResult left = parse_formula_power(parser);
  if (!left) return left;
  while (is_sign(peek(parser), '*') || is_sign(peek(parser), '/')) {
    const char op = peek(parser)->op;
    ++parser.position;
    FormulaResult right = parse_formula_power(parser);
    if (!right) return right;
    left = FormulaExpr::infix(op, std::move(*left), std::move(*right));
  }
  return left;
}

FormulaResult parse_formula_power(FormulaParser& parser) {
  // a^b^c is a^(b^c): the operands are read in a loop and joined from the
  // right, so a long run of "^" never deepens the parser's own stack. The
  // run is written back as a^(b^(c^d)), where each operand but the last
  // stands one bracket deeper than the one before it; the run reads only
  // when that written form would, so every formula that reads is written
  // into one that reads. How deep each operand goes is known once it is
  // read, its place in the written form once the run has ended.
  std::vector<FormulaExpr> operands;
  std::vector<int> reach;  // each operand's deepest point below the run
  const int base = parser.depth;
  const int outer_peak = parser.peak;
  while (true) {
    parser.peak = parser.depth;
    FormulaResult operand = parse_formula_primary(parser);
    if (!operand) {
      parser.peak = std::max(outer_peak, parser.peak);
      return operand;
    }
    reach.push_back(parser.peak - base);
    operands.push_back(std::move(*operand));
    if (!is_sign(peek(parser), '^')) break;
    ++parser.position;
  }
  const std::size_t count = operands.size();
  int deepest = base;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t brackets = count >= 2 ? std::min(k, count - 2) : 0;
    deepest = std::max(deepest, base + static_cast<int>(brackets) + reach[k]);
  }
  parser.peak = std::max(outer_peak, deepest);
  if (deepest > kFormulaMaxDepth) return refused("the formula goes too deep");
  FormulaExpr tree = std::move(operands.back());
  operands.pop_back();
  while (!operands.empty()) {
    tree = FormulaExpr::infix('^', std::move(operands.back()), std::move(tree));
    operands.pop_back();
  }
  return tree;
}

FormulaResult parse_formula_primary(FormulaParser& parser) {
  if (++parser.depth > kFormulaMaxDepth) {
    --parser.depth;
    return refused("the formula goes too deep");
  }
  parser.peak = std::max(parser.peak, parser.depth);
  FormulaResult node = parse_primary_inner(parser);
  --parser.depth;
  return node;
}

}  // namespace quorvel::builder
