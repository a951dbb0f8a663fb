/*
 * Splits text into words and cuts common English endings so that related forms compare equal.
 * Functions that take a position move it forward and return nothing at the end of the text, and
 * the list-building ones loop on them or on a similar cursor. Only the functions with "lower" in
 * their name and all_name_words_in lower-case the text; the others take the case as given. Both
 * sides of a stem comparison must therefore be in the same case.
 */
#include "quorvel/library/stems.hpp"

#include <algorithm>
#include <array>

#include "quorvel/core/text_runs.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::library {

namespace unicode = core::unicode;

namespace {

// The minimum keeps a usable rest: each entry below leaves at least 3 bytes after its cut.
struct Ending {
  std::size_t min_length;  // the word's byte length needed for this ending
  std::string_view text;
};

// Tried in this order in every pass; the first ending that fits is cut.
constexpr std::array<Ending, 19> kEndings = {{
    {11, "isation"}, {11, "ization"},
    {10, "ations"},
    {9, "ation"}, {9, "ators"},
    {8, "ator"}, {9, "isons"}, {8, "ison"}, {9, "ments"}, {8, "ment"}, {8, "ates"},
    {7, "ate"}, {7, "ers"},
    {6, "er"}, {6, "ing"},
    {5, "ed"}, {5, "es"}, {4, "s"}, {6, "e"},
}};

// Each pass cuts at most one ending: "settings" loses "s", then "ing", and becomes "sett", where
// the third pass finds nothing.
constexpr int kStemPasses = 3;

// Compared with the whole word before stemming. Shorter words such as "of" need no entry because
// the length test drops them first.
constexpr std::array<std::string_view, 26> kStopWords = {
    "the", "and", "for", "all", "our", "who", "how", "has", "are", "was", "one", "its", "you",
    "can", "with", "each", "that", "this", "what", "when", "have", "from", "them", "they", "your", "which"};

constexpr std::size_t kMinContentWordBytes = 3;

bool is_ascii_alnum(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
}

bool alnum_separator(char32_t c) {
  return !is_word_char(c);
}

}  // namespace

bool is_word_char(char32_t c) {
  // An underscore is not a word character here, so "trip_cost" splits into two words.
  if (c < 0x80) return is_ascii_alnum(c);
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

// Works on bytes and matches lower-case endings only, so upper-case text passes through uncut. The
// view is narrowed in place and copied once at the end.
std::string stem_word(std::string_view word) {
  std::string_view stem = word;
  for (int pass = 0; pass < kStemPasses; ++pass) {
    const auto cut = std::find_if(kEndings.begin(), kEndings.end(), [&](const Ending& e) {
      return stem.size() >= e.min_length && stem.ends_with(e.text);
    });
    if (cut == kEndings.end()) break;
    stem.remove_suffix(cut->text.size());
  }
  return std::string(stem);
}

std::optional<std::string_view> next_alnum_piece(std::string_view text, std::size_t& pos) {
  return unicode::next_run(text, pos, alnum_separator);
}

std::optional<std::string> next_stemmed_word_lower(std::string_view text, std::size_t& pos) {
  const auto piece = unicode::next_run(text, pos, alnum_separator);
  if (!piece) return std::nullopt;
  return stem_word(unicode::to_lower(*piece));
}

std::vector<std::string_view> alphanumeric_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (auto piece = next_alnum_piece(text, pos)) out.push_back(*piece);
  return out;
}

std::vector<std::string> stemmed_words_lower(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto word = next_stemmed_word_lower(text, pos)) out.push_back(std::move(*word));
  return out;
}

// The size test also drops the empty pieces that neighbouring separators could yield. Repeats are
// kept.
std::vector<std::string> collect_stems(std::string_view text, char32_t separator) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (auto piece = unicode::next_piece_at(text, separator, pos))
    if (piece->size() >= 2) out.push_back(stem_word(*piece));
  return out;
}

// Gives exactly one stem per word, in the same order, so positions in both lists correspond.
std::vector<std::string> collect_stems_2(std::span<const std::string> words) {
  std::vector<std::string> out;
  out.reserve(words.size());
  for (const std::string& word : words) out.push_back(stem_word(word));
  return out;
}

// Expects lower-case text. Each stem is kept once, in order of first appearance; a repeat would
// make score_part count the same stem twice.
std::vector<std::string> content_word_stems(std::string_view text) {
  std::vector<std::string> stems;
  for (const std::string_view word : alphanumeric_words(text)) {
    // The length is in bytes, so a single character that takes three bytes in UTF-8 passes.
    if (word.size() < kMinContentWordBytes) continue;
    if (std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end()) continue;
    std::string stem = stem_word(word);
    if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(std::move(stem));
  }
  return stems;
}

// True when each counted word of the name has an equal stem in the text: "Travel Budgets" is found
// in "my travel budget".
bool all_name_words_in(std::string_view part_name, std::string_view text) {
  const std::vector<std::string> text_stems = stemmed_words_lower(text);
  if (text_stems.empty()) return false;
  bool kept_any = false;
  for (const std::string& stem : stemmed_words_lower(part_name)) {
    // Stems of one or two bytes and "and" are not required to appear in the text.
    if (stem.size() <= 2 || stem == "and") continue;
    kept_any = true;
    if (std::find(text_stems.begin(), text_stems.end(), stem) == text_stems.end()) return false;
  }
  // A name with no counted word gives false, although nothing was found missing.
  return kept_any;
}

bool chars_eq(std::string_view a, std::size_t n, std::string_view b, std::size_t m) {
  return unicode::clip_chars(a, n) == unicode::clip_chars(b, m);
}

}  // namespace quorvel::library
