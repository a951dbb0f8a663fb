// The schema compiler: exact grammar texts for the shapes it understands, and
// for the object, escaping, naming and depth cases a small GBNF reader below
// proves what the grammar really admits.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/engine/gbnf.hpp"

namespace json = quorvel::core::json;
using quorvel::engine::gbnf_rule_for_schema;
using quorvel::engine::gbnf_rule_name;
using quorvel::engine::GbnfRuleList;
using quorvel::engine::kGbnfMaxSchemaDepth;
using quorvel::engine::schema_to_gbnf;

namespace {

// Typed out again here so that a change to the compiler's copy shows.
const std::string kFixed = R"g(value ::= object | array | string | number | boolean | null
object ::= "{" ws ( string ":" ws value ( "," ws string ":" ws value )* )? "}" ws
array ::= "[" ws ( value ( "," ws value )* )? "]" ws
string ::= "\"" ( [^"\\\x7F\x00-\x1F] | "\\" ( ["\\/bfnrt] | "u" [0-9a-fA-F] [0-9a-fA-F] [0-9a-fA-F] [0-9a-fA-F] ) )* "\"" ws
number ::= ( "-" )? ( [0-9] | [1-9] [0-9]+ ) ( "." [0-9]+ )? ( [eE] [-+]? [0-9]+ )? ws
integer ::= ( "-" )? ( [0-9] | [1-9] [0-9]+ ) ws
boolean ::= ( "true" | "false" ) ws
null ::= "null" ws
ws ::= ( " " | "\n" [ \t]{0,20} )?
)g";

// Turns JSON text into a schema and throws on a parse error, so a typing slip in a test's schema
// ends that test instead of being compiled as something else.
json::Value parse_schema(std::string_view text) {
  auto value = json::parse(text);
  if (!value) throw std::runtime_error("bad test schema: " + value.error().message());
  return *value;
}

// ---- a small GBNF reader ---------------------------------------------------
//
// It reads the grammar the way the model server does (rules, literals with
// their escapes, character classes, groups, | ? * + {m,n}), refuses a rule
// defined twice or a reference to no rule, and lists the texts a rule admits
// when no optional whitespace is written (ws is read as nothing) and every
// open repetition repeats as few times as it may (* and {n,} n times, + once);
// a bounded one, {m,n} or {n}, is listed at every count it allows.
// Character classes are not listed: the schemas below keep to literals.

struct Expr {
  // Alt and Seq hold their operands in kids; Opt, Star, Plus and Rep hold exactly one. Lit and Ref
  // use text instead, and Class stores nothing, since its characters are checked while reading and
  // then dropped.
  enum Kind { Alt, Seq, Lit, Class, Ref, Opt, Star, Plus, Rep } kind = Seq;
  std::vector<Expr> kids;
  std::string text;  // the literal's bytes or the rule referred to
  int least = 0;     // Rep: the counts listed
  int most = 0;
};

