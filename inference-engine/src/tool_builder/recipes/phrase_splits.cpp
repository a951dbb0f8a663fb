/*
 * Cuts phrases in two at a joining word, or returns what follows a known phrase. The "for" and
 * "that" splits take an earlier result and pass it through, so calls can be chained and the first
 * split found wins.
 */
#include "quorvel/builder/recipes/phrase_splits.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

// Cuts at the first occurrence only: "Ann to Bob to Cy" gives "Ann" and "Bob to Cy".
std::optional<TextSplit> split_at(std::string_view text, std::string_view separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  return TextSplit{std::string(text.substr(0, at)), std::string(text.substr(at + separator.size()))};
}

}  // namespace

std::optional<TextSplit> split_at_to(std::string_view text) {
  return split_at(text, " to ");
}

std::optional<TextSplit> split_at_for(std::optional<TextSplit> earlier, std::string_view text) {
  if (earlier) return earlier;
  return split_at(text, " for ");
}

std::optional<TextSplit> split_at_that(std::optional<TextSplit> earlier, std::string_view text) {
  if (earlier) return earlier;
  return split_at(text, " that ");
}

// Finds the phrase in `lowered` but cuts `typed`, which keeps the user's capitals. List order
// decides between phrases, not their place in the text. An empty result means nothing followed the
// phrase; no value means none was found.
std::optional<std::string> words_after_phrase(std::span<const std::string_view> phrases, std::string_view lowered,
                                              std::string_view typed) {
  for (std::string_view phrase : phrases) {
    const std::size_t at = lowered.find(phrase);
    if (at == std::string_view::npos || phrase.empty()) continue;
    // The byte of the phrase's last character (its closing blank).
    std::size_t cut = at + phrase.size() - 1;
    if (cut >= typed.size()) return std::string();
    while (cut < typed.size() && (static_cast<unsigned char>(typed[cut]) & 0xC0) == 0x80) ++cut;
    return std::string(core::unicode::trim(typed.substr(cut)));
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
