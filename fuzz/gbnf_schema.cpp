// The JSON Schema to grammar compiler, over any JSON value. The grammar it
// writes must be one the model server reads: one "name ::= body" rule a line,
// no name twice, every name a body refers to defined, brackets balanced; and
// every literal of the compiled rules, read as the grammar's escapes say, must
// be a piece of JSON (a whole string, number or word, or one punctuation mark).

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/engine/gbnf.hpp"

namespace engine = quorvel::engine;
namespace json = quorvel::core::json;

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Body {
  std::vector<std::string> names;
  std::vector<std::string> literals;  // unescaped
};

// Cuts a rule body into its pieces; a piece the grammar does not have is a finding.
Body scan_body(std::string_view body, const std::string& grammar) {
  Body out;
  int depth = 0;
  std::size_t i = 0;
  while (i < body.size()) {
    const char c = body[i];
    if (c == ' ') {
      ++i;
    } else if (c == '"') {
      std::string literal;
      ++i;
      while (true) {
        FUZZ_CHECK(i < body.size(), grammar);
        if (body[i] == '"') break;
        if (body[i] != '\\') {
          literal.push_back(body[i++]);
          continue;
        }
        FUZZ_CHECK(i + 1 < body.size(), grammar);
        const char e = body[i + 1];
        i += 2;
        if (e == '"' || e == '\\') {
          literal.push_back(e);
        } else if (e == 'n') {
          literal.push_back('\n');
        } else if (e == 'r') {
          literal.push_back('\r');
        } else if (e == 't') {
          literal.push_back('\t');
        } else {
          FUZZ_CHECK(e == 'x' && i + 1 < body.size() && hex(body[i]) >= 0 && hex(body[i + 1]) >= 0, grammar);
          literal.push_back(static_cast<char>(hex(body[i]) * 16 + hex(body[i + 1])));
          i += 2;
        }
      }
      ++i;
      out.literals.push_back(std::move(literal));
    } else if (c == '[') {
      ++i;
      while (i < body.size() && body[i] != ']') i += body[i] == '\\' ? 2 : 1;
      FUZZ_CHECK(i < body.size(), grammar);
      ++i;
    } else if (c == '(') {
      ++depth;
      ++i;
    } else if (c == ')') {
      FUZZ_CHECK(--depth >= 0, grammar);
      ++i;
    } else if (c == '|' || c == '*' || c == '+' || c == '?') {
      ++i;
    } else if (c == '{') {
      // A bounded repetition: {m}, {m,} or {m,n}.
      ++i;
      while (i < body.size() && ((body[i] >= '0' && body[i] <= '9') || body[i] == ',')) ++i;
      FUZZ_CHECK(i < body.size() && body[i] == '}', grammar);
      ++i;
    } else {
      FUZZ_CHECK(is_name_char(c), grammar);
      const std::size_t from = i;
      while (i < body.size() && is_name_char(body[i])) ++i;
      out.names.emplace_back(body.substr(from, i - from));
    }
  }
  FUZZ_CHECK(depth == 0, grammar);
  return out;
}

bool is_json_piece(const std::string& literal) {
  if (literal.size() == 1 && std::string_view("{}[],:").find(literal[0]) != std::string_view::npos) return true;
  const auto value = json::parse(literal);
  return value.has_value() && !value->is_object() && !value->is_array();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto schema = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!schema) return 0;
  const std::string grammar = engine::schema_to_gbnf(*schema);
  FUZZ_CHECK(!grammar.empty() && grammar.back() == '\n', grammar);
  FUZZ_CHECK(grammar.starts_with("root ::= ws "), grammar);

  std::set<std::string> defined;
  std::vector<std::string> used;
  bool fixed = false;
  std::string_view rest = grammar;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    const std::size_t arrow = line.find(" ::= ");
    FUZZ_CHECK(arrow != std::string_view::npos && arrow > 0, grammar);
    const std::string name(line.substr(0, arrow));
    for (char c : name) FUZZ_CHECK(is_name_char(c), grammar);
    FUZZ_CHECK(defined.insert(name).second, grammar);
    // The fixed rules close every grammar; they are checked by the unit tests.
    fixed = fixed || name == "value";
    const Body body = scan_body(line.substr(arrow + 5), grammar);
    used.insert(used.end(), body.names.begin(), body.names.end());
    if (fixed) continue;
    for (const std::string& literal : body.literals) {
      FUZZ_CHECK(json::is_valid_utf8(literal), grammar);
      FUZZ_CHECK(is_json_piece(literal), literal + "\n" + grammar);
    }
  }
  for (const std::string& name : used) FUZZ_CHECK(defined.contains(name), name + "\n" + grammar);
  return 0;
}
