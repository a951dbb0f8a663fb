#pragma once
// Measures a note names ("82.3 kg", "5.2 km in 27:45") put in the columns of
// a tool that keep them: a column of weights, of distances or of times,
// each in the unit its name says ("weight_kg", "distance_mi", "minutes").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/core/written.hpp"

namespace quorvel::fallback {

// What a column keeps, by its name's words: a quantity, the unit it is kept
// in, and whether it is kept as text (a time "27:45" in a column of words).
struct MeasureColumn {
  core::written::Quantity kind = core::written::Quantity::Mass;
  std::string unit;
  bool text = false;
};
std::optional<MeasureColumn> measure_column(std::string_view name, bool holds_numbers);

// The measures of `text` in the columns of their kind (`columns`, those of
// them in `numbers` holding numbers), each column taking the first measure
// of its kind: the values set in `row`, and the measures' places in `text`.
std::vector<core::written::Span> put_measures(std::string_view text, const std::vector<std::string>& columns,
                                              const std::vector<std::string>& numbers, core::json::Value& row);

// `words` without the measures' texts and the small words they leave at its
// ends ("ran 5.2 km in 27:45" is "ran").
std::string words_without(std::string_view words, std::string_view text, const std::vector<core::written::Span>& spans);

}  // namespace quorvel::fallback
