/*
 * Turns grammar text into a map from rule name to alternatives, then asks whether a rule can begin
 * with itself and whether white space can repeat without a bound. check_grammar runs the steps in
 * order: Reader parses and checks that the referred rules exist, Rules looks for left recursion,
 * and only a grammar that passes both is searched for white space. Reader throws ParseError on bad
 * text, and check_grammar turns it into the verdict's error. Rules looks names up with at(), so it
 * depends on Reader's check of the references.
 */
#include "grammar.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace fake_llama {

namespace {

// One element of a sequence with its repetition.
struct Node;
using Sequence = std::vector<Node>;
using Alternatives = std::vector<Sequence>;

// The kind decides which fields count; min and max apply to every kind, and 1 and 1 mean no
// repetition. Copies of a node share one group.
struct Node {
  enum class Kind { Literal, Class, Ref, Group, Any };
  Kind kind = Kind::Literal;
  std::u32string chars;                               // Literal
  bool negated = false;                               // Class
  std::vector<std::pair<char32_t, char32_t>> ranges;  // Class
  std::string name;                                   // Ref
  std::shared_ptr<Alternatives> group;                // Group
  std::size_t min = 1;
  std::optional<std::size_t> max = 1;  // none: no upper bound
};

struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_white_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The reader of llama-server's grammar text: rules "name ::= alternatives"
// one a line (inside brackets a rule may go on over lines), literals,
// character classes, rule names, groups, "." and the repetitions "*", "+",
// "?", "{m}", "{m,}" and "{m,n}"; "#" begins a comment.
class Reader {
 public:
  // Keeps pointers into the text, not a copy, so the text must outlive the Reader.
  explicit Reader(std::string_view text) : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()) {}

  std::map<std::string, Alternatives> rules() {
    std::map<std::string, Alternatives> out;
    space(true);
    while (p_ < end_) rule(out);
    // Checked only once everything is read, so that a rule may refer to one defined further down.
    for (const std::string& name : refs_)
      if (!out.contains(name)) throw ParseError("Undefined rule identifier '" + name + "'");
    if (!out.contains("root")) throw ParseError("grammar does not contain a root symbol");
    return out;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw ParseError(what + " at " + std::to_string(p_ - begin_));
  }

  // With newline_ok false this stops at a line break, which is what ends a rule outside brackets.
  // A comment is skipped up to its line break, not over it.
  void space(bool newline_ok) {
    while (p_ < end_) {
      if (*p_ == ' ' || *p_ == '\t') {
        ++p_;
      } else if (*p_ == '#') {
        while (p_ < end_ && *p_ != '\r' && *p_ != '\n') ++p_;
      } else if (newline_ok && (*p_ == '\r' || *p_ == '\n')) {
        ++p_;
      } else {
        break;
      }
    }
  }

  std::string name() {
    const char* start = p_;
    while (p_ < end_ && is_word_char(*p_)) ++p_;
    if (p_ == start) fail("expecting name");
    return std::string(start, p_);
  }

  std::size_t integer() {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') fail("expecting an int");
    std::size_t value = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') value = value * 10 + static_cast<std::size_t>(*p_++ - '0');
    return value;
  }

  // Takes exactly `digits` digits: after "\x" the text "412" gives 4 * 16 + 1 = 65, the letter A,
  // and leaves "2" as the next character.
  char32_t hex(int digits) {
    char32_t value = 0;
    for (int i = 0; i < digits; ++i) {
      if (p_ == end_) fail("expecting " + std::to_string(digits) + " hex chars");
      const char c = *p_++;
      int d = -1;
      if (c >= '0' && c <= '9') d = c - '0';
      if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      if (d < 0) fail("expecting " + std::to_string(digits) + " hex chars");
      value = value * 16 + static_cast<char32_t>(d);
    }
    return value;
  }

