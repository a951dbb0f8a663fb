#pragma once
// Small list-of-text operations between the builder's bigger steps: names
// made keys or readable words, copies, reversals, letter placeholders, the
// lines of a text that carry something, and joined lists. Output follows
// input order unless a row says otherwise; texts are new copies, except in
// concat_lists_moved, which takes its lists over.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

using Texts = std::span<const std::string>;

// snake_key of every text (an empty key keeps its place).
std::vector<std::string> snake_keys_of_texts(Texts texts);
// Every "_" a space.
std::vector<std::string> texts_with_spaces_for_underscores(Texts texts);
std::vector<std::string> clone_text_refs(std::span<const std::string_view> texts);
// Copies, last first.
std::vector<std::string> reversed_text_copies(Texts texts);
// For each text in no entry of `listed`, the text between its first "{" and
// the next "}" (a text without both gives none), at most `limit` of them.
std::vector<std::string> brace_placeholders_not_listed(Texts texts, Texts listed, std::size_t limit);
// At most `limit` texts cut of white space, those shorter than 2 bytes passed
// over (nonblank_trimmed_lines).
std::vector<std::string> collect_nonblank_trimmed_lines(Texts texts, std::size_t limit);
// The pieces or_parts gives.
std::vector<std::string> collect_or_parts(std::string_view phrase, char separator);
// The first when present, then the second when present.
std::vector<std::string> optional_text_pair(const std::optional<std::string>& first,
                                            const std::optional<std::string>& second);
// The texts of the lists that are present, first to third.
std::vector<std::string> concat_lists_moved(std::optional<std::vector<std::string>> first,
                                            std::optional<std::vector<std::string>> second = std::nullopt,
                                            std::optional<std::vector<std::string>> third = std::nullopt);
std::vector<std::string> concat_lists_cloned(const std::vector<std::string>* first,
                                             const std::vector<std::string>* second = nullptr,
                                             const std::vector<std::string>* third = nullptr);

}  // namespace quorvel::builder
