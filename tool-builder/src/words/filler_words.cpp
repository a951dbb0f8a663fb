/*
 * Small text helpers for reading requests: tests that drop filler words, checks on single words,
 * and conversions that pick out or format durations, units, dates and notes. The filler tests
 * return true for words worth keeping, so they can be passed directly as filters. Many helpers
 * take an optional and pass its absence on, which lets calls be chained without a check between
 * them. Returned views point into the caller's text and must not outlive it.
 */
#include "quorvel/builder/words/filler_words.hpp"

#include <cstdio>

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "float_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

// The word is compared as given, so it must already be in the letter case of the table; only the
// two determiner tests lower it themselves.
bool is_not_counter_filler_word(std::string_view word) {
  return !kit::equals_any(word, kCounterFillerWords);
}
bool is_not_row_sum_filler_word(std::string_view word) {
  return !kit::equals_any(word, kRowSumFillerWords);
}
bool is_not_state_filler_word(std::string_view word) {
  return !kit::equals_any(word, kStateFillerWords);
}
bool is_not_change_filler_word(std::string_view word) {
  return !kit::equals_any(word, kChangeFillerWords);
}
bool is_not_date_filler_word(std::string_view word) {
  return !kit::equals_any(word, kDateFillerWords);
}
bool is_not_determiner_word(std::string_view word) {
  return !kit::equals_any(unicode::to_lower(word), kDeterminerWords);
}
bool is_not_determiner_word_short(std::string_view word) {
  return !kit::equals_any(unicode::to_lower(word), kShortDeterminerWords);
}
bool is_not_particle_word(std::string_view word) {
  return !kit::equals_any(word, kParticleWords);
}
// An empty word is refused as well, so an empty piece of a name never counts as meaningful.
bool is_not_captured_word(std::string_view word, std::span<const std::string_view> captured) {
  return !word.empty() && !kit::equals_any(word, captured);
}

bool has_word_start(std::string_view word, std::string_view prepared) {
  // Words under four bytes are refused because they would begin too many unrelated words. The
  // space put in front also means the prepared text needs one before its first word.
  if (word.size() < 4) return false;
  std::string needle = " ";
  needle.append(word);
  return kit::contains(prepared, needle);
}

bool is_clean_search_word(std::string_view text) {
  // The limit is in bytes, so accented letters use it up faster than plain ones.
  if (text.empty() || text.size() > 24) return false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decoding also moves the position forward, which is what ends the loop. Letters, digits,
    // spaces and hyphens pass; anything else refuses the whole text.
    const char32_t c = unicode::decode_at(text, pos);
    if (c == U' ' || c == U'-') continue;
    if (!unicode::is_alphabetic(c) && !unicode::is_numeric(c)) return false;
  }
  return true;
}

std::optional<std::string_view> first_word_not_filler(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  for (std::string_view word : kit::white_words(*text))
    if (!kit::equals_any(word, kFirstWordFillers)) return word;
  return std::nullopt;
}

std::optional<std::string> text_after_phrase(std::string_view phrase, std::string_view text) {
  const std::size_t at = text.find(phrase);
  if (at == std::string_view::npos) return std::nullopt;
  // The first occurrence counts and nothing is trimmed: "called" in "a list called Books" gives "
  // Books". A phrase at the very end gives an empty string, not nullopt.
  return std::string(text.substr(at + phrase.size()));
}

// The index is that of the unit word, and the number is read from the word before it. For "for 2
// minutes" with index 2, a number read as 2 gives the pair 2 and 120, the length in seconds.
std::optional<std::pair<std::size_t, double>> duration_at_unit_word(std::size_t index, std::string_view word,
                                                                    std::span<const std::string_view> words) {
  // Every five-byte word is refused outright ("secon", "minut", "mins." ...).
  if (word.size() == 5) return std::nullopt;
  double unit = 0;
  if ((word.size() >= 6 && word.starts_with("second")) || word.starts_with("secs") || word.starts_with("sec"))
    unit = 1;
  else if ((word.size() >= 6 && word.starts_with("minute")) || word.starts_with("mins") || word.starts_with("min"))
    unit = 60;
  if (unit == 0) return std::nullopt;
  // A unit word in first place has no number before it, and an index past the words would read out
  // of range.
  if (index == 0 || index > words.size()) return std::nullopt;
  const auto number = number_word_value(words[index - 1]);
  if (!number || !(*number > 0)) return std::nullopt;
  return std::pair{index, *number * unit};
}