  // One character of a literal or a class: an escape or one UTF-8 character.
  char32_t character() {
    if (p_ == end_) fail("unexpected end of input");
    if (*p_ == '\\') {
      ++p_;
      if (p_ == end_) fail("unexpected end of input");
      switch (*p_++) {
        case 'x': return hex(2);
        case 'u': return hex(4);
        case 'U': return hex(8);
        case 't': return '\t';
        case 'r': return '\r';
        case 'n': return '\n';
        case '\\': return '\\';
        case '"': return '"';
        case '[': return '[';
        case ']': return ']';
        default: --p_; fail("unknown escape");
      }
    }
    const auto lead = static_cast<unsigned char>(*p_++);
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For C3 A9,
    // more is 1 and the mask 0x1F, so the value is (3 << 6) | 0x29 = 192 + 41 = 233, U+00E9.
    const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t value = more == 0 ? lead : lead & (0x3F >> more);
    for (int i = 0; i < more && p_ < end_; ++i) value = (value << 6) | (static_cast<unsigned char>(*p_++) & 0x3F);
    return value;
  }

  void repeat(Sequence& out, std::size_t min, std::optional<std::size_t> max, char op) {
    if (out.empty()) fail(std::string("expecting preceding item to ") + op);
    // Without a group the new bounds would overwrite the old. In "a"{2}{3} the literal keeps 2 and
    // 2 inside a group that gets 3 and 3, six in all. Bounds of 1 and 1 repeat nothing and can be
    // overwritten.
    if (out.back().min != 1 || out.back().max != std::optional<std::size_t>(1)) {
      // A repetition of a repetition: the inner one becomes a group.
      Node group;
      group.kind = Node::Kind::Group;
      group.group = std::make_shared<Alternatives>(Alternatives{Sequence{out.back()}});
      out.back() = std::move(group);
    }
    out.back().min = min;
    out.back().max = max;
  }

  // Appends items until a character that cannot start one, such as "|", ")" or a line break, and
  // leaves p_ there for the caller to judge. Finding no item is allowed and gives an empty
  // alternative.
  void sequence(Sequence& out, bool nested) {
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        ++p_;
        Node node;
        while (p_ < end_ && *p_ != '"') node.chars.push_back(character());
        if (p_ == end_) fail("unexpected end of input");
        ++p_;
        out.push_back(std::move(node));
      } else if (c == '[') {
        ++p_;
        Node node;
        node.kind = Node::Kind::Class;
        if (p_ < end_ && *p_ == '^') {
          node.negated = true;
          ++p_;
        }
        while (p_ < end_ && *p_ != ']') {
          const char32_t low = character();
          char32_t high = low;
          // A "-" right before the closing bracket is an ordinary character: [a-] gives the ranges
          // a to a and "-" to "-".
          if (p_ + 1 < end_ && *p_ == '-' && p_[1] != ']') {
            ++p_;
            high = character();
          }
          node.ranges.emplace_back(low, high);
        }
        if (p_ == end_) fail("unexpected end of input");
        ++p_;
        out.push_back(std::move(node));
      } else if (is_word_char(c)) {
        Node node;
        node.kind = Node::Kind::Ref;
        node.name = name();
        refs_.insert(node.name);
        out.push_back(std::move(node));
      } else if (c == '(') {
        ++p_;
        space(true);
        Node node;
        node.kind = Node::Kind::Group;
        node.group = std::make_shared<Alternatives>();
        alternatives(*node.group, true);
        if (p_ == end_ || *p_ != ')') fail("expecting ')'");
        ++p_;
        out.push_back(std::move(node));
      } else if (c == '.') {
        ++p_;
        Node node;
        node.kind = Node::Kind::Any;
        out.push_back(std::move(node));
      } else if (c == '*' || c == '+' || c == '?') {
        ++p_;
        repeat(out, c == '+' ? 1 : 0, c == '?' ? std::optional<std::size_t>(1) : std::nullopt, c);
      } else if (c == '{') {
        ++p_;
        space(nested);
        const std::size_t min = integer();
        space(nested);
        // A lone number is both bounds: {3} gives 3 and 3, {3,} gives 3 and none, {3,5} gives 3
        // and 5.
        std::optional<std::size_t> max = min;
        if (p_ < end_ && *p_ == ',') {
          ++p_;
          space(nested);
          max = p_ < end_ && *p_ >= '0' && *p_ <= '9' ? std::optional<std::size_t>(integer()) : std::nullopt;
          space(nested);
        }
        if (p_ == end_ || *p_ != '}') fail("expecting '}'");
        ++p_;
        if (max && *max < min) fail("the maximum of a repetition is below its minimum");
        repeat(out, min, max, '{');
      } else {
        break;
      }
      // Blanks may stand between an item and its repetition mark. Outside brackets this stops at
      // the line break, and the next turn of the loop ends the sequence.
      space(nested);
    }
  }

  void alternatives(Alternatives& out, bool nested) {
    out.emplace_back();
    sequence(out.back(), nested);
    while (p_ < end_ && *p_ == '|') {
      ++p_;
      // A line break may follow "|" even outside brackets, but not come before it there: the break
      // would end the rule, and the next line would fail for want of a name.
      space(true);
      out.emplace_back();
      sequence(out.back(), nested);
    }
  }

  void rule(std::map<std::string, Alternatives>& out) {
    const std::string rule_name = name();
    space(false);
    if (end_ - p_ < 3 || std::string_view(p_, 3) != "::=") fail("expecting ::=");
    p_ += 3;
    space(true);
    Alternatives body;
    alternatives(body, false);
    if (p_ < end_) {
      if (*p_ == '\r') {
        ++p_;
        if (p_ < end_ && *p_ == '\n') ++p_;
      } else if (*p_ == '\n') {
        ++p_;
      } else {
        fail("expecting newline or end");
      }
    }
    // Brings p_ to the next name or the end of the text, as the loop in rules() needs; otherwise a
    // blank last line would be read as a rule and fail.
    space(true);
    // A name defined twice keeps the later body.
    out[rule_name] = std::move(body);
  }

  const char* p_;
  const char* begin_;
  const char* end_;
  std::set<std::string> refs_;
};

