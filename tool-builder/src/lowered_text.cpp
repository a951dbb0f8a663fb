/*
 * Lower-cases a text while recording, for each lower-cased byte, where its typed character starts.
 * Searches run on the lower-cased form, and the record turns the place found into a typed offset.
 * The record ends with the typed length, so an offset at the very end can be looked up too.
 */
#include "lowered_text.hpp"

#include <algorithm>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder::detail {

std::size_t LoweredText::typed_offset(std::size_t lowered_offset) const {
  if (lowered_offset >= text.size()) return typed_at.back();
  const std::size_t at = typed_at[lowered_offset];
  // For "İa" the record is 0, 0, 0, 2, 3: offset 1 shares its entry with offset 0, so the walk
  // goes on to entry 3 and answers 2.
  if (lowered_offset == 0 || typed_at[lowered_offset - 1] != at) return at;
  // Inside a character: the next character's start.
  std::size_t next = lowered_offset;
  while (next < text.size() && typed_at[next] == at) ++next;
  return typed_at[next];
}

LoweredText lower_with_offsets(std::string_view typed) {
  LoweredText out;
  out.text.reserve(typed.size());
  out.typed_at.reserve(typed.size() + 1);
  std::size_t pos = 0;
  while (pos < typed.size()) {
    const std::size_t start = pos;
    const unsigned char byte = static_cast<unsigned char>(typed[pos]);
    if (byte < 0x80) {
      out.text.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : static_cast<char>(byte));
      out.typed_at.push_back(start);
      ++pos;
      continue;
    }
    core::unicode::decode_at(typed, pos);
    // A decode that moves nothing still uses up one byte, or the loop would never end.
    if (pos == start) pos = start + 1;
    const std::string lowered = core::unicode::to_lower(typed.substr(start, pos - start));
    out.text += lowered;
    out.typed_at.insert(out.typed_at.end(), lowered.size(), start);
  }
  out.typed_at.push_back(typed.size());
  return out;
}

std::string_view cut_at_earliest(std::string_view typed, std::span<const std::string_view> phrases) {
  const LoweredText lowered = lower_with_offsets(typed);
  std::size_t earliest = std::string::npos;
  // npos is the largest size_t, so a phrase that is absent never wins the minimum.
  for (std::string_view phrase : phrases) earliest = std::min(earliest, lowered.text.find(phrase));
  if (earliest == std::string::npos) return typed;
  return typed.substr(0, lowered.typed_at[earliest]);
}

}  // namespace quorvel::builder::detail
