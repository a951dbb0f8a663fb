#pragma once
// Plain texts of numbers and JSON values for the one-line texts the rule
// recipes write.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::builder {

struct ColourStage;

// A copy of the text under the key; "" when it is missing or not a text.
std::string json_string_field(const core::json::Value& object, std::string_view key);

// Where an action reads from or writes into ("from" / "into"): "*" is "the
// whole row", another text itself, an object "the_text_box", else "none".
std::string action_text_source(const core::json::Value& action, std::string_view key);

// The texts of a worked-out column answer's "then" other than "none", sorted
// by bytes without repeats; then_columns adds the two operands first.
std::vector<std::string> then_columns_sorted(const core::json::Value& answer);
std::vector<std::string> then_columns(std::string_view a, std::string_view b, const core::json::Value& answer);

// The number of the first (figure name, number) pair whose name is exactly
// the given one.
std::optional<double> sample_value_for_name(std::span<const std::pair<std::string, double>> samples,
                                            std::string_view name);

// Each stage as {"at_seconds", "tone", "word"}, in the given order (a time
// that is not finite written as null).
std::vector<core::json::Value> colour_word_values(std::span<const ColourStage> stages);

}  // namespace quorvel::builder
