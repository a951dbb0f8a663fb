/*
 * Reads numbers out of words: amounts, counts, day numbers and measures with a length unit, and
 * tells whether a text mentions a given number. Words are looked up in small tables; figures go to
 * core::written::number_cell, detail::read_decimal or std::from_chars, depending on the function.
 * A word that cannot be read gives no value rather than zero. The tables hold lower-case words and
 * are matched exactly, so capitals must be lowered beforehand.
 */
#include "quorvel/builder/words/number_words.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "quorvel/builder/words/plain_values.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "float_text.hpp"

namespace quorvel::builder {

namespace {

// Calls `piece` with each run of the text between white space, in order,
// until it answers false.
template <typename Piece>
void for_each_piece(std::string_view text, Piece&& piece) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    while (start < text.size()) {
      // decode_at moves `next` past the character it reads, so `start` and `end` advance by whole
      // characters and do not stop in the middle of one.
      std::size_t next = start;
      if (!core::unicode::is_white_space(core::unicode::decode_at(text, next))) break;
      start = next;
    }
    std::size_t end = start;
    while (end < text.size()) {
      std::size_t next = end;
      if (core::unicode::is_white_space(core::unicode::decode_at(text, next))) break;
      end = next;
    }
    // Trailing white space leaves an empty run here, which ends the walk without calling `piece`.
    // Callers can therefore rely on a piece having at least one character.
    if (end == start || !piece(text.substr(start, end - start))) return;
    pos = end;
  }
}

using WordValue = std::pair<std::string_view, double>;

constexpr std::array<WordValue, 20> kDurationNumberWords{{
    {"a", 1},       {"an", 1},      {"one", 1},    {"two", 2},    {"three", 3},       {"four", 4},    {"five", 5},
    {"six", 6},     {"seven", 7},   {"eight", 8},  {"nine", 9},   {"ten", 10},        {"twelve", 12}, {"fifteen", 15},
    {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"sixty", 60}, {"forty-five", 45}, {"ninety", 90},
}};

constexpr std::array<WordValue, 25> kAmountNumberWords{{
    {"a", 1},        {"an", 1},       {"one", 1},     {"two", 2},       {"three", 3},  {"four", 4},    {"five", 5},
    {"six", 6},      {"seven", 7},    {"eight", 8},   {"nine", 9},      {"ten", 10},   {"eleven", 11}, {"twelve", 12},
    {"dozen", 12},   {"fifteen", 15}, {"twenty", 20}, {"thirty", 30},   {"forty", 40}, {"fifty", 50},  {"sixty", 60},
    {"seventy", 70}, {"eighty", 80},  {"ninety", 90}, {"hundred", 100},
}};

template <std::size_t N>
std::optional<double> word_value(const std::array<WordValue, N>& table, std::string_view word) {
  for (const auto& [w, v] : table)
    if (w == word) return v;
  return std::nullopt;
}

constexpr std::array<std::pair<std::string_view, std::int64_t>, 19> kCountWords{{
    {"a", 1},      {"an", 1},    {"one", 1},     {"single", 1},  {"two", 2},       {"pair", 2},  {"both", 2},
    {"couple", 2}, {"three", 3}, {"four", 4},    {"five", 5},    {"six", 6},       {"seven", 7}, {"eight", 8},
    {"nine", 9},   {"ten", 10},  {"twelve", 12}, {"twenty", 20}, {"hundred", 100},
}};

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
  // Empty text is refused here because the loop would let it pass; what remains of a lone "+" is
  // therefore no number.
  if (text.empty()) return false;
  for (char c : text)
    if (!is_ascii_digit(c)) return false;
  return true;
}

bool is_cut_mark(char32_t c) {
  return c == '"' || c == '$' || c == '\'' || c == ',' || c == '.' || c == U'\u20AC' || c == U'\u00A3';
}

