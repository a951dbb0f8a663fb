#pragma once
// Numbers and JSON values written as plain text for the one-line texts the
// builder writes.

#include <optional>
#include <string>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A whole number without a decimal point (through a 64-bit signed integer,
// so a value beyond its range is written as that range's bound); any other
// number in the shortest decimal form that reads back as it ("2.5").
std::string format_number_plain(double number);

// A JSON text with every "_" a space; a JSON number by format_number_plain;
// none for any other value.
std::optional<std::string> value_as_plain_text(const core::json::Value& value);

}  // namespace quorvel::builder
