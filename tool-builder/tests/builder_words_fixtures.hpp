/*
 * Turns short literals into the JSON values, parts and lists that the word-layer tests take as
 * input, and turns results back into single strings for comparison. Parts and lists send their
 * JSON text through the same parser, so a test names the fields it cares about and the rest keep
 * their defaults.
 */
#pragma once
// Small builders of parts, lists and JSON values for the word-layer tests.

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace words_test {

using Value = quorvel::core::json::Value;
using Texts = std::vector<std::string>;
using Views = std::vector<std::string_view>;

inline Value J(std::string_view text) {
  // The text must be valid JSON, since the result is unwrapped without a check.
  return quorvel::core::json::parse(text).value();
}

inline std::string compact(const Value& value) {
  return quorvel::core::json::to_text(value).value();
}

inline quorvel::core::WidgetNode part(std::string id, std::string kind, std::string title = "",
                                      std::string_view props = "{}", std::string binding = "") {
  quorvel::core::WidgetNode node;
  node.id = std::move(id);
  node.widget_type = std::move(kind);
  node.title = std::move(title);
  node.binding_key = std::move(binding);
  node.props = J(props);
  return node;
}

inline quorvel::builder::BuilderList list(std::string key, std::string title, Texts columns,
                                          std::string_view spec = "{}", std::string page = "",
                                          std::string part_id = "") {
  quorvel::builder::BuilderList l;
  l.key = std::move(key);
  l.title = std::move(title);
  l.columns = std::move(columns);
  l.spec = J(spec);
  l.page = std::move(page);
  l.part_id = std::move(part_id);
  return l;
}

template <class Table>
std::string joined(const Table& table) {
  std::string out;
  for (std::string_view entry : table) {
    // The test is on the output, so an empty first entry leaves no separator: "" and "a" give "a".
    if (!out.empty()) out += '|';
    out += entry;
  }
  return out;
}

}  // namespace words_test