std::optional<std::string> singular_word(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  // The "ies" ending must be tested first: "berries" becomes "berry", while cutting only the "s"
  // would leave "berrie". Other words just lose their trailing "s".
  if (word->ends_with("ies")) return std::string(word->substr(0, word->size() - 3)) + "y";
  return std::string(kit::cut_s(*word));
}

std::optional<std::string_view> without_trailing_s(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return kit::cut_s(*text);
}

std::optional<std::string> upper_first_letter(std::optional<char32_t> first, std::string_view rest) {
  if (!first) return std::nullopt;
  std::string one;
  unicode::append_utf8(one, *first);
  // The letter is raised as a string, which leaves room for a capital longer than one character.
  // The rest is appended unchanged.
  std::string out = unicode::to_upper(one);
  out.append(rest);
  return out;
}

// Cuts everything before the first and after the last letter or digit, so "(milk)!" gives "milk"
// and inner marks stay. Text with neither gives an empty view, not nullopt. Since decoding runs
// forward only, the end is found by remembering where the last letter or digit stopped.
std::optional<std::string_view> opt_text_trimmed_alnum(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view t = *text;
  auto alnum = [](char32_t c) { return unicode::is_alphabetic(c) || unicode::is_numeric(c); };
  // Leading end: step forward over characters that are neither.
  std::size_t start = 0;
  while (start < t.size()) {
    std::size_t pos = start;
    if (alnum(unicode::decode_at(t, pos))) break;
    start = pos;
  }
  t.remove_prefix(start);
  // Trailing end: find the end of the last letter or digit.
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < t.size()) {
    if (alnum(unicode::decode_at(t, pos))) end = pos;
  }
  return t.substr(0, end);
}

std::optional<std::string> opt_text_owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

std::optional<std::string_view> non_blank_text(std::optional<std::string_view> text) {
  if (!text || unicode::trim(*text).empty()) return std::nullopt;
  // Trimming is only for the test; the text is returned with its outer spaces.
  return text;
}

std::optional<std::string_view> text_unless_same(std::optional<std::string_view> text,
                                                 std::optional<std::string_view> other) {
  // Two missing values are not treated as the same text, though the result is nullopt then too.
  if (other && text && *other == *text) return std::nullopt;
  return text;
}

std::optional<std::string> clipped_text_with_note(std::optional<std::string_view> note, std::string_view text) {
  if (!note) return std::nullopt;
  // The limits apply separately, so a long text cannot crowd out the note.
  return clip_chars(text, 300) + " (" + clip_chars(*note, 200) + ")";
}

std::string format_iso_date(std::chrono::year_month_day date) {
  char buffer[32];
  // Zero padding gives fixed widths, such as "2024-03-05", so dates with four-digit years sort
  // correctly as text.
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return buffer;
}

std::optional<std::string> format_width_by_depth(double width, double depth, std::optional<std::string_view> unit) {
  if (!unit) return std::nullopt;
  return detail::number_text(width) + " by " + detail::number_text(depth) + " " + std::string(*unit);
}

std::optional<std::string> length_unit_in_text(std::optional<std::string_view> unit, std::string_view text) {
  // A unit already known wins over the text, whatever the text says.
  if (unit) return std::string(*unit);
  const std::string padded = kit::padded_lower(text);
  // Centimetres are tested first and win when both units occur. " cm" needs only a word start,
  // while " ft " must stand alone; the padding lets it match at the end of the text.
  if (kit::contains(padded, " cm") || kit::contains(padded, "centimet")) return "cm";
  if (kit::contains(padded, " feet") || kit::contains(padded, " foot") || kit::contains(padded, " ft ")) return "ft";
  return std::nullopt;
}

// Has three answers: 2 for no text, 1 for a mention, 0 for none, so the value must not be read as
// a plain yes or no.
std::uint8_t mentions_lap_or_split(std::optional<std::string_view> text) {
  if (!text) return 2;
  return kit::contains(*text, "lap") || kit::contains(*text, "split") ? 1 : 0;
}

std::vector<std::string_view> words_without_row_sum_filler(std::string_view text, std::size_t limit) {
  return kit::white_words_where(text, limit, is_not_row_sum_filler_word);
}

}  // namespace quorvel::builder