// The constructor does all the reading and throws on the first thing it can't accept, so building
// a Grammar is itself a check. Afterwards texts() walks the stored expressions and doesn't go back
// to the source text.
class Grammar {
 public:
  // Takes one rule per line and demands a line feed after the last one too, so a grammar cut off
  // in its final line is refused.
  explicit Grammar(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string_view::npos) throw std::runtime_error("last line has no line feed");
      read_rule(text.substr(start, end - start));
      start = end + 1;
    }
    // References are checked after the last rule is read because a rule may name one defined
    // further down: root comes first and refers to rules below it, and value and object refer to
    // each other.
    for (const auto& [name, body] : rules_) check_refs(body);
    if (!rules_.contains("root")) throw std::runtime_error("no root rule");
  }

  const std::vector<std::string>& names() const { return names_; }
  const Expr& rule(const std::string& name) const { return rules_.at(name); }

  // Lists from the named rule's body, starting at depth 0. A name that isn't defined makes at()
  // throw.
  std::set<std::string> texts(const std::string& name = "root") { return texts_of(rules_.at(name), 0); }

 private:
  // Splits at the first " ::= ", so the same characters inside a later literal do no harm. Names
  // are held to small letters, digits and hyphens, the same set primary() accepts for a reference;
  // widening one without the other would leave rules that can't be referred to.
  void read_rule(std::string_view line) {
    const std::size_t sep = line.find(" ::= ");
    if (sep == std::string_view::npos || sep == 0) throw std::runtime_error("not a rule: " + std::string(line));
    std::string name(line.substr(0, sep));
    for (const char c : name) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
        throw std::runtime_error("bad rule name: " + name);
      }
    }
    // The separator " ::= " is five characters long. The cursor restarts at 0 because pos_ counts
    // from the start of the body, not of the line.
    line_ = line.substr(sep + 5);
    pos_ = 0;
    Expr body = alternatives();
    // alternatives() stops at a closing parenthesis it has no opening for, and returns normally.
    // This comparison is what turns such a leftover into an error.
    if (pos_ != line_.size()) throw std::runtime_error("trailing text in rule " + name);
    // emplace leaves the map unchanged when the name is present and reports it through second,
    // which is how a repeated rule is caught.
    if (!rules_.emplace(name, std::move(body)).second) throw std::runtime_error("rule defined twice: " + name);
    names_.push_back(name);
  }

  void blanks() {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
  }
  // Peeks at the next character that is not a blank. The blanks are consumed, the character itself
  // isn't, so the caller must step over it.
  bool at(char c) {
    blanks();
    return pos_ < line_.size() && line_[pos_] == c;
  }

  // The loosest level of the syntax: sequences parted by a bar. The result is an Alt even for a
  // single sequence, so a body or group such as "( null )" becomes an Alt with one Seq inside;
  // this adds to the depth that texts_of() counts.
  Expr alternatives() {
    Expr alt{Expr::Alt, {}, {}};
    alt.kids.push_back(sequence());
    while (at('|')) {
      ++pos_;
      alt.kids.push_back(sequence());
    }
    return alt;
  }

  // Collects items until the line ends or a bar or closing parenthesis comes up, which is left for
  // the caller. An empty sequence is an error, so "( )" and "a | | b" are both refused.
  Expr sequence() {
    Expr seq{Expr::Seq, {}, {}};
    for (;;) {
      blanks();
      if (pos_ >= line_.size() || line_[pos_] == '|' || line_[pos_] == ')') break;
      Expr item = primary();
      // A repetition sign must touch its item: after a blank, the next round would hand the sign
      // to primary(), which rejects it. Several signs in a row wrap the item from the inside out.
      while (pos_ < line_.size() &&
             (line_[pos_] == '?' || line_[pos_] == '*' || line_[pos_] == '+' || line_[pos_] == '{')) {
        const char op = line_[pos_++];
        if (op == '{') {
          item = bounded(std::move(item));
          continue;
        }
        // The finished item becomes the single kid of a new node, which then takes its place, so a
        // following sign applies to the whole.
        item = Expr{op == '?' ? Expr::Opt : op == '*' ? Expr::Star : Expr::Plus, {std::move(item)}, {}};
      }
      seq.kids.push_back(std::move(item));
    }
    if (seq.kids.empty()) throw std::runtime_error("empty sequence");
    return seq;
  }

  // {m,n}, {n,} or {n} after an item, read up to its closing brace.
  Expr bounded(Expr item) {
    // On entry pos_ is just past the opening brace; on leaving it is just past the closing one,
    // where sequence() looks for a further sign.
    const std::size_t close = line_.find('}', pos_);
    if (close == std::string_view::npos) throw std::runtime_error("open repetition");
    const std::string counts(line_.substr(pos_, close - pos_));
    pos_ = close + 1;
    const std::size_t comma = counts.find(',');
    // Without a comma, substr(0, npos) gives the whole text. So "1,9" yields 1 and 9, "2," yields
    // 2 and 2, and "3" yields 3 and 3; an open upper end is thus listed at its smallest count.
    const int least = std::stoi(counts.substr(0, comma));
    const int most = comma == std::string::npos   ? least
                     : comma + 1 == counts.size() ? least
                                                  : std::stoi(counts.substr(comma + 1));
    // The ceiling of 30 keeps listings small, but it must stay at 20 or more: the ws rule in the
    // fixed part uses {0,20}, and reading it is part of building a Grammar from compiled text.
    if (most < least || most > 30) throw std::runtime_error("repetition the tests do not list: {" + counts + "}");
    Expr rep{Expr::Rep, {std::move(item)}, {}};
    rep.least = least;
    rep.most = most;
    return rep;
  }

  // Reads one item and picks its kind by the first character. It indexes the line without a check,
  // relying on sequence() having made sure that a character is there.
  Expr primary() {
    const char c = line_[pos_];
    if (c == '"') {
      ++pos_;
      // character() consumes a backslash together with what follows it, so an escaped quote joins
      // the text and a bare one ends the literal.
      Expr lit{Expr::Lit, {}, {}};
      while (pos_ < line_.size() && line_[pos_] != '"') lit.text.push_back(character());
      if (pos_ >= line_.size()) throw std::runtime_error("open literal");
      ++pos_;
      return lit;
    }
    if (c == '[') {
      ++pos_;
      if (pos_ < line_.size() && line_[pos_] == '^') ++pos_;
      // After each character a hyphen is taken as a range sign unless the closing bracket follows.
      // In "\x00-\x1F" it joins two ends; in "[-+]" the hyphen is read first, as a plain
      // character.
      while (pos_ < line_.size() && line_[pos_] != ']') {
        character();
        if (pos_ + 1 < line_.size() && line_[pos_] == '-' && line_[pos_ + 1] != ']') {
          ++pos_;
          character();
        }
      }
      if (pos_ >= line_.size()) throw std::runtime_error("open class");
      ++pos_;
      return Expr{Expr::Class, {}, {}};
    }
    if (c == '(') {
      ++pos_;
      // A group has no kind of its own: its Alt is returned as the item, and a sign after the
      // parenthesis then wraps that Alt.
      Expr group = alternatives();
      if (!at(')')) throw std::runtime_error("open group");
      ++pos_;
      return group;
    }
    Expr ref{Expr::Ref, {}, {}};
    while (pos_ < line_.size() && ((line_[pos_] >= 'a' && line_[pos_] <= 'z') ||
                                   (line_[pos_] >= '0' && line_[pos_] <= '9') || line_[pos_] == '-')) {
      ref.text.push_back(line_[pos_++]);
    }
    // No reference character was found, so this also catches stray signs, capital letters and
    // unknown punctuation. Returning an empty reference instead would leave sequence() looping
    // without moving forward.
    if (ref.text.empty()) throw std::runtime_error("unexpected character in rule body");
    return ref;
  }

  // One character of a literal or class, its escape undone.
  char character() {
    const char c = line_[pos_++];
    // The cast matters: where char is signed, the bytes of "ö" are negative and would count as
    // control characters, so a key like "Größe" would be refused.
    if (static_cast<unsigned char>(c) < 0x20) throw std::runtime_error("raw control character in grammar");
    if (c != '\\') return c;
    if (pos_ >= line_.size()) throw std::runtime_error("escape at end");
    const char e = line_[pos_++];
    switch (e) {
      case 'n': return '\n';
      case 'r': return '\r';
      case 't': return '\t';
      case '\\':
      case '"':
      case '[':
      case ']': return e;
      case 'x': {
        // Two digits are taken by position, so a text following the escape is not swallowed even
        // if it starts with a hex digit.
        if (pos_ + 2 > line_.size()) throw std::runtime_error("short \\x escape");
        const std::string hex(line_.substr(pos_, 2));
        pos_ += 2;
        return static_cast<char>(std::stoi(hex, nullptr, 16));
      }
      default: throw std::runtime_error(std::string("unknown escape \\") + e);
    }
  }

  // Walks the whole tree, so a reference inside a group or under a repetition is checked even
  // where texts_of() would not go, such as the body of a star.
  void check_refs(const Expr& e) const {
    if (e.kind == Expr::Ref && !rules_.contains(e.text)) throw std::runtime_error("no rule " + e.text);
    for (const auto& kid : e.kids) check_refs(kid);
  }

  // Builds the set of texts bottom up: leaves give their text, sequences join, alternatives unite.
  // Since it returns a set, two ways to write the same text count once.
  std::set<std::string> texts_of(const Expr& e, int depth) {
    // Stops rules that lead back to themselves: value reaches object, whose optional first member
    // holds a value again. The limit can't go much lower, because nested arrays cost six steps a
    // level and the 64 levels tested below put the innermost literal at depth 391.
    if (depth > 400) throw std::runtime_error("rules nest without end");
    switch (e.kind) {
      case Expr::Lit: return {e.text};
      case Expr::Class: throw std::runtime_error("a character class was reached");
      case Expr::Star: return {""};
      case Expr::Plus: return texts_of(e.kids[0], depth + 1);
      // After count rounds, run holds the texts made of that many copies, starting from the empty
      // text for none. With ",1" as the item and {1,3}, out gains ",1", ",1,1" and ",1,1,1"; the
      // empty text of round 0 is below least and is left out.
      case Expr::Rep: {
        const auto once = texts_of(e.kids[0], depth + 1);
        std::set<std::string> out;
        std::set<std::string> run{""};
        for (int count = 0; count <= e.most; ++count) {
          if (count >= e.least) out.insert(run.begin(), run.end());
          std::set<std::string> next;
          for (const auto& head : run)
            for (const auto& tail : once) next.insert(head + tail);
          // Joining multiplies the set sizes, so a test schema with too many choices stops here
          // with a message instead of filling memory.
          if (next.size() > 100000) throw std::runtime_error("too many texts");
          run = std::move(next);
        }
        return out;
      }
      case Expr::Opt: {
        auto out = texts_of(e.kids[0], depth + 1);
        out.insert("");
        return out;
      }
      case Expr::Ref:
        // Handled before the lookup because the ws rule contains a character class, and following
        // it would throw. It also means the expected texts below are written without blanks.
        if (e.text == "ws") return {""};
        return texts_of(rules_.at(e.text), depth + 1);
      case Expr::Alt: {
        std::set<std::string> out;
        for (const auto& kid : e.kids) out.merge(texts_of(kid, depth + 1));
        return out;
      }
      // Starts from the empty text, the neutral element of joining, then appends each kid's texts
      // to each text so far. A kid with three texts after a head with two gives up to six.
      case Expr::Seq: {
        std::set<std::string> out{""};
        for (const auto& kid : e.kids) {
          const auto tails = texts_of(kid, depth + 1);
          std::set<std::string> next;
          for (const auto& head : out) {
            for (const auto& tail : tails) next.insert(head + tail);
          }
          if (next.size() > 100000) throw std::runtime_error("too many texts");
          out = std::move(next);
        }
        return out;
      }
    }
    // Each kind returns or throws above; this satisfies the compiler, which can't assume that an
    // enum holds just its named values.
    return {};
  }

  std::map<std::string, Expr> rules_;
  // Keeps the order of definition, which the map loses by sorting. The tests on rule order and on
  // the deepest rule depend on it.
  std::vector<std::string> names_;
  // Views the text given to the constructor. That text may be a temporary, as in admitted(), so
  // neither line_ nor pos_ may be used once construction is over.
  std::string_view line_;
  std::size_t pos_ = 0;
};

