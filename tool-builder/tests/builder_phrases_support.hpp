#pragma once
// Helpers of the phrase-layer tests: a value as compact text, a value from
// its text, a column as lists describe it, and a part of a page.

#include <string>
#include <string_view>
#include <utility>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace phrases_test {

using Value = quorvel::core::json::Value;

inline std::string compact(const Value& value) {
  return quorvel::core::json::to_text(value).value();
}

inline Value parse(std::string_view text) {
  return quorvel::core::json::parse(text).value();
}

inline Value column(std::string name, std::string holds = "text") {
  return Value{{"name", name}, {"holds", holds}};
}

inline quorvel::core::WidgetNode part(std::string type, std::string title = "", std::string key = "",
                                      Value props = Value()) {
  quorvel::core::WidgetNode w;
  w.id = type + "-" + title;
  w.widget_type = std::move(type);
  w.title = std::move(title);
  w.binding_key = std::move(key);
  w.props = std::move(props);
  return w;
}

}  // namespace phrases_test