// What the grammar's rules allow, for the two questions asked of them.
class Rules {
 public:
  explicit Rules(std::map<std::string, Alternatives> rules) : rules_(std::move(rules)) {}

  // A rule that may begin with itself: the server refuses those.
  std::optional<std::string> left_recursive() {
    for (const auto& [name, body] : rules_) {
      std::set<std::string> seen;
      if (reaches_first(body, name, seen)) return name;
    }
    return std::nullopt;
  }

  bool unbounded_white_space() {
    for (const auto& [name, body] : rules_) {
      if (any_unbounded(body)) return true;
      // A white-space rule that refers to itself repeats as far as it likes.
      std::set<std::string> seen;
      if (white_space_rule(name) && refers_through_white_space(body, name, seen)) return true;
    }
    return false;
  }

 private:
  // Whether the node can stand for nothing. A rule met again while it is being looked at counts as
  // not empty, which ends the recursion; its other alternatives still decide. The name is erased
  // afterwards so that a later item can ask about the same rule.
  bool nullable(const Node& node, std::set<std::string>& visiting) {
    if (node.min == 0) return true;
    switch (node.kind) {
      case Node::Kind::Literal: return node.chars.empty();
      case Node::Kind::Class:
      case Node::Kind::Any: return false;
      case Node::Kind::Group: return nullable(*node.group, visiting);
      case Node::Kind::Ref: {
        if (!visiting.insert(node.name).second) return false;
        const bool out = nullable(rules_.at(node.name), visiting);
        visiting.erase(node.name);
        return out;
      }
    }
    return false;
  }

  bool nullable(const Alternatives& body, std::set<std::string>& visiting) {
    for (const Sequence& sequence : body) {
      // An alternative without items leaves this true, so it makes the body nullable.
      bool all = true;
      for (const Node& node : sequence) all = all && nullable(node, visiting);
      if (all) return true;
    }
    return false;
  }

  // Whether `target` can stand first in what `body` derives.
  bool reaches_first(const Alternatives& body, const std::string& target, std::set<std::string>& seen) {
    for (const Sequence& sequence : body) {
      for (const Node& node : sequence) {
        if (node.kind == Node::Kind::Ref) {
          if (node.name == target) return true;
          // A rule already searched for this target has nothing new to give, and entering it again
          // could recurse without end.
          if (seen.insert(node.name).second && reaches_first(rules_.at(node.name), target, seen)) return true;
        } else if (node.kind == Node::Kind::Group && reaches_first(*node.group, target, seen)) {
          return true;
        }
        std::set<std::string> visiting;
        // An item can stand first only while all before it may be empty. In a ::= "x"? a the
        // optional literal lets the search go on to a, which is left recursion; without the "?" it
        // stops at "x".
        if (!nullable(node, visiting)) break;
      }
    }
    return false;
  }

