/*
 * Cuts text into listed items, either one per call or as a whole list. The next_ functions share
 * one scheme: the caller starts `pos` at 0 and passes the same variable back with the same text,
 * and each call moves it past what was read until nothing is returned. The list builders run two
 * such cuts inside each other, an outer one at the given separator and an inner one at " and " or
 * " or ". Pieces that turn out empty or too long are dropped whole, and the search goes on with
 * the next one.
 */
#include "quorvel/builder/words/phrase_items.hpp"

#include "quorvel/builder/words/filler_words.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

namespace {

// The next piece at any of `separators` from `pos`, empty ones included;
// nothing once the last piece was given.
std::optional<std::string_view> next_cut(std::string_view text, std::string_view separators, std::size_t& pos) {
  // A `pos` equal to the size is still valid and gives the empty last piece; one past it means
  // finished. For "a,b" cut at a comma, `pos` goes 0, 2, 4, and 4 is past the size of 3.
  if (pos > text.size()) return std::nullopt;
  const std::size_t end = text.find_first_of(separators, pos);
  const std::size_t stop = end == std::string_view::npos ? text.size() : end;
  const std::string_view piece = text.substr(pos, stop - pos);
  pos = stop + 1;
  return piece;
}

// The next piece at the whole text `separator`.
std::optional<std::string_view> next_cut_text(std::string_view text, std::string_view separator, std::size_t& pos) {
  if (pos > text.size()) return std::nullopt;
  const std::size_t end = text.find(separator, pos);
  const std::size_t stop = end == std::string_view::npos ? text.size() : end;
  const std::string_view piece = text.substr(pos, stop - pos);
  // A match skips the whole separator: "a and b" cut at " and " moves `pos` from 0 to 6 and then
  // to 8, one past the size. The separator must not be empty, as `pos` would then stand still.
  pos = end == std::string_view::npos ? text.size() + 1 : end + separator.size();
  return piece;
}

// Repeated patterns all go: "or or tea" without "or " is "tea".
std::string_view strip_leading(std::string_view text, std::string_view pattern) {
  while (text.starts_with(pattern)) text.remove_prefix(pattern.size());
  return text;
}

std::size_t word_count(std::string_view text) {
  return kit::white_words(text).size();
}

// With `rules` set, a leading "either " is removed too and items of five or more words are
// skipped. The text is trimmed before stripping because the patterns match only at the very front.
std::optional<std::string> next_or_like(std::string_view piece, std::size_t& pos, bool rules) {
  while (auto sub = next_cut_text(piece, " or ", pos)) {
    std::string_view item = unicode::trim(*sub);
    if (rules) item = strip_leading(item, "either ");
    item = unicode::trim(strip_leading(item, "or "));
    if (item.empty() || (rules && word_count(item) >= 5)) continue;
    return std::string(item);
  }
  return std::nullopt;
}

template <class Step>
std::vector<std::string> items_of(std::string_view text, std::string_view separator, bool whole, Step step) {
  std::vector<std::string> out;
  std::size_t outer = 0;
  while (auto piece = whole ? next_cut_text(text, separator, outer) : next_cut(text, separator, outer)) {
    // The inner position starts afresh for each outer piece. With "/" outside and " or " inside,
    // "red or blue/green" gives "red" and "blue" from the first piece and "green" from the second.
    std::size_t inner = 0;
    while (auto item = step(*piece, inner)) out.push_back(std::move(*item));
  }
  return out;
}

// The limit counts characters after trimming, not bytes. Passing npos switches it off, since no
// count is larger.
std::optional<std::string> next_piece_where(std::string_view text, std::string_view separators, std::size_t& pos,
                                            std::size_t max_chars) {
  while (auto piece = next_cut(text, separators, pos)) {
    const std::string_view trimmed = unicode::trim(*piece);
    if (trimmed.empty() || unicode::char_count(trimmed) > max_chars) continue;
    return std::string(trimmed);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> and_parts(std::string_view text, std::string_view separator) {
  return items_of(text, separator, true, next_short_and_item);
}

std::vector<std::string> or_parts(std::string_view text, char separator) {
  // The view points at the parameter itself, which lives until items_of has returned.
  return items_of(text, std::string_view(&separator, 1), false, next_or_item);
}

std::vector<std::string> or_parts_rules(std::string_view text, char separator) {
  return items_of(text, std::string_view(&separator, 1), false, next_short_or_item);
}

std::optional<std::string> next_short_and_item(std::string_view piece, std::size_t& pos) {
  while (auto sub = next_cut_text(piece, " and ", pos)) {
    std::string item = tidy_listed_item(*sub);
    // Words are counted after tidying, so "the big red garden shed" passes with four words.
    if (!item.empty() && word_count(item) < 5) return item;
  }
  return std::nullopt;
}

std::optional<std::string> next_or_item(std::string_view piece, std::size_t& pos) {
  return next_or_like(piece, pos, false);
}

std::optional<std::string> next_short_or_item(std::string_view piece, std::size_t& pos) {
  return next_or_like(piece, pos, true);
}

std::string tidy_listed_item(std::string_view text) {
  std::string_view item = unicode::trim(text);
  // The patterns are tried once each in this order, so "and the tea" loses both words but "the a
  // tea" keeps its "a". They are lower case, so "The tea" is not stripped unless it was lowered
  // first, as tidy_items_lowered does.
  for (std::string_view pattern : {"and ", "or ", "a ", "an ", "the ", "one for "}) item = strip_leading(item, pattern);
  item = unicode::trim(item);
  // Blank text must stop here, before a first character is decoded.
  if (item.empty()) return std::string();
  const std::string spaced = kit::spaced(item);
  std::size_t pos = 0;
  const char32_t first = unicode::decode_at(spaced, pos);
  return *upper_first_letter(first, std::string_view(spaced).substr(pos));
}

// Blank texts stay in the result as empty strings, so each result has the same index as its text.
std::vector<std::string> tidy_items_lowered(std::span<const std::string> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(tidy_listed_item(unicode::to_lower(text)));
  return out;
}

std::optional<std::string> next_piece_at_comma_slash_bar(std::string_view text, std::size_t& pos) {
  return next_piece_where(text, ",/|", pos, std::string_view::npos);
}

std::optional<std::string> next_trimmed_piece(std::string_view text, char separator, std::size_t& pos) {
  return next_piece_where(text, std::string_view(&separator, 1), pos, std::string_view::npos);
}

std::optional<std::string> next_short_piece(std::string_view text, char separator, std::size_t& pos) {
  return next_piece_where(text, std::string_view(&separator, 1), pos, 60);
}

std::optional<std::string> next_word_without_trailing_s(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    // Step over white space, then take the word that follows.
    std::size_t start = pos;
    while (start < text.size()) {
      // decode_at moves the position it is given, so a copy is used and `start` follows only over
      // white space. Otherwise the first letter of the word would be lost.
      std::size_t next = start;
      if (!unicode::is_white_space(unicode::decode_at(text, next))) break;
      start = next;
    }
    std::size_t end = start;
    while (end < text.size()) {
      std::size_t next = end;
      if (unicode::is_white_space(unicode::decode_at(text, next))) break;
      end = next;
    }
    pos = end;
    if (start == end) return std::nullopt;
    const std::string_view word = kit::cut_s(text.substr(start, end - start));
    // The length is tested after cut_s, and shorter words are passed over: "in May" skips "in" and
    // gives "May".
    if (word.size() >= 3) return std::string(word);
  }
  return std::nullopt;
}

// Appends to `out` without clearing it. Each other character becomes one space, however many bytes
// it has, so "tea/milk" adds "tea milk".
void push_alnum_or_space(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_at(text, pos);
    if (unicode::is_alphabetic(c) || unicode::is_numeric(c))
      out.append(text.substr(at, pos - at));
    else
      out.push_back(' ');
  }
}

bool any_text_word_in_request(std::span<const std::string> texts, std::string_view prepared) {
  for (const std::string& text : texts)
    for (std::string_view word : kit::white_words(text))
      if (has_word_start(word, prepared)) return true;
  return false;
}

}  // namespace quorvel::builder
