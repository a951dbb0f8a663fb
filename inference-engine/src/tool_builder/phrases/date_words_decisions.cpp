/*
 * Reads a date out of free English text, counted from a given today. The text is lowered and
 * padded, then the readings are tried in order: a year end phrase, Christmas, a span such as "in 3
 * weeks", and last a month name judged by the words beside it. The first reading that fits
 * answers, and a day and month that make no valid date also end the search. A text that fits none
 * gives no date.
 */
#include "quorvel/builder/phrases/date_words_decisions.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/date_words.hpp"
#include "quorvel/builder/recipes/number_words.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace chrono = std::chrono;
using Date = chrono::year_month_day;

namespace {

// Spelled as the padded text looks by then: the apostrophe of "new year's eve" has become a blank.
// The leading blank makes a phrase begin at a word.
constexpr auto kYearEndPhrases =
    std::to_array<std::string_view>({" new year s eve", " end of the year", " end of year", " years end"});
constexpr auto kSpanLeads = std::to_array<std::string_view>({"in", "within", "next", "over", "inside"});

// A unit word and its length in days. Months use a mean length, so a span of months need not land
// on the same day of the month.
struct SpanUnit {
  std::string_view word;
  double days;
};
constexpr std::array<SpanUnit, 10> kSpanUnits = {{{"day", 1},
                                                  {"days", 1},
                                                  {"week", 7},
                                                  {"weeks", 7},
                                                  {"fortnight", 14},
                                                  {"fortnights", 14},
                                                  {"month", 30.44},
                                                  {"months", 30.44},
                                                  {"year", 365},
                                                  {"years", 365}}};

struct MonthWord {
  std::string_view word;
  unsigned month;
};
constexpr std::array<MonthWord, 24> kMonthWords = {
    {{"january", 1},  {"jan", 1},    {"february", 2},  {"feb", 2},       {"march", 3},     {"mar", 3},
     {"april", 4},    {"apr", 4},    {"may", 5},       {"june", 6},      {"jun", 6},       {"july", 7},
     {"jul", 7},      {"august", 8}, {"aug", 8},       {"september", 9}, {"sept", 9},      {"sep", 9},
     {"october", 10}, {"oct", 10},   {"november", 11}, {"nov", 11},      {"december", 12}, {"dec", 12}}};

template <class Array>
bool holds_word(const Array& words, std::string_view word) {
  for (const auto& w : words)
    if (w == word) return true;
  return false;
}

bool contains(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

// A day number as the month rules read it: "st", "nd", "rd" and "th" each
// cut once, in that order, then a whole number (no range: a day the month
// lacks gives no date later).
std::optional<unsigned> day_number(std::string_view word) {
  // "21st" loses "st" and gives 21; "end" loses "nd" and leaves "e", which is no number, so "end
  // of june" can still reach the month end rule.
  for (std::string_view ending : {"st", "nd", "rd", "th"})
    if (word.ends_with(ending)) word.remove_suffix(ending.size());
  if (word.empty() || word.front() == '+' || word.front() == '-') return std::nullopt;
  const auto number = core::json::parse_uint64(word);
  if (!number || *number > 31000) return std::nullopt;
  return static_cast<unsigned>(*number);
}

// ok() knows leap years: 29 February 2028 is a date, 29 February 2027 is not.
std::optional<Date> exact_date(int year, unsigned month, unsigned day) {
  const Date date{chrono::year{year}, chrono::month{month}, chrono::day{day}};
  if (!date.ok()) return std::nullopt;
  return date;
}

// The date with the year that the word after the month word gives (four
// characters, 2000 to 2100), else the next such date.
std::optional<Date> dated(const std::vector<std::string_view>& words, std::size_t month_at, unsigned month,
                          unsigned day, Date today) {
  // A written year is taken as it stands, so the date may lie before today; only without one does
  // the search move to the next such date.
  if (month_at + 1 < words.size()) {
    const std::string_view next = words[month_at + 1];
    const auto year = core::json::parse_uint64(next);
    if (next.size() == 4 && year && *year >= 2000 && *year <= 2100)
      return exact_date(static_cast<int>(*year), month, day);
  }
  return next_yearly_date(today, month, day);
}

// The fallback of 28 is a day that every month has.
std::optional<Date> month_end(unsigned month, Date today) {
  const unsigned last = latest_valid_day(static_cast<int>(today.year()), month, 28, 31).value_or(28);
  return next_yearly_date(today, month, last);
}

// Works outward from a unit word: the word before it must be an amount, and a lead word must stand
// before that, or "from" or "time" right after the unit. found is set only when a span is
// returned.
std::optional<Date> after_span(const std::vector<std::string_view>& words, Date today, bool& found) {
  for (std::size_t i = 2; i < words.size(); ++i) {
    const SpanUnit* unit = nullptr;
    for (const SpanUnit& u : kSpanUnits)
      if (u.word == words[i]) unit = &u;
    if (unit == nullptr) continue;
    bool led = false;
    // Looks at up to three words before the amount, so "in about 3 weeks" counts. Starting at 0
    // for small i keeps the unsigned i - 4 from wrapping round.
    for (std::size_t j = (i >= 4 ? i - 4 : 0); j + 2 <= i; ++j) led = led || holds_word(kSpanLeads, words[j]);
    if (!led && i + 1 < words.size()) led = words[i + 1] == "from" || words[i + 1] == "time";
    const auto n = parse_amount_or_word(words[i - 1]);
    // A unit that fails is passed over and the next one is tried. The upper bound holds the
    // longest span to 1000 * 365 = 365000 days.
    if (!led || !n || *n < 1 || *n > 1000) continue;
    found = true;
    // For "in 2 months", 2 * 30.44 = 60.88 rounds to 61 days. Adding to sys_days carries over
    // month and year ends.
    const auto days = static_cast<long long>(std::round(*n * unit->days));
    return Date{chrono::sys_days{today} + chrono::days{days}};
  }
  return std::nullopt;
}

// Judges each month word by its neighbours: a day number wins over a lead word such as "by", and a
// number before the month over one after it. A month word that no rule fits is passed over, so a
// later one can still answer.
std::optional<Date> by_month_name(const std::vector<std::string_view>& words, Date today) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const MonthWord* found = nullptr;
    for (const MonthWord& m : kMonthWords)
      if (m.word == words[i]) found = &m;
    if (found == nullptr) continue;
    const unsigned month = found->month;
    const std::string_view prev = i >= 1 ? words[i - 1] : std::string_view();
    const std::string_view prev2 = i >= 2 ? words[i - 2] : std::string_view();
    const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
    // In "5th of june" the day stands two words back. If that word is no number, the later rules
    // still get their turn.
    if (prev == "of") {
      if (const auto day = day_number(prev2)) return dated(words, i, month, *day, today);
    }
    if (const auto day = day_number(prev)) return dated(words, i, month, *day, today);
    if (const auto day = day_number(next)) return dated(words, i, month, *day, today);
    if (prev == "of" && prev2 == "end") return month_end(month, today);
    // "by", "till", "until" and "before" give the first of the month, while "in" gives its last
    // day.
    if (prev == "by") return next_yearly_date(today, month, 1);
    // "may", also a common verb, is left out, so "in may" without a day gives no date from this
    // rule.
    if (prev == "in" && found->word != "may") return month_end(month, today);
    if (prev == "till" || prev == "until" || prev == "before") return next_yearly_date(today, month, 1);
  }
  return std::nullopt;
}

}  // namespace

std::optional<Date> date_from_words(std::string_view text, Date today) {
  std::string lowered = core::unicode::to_lower(text);
  // The blanks at both ends let phrases with a leading blank match at the start of the text.
  std::string padded = " ";
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t at = pos;
    const char32_t c = core::unicode::decode_at(lowered, pos);
    if (c == U'\'' || c == U'\u2019')
      padded.push_back(' ');
    else
      padded.append(lowered, at, pos - at);
  }
  padded.push_back(' ');

  // The year is always today's: on 31 December the answer is today itself, not a year later.
  for (std::string_view phrase : kYearEndPhrases)
    if (contains(padded, phrase)) return exact_date(static_cast<int>(today.year()), 12, 31);
  if (contains(padded, " christmas")) return next_yearly_date(today, 12, 25);

  const std::vector<std::string_view> words = trimmed_words(padded);
  bool found = false;
  // The call is the init part of the if, so it has run before found is tested.
  if (auto date = after_span(words, today, found); found) return date;
  return by_month_name(words, today);
}

}  // namespace quorvel::builder
