#pragma once
// A text lower-cased (full Unicode mapping) with, for every byte of the
// lower-cased form, the byte of the typed text it came from, so that a place
// found in the lower-cased text can cut the typed text on a character
// boundary even where lower-casing changes a letter's byte length ("İ" is 2
// bytes, its lower case 3).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder::detail {

struct LoweredText {
  std::string text;
  // typed_at[i]: where the typed character that gave lower-cased byte i
  // starts; one entry more than `text` has bytes, for the end.
  std::vector<std::size_t> typed_at;

  // The typed offset for a lower-cased offset: a place inside a character's
  // lower-cased bytes moves on to the next typed character; past the end,
  // the typed text's end.
  std::size_t typed_offset(std::size_t lowered_offset) const;
};

LoweredText lower_with_offsets(std::string_view typed);

// The typed text up to the earliest place where one of the phrases (lower
// case) begins in its lower-cased form; the whole text when none stands.
std::string_view cut_at_earliest(std::string_view typed, std::span<const std::string_view> phrases);

}  // namespace quorvel::builder::detail
