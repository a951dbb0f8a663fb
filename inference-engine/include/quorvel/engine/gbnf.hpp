#pragma once
// Turns a JSON Schema into the text of a GBNF grammar, so that a model held to
// the grammar can only write JSON of the schema's shape.
//
// The compiler understands "anyOf", "oneOf", "enum", "type", "properties",
// "required" and "items" and ignores every other keyword. It never fails:
// whatever it cannot understand compiles to one of the fixed rules ("object",
// "value", ...), which admit more than the schema meant but still only JSON.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::engine {

// Schemas come from files and pages, so nesting is bounded instead of being
// followed until the stack runs out. The schema handed in is at depth 0 and
// each step into an "anyOf"/"oneOf" element, "items" or a property value goes
// one deeper; a sub-schema deeper than this limit is not compiled but takes
// the generic "value" rule (any JSON value) in its parent's rule.
inline constexpr std::size_t kGbnfMaxSchemaDepth = 64;

struct GbnfRule {
  std::string name;
  std::string body;
};

// The rules a compile appends, in the order they were appended (every rule
// after the rules it refers to). No two rules share a name: a name that is
// taken already gets the smallest number from 2 on that makes it free
// ("root-a-b-kv", then "root-a-b-kv2", ...), so two keys that clean to one
// name keep a rule each.
class GbnfRuleList {
 public:
  // Appends the rule and answers the name it was given.
  std::string append(std::string name, std::string body);
  const std::vector<GbnfRule>& rules() const { return rules_; }

 private:
  std::vector<GbnfRule> rules_;
  // Every name in use, with the next number to try when it is proposed again.
  std::unordered_map<std::string, std::uint32_t> next_suffix_;
};

// The whole grammar: "root ::= ws <reference>", the compiled rules one a line,
// then the fixed rules (value, object, array, string, number, integer,
// boolean, null, ws). Every line ends with a line feed.
std::string schema_to_gbnf(const core::json::Value& schema);

// Compiles `schema` under the proposed name `name`, appending the rules it
// needs, and answers the reference its parent writes: a rule name or one of
// the fixed rule names.
std::string gbnf_rule_for_schema(const core::json::Value& schema, std::string_view name, GbnfRuleList& rules);

// A proposed name as a rule name: ASCII letters in small case, digits and "-"
// kept, everything else "-", runs of "-" made one, no "-" at either end.
std::string gbnf_rule_name(std::string_view proposed);

std::vector<std::string> choice_rule_names(const core::json::Value& alternatives, std::string_view name,
                                           GbnfRuleList& rules);

}  // namespace quorvel::engine