// Compiles a schema, reads the result back and lists what root admits. Schemas passed here must
// not lead to a string's or number's free content being listed; enumerations, null and boolean
// work.
std::set<std::string> admitted(const json::Value& schema) {
  Grammar grammar(schema_to_gbnf(schema));
  return grammar.texts();
}

// ---- exact grammar texts ---------------------------------------------------

struct Case {
  const char* schema;
  const char* head;  // everything before the fixed rules
};

TEST(GbnfGrammar, FixedRulesCloseEveryGrammar) {
  const std::string text = schema_to_gbnf(parse_schema(R"({"type":"string"})"));
  EXPECT_EQ(text, "root ::= ws string\n" + kFixed);
  // The server reads them: each rule once, every rule named defined, and
  // the literal ones admit what JSON writes.
  Grammar grammar(text);
  // Compares the order as well: root first, then the fixed rules, with nothing between them
  // because a plain type needs no rule of its own.
  EXPECT_EQ(grammar.names(), (std::vector<std::string>{"root", "value", "object", "array", "string", "number",
                                                       "integer", "boolean", "null", "ws"}));
  EXPECT_EQ(grammar.texts("boolean"), (std::set<std::string>{"true", "false"}));
  EXPECT_EQ(grammar.texts("null"), (std::set<std::string>{"null"}));
}

