#pragma once
// The ways the builder cuts a text into words and shapes each piece: where
// it cuts (at characters that are neither letters nor digits, at white
// space, at one given character, at a few punctuation marks), which pieces
// it passes over, and whether a piece is stemmed, lower-cased, capitalised
// or loses a plural ending. The next_* steps read a text from a byte
// position on and give one piece per call; the collectors drain them.
// Lengths are UTF-8 bytes; letters and digits are the Unicode Alphabetic and
// Numeric characters; views point into the caller's text.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::builder {

// The steps and collectors the parts library's stemmer shares with the
// builder (quorvel/library/stems.hpp): pieces between characters that are
// not letters or digits, lower-cased and stemmed, and stems at a character.
using library::collect_stems;
using library::collect_stems_2;
using library::next_alnum_piece;
using library::next_stemmed_word_lower;
using library::stemmed_words_lower;

// A step that stops after a number of pieces: where it reads, and how many
// it has given.
struct CountingCursor {
  std::size_t pos = 0;
  std::size_t given = 0;
  bool stopped = false;
};

// ---- steps over the pieces between characters that are not letters or digits
std::optional<std::string> next_stemmed_word(std::string_view text, Cursor& pos);        // 3 bytes or more, stemmed
std::optional<std::string> next_stemmed_piece(std::string_view text, Cursor& pos);       // stemmed, case kept
std::optional<std::string> next_alnum_word(std::string_view text, Cursor& pos);          // trailing s cut
// As next_alnum_word, ending after `limit` pieces given.
std::optional<std::string> next_leading_word(std::string_view text, std::size_t limit, CountingCursor& cursor);
// ---- steps that keep a few more characters inside a piece
std::optional<std::string_view> next_number_piece(std::string_view text, Cursor& pos);      // letters, digits, "."
std::optional<std::string_view> next_hyphenated_piece(std::string_view text, Cursor& pos);  // letters, digits, "-"
// ---- steps that cut at white space and a few characters
std::optional<std::string_view> next_spaced_piece(std::string_view text, Cursor& pos);  // and "_"
std::optional<std::string_view> next_clause_piece(std::string_view text, Cursor& pos);  // and ! ( ) : ; ?
std::optional<std::string> next_listed_word(std::string_view text, Cursor& pos);        // and "," "."
// ---- steps at one character
// Pieces at "/" that are not blank, trimmed, the first character upper-cased
// by its full mapping.
std::optional<std::string> next_slash_choice(std::string_view text, Cursor& pos);
// The white-space words of a (lower-cased) list title, then `extra` (the
// list's first column name), each of 4 bytes or more, with trailing "es"
// then trailing "s" cut.
std::optional<std::string> next_list_title_word(std::string_view lowered_title, std::optional<std::string_view> extra,
                                                Cursor& pos);
// Pieces at `separator` of 4 bytes or more, trailing "s" then "ed" cut.
std::optional<std::string> next_key_part_stem(std::string_view text, char32_t separator, Cursor& pos);
// Pieces at `separator` that is_not_captured_word keeps, trailing "s" cut.
std::optional<std::string> next_key_part(std::string_view text, char32_t separator,
                                         std::span<const std::string_view> captured, Cursor& pos);
// The white-space words, at most `limit` (3 for the box-naming rule), none
// from the first stop word on.
std::optional<std::string_view> next_word_before_stop_word(std::string_view text, std::size_t limit,
                                                           CountingCursor& cursor);

inline constexpr std::array<std::string_view, 9> kNameStopWords = {"a",    "in",   "its",   "own",     "box",
                                                                   "into", "from", "their", "separate"};

// ---- collectors ----------------------------------------------------------------
std::vector<std::string> stemmed_words(std::string_view text);
std::vector<std::string> stemmed_alnum_words(std::string_view text);
std::vector<std::string> alnum_words(std::string_view text);
std::vector<std::string> first_words_without_s(std::string_view text, std::size_t limit);
std::vector<std::string> words_at_space_comma_stop(std::string_view text);
std::vector<std::string> pieces_capitalised(std::string_view text, char32_t separator);
std::vector<std::string> long_words_without_es(std::string_view text, std::optional<std::string_view> extra);
std::vector<std::string> snake_words_without_s_ed(std::string_view text, char32_t separator);
std::vector<std::string> uncaptured_snake_words(std::string_view text, char32_t separator,
                                                std::span<const std::string_view> captured);
// stemmed_words of each phrase: one list a phrase.
std::vector<std::vector<std::string>> stemmed_words_of_phrases(std::span<const std::string> phrases);
// At most `limit` white-space words that is_not_change_filler_word keeps.
std::vector<std::string_view> change_words_without_filler(std::string_view text, std::size_t limit);
std::vector<std::string_view> name_words_before_stop_word(std::string_view text, std::size_t limit);
// At most `limit` lines (a "\r" before the "\n" dropped; a last line without
// a line feed counts; a final line feed starts no line).
std::vector<std::string_view> first_lines(std::string_view text, std::size_t limit);
// White-space words with ! ( ) , . : ; ? removed at both ends; empty ones dropped.
std::vector<std::string_view> words_trimmed_of_punctuation(std::string_view text);
// At most `limit` pieces before the first piece "|", trailing s cut.
std::vector<std::string> pieces_before_bar_without_s(std::span<const std::string_view> pieces, std::size_t limit);
// A copy of each text that is not empty (spaces count as not empty).
std::vector<std::string> non_empty_texts_copied(std::span<const std::string_view> texts);
// A copy of the first text of each list that has one.
std::vector<std::string> first_texts_of_lists(std::span<const std::vector<std::string>> lists);

// Each text lower-cased and cut into stemmed words.
std::vector<std::vector<std::string>> stemmed_words_of_each(std::span<const std::string> texts);

}  // namespace quorvel::builder
