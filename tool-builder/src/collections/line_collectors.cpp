/*
 * Turns readers that yield one piece or line at a time into whole vectors, by calling them until
 * they yield nothing. The reading position lives in a local variable, so each call starts again at
 * the front of the text. Line collectors return views that need the source text kept alive, while
 * piece collectors return strings of their own.
 */
#include "quorvel/builder/collections/line_collectors.hpp"

#include "quorvel/builder/words/phrase_items.hpp"
#include "quorvel/builder/words/table_lines.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/builder/collections/document_lines.hpp"

namespace quorvel::builder {

namespace {

// The step has to move pos forward itself, as nothing here does. The limit is tested before each
// step, so a limit of 0 reads nothing and a full list leaves the rest of the text unread.
template <class Step>
std::vector<std::string_view> drain_lines(std::string_view text, std::size_t limit, Step step) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (lines.size() < limit) {
    const auto line = step(text, pos);
    if (!line) break;
    lines.push_back(*line);
  }
  return lines;
}

// Converting -1 to an unsigned type gives its largest value, a limit no real list reaches.
constexpr std::size_t kAll = static_cast<std::size_t>(-1);

}  // namespace

std::vector<std::string> collect_and_parts(std::string_view phrase, std::string_view separator) {
  return and_parts(phrase, separator);
}

std::vector<std::string> collect_or_parts_rules(std::string_view phrase, char separator) {
  return or_parts_rules(phrase, separator);
}

std::vector<std::string> collect_list_pieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto piece = next_piece_at_comma_slash_bar(text, pos)) out.push_back(std::move(*piece));
  return out;
}

std::vector<std::string> collect_trimmed_pieces(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto piece = next_trimmed_piece(text, separator, pos)) out.push_back(std::move(*piece));
  return out;
}

std::vector<std::string> collect_short_pieces(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto piece = next_short_piece(text, separator, pos)) out.push_back(std::move(*piece));
  return out;
}

std::vector<std::string_view> collect_nonblank_lines(std::string_view text, std::size_t limit) {
  return drain_lines(text, limit, next_nonblank_line);
}

std::vector<std::string_view> collect_nonblank_lines_all(std::string_view text) {
  return drain_lines(text, kAll, next_nonblank_line);
}

std::vector<std::string_view> collect_table_lines(std::string_view text) {
  return drain_lines(text, kAll, next_table_line);
}

std::vector<std::string_view> document_content_lines(std::string_view text) {
  return drain_lines(text, kAll, next_document_content_line);
}

// Texts that are blank after trimming vanish, so positions in the result need not match those in
// texts.
std::vector<std::string_view> trimmed_nonempty_texts(std::span<const std::string_view> texts) {
  std::vector<std::string_view> out;
  for (std::string_view text : texts) {
    const std::string_view trimmed = core::unicode::trim(text);
    if (!trimmed.empty()) out.push_back(trimmed);
  }
  return out;
}

}  // namespace quorvel::builder