// The text with every character of `is_cut_mark` removed from both ends.
std::string_view cut_marks(std::string_view text) {
  for (;;) {
    std::size_t pos = 0;
    if (text.empty() || !is_cut_mark(core::unicode::decode_at(text, pos))) break;
    text.remove_prefix(pos);
  }
  for (;;) {
    if (text.empty()) break;
    // Steps back over UTF-8 continuation bytes, those of the form 10xxxxxx, to the first byte of
    // the last character. The euro sign takes three bytes, so from its last byte this moves back
    // two.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_cut_mark(core::unicode::decode_at(text, pos))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The index of the last character's first byte.
std::size_t last_char_start(std::string_view text) {
  // The text must not be empty, since size() - 1 would wrap round; the callers' loops test that
  // first.
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::optional<double> number_word_value(std::string_view word) {
  if (word == "half") return 0.5;
  if (auto value = word_value(kDurationNumberWords, word)) return value;
  return detail::read_decimal(word, false);
}

std::optional<double> parse_amount_or_word(std::string_view word) {
  // A figure as the one reader of written values reads it: "1,250" is 1250
  // and "1,5" 1.5, never 15.
  if (auto value = core::written::number_cell(word)) return value;
  std::string_view rest = word;
  while (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  // A figure with a comma that number_cell refused is not tried again, so read_decimal never has
  // to decide what the comma means.
  if (rest.find(',') == std::string_view::npos)
    if (auto value = detail::read_decimal(rest, false)) return value;
  if (word == "thousand") return 1000.0;
  return word_value(kAmountNumberWords, word);
}

std::string singular_lower(std::string_view word) {
  std::string lower = core::unicode::to_lower(word);
  while (!lower.empty() && lower.back() == 's') lower.pop_back();
  return lower;
}

std::optional<std::int64_t> count_word_value(std::string_view word) {
  for (const auto& [w, v] : kCountWords)
    if (w == word) return v;
  std::string_view digits = word;
  // The digits are checked apart from one optional sign, which rules out "+", "-" and "+-5".
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!all_digits(digits)) return std::nullopt;
  std::int64_t value = 0;
  // std::from_chars accepts a minus sign but no plus, so the plus is stepped over: "+5" gives 5
  // and "-5" gives -5. The word cannot be empty here, as all_digits has refused that.
  const char* first = word.front() == '+' ? word.data() + 1 : word.data();
  const auto [end, error] = std::from_chars(first, word.data() + word.size(), value);
  // A figure too large for 64 bits ends here with no value.
  if (error != std::errc{} || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<double> parse_amount_with_k(std::string_view word) {
  std::string_view rest = cut_marks(word);
  double factor = 1.0;
  // A final k multiplies by a thousand: "$3k" loses its mark, then the k, and gives 3000.
  // Otherwise letters and percent signs at the end are dropped without effect, so "20%" gives 20
  // and "5km", which does not end in k, gives 5.
  if (!rest.empty() && rest.back() == 'k') {
    rest.remove_suffix(1);
    factor = 1000.0;
  } else {
    while (!rest.empty()) {
      const std::size_t start = last_char_start(rest);
      std::size_t pos = start;
      const char32_t c = core::unicode::decode_at(rest, pos);
      if (c != '%' && !core::unicode::is_alphabetic(c)) break;
      rest.remove_suffix(rest.size() - start);
    }
  }
  // Digits with the points and commas among them, read as the one reader of
  // written values reads a figure: "45,000" is 45000 and "1,5" 1.5, never 15.
  if (rest.empty() || rest.find_first_not_of("0123456789.,") != std::string_view::npos) return std::nullopt;
  const auto value = core::written::number_cell(rest);
  // Zero gives no value, and the negated form turns away NaN as well.
  if (!value || !(*value * factor > 0)) return std::nullopt;
  return *value * factor;
}

std::optional<std::uint32_t> first_whole_number_piece(std::string_view text) {
  std::optional<std::uint32_t> found;
  for_each_piece(text, [&](std::string_view piece) {
    if (piece.front() == '+') piece.remove_prefix(1);
    std::uint32_t value = 0;
    if (all_digits(piece)) {
      const auto [last, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      // A figure above 4294967295 does not fit, so `found` stays empty and the search goes on with
      // the next piece. In "about 12 of 30" the answer is 12.
      if (error == std::errc{} && last == piece.data() + piece.size()) found = value;
    }
    return !found;
  });
  return found;
}

bool text_writes_number(std::string_view text, double number) {
  const double size = std::fabs(number);
  // Signs are ignored, and the tolerance grows with the number: 1e-9 up to size 1, and 0.001 at a
  // million.
  const auto same = [&](double read) { return std::fabs(std::fabs(read) - size) <= 1e-9 * std::max(1.0, size); };
  for (const core::written::Amount& amount : core::written::amounts_in(text))
    if (same(amount.value)) return true;
  bool written = false;
  for_each_piece(text, [&](std::string_view word) {
    // A word as it stands in a sentence: quotes and brackets around it, and
    // the stop or comma after it, are no part of its number.
    while (!word.empty() && std::string_view("\"'([").find(word.front()) != std::string_view::npos)
      word.remove_prefix(1);
    while (!word.empty() && std::string_view("\"')],.;:!?").find(word.back()) != std::string_view::npos)
      word.remove_suffix(1);
    // A word made up of marks alone is skipped; true asks for the next one.
    if (word.empty()) return true;
    if (const auto read = core::written::number_cell(word); read && same(*read)) written = true;
    std::string_view bare = word;
    // Cuts a unit or percent sign off the end, so "12kg" is also tried as "12". A word that loses
    // nothing was tried already, and one that loses everything has no figure.
    while (!bare.empty() && (bare.back() == '%' || (bare.back() >= 'a' && bare.back() <= 'z') ||
                             (bare.back() >= 'A' && bare.back() <= 'Z')))
      bare.remove_suffix(1);
    if (bare.size() != word.size() && !bare.empty())
      if (const auto read = core::written::number_cell(bare); read && same(*read)) written = true;
    return !written;
  });
  return written;
}

bool words_hold_number(std::span<const std::string_view> words, double number) {
  const std::string plain = format_number_plain(number);
  for (std::string_view word : words) {
    // Points are cut from the end because a word may close a sentence: "12." must match the plain
    // form "12".
    std::string_view no_points = word;
    while (!no_points.empty() && no_points.back() == '.') no_points.remove_suffix(1);
    if (no_points == plain) return true;
    std::string_view no_letters = word;
    while (!no_letters.empty()) {
      const std::size_t start = last_char_start(no_letters);
      std::size_t pos = start;
      if (!core::unicode::is_alphabetic(core::unicode::decode_at(no_letters, pos))) break;
      no_letters.remove_suffix(no_letters.size() - start);
    }
    if (no_letters == plain) return true;
    // A word with a point is compared by value as well, so that "2.50" can match 2.5 although the
    // texts differ.
    if (word.find('.') != std::string_view::npos) {
      const auto value = detail::read_decimal(no_points, false);
      if (value && std::fabs(*value - number) <= 1e-9) return true;
    }
  }
  return false;
}

std::optional<std::string_view> length_unit_code(std::string_view word) {
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  // The longest names in the table, such as "centimetres", have 11 letters, so a longer word
  // cannot match. Adding a longer name means raising this limit.
  if (word.size() > 11) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kUnits{{
      {"m", "m"},
      {"metre", "m"},
      {"meter", "m"},
      {"metres", "m"},
      {"meters", "m"},
      {"cm", "cm"},
      {"centimetre", "cm"},
      {"centimeter", "cm"},
      {"centimetres", "cm"},
      {"centimeters", "cm"},
      {"mm", "mm"},
      {"millimetre", "mm"},
      {"millimetres", "mm"},
      {"ft", "ft"},
      {"foot", "ft"},
      {"feet", "ft"},
  }};
  for (const auto& [w, code] : kUnits)
    if (w == word) return code;
  return std::nullopt;
}

std::optional<Measure> number_at_word(std::span<const std::string_view> words, std::size_t index) {
  if (index >= words.size()) return std::nullopt;
  std::string_view word = words[index];
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  std::size_t run = 0;
  while (run < word.size() && (is_ascii_digit(word[run]) || word[run] == '.')) ++run;
  const auto value = detail::read_decimal(word.substr(0, run), false);
  if (run == 0 || !value || !(*value > 0)) return std::nullopt;
  // The last member of the result is the index just after the words used: "2.5 m" takes two words
  // and gives index + 2, while "2.5m" and a bare "2.5" give index + 1.
  if (run == word.size()) {
    if (index + 1 < words.size())
      if (const auto unit = length_unit_code(words[index + 1])) return Measure{*value, unit, index + 2};
    return Measure{*value, std::nullopt, index + 1};
  }
  const auto unit = length_unit_code(word.substr(run));
  // Letters joined to the figure must be a unit, so "12kg" is no measure, whereas "12 kg" gives 12
  // without a unit and leaves the next word unused.
  if (!unit) return std::nullopt;
  return Measure{*value, unit, index + 1};
}

std::optional<std::uint32_t> parse_ordinal_number(std::string_view word) {
  // One ending at most: "3rd" is a day, "3rdth" and "1stst" none.
  for (std::string_view ending :
       {std::string_view("st"), std::string_view("nd"), std::string_view("rd"), std::string_view("th")}) {
    if (word.ends_with(ending)) {
      word.remove_suffix(ending.size());
      break;
    }
  }
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (!all_digits(word)) return std::nullopt;
  std::uint32_t day = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), day);
  // Days run from 1 to 31: "31st" gives 31, while "0" and "32nd" give nothing. A bare "7" is read
  // too.
  if (error != std::errc{} || end != word.data() + word.size() || day < 1 || day > 31) return std::nullopt;
  return day;
}

}  // namespace quorvel::builder
