#pragma once
// Single words of a request read as numbers, and a word made singular for
// comparing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::builder {

// "a", "an", "one" 1, "two" … "ten", "twelve" 12, "fifteen" 15, "twenty" 20,
// "thirty" 30, "forty" 40, "forty-five" 45, "sixty" 60, "ninety" 90, "half"
// 0.5 (exact, case-sensitive); any other word read as a decimal number
// (sign, point, exponent); none otherwise.
std::optional<double> number_word_value(std::string_view word);

// The word as the one reader of written values reads a figure ("$1,250.50",
// "12", "1,5", "1.250,50"), or with its leading "$" signs skipped as a
// decimal number when it holds no comma; else
// the whole word, unchanged, as one of the lower-case number words ("a" …
// "twelve", "fifteen", "twenty" … "ninety" by tens, "dozen" 12, "hundred"
// 100, "thousand" 1000); none otherwise.
std::optional<double> parse_amount_or_word(std::string_view word);

// The word lower-cased (full mapping) with its trailing run of "s" cut.
std::string singular_lower(std::string_view word);

// A count: "a", "an", "one", "single" 1; "two", "pair", "both", "couple" 2;
// "three" … "ten"; "twelve" 12; "twenty" 20; "hundred" 100; else a signed
// 64-bit whole number (optional sign, digits only, no overflow).
std::optional<std::int64_t> count_word_value(std::string_view word);

// An amount above 0 for a limit or a target: quotes, "$", "'", ",", ".",
// "€" and "£" cut from both ends; a final "k" multiplies by 1000, else
// trailing letters and "%" are dropped; then digits, "." and "," only, read
// as the one reader of written values reads a figure ("45k" 45000,
// "$45,000" 45000, "1,5k" 1500, "45kg" 45, "20%" 20, "12,5%" 12.5).
std::optional<double> parse_amount_with_k(std::string_view word);

// The first blank-separated piece that reads as an unsigned 32-bit whole
// number (optional "+", digits only).
std::optional<std::uint32_t> first_whole_number_piece(std::string_view text);

// Whether `text` writes the number (its size) as the one reader of written
// values reads a person's figures: an amount ("$1,200", "1,5", "1.250,50",
// "€12,50", "20k"), or a word that is one number as a cell is, with a
// "%" or a unit written onto it cut ("1,5", "81,9kg", "12,5%").
bool text_writes_number(std::string_view text, double number);

// Whether one of the words gives the number: the word without its trailing
// "." is its plain text (format_number_plain), or the word without its
// trailing letters is, or the word holds a "." and reads within 1e-9 of it.
bool words_hold_number(std::span<const std::string_view> words, double number);

// "m", "cm", "mm" or "ft" for a unit word (trailing "." cut; longer than 11
// bytes never a unit).
std::optional<std::string_view> length_unit_code(std::string_view word);

// A size read at a word: its value, its unit and the index of the word after
// it (after the unit word when the unit stood as a word of its own).
struct Measure {
  double value = 0;
  std::optional<std::string_view> unit;
  std::size_t next = 0;
};
// The word at `index` (trailing "." cut) as a leading run of digits and "."
// above 0, with a unit written onto it ("45cm") or standing next ("3 m");
// none past the end, for a run that does not read, or for letters that are
// no unit.
std::optional<Measure> number_at_word(std::span<const std::string_view> words, std::size_t index);

// A day number 1 to 31 with its ending ("3rd", "31st"); every repetition of
// "st", then "nd", then "rd", then "th" cut from the end.
std::optional<std::uint32_t> parse_ordinal_number(std::string_view word);

}  // namespace quorvel::builder