// Root stands first, and the rules it leads to follow with children before parents, because a
// parent's body needs the name its child was really given. In the last case the second key's
// enumeration became "root-a-b-enum2", and its "-kv2" rule must say so.
TEST(GbnfGrammar, SchemaShapes) {
  const Case cases[] = {
      // Nothing usable: the generic object.
      {"true", "root ::= ws object\n"},
      {"12", "root ::= ws object\n"},
      {R"("text")", "root ::= ws object\n"},
      {"null", "root ::= ws object\n"},
      {"[]", "root ::= ws object\n"},
      {"{}", "root ::= ws object\n"},
      {R"({"type":["string","null"]})", "root ::= ws object\n"},
      {R"({"type":"object","properties":{}})", "root ::= ws object\n"},
      {R"({"properties":[{"type":"string"}]})", "root ::= ws object\n"},
      {R"({"type":"object","required":["a"]})", "root ::= ws object\n"},
      // Plain types.
      {R"({"type":"string"})", "root ::= ws string\n"},
      {R"({"type":"number"})", "root ::= ws number\n"},
      {R"({"type":"integer"})", "root ::= ws integer\n"},
      {R"({"type":"boolean"})", "root ::= ws boolean\n"},
      {R"({"type":"null"})", "root ::= ws null\n"},
      {R"({"type":"array"})", "root ::= ws array\n"},
      {R"({"type":"float"})", "root ::= ws value\n"},
      // Enumerations: literals, numbers as the writer prints them, "value"
      // where no literal can stand.
      {R"({"enum":[null]})", "root ::= ws root-enum\nroot-enum ::= ( value )\n"},
      {R"({"enum":["say \"hi\"",2,1.5,true,null]})",
       R"g(root ::= ws root-enum
root-enum ::= ( "\"say \\\"hi\\\"\"" ws | "2" ws | "1.5" ws | "true" ws | value )
)g"},
      {R"({"enum":[1e21,-0.0,1e-7,100.0,0.1,-5,18446744073709551615,false,[1],{"a":1}]})",
       R"g(root ::= ws root-enum
root-enum ::= ( "1e21" ws | "-0.0" ws | "1e-7" ws | "100.0" ws | "0.1" ws | "-5" ws | "18446744073709551615" ws | "false" ws | value | value )
)g"},
      {R"({"type":"string","enum":["a"]})", "root ::= ws root-enum\nroot-enum ::= ( \"\\\"a\\\"\" ws )\n"},
      // Empty arrays are passed over.
      {R"({"enum":[],"type":"string"})", "root ::= ws string\n"},
      {R"({"anyOf":[],"type":"integer"})", "root ::= ws integer\n"},
      // Alternatives: "anyOf" first, "oneOf" only when "anyOf" is missing.
      {R"({"anyOf":[{"type":"null"}],"enum":[1]})", "root ::= ws root-any\nroot-any ::= ( null )\n"},
      {R"({"anyOf":[{"type":"string"}],"oneOf":[{"type":"integer"}]})",
       "root ::= ws root-any\nroot-any ::= ( string )\n"},
      {R"({"oneOf":[{"type":"integer"},{"type":"null"}]})", "root ::= ws root-any\nroot-any ::= ( integer | null )\n"},
      {R"({"anyOf":[],"oneOf":[{"type":"integer"}],"type":"boolean"})", "root ::= ws boolean\n"},
      {R"({"anyOf":[],"oneOf":[{"type":"integer"}],"enum":[3]})",
       "root ::= ws root-enum\nroot-enum ::= ( \"3\" ws )\n"},
      {R"({"anyOf":{"type":"string"},"oneOf":[{"type":"integer"}]})", "root ::= ws object\n"},
      {R"({"anyOf":[{"type":"string"},{"type":"object","properties":{"n":{"type":"integer"}}}]})",
       R"g(root ::= ws root-any
root-choice2-n-kv ::= "\"n\"" ws ":" ws integer
root-choice2-obj ::= "{" ws ( root-choice2-n-kv )? "}" ws
root-any ::= ( string | root-choice2-obj )
)g"},
      // Arrays: "items" of any kind is compiled as a schema.
      {R"({"type":"array","items":{"type":"integer"}})",
       "root ::= ws root-arr\nroot-arr ::= \"[\" ws ( integer ( \",\" ws integer )* )? \"]\" ws\n"},
      {R"({"type":"array","items":[{"type":"string"}]})",
       "root ::= ws root-arr\nroot-arr ::= \"[\" ws ( object ( \",\" ws object )* )? \"]\" ws\n"},
      {R"({"type":"array","items":{"type":"object","properties":{"x_y":{"type":"string"}}}})",
       R"g(root ::= ws root-arr
root-item-x-y-kv ::= "\"x_y\"" ws ":" ws string
root-item-obj ::= "{" ws ( root-item-x-y-kv )? "}" ws
root-arr ::= "[" ws ( root-item-obj ( "," ws root-item-obj )* )? "]" ws
)g"},
      // Objects whose members are all optional: one "-from" rule a member but
      // the last, so that no subset needs a leading comma.
      {R"({"type":"object","properties":{"b":{"type":"boolean"},"a":{"type":"number"}}})",
       R"g(root ::= ws root-obj
root-a-kv ::= "\"a\"" ws ":" ws number
root-b-kv ::= "\"b\"" ws ":" ws boolean
root-a-from ::= root-a-kv ( "," ws root-b-kv )? | root-b-kv
root-obj ::= "{" ws ( root-a-from )? "}" ws
)g"},
      {R"({"properties":{"c":{"type":"null"},"b":{"type":"null"},"a":{"type":"null"}}})",
       R"g(root ::= ws root-obj
root-a-kv ::= "\"a\"" ws ":" ws null
root-b-kv ::= "\"b\"" ws ":" ws null
root-c-kv ::= "\"c\"" ws ":" ws null
root-b-from ::= root-b-kv ( "," ws root-c-kv )? | root-c-kv
root-a-from ::= root-a-kv ( "," ws root-b-from )? | root-b-from
root-obj ::= "{" ws ( root-a-from )? "}" ws
)g"},
      // Required members first; entries that are no string or name no
      // property change nothing, nor does a "required" that is no array.
      {R"({"properties":{"a":{"type":"null"},"b":{"type":"null"}},"required":[1,"zz",null,"b",{"b":1}]})",
       R"g(root ::= ws root-obj
root-b-kv ::= "\"b\"" ws ":" ws null
root-a-kv ::= "\"a\"" ws ":" ws null
root-obj ::= "{" ws root-b-kv ( "," ws root-a-kv )? "}" ws
)g"},
      {R"({"properties":{"a":{"type":"null"}},"required":"a"})",
       R"g(root ::= ws root-obj
root-a-kv ::= "\"a\"" ws ":" ws null
root-obj ::= "{" ws ( root-a-kv )? "}" ws
)g"},
      // A full object: required members in key order, then the optional ones
      // (capital letters sort before small ones).
      {R"({"type":"object","properties":{"title":{"type":"string"},"tags":{"type":"array","items":{"type":"string"}},
           "kind":{"enum":["a","b"]},"Due Date":{"anyOf":[{"type":"string"},{"type":"null"}]}},
           "required":["title","kind"]})",
       R"g(root ::= ws root-obj
