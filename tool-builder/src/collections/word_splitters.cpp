/*
 * Cuts text into words under several different rules of what separates them, what is too short and
 * which endings come off. Each next_ function reads one word from a position the caller holds and
 * returns an empty optional when it is done, so a caller can stop early or go on later with the
 * same cursor. The functions that return whole lists mostly start a fresh cursor and call one of
 * these readers until it is done. Readers that return std::string give copies, while those that
 * return string_view point into the text they were given.
 */
#include "quorvel/builder/collections/word_splitters.hpp"

#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/stems.hpp"
#include "collections/word_runs.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;
using detail::is_letter_or_digit;
using detail::next_piece_at;
using detail::next_run;

namespace {

using kit::cut_s;

// Repeats while the ending is there, so with "ed" the word "needed" goes to "need" and then to
// "ne". The ending must not be empty: any text ends with an empty one, and removing nothing would
// never finish.
std::string_view cut_pair(std::string_view text, std::string_view ending) {
  while (text.ends_with(ending)) text.remove_suffix(ending.size());
  return text;
}

// next_run asks which characters separate words, so the letter-or-digit test is turned round here.
bool alnum_separator(char32_t c) {
  return !is_letter_or_digit(c);
}

// Takes readers whose only state is a Cursor. Those that need a limit, an extra word or a
// separator have loops of their own further down.
template <class Step>
std::vector<std::string> drain(std::string_view text, Step step) {
  std::vector<std::string> out;
  Cursor pos = 0;
  while (auto piece = step(text, pos)) out.emplace_back(std::move(*piece));
  return out;
}

}  // namespace

// Skips runs of fewer than three bytes and goes on to the next, so an empty result means the end
// of the text and not a short word. The length is tested before stemming, so a stem may be shorter
// than three, and it counts bytes, so a two-letter word with an accented letter can pass.
std::optional<std::string> next_stemmed_word(std::string_view text, Cursor& pos) {
  while (auto piece = next_run(text, pos, alnum_separator))
    if (piece->size() >= 3) return library::stem_word(*piece);
  return std::nullopt;
}

// Has no length test, unlike next_stemmed_word: "a 12 cup" gives three results here, one for each
// run.
std::optional<std::string> next_stemmed_piece(std::string_view text, Cursor& pos) {
  const auto piece = next_run(text, pos, alnum_separator);
  if (!piece) return std::nullopt;
  return library::stem_word(*piece);
}

std::optional<std::string> next_alnum_word(std::string_view text, Cursor& pos) {
  const auto piece = next_run(text, pos, alnum_separator);
  if (!piece) return std::nullopt;
  return std::string(cut_s(*piece));
}

// The limit is tested before anything is read, so the position stays where it is once enough words
// are given. Only a word really found adds to the count. With limit 2 the third call returns
// nothing, and with limit 0 the first one does.
std::optional<std::string> next_leading_word(std::string_view text, std::size_t limit, CountingCursor& cursor) {
  if (cursor.given >= limit) return std::nullopt;
  auto word = next_alnum_word(text, cursor.pos);
  if (word) ++cursor.given;
  return word;
}

// The point counts as part of a word, which keeps "1.5" in one piece. It also means that a full
// stop stays on the word before it, as in "end.", and that a point standing alone is a piece.
std::optional<std::string_view> next_number_piece(std::string_view text, Cursor& pos) {
  return next_run(text, pos, [](char32_t c) { return c != U'.' && !is_letter_or_digit(c); });
}

// As with the point above, but for the hyphen: "well-known" is one piece, while "1.5" falls into
// "1" and "5".
std::optional<std::string_view> next_hyphenated_piece(std::string_view text, Cursor& pos) {
  return next_run(text, pos, [](char32_t c) { return c != U'-' && !is_letter_or_digit(c); });
}

std::optional<std::string_view> next_spaced_piece(std::string_view text, Cursor& pos) {
  return next_run(text, pos, [](char32_t c) { return c == U'_' || unicode::is_white_space(c); });
}

// Comma and full stop are not among the separators, so "red, blue" gives "red," with its comma and
// then "blue".
std::optional<std::string_view> next_clause_piece(std::string_view text, Cursor& pos) {
  return next_run(text, pos, [](char32_t c) {
    return c == U'!' || c == U'(' || c == U')' || c == U':' || c == U';' || c == U'?' || unicode::is_white_space(c);
  });
}

// Here comma and full stop do separate, so "3.5" comes out as "3" and "5".
std::optional<std::string> next_listed_word(std::string_view text, Cursor& pos) {
  const auto piece =
      next_run(text, pos, [](char32_t c) { return c == U',' || c == U'.' || unicode::is_white_space(c); });
  if (!piece) return std::nullopt;
  return std::string(*piece);
}