  // Whether everything the node stands for is white space, and it stands
  // for something.
  bool white_space_only(const Node& node) {
    switch (node.kind) {
      case Node::Kind::Literal: {
        if (node.chars.empty()) return false;
        for (char32_t c : node.chars)
          if (!is_white_space(c)) return false;
        return true;
      }
      case Node::Kind::Class: {
        if (node.negated || node.ranges.empty()) return false;
        for (const auto& [low, high] : node.ranges) {
          // The four white-space characters lie between 9 and 32, so a wider span must hold
          // something else. Tab to line feed passes; tab to carriage return fails at 11.
          if (high < low || high - low > 32) return false;
          for (char32_t c = low; c <= high; ++c)
            if (!is_white_space(c)) return false;
        }
        return true;
      }
      case Node::Kind::Any: return false;
      case Node::Kind::Group: return white_space_only(*node.group);
      case Node::Kind::Ref: return white_space_rule(node.name);
    }
    return false;
  }

  bool white_space_only(const Alternatives& body) {
    bool something = false;
    for (const Sequence& sequence : body) {
      for (const Node& node : sequence) {
        if (!white_space_only(node)) return false;
        something = true;
      }
    }
    return something;
  }

  // Answers are kept by name. For ws ::= " " ws | "x" the inner ws passes on the assumed true,
  // then "x" fails and the stored answer becomes false.
  bool white_space_rule(const std::string& name) {
    if (const auto known = white_space_rules_.find(name); known != white_space_rules_.end()) return known->second;
    // Assumed while it is being looked at, so that a rule that refers to
    // itself is judged by its other parts.
    white_space_rules_[name] = true;
    const bool out = white_space_only(rules_.at(name));
    white_space_rules_[name] = out;
    return out;
  }

  bool any_unbounded(const Alternatives& body) {
    for (const Sequence& sequence : body) {
      for (const Node& node : sequence) {
        // Catches " "*, and ws* when ws is a white-space rule. Repetitions inside a referred rule
        // are left to unbounded_white_space, which visits each rule; groups have no entry of their
        // own and must be entered here.
        if (!node.max && white_space_only(node)) return true;
        if (node.kind == Node::Kind::Group && any_unbounded(*node.group)) return true;
      }
    }
    return false;
  }

  // Follows only references to white-space rules, starting from the target's own body, so meeting
  // the target again is a cycle. In ws ::= | " " ws it is met at once.
  bool refers_through_white_space(const Alternatives& body, const std::string& target, std::set<std::string>& seen) {
    for (const Sequence& sequence : body) {
      for (const Node& node : sequence) {
        if (node.kind == Node::Kind::Group && refers_through_white_space(*node.group, target, seen)) return true;
        if (node.kind != Node::Kind::Ref || !white_space_rule(node.name)) continue;
        if (node.name == target) return true;
        if (seen.insert(node.name).second && refers_through_white_space(rules_.at(node.name), target, seen))
          return true;
      }
    }
    return false;
  }

  std::map<std::string, Alternatives> rules_;
  std::map<std::string, bool> white_space_rules_;
};

}  // namespace

GrammarVerdict check_grammar(std::string_view text) {
  GrammarVerdict verdict;
  try {
    Rules rules(Reader(text).rules());
    // Asked before white space, because a ::= a would count as a white-space rule through its own
    // assumed answer. An error leaves unbounded_white_space false.
    if (const auto name = rules.left_recursive()) {
      verdict.error = "unsupported grammar, left recursion detected for nonterminal " + *name;
      return verdict;
    }
    verdict.unbounded_white_space = rules.unbounded_white_space();
  } catch (const ParseError& error) {
    verdict.error = error.what();
  }
  return verdict;
}

}  // namespace fake_llama
