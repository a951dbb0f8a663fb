#pragma once
// Plain texts of numbers and JSON values for the one-line texts the rule
// recipes write.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A whole number without a decimal point (through a 64-bit signed integer,
// so a value beyond its range is written as that range's bound); any other
// number in the shortest decimal form that reads back as it ("2.5").
std::string format_number_plain(double number);

// A JSON text with every "_" a space; a JSON number by format_number_plain;
// none for any other value.
std::optional<std::string> value_as_plain_text(const core::json::Value& value);

// A copy of the text under the key; "" when it is missing or not a text.
std::string json_string_field(const core::json::Value& object, std::string_view key);

// Where an action reads from or writes into ("from" / "into"): "*" is "the
// whole row", another text itself, an object "the_text_box", else "none".
std::string action_text_source(const core::json::Value& action, std::string_view key);

// The texts of a worked-out column answer's "then" other than "none", sorted
// by bytes without repeats; then_columns adds the two operands first.
std::vector<std::string> then_columns_sorted(const core::json::Value& answer);
std::vector<std::string> then_columns(std::string_view a, std::string_view b, const core::json::Value& answer);

}  // namespace quorvel::builder
