/*
 * Cuts a text at each occurrence of one separator character and trims every piece. The pieces are
 * views, so the text must outlive them.
 */
#include "quorvel/builder/collections/word_collectors_with_filler_lists_and_limits.hpp"

#include <string>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

std::vector<std::string_view> split_trimmed_pieces(std::string_view text, char32_t separator) {
  std::string sep;
  core::unicode::append_utf8(sep, separator);
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(sep, start);
    // Empty pieces are kept: "a,,b" cut at a comma gives "a", "" and "b", and an empty text gives
    // one empty piece.
    if (at == std::string_view::npos) {
      out.push_back(core::unicode::trim(text.substr(start)));
      return out;
    }
    out.push_back(core::unicode::trim(text.substr(start, at - start)));
    start = at + sep.size();
  }
}

}  // namespace quorvel::builder
