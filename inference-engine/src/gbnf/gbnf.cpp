// JSON Schema to GBNF. Rules are appended after the rules they refer to, and
// each rule's name is the cleaned path of proposed names that led to it.

#include "quorvel/engine/gbnf.hpp"

#include "quorvel/core/json_members.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "quorvel/core/unicode.hpp"

namespace quorvel::engine {
namespace json = core::json;
namespace {

// The rules every grammar ends with. The backslash sequences are the grammar's
// own escapes. White space between tokens is bounded as the server's own
// schema converter bounds it (nothing, a blank, or one line break and an
// indent of at most 20): a model held to a grammar whose white space may run
// on writes white space until its token limit.
constexpr std::string_view kFixedRules = R"fixed(value ::= object | array | string | number | boolean | null
object ::= "{" ws ( string ":" ws value ( "," ws string ":" ws value )* )? "}" ws
array ::= "[" ws ( value ( "," ws value )* )? "]" ws
string ::= "\"" ( [^"\\\x7F\x00-\x1F] | "\\" ( ["\\/bfnrt] | "u" [0-9a-fA-F] [0-9a-fA-F] [0-9a-fA-F] [0-9a-fA-F] ) )* "\"" ws
number ::= ( "-" )? ( [0-9] | [1-9] [0-9]+ ) ( "." [0-9]+ )? ( [eE] [-+]? [0-9]+ )? ws
integer ::= ( "-" )? ( [0-9] | [1-9] [0-9]+ ) ws
boolean ::= ( "true" | "false" ) ws
null ::= "null" ws
ws ::= ( " " | "\n" [ \t]{0,20} )?
)fixed";
static_assert(kFixedRules.size() == 547);

const char kHex[] = "0123456789abcdef";

const json::Value* member(const json::Value& schema, const char* key) {
  if (!schema.is_object()) return nullptr;
  const auto it = schema.find(key);
  return it == schema.end() ? nullptr : &*it;
}

bool non_empty_array(const json::Value* value) {
  return value != nullptr && value->is_array() && !value->empty();
}

// A text the model must write verbatim as a JSON string, put into the grammar.
// Two escapes stack here: first the JSON string form (quote and backslash
// escaped, control characters and DEL as \u00xx, which the grammar's own
// "string" rule would also demand), then the GBNF literal form of that JSON
// text (quote and backslash escaped once more). A byte that starts no
// well-formed UTF-8 sequence becomes U+FFFD, so what the grammar admits is
// always JSON.
void append_json_literal(std::string& out, std::string_view text) {
  out += "\"\\\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t len = core::unicode::sequence_length(text, i);
      if (len == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else {
        out.append(text, i, len);
        i += len;
      }
      continue;
    }
    if (c == '"') {
      out += "\\\\\\\"";  // JSON \" written as a GBNF literal: \\\"
    } else if (c == '\\') {
      out += "\\\\\\\\";  // JSON \\ written as a GBNF literal: \\\\ (four)
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\\\u00";  // JSON \u00xx with its backslash doubled
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(static_cast<char>(c));
    }
    ++i;
  }
  out += "\\\"\"";
}

template <class Int>
void append_integer(std::string& out, Int value) {
  char buf[24];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  out.append(buf, end);
}

// One alternative of an "enum": the value as JSON text, or any value where a
// literal cannot stand for it (null, arrays, objects).
void append_enum_alternative(std::string& out, const json::Value& value) {
  using T = json::Value::value_t;
  switch (value.type()) {
    case T::boolean: out += value.get<bool>() ? "\"true\" ws" : "\"false\" ws"; return;
    case T::number_integer:
      out.push_back('"');
      append_integer(out, value.get<std::int64_t>());
      out += "\" ws";
      return;
    case T::number_unsigned:
      out.push_back('"');
      append_integer(out, value.get<std::uint64_t>());
      out += "\" ws";
      return;
    case T::number_float:
      out.push_back('"');
      json::append_double(out, value.get<double>());
      out += "\" ws";
      return;
    case T::string:
      append_json_literal(out, value.get_ref<const std::string&>());
      out += " ws";
      return;
    default: out += "value"; return;
  }
}

std::string compile(const json::Value& schema, const std::string& name, GbnfRuleList& rules, std::size_t depth);

std::string compile_alternatives(const json::Value& alternatives, const std::string& name, GbnfRuleList& rules,
                                 std::size_t depth) {
  std::string body = "( ";
  std::size_t k = 0;
  for (const auto& element : alternatives) {
    std::string proposed = name + "-choice";
    append_integer(proposed, ++k);
    if (k > 1) body += " | ";
    body += compile(element, proposed, rules, depth + 1);
  }
  body += " )";
  return rules.append(gbnf_rule_name(name + "-any"), std::move(body));
}