root-kind-enum ::= ( "\"a\"" ws | "\"b\"" ws )
root-kind-kv ::= "\"kind\"" ws ":" ws root-kind-enum
root-title-kv ::= "\"title\"" ws ":" ws string
root-due-date-any ::= ( string | null )
root-due-date-kv ::= "\"Due Date\"" ws ":" ws root-due-date-any
root-tags-arr ::= "[" ws ( string ( "," ws string )* )? "]" ws
root-tags-kv ::= "\"tags\"" ws ":" ws root-tags-arr
root-obj ::= "{" ws root-kind-kv "," ws root-title-kv ( "," ws root-due-date-kv )? ( "," ws root-tags-kv )? "}" ws
)g"},
      // Keys written as JSON inside the grammar's literal; names cleaned.
      {R"({"properties":{"a\"b\\c\n":{"type":"null"}},"required":["a\"b\\c\n"]})",
       R"g(root ::= ws root-obj
root-a-b-c-kv ::= "\"a\\\"b\\\\c\\u000a\"" ws ":" ws null
root-obj ::= "{" ws root-a-b-c-kv "}" ws
)g"},
      {R"({"properties":{"Größe":{"type":"number"}},"required":["Größe"]})",
       R"g(root ::= ws root-obj
root-gr-e-kv ::= "\"Größe\"" ws ":" ws number
root-obj ::= "{" ws root-gr-e-kv "}" ws
)g"},
      // Two keys that clean to one name keep a rule each.
      {R"({"properties":{"a b":{"type":"string"},"a-b":{"type":"integer"}}})",
       R"g(root ::= ws root-obj
root-a-b-kv ::= "\"a b\"" ws ":" ws string
root-a-b-kv2 ::= "\"a-b\"" ws ":" ws integer
root-a-b-from ::= root-a-b-kv ( "," ws root-a-b-kv2 )? | root-a-b-kv2
root-obj ::= "{" ws ( root-a-b-from )? "}" ws
)g"},
      {R"({"properties":{"a b":{"enum":[1]},"a-b":{"enum":[2]}},"required":["a b","a-b"]})",
       R"g(root ::= ws root-obj
root-a-b-enum ::= ( "1" ws )
root-a-b-kv ::= "\"a b\"" ws ":" ws root-a-b-enum
root-a-b-enum2 ::= ( "2" ws )
root-a-b-kv2 ::= "\"a-b\"" ws ":" ws root-a-b-enum2
root-obj ::= "{" ws root-a-b-kv "," ws root-a-b-kv2 "}" ws
)g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const std::string text = schema_to_gbnf(parse_schema(c.schema));
    EXPECT_EQ(text, c.head + kFixed);
    // Equal text alone would not show that the expectation is a proper grammar; reading it does,
    // with its escapes, references and unique names checked.
    EXPECT_NO_THROW(Grammar{text});
  }
}

// Capitals become small, and a run of other characters turns into one hyphen, with none at either
// end. Bytes outside ASCII count as such others, so the "öß" of "Größe" leaves a single hyphen. A
// name with nothing usable comes out empty.
TEST(GbnfGrammar, RuleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"root", "root"},
      {"Due Date", "due-date"},
      {"root-x_y-kv", "root-x-y-kv"},
      {"__a__b__", "a-b"},
      {"A--B---c", "a-b-c"},
      {"--", ""},
      {"", ""},
      {"Größe", "gr-e"},
      {"a.b c\tD9", "a-b-c-d9"},
      {"ÄÖ", ""},
      {"root-choice12", "root-choice12"},
  };
  for (const auto& [proposed, name] : cases) EXPECT_EQ(gbnf_rule_name(proposed), name) << proposed;
}

// append returns the name really used, and callers must refer to the rule by that one. Numbers
// start at 2 and go up until a free name is found.
TEST(GbnfGrammar, RuleListNeverRepeatsAName) {
  GbnfRuleList rules;
  EXPECT_EQ(rules.append("x2", "a"), "x2");
  EXPECT_EQ(rules.append("x", "b"), "x");
  EXPECT_EQ(rules.append("x", "c"), "x3");  // x2 was taken already
  EXPECT_EQ(rules.append("x", "d"), "x4");
  // The number is added to the proposed name rather than raising the one it ends with: "x2" is
  // taken, so "x2" followed by 2 gives "x22".
  EXPECT_EQ(rules.append("x2", "e"), "x22");
  ASSERT_EQ(rules.rules().size(), 5u);
  EXPECT_EQ(rules.rules()[2].name, "x3");
  EXPECT_EQ(rules.rules()[2].body, "c");
}