namespace {

// Blank pieces are passed over, so "red/ /blue" gives two results. That test has to come before
// decode_at, which needs a character to read. The first character may take several bytes;
// decode_at leaves after_first just behind it, and the rest is cut from there.
std::optional<std::string> next_capitalised_piece(std::string_view text, char32_t separator, Cursor& pos) {
  while (auto piece = next_piece_at(text, separator, pos)) {
    const std::string_view trimmed = unicode::trim(*piece);
    if (trimmed.empty()) continue;
    std::size_t after_first = 0;
    const char32_t first = unicode::decode_at(trimmed, after_first);
    return upper_first_letter(first, trimmed.substr(after_first));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> next_slash_choice(std::string_view text, Cursor& pos) {
  return next_capitalised_piece(text, U'/', pos);
}

// Reads the words of the title first and then offers the extra word once, as if it stood at the
// end. The position doubles as the state: up to the title's length the title is still being read,
// and one past it means that the extra has had its turn.
std::optional<std::string> next_list_title_word(std::string_view lowered_title, std::optional<std::string_view> extra,
                                                Cursor& pos) {
  // The "es" goes before cut_s has its turn, so "boxes" is already "box" by then. The four-byte
  // test is made on the word before any cutting, so what comes out may be shorter.
  const auto shaped = [](std::string_view word) { return std::string(cut_s(cut_pair(word, "es"))); };
  if (pos <= lowered_title.size()) {
    while (auto word = next_run(lowered_title, pos, unicode::is_white_space))
      if (word->size() >= 4) return shaped(*word);
    // Set before the extra is tested, so an extra that is missing or too short is not tried again.
    // For a title of 10 bytes this is 11, and the next call skips the whole block.
    pos = lowered_title.size() + 1;
    if (extra && extra->size() >= 4) return shaped(*extra);
  }
  return std::nullopt;
}

// The order is the other way round from next_list_title_word: cut_s first, then each "ed" at the
// end. A piece needs four bytes before cutting, so "used" passes and comes out as "us".
std::optional<std::string> next_key_part_stem(std::string_view text, char32_t separator, Cursor& pos) {
  while (auto piece = next_piece_at(text, separator, pos))
    if (piece->size() >= 4) return std::string(cut_pair(cut_s(*piece), "ed"));
  return std::nullopt;
}

// The whole piece is compared with the captured words before cut_s shortens it, so the captured
// list has to hold the uncut forms.
std::optional<std::string> next_key_part(std::string_view text, char32_t separator,
                                         std::span<const std::string_view> captured, Cursor& pos) {
  while (auto piece = next_piece_at(text, separator, pos))
    if (is_not_captured_word(*piece, captured)) return std::string(cut_s(*piece));
  return std::nullopt;
}

// Reading a stop word has already moved the position past it. Without the stopped flag in the
// cursor, the next call would go on with the words behind the stop word. The stop word itself is
// neither returned nor counted.
std::optional<std::string_view> next_word_before_stop_word(std::string_view text, std::size_t limit,
                                                           CountingCursor& cursor) {
  if (cursor.stopped || cursor.given >= limit) return std::nullopt;
  const auto word = next_run(text, cursor.pos, unicode::is_white_space);
  if (!word) return std::nullopt;
  for (std::string_view stop : kNameStopWords)
    if (*word == stop) {
      cursor.stopped = true;
      return std::nullopt;
    }
  ++cursor.given;
  return word;
}

std::vector<std::string> stemmed_words(std::string_view text) {
  return drain(text, next_stemmed_word);
}

std::vector<std::string> stemmed_alnum_words(std::string_view text) {
  return drain(text, next_stemmed_piece);
}

std::vector<std::string> alnum_words(std::string_view text) {
  return drain(text, next_alnum_word);
}

std::vector<std::string> first_words_without_s(std::string_view text, std::size_t limit) {
  std::vector<std::string> out;
  CountingCursor cursor;
  while (auto word = next_leading_word(text, limit, cursor)) out.push_back(std::move(*word));
  return out;
}

std::vector<std::string> words_at_space_comma_stop(std::string_view text) {
  return drain(text, next_listed_word);
}

std::vector<std::string> pieces_capitalised(std::string_view text, char32_t separator) {
  std::vector<std::string> out;
  Cursor pos = 0;
  while (auto piece = next_capitalised_piece(text, separator, pos)) out.push_back(std::move(*piece));
  return out;
}

// Title words come in their order, and the extra word, if it is long enough, comes last.
std::vector<std::string> long_words_without_es(std::string_view text, std::optional<std::string_view> extra) {
  std::vector<std::string> out;
  Cursor pos = 0;
  while (auto word = next_list_title_word(text, extra, pos)) out.push_back(std::move(*word));
  return out;
}

std::vector<std::string> snake_words_without_s_ed(std::string_view text, char32_t separator) {
  std::vector<std::string> out;
  Cursor pos = 0;
  while (auto word = next_key_part_stem(text, separator, pos)) out.push_back(std::move(*word));
  return out;
}

std::vector<std::string> uncaptured_snake_words(std::string_view text, char32_t separator,
                                                std::span<const std::string_view> captured) {
  std::vector<std::string> out;
  Cursor pos = 0;
  while (auto word = next_key_part(text, separator, captured, pos)) out.push_back(std::move(*word));
  return out;
}

// Gives one list for each phrase, an empty one where a phrase has no word of three bytes, so the
// result can be read by the phrase's index.
std::vector<std::vector<std::string>> stemmed_words_of_phrases(std::span<const std::string> phrases) {
  std::vector<std::vector<std::string>> out;
  out.reserve(phrases.size());
  for (const std::string& phrase : phrases) out.push_back(stemmed_words(phrase));
  return out;
}

// The limit counts the words kept, not the words read: filler uses up none of it, and reading goes
// on until enough others are found or the text ends.
std::vector<std::string_view> change_words_without_filler(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  Cursor pos = 0;
  while (out.size() < limit) {
    const auto word = next_run(text, pos, unicode::is_white_space);
    if (!word) break;
    if (is_not_change_filler_word(*word)) out.push_back(*word);
  }
  return out;
}

std::vector<std::string_view> name_words_before_stop_word(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> out;
  CountingCursor cursor;
  while (auto word = next_word_before_stop_word(text, limit, cursor)) out.push_back(*word);
  return out;
}

// Lines end at '\n', and a '\r' just before it is dropped. "a\r\n\nb" gives "a", an empty line and
// "b". A newline at the very end opens no further line, so "a\n" gives only "a", and an empty text
// gives no lines.
std::vector<std::string_view> first_lines(std::string_view text, std::size_t limit) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size() && lines.size() < limit) {
    const std::size_t end = text.find('\n', pos);
    // The last line has no newline and is taken as it stands. The break is needed because npos + 1
    // wraps to 0, which would start the text again.
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(pos));
      break;
    }
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// Marks inside a word stay: "(v1.2)," becomes "v1.2". A word of marks alone is trimmed to nothing
// and left out.
std::vector<std::string_view> words_trimmed_of_punctuation(std::string_view text) {
  constexpr std::string_view kMarks = "!(),.:;?";
  std::vector<std::string_view> out;
  Cursor pos = 0;
  while (auto word = next_run(text, pos, unicode::is_white_space)) {
    std::string_view w = *word;
    while (!w.empty() && kMarks.find(w.front()) != std::string_view::npos) w.remove_prefix(1);
    while (!w.empty() && kMarks.find(w.back()) != std::string_view::npos) w.remove_suffix(1);
    if (!w.empty()) out.push_back(w);
  }
  return out;
}

// Stops for good at a piece that is exactly "|", so "dogs", "|", "cats" gives one word. A bar
// inside a longer piece does not stop it.
std::vector<std::string> pieces_before_bar_without_s(std::span<const std::string_view> pieces, std::size_t limit) {
  std::vector<std::string> out;
  for (std::string_view piece : pieces) {
    if (out.size() >= limit || piece == "|") break;
    out.emplace_back(cut_s(piece));
  }
  return out;
}

std::vector<std::string> non_empty_texts_copied(std::span<const std::string_view> texts) {
  std::vector<std::string> out;
  for (std::string_view text : texts)
    if (!text.empty()) out.emplace_back(text);
  return out;
}

// A list with nothing in it leaves no entry, since front() needs an element. After one of those,
// positions in the result no longer match positions in lists.
std::vector<std::string> first_texts_of_lists(std::span<const std::vector<std::string>> lists) {
  std::vector<std::string> out;
  for (const auto& list : lists)
    if (!list.empty()) out.push_back(list.front());
  return out;
}

// Differs from stemmed_words_of_phrases in lowering each text first. The lowered copy lasts only
// to the end of its statement, which is enough because stemmed_words returns strings of its own.
std::vector<std::vector<std::string>> stemmed_words_of_each(std::span<const std::string> texts) {
  std::vector<std::vector<std::string>> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(stemmed_words(unicode::to_lower(text)));
  return out;
}

}  // namespace quorvel::builder