std::string compile_enum(const json::Value& values, const std::string& name, GbnfRuleList& rules) {
  std::string body = "( ";
  bool first = true;
  for (const auto& value : values) {
    if (!first) body += " | ";
    first = false;
    append_enum_alternative(body, value);
  }
  body += " )";
  return rules.append(gbnf_rule_name(name + "-enum"), std::move(body));
}

// The largest item count a bound may name; a larger one is not read, so that
// a grammar never spells out thousands of items.
constexpr std::uint64_t kMostBoundItems = 1000;

// The schema's "minItems" or "maxItems" when it is a whole number from 0 to
// kMostBoundItems.
std::optional<std::uint64_t> item_bound(const json::Value& schema, const char* key) {
  const json::Value* bound = member(schema, key);
  if (bound == nullptr || !bound->is_number_unsigned()) return std::nullopt;
  const auto count = bound->get<std::uint64_t>();
  if (count > kMostBoundItems) return std::nullopt;
  return count;
}

// How often the part after the first item repeats: "*", "{n}", "{n,}" or
// "{n,m}".
std::string repeat_mark(std::uint64_t least, std::optional<std::uint64_t> most) {
  if (!most) return least == 0 ? "*" : "{" + std::to_string(least) + ",}";
  if (*most == least) return "{" + std::to_string(least) + "}";
  return "{" + std::to_string(least) + "," + std::to_string(*most) + "}";
}

// The items between the brackets, held to "minItems" and "maxItems": the
// model cannot write a list of the wrong length.
std::string compile_array(const json::Value& schema, const std::string& name, GbnfRuleList& rules, std::size_t depth) {
  const json::Value* items = member(schema, "items");
  if (items == nullptr) return "array";
  const std::string item = compile(*items, name + "-item", rules, depth + 1);
  const std::uint64_t least = item_bound(schema, "minItems").value_or(0);
  std::optional<std::uint64_t> most = item_bound(schema, "maxItems");
  if (most && *most < least) most.reset();
  std::string body = "\"[\" ws ";
  if (most && *most == 0) {
    body += "\"]\" ws";
    return rules.append(gbnf_rule_name(name + "-arr"), std::move(body));
  }
  // After the first item, at least least - 1 and at most most - 1 more.
  const std::uint64_t more_least = least == 0 ? 0 : least - 1;
  const std::optional<std::uint64_t> more_most = most ? std::optional<std::uint64_t>(*most - 1) : std::nullopt;
  std::string list = item;
  if (!more_most || *more_most > 0) {
    list += " ( \",\" ws ";
    list += item;
    list += " )";
    list += repeat_mark(more_least, more_most);
  }
  if (least == 0) {
    body += "( ";
    body += list;
    body += " )?";
  } else {
    body += list;
  }
  body += " \"]\" ws";
  return rules.append(gbnf_rule_name(name + "-arr"), std::move(body));
}

struct ObjectMember {
  std::string path;  // the proposed name of the property's schema
  std::string rule;  // the name of its key-and-value rule
  bool required;
};

// An object whose members are all optional may hold any subset of them, and
// only the present ones are separated by commas, so no member can own the
// comma before it. Each "-from" rule admits a non-empty subset of the members
// from its own on:
//   from(i) ::= kv(i) ( "," ws from(i+1) )? | from(i+1)
// with the last member's rule standing for the last from(). The rules grow
// with the number of members, not with the number of subsets.
std::string optional_members_chain(const std::vector<ObjectMember>& members, GbnfRuleList& rules) {
  std::string tail = members.back().rule;
  for (std::size_t i = members.size() - 1; i-- > 0;) {
    std::string body = members[i].rule;
    body += " ( \",\" ws ";
    body += tail;
    body += " )? | ";
    body += tail;
    tail = rules.append(gbnf_rule_name(members[i].path + "-from"), std::move(body));
  }
  return tail;
}