// Compiling the same schema twice into one list gives four rules, an enumeration and an array for
// each call. The second array must point at the second enumeration, which is why its body is
// compared in full.
TEST(GbnfGrammar, RuleForSchemaAppendsToTheCallersList) {
  GbnfRuleList rules;
  const auto schema = parse_schema(R"({"type":"array","items":{"enum":["z"]}})");
  EXPECT_EQ(gbnf_rule_for_schema(schema, "Param One", rules), "param-one-arr");
  EXPECT_EQ(gbnf_rule_for_schema(schema, "Param One", rules), "param-one-arr2");
  ASSERT_EQ(rules.rules().size(), 4u);
  EXPECT_EQ(rules.rules()[2].name, "param-one-item-enum2");
  EXPECT_EQ(rules.rules()[3].body, R"("[" ws ( param-one-item-enum2 ( "," ws param-one-item-enum2 )* )? "]" ws)");
}

// ---- what the grammars admit -----------------------------------------------

std::string member_text(const std::string& key) {
  return "\"" + key + "\":null";
}

// Keys are written in the order given and without escaping, so callers pass plain keys in the
// order the grammar puts members.
std::string object_text(const std::vector<std::string>& keys) {
  std::string out = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? "," : "") + member_text(keys[i]);
  return out + "}";
}

TEST(GbnfAdmits, EverySubsetOfOptionalMembersAndNoLeadingComma) {
  const std::vector<std::string> keys = {"a", "b", "c", "d", "e"};
  // Sizes from one to five cover the single member, which needs no "-from" rule, as well as longer
  // chains of them.
  for (std::size_t n = 1; n <= keys.size(); ++n) {
    SCOPED_TRACE(n);
    json::Value schema = json::Value::object();
    std::set<std::string> expected;
    for (std::size_t i = 0; i < n; ++i) schema["properties"][keys[i]] = parse_schema(R"({"type":"null"})");
    // Bit i of mask says whether key i is present. With three keys, mask 5 is binary 101 and gives
    // {"a":null,"c":null}; mask 0 gives "{}". Five keys make 32 texts.
    for (std::size_t mask = 0; mask < (std::size_t{1} << n); ++mask) {
      std::vector<std::string> present;
      for (std::size_t i = 0; i < n; ++i) {
        if (mask & (std::size_t{1} << i)) present.push_back(keys[i]);
      }
      expected.insert(object_text(present));
    }
    const auto texts = admitted(schema);
    EXPECT_EQ(texts, expected);
    for (const auto& text : texts) {
      // The comparison above covers these already, but on a failure they point straight at the
      // misplaced comma.
      EXPECT_FALSE(text.starts_with("{,")) << text;
      EXPECT_EQ(text.find(",,"), std::string::npos) << text;
      EXPECT_FALSE(text.ends_with(",}")) << text;
    }
  }
}

// "minItems" and "maxItems" bound the list the grammar admits; a bound that
// is no whole number from 0 to 1000, or a most below the least, is not read.
TEST(GbnfAdmits, ListsOfTheLengthsTheSchemaAllows) {
  // Writes the expected lists for the given lengths: 0 gives "[]" and 3 gives "[1,1,1]". The item
  // is the 1 of the enumeration used in the schema below.
  const auto lists = [](std::initializer_list<int> counts) {
    std::set<std::string> out;
    for (const int count : counts) {
      std::string text = "[";
      for (int i = 0; i < count; ++i) text += i ? ",1" : "1";
      out.insert(text + "]");
    }
    return out;
  };
  const struct {
    const char* bounds;
    std::set<std::string> lists;
  } cases[] = {
      // Any length: the reader lists no item and one.
      {"", lists({0, 1})},
      {R"(,"minItems":2)", lists({2})},
      {R"(,"maxItems":3)", lists({0, 1, 2, 3})},
      {R"(,"minItems":2,"maxItems":4)", lists({2, 3, 4})},
      {R"(,"minItems":1,"maxItems":1)", lists({1})},
      {R"(,"minItems":3,"maxItems":3)", lists({3})},
      {R"(,"maxItems":0)", lists({0})},
      {R"(,"minItems":1)", lists({1})},
      {R"(,"minItems":3,"maxItems":2)", lists({3})},
      {R"(,"minItems":-1,"maxItems":2.5)", lists({0, 1})},
      {R"(,"minItems":"2","maxItems":5000)", lists({0, 1})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bounds);
    // The bounds are pasted in after "items", so a non-empty one has to begin with its own comma.
    const auto schema = parse_schema(std::string(R"({"type":"array","items":{"enum":[1]})") + c.bounds + "}");
    EXPECT_EQ(admitted(schema), c.lists) << schema_to_gbnf(schema);
  }
  // The first item stands alone and the repetition counts those after it, so both bounds drop by
  // one: 2 to 10 items become {1,9}.
  EXPECT_EQ(schema_to_gbnf(parse_schema(R"({"type":"array","items":{"type":"string"},"minItems":2,"maxItems":10})")),
            "root ::= ws root-arr\n"
            "root-arr ::= \"[\" ws string ( \",\" ws string ){1,9} \"]\" ws\n" +
                kFixed);
}

