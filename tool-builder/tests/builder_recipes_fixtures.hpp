#pragma once
// A small tool for the button-rule tests: lists with titles and specs,
// rows-of links, a writing box and services, and one button wired by rule.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/recipes/button_wiring.hpp"
#include "quorvel/core/json.hpp"

namespace recipes_test {

namespace builder = quorvel::builder;
using Value = quorvel::core::json::Value;
using Texts = std::vector<std::string>;

inline Value J(std::string_view text) {
  return quorvel::core::json::parse(text).value();
}

inline std::string compact(const Value& value) {
  return quorvel::core::json::to_text(value).value_or("<no JSON form>");
}

// A list: its key, title, columns and spec (the title goes under "__title").
inline builder::TitledListSpec titled(std::string key, std::string title, Texts columns, std::string_view spec = "{}") {
  builder::TitledListSpec list;
  list.key = std::move(key);
  list.columns = std::move(columns);
  list.spec = J(spec);
  list.spec["__title"] = std::move(title);
  return list;
}

inline builder::ServiceOffer service(std::string name, Texts needs, Texts gives, bool sends = false) {
  builder::ServiceOffer offer;
  offer.name = std::move(name);
  offer.needs = std::move(needs);
  offer.gives = std::move(gives);
  offer.sends = sends;
  return offer;
}

struct Tool {
  std::vector<builder::TitledListSpec> lists;
  std::vector<builder::RowsOfLink> links;
  std::optional<builder::TextBoxRef> box;
  std::vector<builder::ServiceOffer> services;

  // The button's final actions as one JSON array, for the proposals given as
  // a JSON array text.
  Value wire(std::string_view proposed, std::string_view button, std::string_view request = "") const {
    const Value proposals = J(proposed);
    const std::vector<Value> items(proposals.begin(), proposals.end());
    const std::vector<Value> result =
        builder::wire_buttons_by_rule(items, lists, links, box, services, request, button);
    return Value(result);
  }
};

// The actions equal the expected JSON text (kinds matter: 1 is not 1.0).
inline ::testing::AssertionResult same_json(const Value& actual, std::string_view expected) {
  if (quorvel::core::json::json_equal(actual, J(expected))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got " << compact(actual) << "\n    wanted " << expected;
}

}  // namespace recipes_test