std::string compile_object(const json::Value& schema, const std::string& name, GbnfRuleList& rules, std::size_t depth) {
  const json::Value* properties = member(schema, "properties");
  if (properties == nullptr || !properties->is_object() || properties->empty()) return "object";

  std::unordered_set<std::string_view> required;
  if (const json::Value* listed = member(schema, "required"); listed != nullptr && listed->is_array()) {
    for (const auto& entry : *listed) {
      if (entry.is_string()) required.insert(entry.get_ref<const std::string&>());
    }
  }

  // Required members first, then the others, each group in key order.
  std::vector<ObjectMember> members;
  members.reserve(properties->size());
  bool any_required = false;
  for (const bool pass_required : {true, false}) {
    for (const auto& [key, sub] : properties->items()) {
      if (required.contains(key) != pass_required) continue;
      std::string path = name + "-" + key;
      std::string value = compile(sub, path, rules, depth + 1);
      std::string body;
      body.reserve(key.size() + value.size() + 24);
      append_json_literal(body, key);
      body += " ws \":\" ws ";
      body += value;
      std::string rule = rules.append(gbnf_rule_name(path + "-kv"), std::move(body));
      members.push_back({std::move(path), std::move(rule), pass_required});
      any_required = any_required || pass_required;
    }
  }

  std::string body = "\"{\" ws ";
  if (!any_required && members.size() > 1) {
    body += "( ";
    body += optional_members_chain(members, rules);
    body += " )? ";
  } else {
    // A required member comes first, so every later member has a present one
    // before it and can carry its own comma.
    for (std::size_t i = 0; i < members.size(); ++i) {
      const ObjectMember& m = members[i];
      if (i == 0) {
        body += m.required ? m.rule : "( " + m.rule + " )?";
      } else if (m.required) {
        body += "\",\" ws " + m.rule;
      } else {
        body += "( \",\" ws " + m.rule + " )?";
      }
      body += ' ';
    }
  }
  body += "\"}\" ws";
  return rules.append(gbnf_rule_name(name + "-obj"), std::move(body));
}

std::string compile(const json::Value& schema, const std::string& name, GbnfRuleList& rules, std::size_t depth) {
  if (depth > kGbnfMaxSchemaDepth) return "value";

  // "oneOf" counts only when there is no "anyOf" at all; an unusable "anyOf"
  // hides it.
  const json::Value* alternatives = member(schema, "anyOf");
  if (alternatives == nullptr) alternatives = member(schema, "oneOf");
  if (non_empty_array(alternatives)) return compile_alternatives(*alternatives, name, rules, depth);

  if (const json::Value* values = member(schema, "enum"); non_empty_array(values)) {
    return compile_enum(*values, name, rules);
  }

  std::string_view type = "object";
  if (const json::Value* t = member(schema, "type"); t != nullptr && t->is_string()) {
    type = t->get_ref<const std::string&>();
  }
  if (type == "null" || type == "boolean" || type == "integer" || type == "number" || type == "string") {
    return std::string(type);
  }
  if (type == "array") return compile_array(schema, name, rules, depth);
  if (type == "object") return compile_object(schema, name, rules, depth);
  return "value";
}

}  // namespace

std::string GbnfRuleList::append(std::string name, std::string body) {
  auto [it, fresh] = next_suffix_.try_emplace(name, 2);
  if (!fresh) {
    // A reference to the value stays valid when the map rehashes.
    std::uint32_t& next = it->second;
    std::string candidate;
    for (;;) {
      candidate = name;
      append_integer(candidate, next++);
      if (next_suffix_.try_emplace(candidate, 2).second) break;
    }
    name = std::move(candidate);
  }
  rules_.push_back({name, std::move(body)});
  return name;
}

std::string gbnf_rule_name(std::string_view proposed) {
  // Byte by byte: every byte of a non-ASCII character becomes "-" and the run
  // of dashes is made one, as for a single character.
  std::string out;
  out.reserve(proposed.size());
  for (const char ch : proposed) {
    char c = ch;
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
      c = '-';
    }
    if (c == '-' && (out.empty() || out.back() == '-')) continue;
    out.push_back(c);
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string gbnf_rule_for_schema(const json::Value& schema, std::string_view name, GbnfRuleList& rules) {
  return compile(schema, std::string(name), rules, 0);
}

std::string schema_to_gbnf(const json::Value& schema) {
  GbnfRuleList rules;
  const std::string root = gbnf_rule_for_schema(schema, "root", rules);
  std::size_t size = root.size() + kFixedRules.size() + 16;
  for (const auto& rule : rules.rules()) size += rule.name.size() + rule.body.size() + 6;
  std::string out;
  out.reserve(size);
  out += "root ::= ws ";
  out += root;
  out += '\n';
  for (const auto& rule : rules.rules()) {
    out += rule.name;
    out += " ::= ";
    out += rule.body;
    out += '\n';
  }
  out += kFixedRules;
  return out;
}

std::vector<std::string> choice_rule_names(const core::json::Value& alternatives, std::string_view name,
                                           GbnfRuleList& rules) {
  std::vector<std::string> out;
  const auto elements = core::json_array_elements(alternatives);
  for (std::size_t j = 0; j < elements.size(); ++j)
    out.push_back(
        gbnf_rule_for_schema(elements[j], std::string(name) + "-choice" + std::to_string(j + 1), rules));
  return out;
}

}  // namespace quorvel::engine
