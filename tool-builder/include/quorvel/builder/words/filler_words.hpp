#pragma once
// The filler-word filters that decide which words of a phrase carry meaning,
// and small word tests and word forms the builder's passes share. Every
// function is a pure function of its arguments; words compare whole, byte for
// byte and case-sensitively unless a function says it lower-cases.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::builder {

// ---- word tables --------------------------------------------------------

inline constexpr std::array<std::string_view, 15> kCounterFillerWords{
    "a",    "an",   "as",    "to",    "the",    "one",     "too",       "each",
    "well", "more", "today", "count", "todays", "today's", "separately"};
inline constexpr std::array<std::string_view, 15> kRowSumFillerWords{
    "a", "i", "an", "we", "of", "up", "is", "the", "for", "row", "are", "each", "need", "that", "rounded"};
inline constexpr std::array<std::string_view, 9> kStateFillerWords{"a",   "an",    "not",   "yet",    "now",
                                                                   "the", "being", "still", "already"};
inline constexpr std::array<std::string_view, 9> kChangeFillerWords{"a",   "as",  "an",   "not",  "yet",
                                                                    "the", "for", "this", "being"};
inline constexpr std::array<std::string_view, 9> kDateFillerWords{"of",  "it",   "is",   "day", "the",
                                                                  "was", "date", "when", "each"};
inline constexpr std::array<std::string_view, 6> kDeterminerWords{"my", "the", "our", "all", "each", "every"};
inline constexpr std::array<std::string_view, 5> kShortDeterminerWords{"my", "the", "our", "all", "every"};
inline constexpr std::array<std::string_view, 5> kParticleWords{"on", "in", "up", "off", "away"};
// The words a plain number column's name may hold besides column names.
inline constexpr std::array<std::string_view, 9> kNumberNameCapturedWords{"by",  "per", "each", "total", "of",
                                                                          "the", "for", "all",  "and"};
inline constexpr std::array<std::string_view, 5> kFirstWordFillers{"new", "the", "days", "day's", "another"};

// ---- filler-word filters: true keeps the word ---------------------------

bool is_not_counter_filler_word(std::string_view word);
bool is_not_row_sum_filler_word(std::string_view word);
bool is_not_state_filler_word(std::string_view word);
bool is_not_change_filler_word(std::string_view word);
bool is_not_date_filler_word(std::string_view word);
// These two lower-case the word first (The and EVERY are dropped).
bool is_not_determiner_word(std::string_view word);
bool is_not_determiner_word_short(std::string_view word);  // keeps "each"
bool is_not_particle_word(std::string_view word);
// Drops the words the caller holds, and the empty word: an empty piece of a
// name (from a doubled "_") carries no meaning either.
bool is_not_captured_word(std::string_view word, std::span<const std::string_view> captured);

// ---- word tests and forms -----------------------------------------------

// A word of 4 bytes or more that begins some word of the prepared request
// (the request holds " " + word).
bool has_word_start(std::string_view word, std::string_view prepared);
// 1 to 24 bytes of letters or digits (any script), spaces and "-".
bool is_clean_search_word(std::string_view text);
// The first white-space word that is not "new", "the", "days", "day's" or
// "another".
std::optional<std::string_view> first_word_not_filler(std::optional<std::string_view> text);
// A copy of what follows the first occurrence of the phrase; none when the
// phrase does not occur.
std::optional<std::string> text_after_phrase(std::string_view phrase, std::string_view text);
// A time stated in words ("two minutes", "90 secs"): for a unit word at
// `index` whose word before reads as a number above 0, (index, seconds).
std::optional<std::pair<std::size_t, double>> duration_at_unit_word(std::size_t index, std::string_view word,
                                                                    std::span<const std::string_view> words);
// "ies" becomes "y"; any other word loses its trailing s run.
std::optional<std::string> singular_word(std::optional<std::string_view> word);
std::optional<std::string_view> without_trailing_s(std::optional<std::string_view> text);
// The first character's full upper-case mapping followed by the rest.
std::optional<std::string> upper_first_letter(std::optional<char32_t> first, std::string_view rest);
// Characters that are not letters or digits removed from both ends.
std::optional<std::string_view> opt_text_trimmed_alnum(std::optional<std::string_view> text);
std::optional<std::string> opt_text_owned(std::optional<std::string_view> text);
// The text when it is not blank once trimmed.
std::optional<std::string_view> non_blank_text(std::optional<std::string_view> text);
// None when `other` is present and equal to `text`.
std::optional<std::string_view> text_unless_same(std::optional<std::string_view> text,
                                                 std::optional<std::string_view> other);
// "<text clipped to 300 characters> (<note clipped to 200>)"; none without a note.
std::optional<std::string> clipped_text_with_note(std::optional<std::string_view> note, std::string_view text);
// "%Y-%m-%d".
std::string format_iso_date(std::chrono::year_month_day date);
// "<width> by <depth> <unit>", numbers in their shortest form; none without a unit.
std::optional<std::string> format_width_by_depth(double width, double depth, std::optional<std::string_view> unit);
// The unit given, else "cm" or "ft" by the words of the text, else none.
std::optional<std::string> length_unit_in_text(std::optional<std::string_view> unit, std::string_view text);
// 2 absent; 1 when the text holds "lap" or "split" anywhere; else 0.
std::uint8_t mentions_lap_or_split(std::optional<std::string_view> text);
// The first `limit` white-space words that are no row-sum filler.
std::vector<std::string_view> words_without_row_sum_filler(std::string_view text, std::size_t limit);

}  // namespace quorvel::builder