TEST(GbnfAdmits, RequiredMembersAlwaysWithAnySubsetOfTheOthers) {
  // "r1" and "r2" are required and come first; "a" and "b" may be left out.
  const auto schema = parse_schema(R"({"properties":{"a":{"type":"null"},"b":{"type":"null"},
                                "r1":{"type":"null"},"r2":{"type":"null"}},"required":["r2","r1"]})");
  // Required members follow key order, not the order of the "required" array, which names r2
  // first. Two optional members then leave four texts.
  const std::set<std::string> expected = {
      object_text({"r1", "r2"}),
      object_text({"r1", "r2", "a"}),
      object_text({"r1", "r2", "b"}),
      object_text({"r1", "r2", "a", "b"}),
  };
  EXPECT_EQ(admitted(schema), expected);
}

// The inner object has four forms and may be absent, which makes five choices; "z" may be absent,
// true or false. That gives fifteen texts, with "in" before "z" by key order.
TEST(GbnfAdmits, NestedOptionalObjects) {
  const auto schema = parse_schema(R"({"properties":{"in":{"properties":{"x":{"enum":[1]},"y":{"enum":[2]}}},
                                "z":{"type":"boolean"}}})");
  const std::set<std::string> inner = {"{}", R"({"x":1})", R"({"y":2})", R"({"x":1,"y":2})"};
  std::set<std::string> expected = {"{}", R"({"z":true})", R"({"z":false})"};
  for (const auto& in : inner) {
    expected.insert(R"({"in":)" + in + "}");
    expected.insert(R"({"in":)" + in + R"(,"z":true})");
    expected.insert(R"({"in":)" + in + R"(,"z":false})");
  }
  EXPECT_EQ(admitted(schema), expected);
}

// Returns a reference to one static vector. The tests take begin() and end() from separate calls,
// and returned by value those would belong to two different vectors. The text with a NUL states
// its length of 10, since it would otherwise end at the NUL.
const std::vector<std::string>& awkward_texts() {
  static const std::vector<std::string> texts = {
      "say \"hi\"",
      "a\\b",
      "\\\"",
      "\\u0041 is not A",
      "line\nbreak\ttab\rreturn\bback\fform",
      std::string("nul\0inside", 10),
      "\x01\x1f\x7f",
      "\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80",
      "/slash/",
      "[brackets] and \\x41",
      "",
      "\"",
  };
  return texts;
}

// Each string is escaped twice, as JSON and then as a grammar literal. The reader undoes the
// second layer and json::parse the first, so equality at the end shows that both layers agree and
// that no two strings fell together.
TEST(GbnfAdmits, EnumStringsReadBackAsThemselves) {
  json::Value schema = json::Value::object();
  schema["enum"] = json::Value::array();
  for (const auto& text : awkward_texts()) schema["enum"].push_back(text);
  std::set<std::string> read_back;
  for (const auto& produced : admitted(schema)) {
    const auto value = json::parse(produced);
    ASSERT_TRUE(value.has_value()) << produced << ": " << value.error().message();
    ASSERT_TRUE(value->is_string()) << produced;
    read_back.insert(value->get<std::string>());
  }
  EXPECT_EQ(read_back, std::set<std::string>(awkward_texts().begin(), awkward_texts().end()));
}

TEST(GbnfAdmits, KeysReadBackAsThemselves) {
  json::Value schema = json::Value::object();
  json::Value expected = json::Value::object();
  for (const auto& key : awkward_texts()) {
    schema["properties"][key] = parse_schema(R"({"enum":[true]})");
    // Making the keys required leaves exactly one text. As twelve optional members they would give
    // 4096.
    schema["required"].push_back(key);
    expected[key] = true;
  }
  const auto texts = admitted(schema);
  // Must stop the test on failure, because the next lines dereference begin().
  ASSERT_EQ(texts.size(), 1u);
  const auto value = json::parse(*texts.begin());
  ASSERT_TRUE(value.has_value()) << *texts.begin() << ": " << value.error().message();
  EXPECT_TRUE(json::json_equal(*value, expected)) << *texts.begin();
}

TEST(GbnfAdmits, TextThatIsNotUtf8StillGivesJson) {
  json::Value schema = json::Value::object();
  // The literal is split after "\xff" because a hex escape takes as many hex digits as follow, and
  // "b" is one. The stray byte and the unfinished sequence at the end each come back as one
  // replacement character, U+FFFD.
  schema["enum"] = json::Value::array({std::string("a\xff") + "b\xc3"});
  const auto texts = admitted(schema);
  ASSERT_EQ(texts.size(), 1u);
  const auto value = json::parse(*texts.begin());
  ASSERT_TRUE(value.has_value()) << value.error().message();
  EXPECT_EQ(value->get<std::string>(),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
}

// All four outer keys clean to "a-b", and the object under "a.b" repeats the clash one level down.
// The result shows that each key still leads to its own value; members are ordered by byte, "A"
// first, then blank, hyphen and full stop after the "a".
TEST(GbnfAdmits, KeysThatCleanToOneNameBothStay) {
  const auto schema = parse_schema(R"({"properties":{"a b":{"enum":[1]},"a-b":{"enum":[2]},"A_B":{"enum":[3]},
                                "a.b":{"properties":{"a b":{"enum":[4]},"a-b":{"enum":[5]}},"required":["a b","a-b"]}},
                                "required":["a b","a-b","A_B","a.b"]})");
  const std::string text = schema_to_gbnf(schema);
  Grammar grammar(text);  // throws on a rule defined twice
  const auto texts = grammar.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(*texts.begin(), R"({"A_B":3,"a b":1,"a-b":2,"a.b":{"a b":4,"a-b":5}})");
  std::set<std::string> kv;
  for (const auto& name : grammar.names()) {
    // The prefix picks the outer members alone: names from the nested object go on with "-a-b"
    // after "root-a-b" and don't match.
    if (name.starts_with("root-a-b-kv")) kv.insert(name);
  }
  EXPECT_EQ(kv.size(), 4u);
}

