/*
 * Turns typed text into a JSON value for a part's setting, words the note about the change, and
 * rewrites a title when its figure changes. parse_setting_value trims and lowers the text and
 * hands it to the reader that the option's takes field names. Each reader checks the limits that
 * concern it and returns nothing for text it cannot accept, so a value that comes back has passed
 * them. Rewriting a title is independent of this and works from a table of words for each figure.
 */
#include "quorvel/builder/phrases/setting_values_decisions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "../float_text.hpp"
#include "lowered_text.hpp"
#include "quorvel/builder/phrases/date_words_decisions.hpp"
#include "quorvel/builder/recipes/date_words.hpp"
#include "quorvel/builder/recipes/number_words.hpp"
#include "quorvel/builder/recipes/part_settings.hpp"
#include "quorvel/builder/recipes/title_words.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;
namespace chrono = std::chrono;

namespace {

constexpr std::size_t kTextLimit = 200;
constexpr std::size_t kWordsPieceChars = 60;
constexpr std::uint64_t kWordsItems = 12;

bool is_control(char32_t c) {
  return c < 32 || (c >= 127 && c <= 159);
}

std::optional<json::Value> read_text(const library::PartOption& option, std::string_view v) {
  if (v.empty()) return std::nullopt;
  std::size_t limit = kTextLimit;
  // The option's max is a length here and replaces the default of 200. A negative or NaN max
  // becomes 0, which refuses all text, because converting such a double to size_t would be
  // undefined.
  if (option.max) limit = (std::isnan(*option.max) || *option.max < 0) ? 0 : static_cast<std::size_t>(*option.max);
  if (unicode::char_count(v) > limit) return std::nullopt;
  // Line breaks and tabs count as control characters, so a value with several lines is refused.
  for (std::size_t pos = 0; pos < v.size();)
    if (is_control(unicode::decode_at(v, pos))) return std::nullopt;
  return json::Value(std::string(v));
}

// "%Y-%m-%d": four digits, then one or two digits each, a real date.
std::optional<chrono::year_month_day> iso_date(std::string_view text) {
  const std::size_t first = text.find('-');
  const std::size_t second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view y = text.substr(0, first), m = text.substr(first + 1, second - first - 1),
                         d = text.substr(second + 1);
  const auto digits = [](std::string_view s, std::size_t most) {
    return !s.empty() && s.size() <= most &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Limiting month and day to two digits keeps them at 99 or less, within what the chrono types
  // can hold, and leaves date.ok() to refuse a day such as 2023-02-30.
  if (y.size() != 4 || !digits(y, 4) || !digits(m, 2) || !digits(d, 2)) return std::nullopt;
  const auto number = [](std::string_view s) { return static_cast<unsigned>(json::parse_uint64(s).value_or(0)); };
  const chrono::year_month_day date{chrono::year{static_cast<int>(number(y))}, chrono::month{number(m)},
                                    chrono::day{number(d)}};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<json::Value> read_date(std::string_view v, std::string_view lv) {
  // The exact form is tried before words, which are read relative to the local day. Either way the
  // result is written in one form, so "2024-3-5" does not stay as typed.
  auto date = iso_date(v);
  if (!date) date = date_from_words(lv, core::local_today());
  if (!date) return std::nullopt;
  return json::Value(format_iso_date(*date));
}

std::optional<json::Value> read_time(std::string_view lv) {
  const bool pm = lv.find("pm") != std::string_view::npos;
  const bool am = lv.find("am") != std::string_view::npos;
  std::vector<std::uint64_t> numbers;
  std::size_t pos = 0;
  // Takes the first two runs of digits as hour and minutes, whatever stands between them. A run
  // too large for 32 bits is left out and does not use up a place.
  while (pos < lv.size() && numbers.size() < 2) {
    if (lv[pos] < '0' || lv[pos] > '9') {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    while (pos < lv.size() && lv[pos] >= '0' && lv[pos] <= '9') ++pos;
    const auto n = json::parse_uint64(lv.substr(start, pos - start));
    if (n && *n <= std::numeric_limits<std::uint32_t>::max()) numbers.push_back(*n);
  }
  if (numbers.empty()) return std::nullopt;
  std::uint64_t hour = numbers[0];
  const std::uint64_t minutes = numbers.size() > 1 ? numbers[1] : 0;
  // "7:30 pm" becomes 19:30, and 12 stays 12 with "pm" but becomes 0 with "am". An hour already on
  // the 24-hour clock, such as 19, is not raised again.
  if (pm && hour < 12) hour += 12;
  if (am && hour == 12) hour = 0;
  if (hour > 23 || minutes > 59) return std::nullopt;
  return json::Value(time_of_day_text(static_cast<unsigned>(hour), static_cast<unsigned>(minutes)));
}

std::optional<json::Value> read_words(const library::PartOption& option, std::string_view v) {
  json::Value pieces = json::Value::array();
  std::size_t start = 0;
  while (start <= v.size()) {
    const std::size_t end = std::min(v.find(',', start), v.size());
    const std::string_view piece = unicode::trim(v.substr(start, end - start));
    // An empty or overlong piece is dropped without failing the rest, unlike too many pieces,
    // which refuses the whole value below.
    if (!piece.empty() && unicode::char_count(piece) <= kWordsPieceChars) pieces.push_back(std::string(piece));
    start = end + 1;
  }
  const std::uint64_t most = option.max_items.value_or(kWordsItems);
  if (pieces.empty() || pieces.size() > most) return std::nullopt;
  return pieces;
}

// The runs of letters, digits, "-" and ".".
std::vector<std::string_view> number_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0, start = std::string_view::npos;
  while (true) {
    const std::size_t at = pos;
    const bool end = pos >= text.size();
    const char32_t c = end ? U' ' : unicode::decode_at(text, pos);
    // Keeping "-" and "." inside a word lets "-5" and "2.5" arrive whole at the number reader.
    const bool inside = !end && (unicode::is_alphabetic(c) || unicode::is_numeric(c) || c == U'-' || c == U'.');
    if (inside && start == std::string_view::npos) start = at;
    if (!inside && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    if (end) break;
  }
  return words;
}

// Builds a number from left to right. Words read as 2, 100 and 50 go from 2 to 200 to 250, since a
// value of 100 or more multiplies and a smaller one adds. "2 and a half" gives 2.5.
std::optional<double> number_from_words(std::string_view lv) {
  std::optional<double> running;
  for (std::string_view word : number_words(lv)) {
    if (word == "a" || word == "and") continue;
    if (word == "half" || word == "quarter") {
      running = running.value_or(0.0) + (word == "half" ? 0.5 : 0.25);
      continue;
    }
    if (const auto m = parse_amount_or_word(word)) {
      if (!running)
        running = *m;
      else if (*m >= 100)
        *running *= *m;
      else
        *running += *m;
      continue;
    }
    // Unknown words before the number are skipped, but the first one after it ends the number, so
    // later figures in the sentence are not added.
    if (running) break;
  }
  return running;
}

std::optional<json::Value> read_number(const library::PartOption& option, std::string_view lv) {
  // Commas are taken as thousands marks, so "1,250" reads as 1250.
  std::string w;
  for (char c : lv)
    if (c != ',') w.push_back(c);
  std::optional<double> number = detail::read_decimal(w, false);
  if (!number) number = number_from_words(lv);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  if (option.min && *number < *option.min) return std::nullopt;
  if (option.max && *number > *option.max) return std::nullopt;
  // The steps are the allowed values themselves, not an increment. The small tolerance accepts a
  // value that differs only by floating-point rounding.
  if (!option.steps.empty() && std::none_of(option.steps.begin(), option.steps.end(),
                                            [&](double step) { return std::fabs(step - *number) <= 1e-9; }))
    return std::nullopt;
  if (*number == std::trunc(*number)) {
    // As a double this constant rounds up to 2 to the power 63, one past the largest int64. The
    // limits are therefore tested with equality included, before a cast that would be undefined.
    constexpr double kTop = 9223372036854775807.0;
    if (*number >= kTop) return json::Value(std::numeric_limits<std::int64_t>::max());
    if (*number <= -kTop) return json::Value(std::numeric_limits<std::int64_t>::min());
    return json::Value(static_cast<std::int64_t>(*number));
  }
  return json::Value(*number);
}

std::optional<json::Value> read_column(const library::PartOption& option, std::string_view lv,
                                       std::span<const ColumnSpec> columns) {
  // Both spellings are compared, so "due date" finds the column "due_date" and also one whose name
  // really has a blank.
  std::string lu(lv);
  std::replace(lu.begin(), lu.end(), ' ', '_');
  const auto found = std::find_if(columns.begin(), columns.end(), [&](const ColumnSpec& column) {
    const std::string name = unicode::to_lower(column.name);
    return name == lu || name == lv;
  });
  if (found == columns.end()) return std::nullopt;
  // The first column with a matching name decides; if it holds the wrong type, no other is tried.
  if (!option.holds.empty() && option.holds != "any" && found->holds != option.holds) return std::nullopt;
  return json::Value(found->name);
}

}  // namespace

std::optional<json::Value> parse_setting_value(const library::PartOption& option, std::string_view text,
                                               std::span<const ColumnSpec> columns) {
  const std::string_view v = unicode::trim(text);
  // Text and word lists are read from v so that they keep the typed capitals, while the readers
  // that compare words use lv.
  const std::string lv = unicode::to_lower(v);
  const std::string& takes = option.takes;
  if (takes == "text") return read_text(option, v);
  if (takes == "date") return read_date(v, lv);
  if (takes == "time") return read_time(lv);
  if (takes == "words") return read_words(option, v);
  if (takes == "number") return read_number(option, lv);
  if (takes == "yes_no") {
    if (lv == "yes" || lv == "true" || lv == "on") return json::Value(true);
    if (lv == "no" || lv == "false" || lv == "off") return json::Value(false);
    return std::nullopt;
  }
  if (takes == "choice") {
    // Returns the choice as the option spells it, not as it was typed.
    for (const std::string& choice : option.choices)
      if (unicode::to_lower(choice) == lv) return json::Value(choice);
    return std::nullopt;
  }
  if (takes == "column") return read_column(option, lv, columns);
  return std::nullopt;
}

std::string setting_change_note(std::string_view title, const library::PartOption& option, const json::Value& value) {
  const std::string name = capitalise_first(unicode::trim(option.name));
  std::string note = "\u201C" + std::string(title) + "\u201D: " + name;
  // A yes or no value ends the note here and has no unit. Any other reads like "Radius is now 5
  // km." after the title.
  if (value.is_boolean()) return note + (value.get<bool>() ? " is on." : " is off.");
  note += " is now " + value_display_text(value);
  if (!option.unit.empty()) note += " " + option.unit;
  return note + ".";
}

namespace {

struct FigureWords {
  std::string_view figure;
  std::initializer_list<std::string_view> words;
};

const std::array<FigureWords, 5>& figure_words() {
  // The initializer_list members own nothing; their words last because the lists are built
  // directly inside this static table. Copying an entry out of a temporary one would leave them
  // dangling.
  static const std::array<FigureWords, 5> table = {{
      {"total", {"total", "sum"}},
      {"count", {"number of", "count of", "how many"}},
      {"lowest", {"lowest", "least", "smallest"}},
      {"highest", {"highest", "most", "biggest", "largest", "top"}},
      {"average", {"average", "mean"}},
  }};
  return table;
}

std::string_view heading_for(std::string_view figure) {
  if (figure == "highest") return "Highest";
  if (figure == "average") return "Average";
  if (figure == "lowest") return "Lowest";
  if (figure == "count") return "Number of";
  // "total" and any figure not named above share this heading.
  return "Total";
}

bool ascii_alnum(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}

}  // namespace

// Replaces the word for the old figure: "Weekly total" going from total to average becomes "Weekly
// average". The title comes back unchanged when the old figure is not in the table or none of its
// words stands in the title.
std::string aggregate_from_words(std::string_view title, std::string_view old_figure, std::string_view new_figure) {
  const FigureWords* old_words = nullptr;
  for (const FigureWords& entry : figure_words())
    if (entry.figure == old_figure) old_words = &entry;
  if (old_words == nullptr) return std::string(title);

  const detail::LoweredText text(title);
  const std::string& lowered = text.lowered;
  for (std::string_view word : old_words->words) {
    const std::size_t at = lowered.find(word);
    if (at == std::string::npos) continue;
    if (at > 0) {
      // Steps back over UTF-8 continuation bytes to the start of the character before the word,
      // since decoding from the middle of one would misread it.
      std::size_t back = at - 1;
      while (back > 0 && (static_cast<unsigned char>(lowered[back]) & 0xC0) == 0x80) --back;
      std::size_t read = back;
      if (ascii_alnum(unicode::decode_at(lowered, read))) continue;
    }
    const std::size_t end = at + word.size();
    if (end < lowered.size()) {
      std::size_t read = end;
      const char32_t after = unicode::decode_at(lowered, read);
      // A letter or digit right after means the match is part of a longer word, as "sum" is in
      // "Summary".
      if (unicode::is_alphabetic(after) || unicode::is_numeric(after)) continue;
    }
    const std::size_t from = text.typed_start(at);
    const std::size_t to = text.typed_end(end);
    std::string heading(heading_for(new_figure));
    // The new heading keeps its capital only at the very start of the title.
    if (from > 0) heading = unicode::to_lower(heading);
    return std::string(title.substr(0, from)) + heading + std::string(title.substr(to));
  }
  return std::string(title);
}

}  // namespace quorvel::builder
