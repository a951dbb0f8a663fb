#pragma once
// The lines of a letter template, one field a column, and a size written as
// two numbers ("3 x 2.4 m", "10ft by 12ft").

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::builder {

// "{name}" for the first column, "Due date: {due_date}" for the others;
// photo, picture and image columns left out; joined by line feeds.
std::string letter_field_lines(std::span<const std::string> column_names);

// A size: the two numbers as written and a unit ("m", "cm", "mm", "ft";
// "m" when none is written).
struct Dimensions {
  double first = 0;
  double second = 0;
  std::string unit;

  bool operator==(const Dimensions&) const = default;
};

// The first "<number> x <number>" or "<number> by <number>" of the text
// (each number with an optional unit); none when there is none.
std::optional<Dimensions> parse_dimensions(std::string_view text);

}  // namespace quorvel::builder