// ---- nesting ---------------------------------------------------------------

// `depth` arrays around {"enum":[7]}: the enumeration sits at that depth.
json::Value nested_arrays(std::size_t depth) {
  json::Value schema = parse_schema(R"({"enum":[7]})");
  // Wraps from the inside out in a loop, so building needs no recursion even for 100000 levels.
  // Moving the schema into its new parent avoids copying the whole tree at each step.
  for (std::size_t i = 0; i < depth; ++i) {
    json::Value outer = json::Value::object();
    outer["type"] = "array";
    outer["items"] = std::move(schema);
    schema = std::move(outer);
  }
  return schema;
}

std::size_t rules_ending(const Grammar& grammar, std::string_view suffix) {
  std::size_t n = 0;
  // ends_with gives a bool, which adds 0 or 1.
  for (const auto& name : grammar.names()) n += name.ends_with(suffix);
  return n;
}

// The root counts as level 0, so 64 arrays put the enumeration on level 64, the last one compiled.
// With 65 arrays the innermost array still gets a rule, but its items sit on level 65 and fall
// back to value.
TEST(GbnfDepth, DeepestCompiledSchemaAndOneBelow) {
  ASSERT_EQ(kGbnfMaxSchemaDepth, 64u);
  {
    Grammar grammar(schema_to_gbnf(nested_arrays(kGbnfMaxSchemaDepth)));
    EXPECT_EQ(rules_ending(grammar, "-arr"), kGbnfMaxSchemaDepth);
    EXPECT_EQ(rules_ending(grammar, "-enum"), 1u);
    EXPECT_EQ(
        grammar.texts().count(std::string(kGbnfMaxSchemaDepth, '[') + "7" + std::string(kGbnfMaxSchemaDepth, ']')), 1u);
  }
  {
    // One level more: the enumeration is not compiled, its parent takes any
    // value there.
    const std::string text = schema_to_gbnf(nested_arrays(kGbnfMaxSchemaDepth + 1));
    Grammar grammar(text);
    EXPECT_EQ(rules_ending(grammar, "-arr"), kGbnfMaxSchemaDepth + 1);
    EXPECT_EQ(rules_ending(grammar, "-enum"), 0u);
    // Children are appended before their parents, so the innermost array's rule comes right after
    // root.
    const std::string& deepest = grammar.names()[1];
    // The innermost of 65 arrays has passed through 64 "-item" steps of five characters, and
    // "-arr" adds four: 4 + 320 + 4 = 328.
    EXPECT_EQ(deepest.size(), std::string("root").size() + kGbnfMaxSchemaDepth * 5 + 4);
    EXPECT_NE(text.find(deepest + R"( ::= "[" ws ( value ( "," ws value )* )? "]" ws)" + "\n"), std::string::npos);
  }
}

TEST(GbnfDepth, PropertiesAndAlternativesCountAsLevels) {
  // Alternate a property and an "anyOf" element per level, 65 levels of
  // schema below the root in all: the innermost is cut.
  json::Value schema = parse_schema(R"({"type":"boolean"})");
  // The first round wraps the boolean in a property, and the last, with i at 64, makes the root an
  // object again. The 65 wrappers occupy levels 0 to 64, which leaves the boolean on level 65.
  for (std::size_t i = 0; i < kGbnfMaxSchemaDepth + 1; ++i) {
    json::Value outer = json::Value::object();
    if (i % 2 == 0) {
      outer["properties"]["p"] = std::move(schema);
      outer["required"] = json::Value::array({"p"});
    } else {
      outer["anyOf"] = json::Value::array();
      outer["anyOf"].push_back(std::move(schema));
    }
    schema = std::move(outer);
  }
  const std::string text = schema_to_gbnf(schema);
  EXPECT_EQ(text.find("ws boolean"), std::string::npos);
  // A member rule ending in value marks the cut. The line feed in the search text keeps it from
  // matching the fixed object rule, where value is followed by more.
  EXPECT_NE(text.find("ws \":\" ws value\n"), std::string::npos);
  EXPECT_NO_THROW(Grammar{text});
}

TEST(GbnfDepth, FarTooDeepSchemaStopsAtTheLimit) {
  // Far deeper than any stack would take if the compiler followed it.
  const std::string text = schema_to_gbnf(nested_arrays(100000));
  Grammar grammar(text);
  EXPECT_EQ(rules_ending(grammar, "-arr"), kGbnfMaxSchemaDepth + 1);
  // 65 array rules, plus ten: root and the nine fixed ones.
  EXPECT_EQ(grammar.names().size(), kGbnfMaxSchemaDepth + 1 + 10);
}

// Gives one name per alternative, in order, and adds rules to the caller's list where a fixed rule
// won't do. Positions count from 1, and plain kinds use up a number too, so the enumeration in
// third place is "choice3" although it is the first to need a rule.
TEST(GbnfChoices, TheRuleNamesOfEachAlternative) {
  quorvel::engine::GbnfRuleList rules;
  const auto alternatives = quorvel::core::json::parse(R"([{"type":"string"},{"type":"number"},{"enum":["a"]}])");
  ASSERT_TRUE(alternatives.has_value());
  const auto names = quorvel::engine::choice_rule_names(*alternatives, "answer", rules);
  // Plain kinds refer to the fixed rules; the enum gets a rule of its own
  // under the name formed for its position.
  EXPECT_EQ(names, (std::vector<std::string>{"string", "number", "answer-choice3-enum"}));
  ASSERT_EQ(rules.rules().size(), 1U);
  EXPECT_EQ(rules.rules()[0].name, "answer-choice3-enum");
}

}  // namespace
