/*
 * Builds new text lists from given ones by converting, copying, reversing, extracting, trimming or
 * joining. The results own their strings, so the inputs need not outlive the call. Inputs are left
 * unchanged except in concat_lists_moved, which takes its lists by value and empties them into the
 * result.
 */
#include "quorvel/builder/collections/text_lists.hpp"

#include <algorithm>

#include "quorvel/builder/words/phrase_items.hpp"
#include "quorvel/builder/collections/trimmed_lines.hpp"
#include "quorvel/library/key_text.hpp"
#include "collections/text_set.hpp"

namespace quorvel::builder {

std::vector<std::string> snake_keys_of_texts(Texts texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(library::snake_key(text));
  return out;
}

std::vector<std::string> texts_with_spaces_for_underscores(Texts texts) {
  std::vector<std::string> out(texts.begin(), texts.end());
  // Works on the copies, one character for one, so "a__b" ends up with two spaces.
  for (std::string& text : out) std::replace(text.begin(), text.end(), '_', ' ');
  return out;
}

std::vector<std::string> clone_text_refs(std::span<const std::string_view> texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// Reverses the order of the texts, not their letters: {"ab", "c"} gives {"c", "ab"}.
std::vector<std::string> reversed_text_copies(Texts texts) {
  return std::vector<std::string>(texts.rbegin(), texts.rend());
}

// Takes at most one placeholder from a text, running from its first "{" to the next "}"; a text
// without such a pair is skipped and does not count towards the limit.
std::vector<std::string> brace_placeholders_not_listed(Texts texts, Texts listed, std::size_t limit) {
  const detail::TextSet set(listed);
  std::vector<std::string> out;
  for (const std::string& text : texts) {
    if (out.size() >= limit) break;
    // The whole text is looked up, not the placeholder inside it: listing "{name}" skips the text
    // "{name}" but not "Hi {name}!".
    if (set.contains(text)) continue;
    const std::size_t open = text.find('{');
    if (open == std::string::npos) continue;
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string::npos) continue;
    // Both braces are kept. In "Hi {name}!" open is 3 and close is 8, so the 6 characters "{name}"
    // are taken.
    out.push_back(text.substr(open, close - open + 1));
  }
  return out;
}

std::vector<std::string> collect_nonblank_trimmed_lines(Texts texts, std::size_t limit) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // The limit is tested before a line is fetched, so a limit of 0 reads nothing.
  while (out.size() < limit) {
    auto line = nonblank_trimmed_lines(texts, pos);
    if (!line) break;
    out.push_back(std::move(*line));
  }
  return out;
}

std::vector<std::string> collect_or_parts(std::string_view phrase, char separator) {
  return or_parts(phrase, separator);
}

// A text that is present but empty is kept, so the size tells how many of the two were present.
std::vector<std::string> optional_text_pair(const std::optional<std::string>& first,
                                            const std::optional<std::string>& second) {
  std::vector<std::string> out;
  if (first) out.push_back(*first);
  if (second) out.push_back(*second);
  return out;
}

std::vector<std::string> concat_lists_moved(std::optional<std::vector<std::string>> first,
                                            std::optional<std::vector<std::string>> second,
                                            std::optional<std::vector<std::string>> third) {
  // Takes over the first list's contents, then appends the others by moving their strings. An
  // absent list counts as empty.
  std::vector<std::string> out = first ? std::move(*first) : std::vector<std::string>{};
  for (auto* list : {&second, &third})
    if (*list)
      out.insert(out.end(), std::make_move_iterator((*list)->begin()), std::make_move_iterator((*list)->end()));
  return out;
}

// Null pointers are allowed and add nothing. The strings are copied, so the same list may be given
// twice.
std::vector<std::string> concat_lists_cloned(const std::vector<std::string>* first,
                                             const std::vector<std::string>* second,
                                             const std::vector<std::string>* third) {
  std::vector<std::string> out;
  for (const auto* list : {first, second, third})
    if (list != nullptr) out.insert(out.end(), list->begin(), list->end());
  return out;
}

}  // namespace quorvel::builder
