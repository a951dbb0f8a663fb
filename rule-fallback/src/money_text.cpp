#include "money_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <utility>

#include "decimal_text.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback::detail {

namespace {

using Span = std::pair<std::size_t, std::size_t>;

constexpr std::string_view kMonths =
    "(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sep(?:t(?:ember)?)?|"
    "oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)\\b\\.?";

std::string with_months(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kMonths) + std::string(after);
}

const core::Regex& iso_date() {
  static const core::Regex re(R"((?<!\d)(20\d{2})-(\d{1,2})-(\d{1,2})(?!\d))");
  return re;
}
const core::Regex& day_first_date() {
  static const core::Regex re(R"((?<![\d.,/-])(\d{1,2})([/.\-])(\d{1,2})\2(20\d{2}|\d{2})(?![\d/-]|[.,]\d))");
  return re;
}
const core::Regex& day_month_year() {
  static const core::Regex re(with_months(R"((?<!\d)(\d{1,2})(?:st|nd|rd|th)?\s+)", R"(,?\s+(20\d{2})(?!\d))"), true);
  return re;
}
const core::Regex& month_day_year() {
  static const core::Regex re(with_months(R"(\b)", R"(\s+(\d{1,2})(?:st|nd|rd|th)?,?\s+(20\d{2})(?!\d))"), true);
  return re;
}

// What is never an amount, each a pattern over the whole text.
const std::vector<core::Regex>& not_amounts() {
  static const std::vector<core::Regex> patterns = [] {
    std::vector<core::Regex> out;
    const auto add = [&out](std::string pattern) { out.emplace_back(pattern, true); };
    // Dates with and without a year.
    add(R"((?<!\d)\d{4}-\d{1,2}-\d{1,2}(?!\d))");
    add(R"((?<![\d.,/-])\d{1,2}([/.\-])\d{1,2}\1\d{2,4}(?!\d))");
    add(R"((?<![\d/])\d{1,2}/\d{1,2}(?![\d/]))");
    add(with_months(R"((?<!\d)\d{1,2}(?:st|nd|rd|th)?\s+)", R"((?:,?\s+\d{4}(?!\d))?)"));
    add(with_months(R"(\b)", R"(\s+\d{1,2}(?:st|nd|rd|th)?\b(?:,?\s+\d{4}(?!\d))?)"));
    // Times.
    add(R"((?<![\d.])\d{1,2}[:.]\d{2}(?:[:.]\d{2})?\s*(?:am|pm)\b)");
    add(R"((?<![\d.])\d{1,2}:\d{2}(?::\d{2})?(?!\d))");
    add(R"((?<![\d.])\d{1,2}\s*(?:am|pm)\b)");
    // Sizes (8x40, 2 x 4) and counts (3 x, x3, 2 @).
    add(R"((?<![\d.,])\d+(?:\s*[x×]\s*\d+)+(?![.,]?\d))");
    add(R"((?<![\d.,])\d+\s*(?:[x×]|@)(?=\s|$))");
    add(R"((?<![\p{L}\d])[x×]\s*\d+(?![.,]?\d))");
    // Quantities with a unit, and percentages.
    add(R"((?<![\d.,])\d+(?:[.,]\d+)?\s*(?:kgs?|gms?|mg|lbs?|oz|lt|ltrs?|litres?|liters?|ml|cl|cm|mm|km|m2|m3|sqm|)"
        R"(ft|inch(?:es)?|pcs?|pieces?|packs?|pk|box(?:es)?|bags?|rolls?|sheets?|units?|hrs?|hours?|mins?|)"
        R"(minutes?|secs?|days?|weeks?|wks?|nights?|months?|years?|yrs?|people|pax|persons?|kwh?|gb|mb|tb)\b)");
    add(R"((?<![\d.,])\d+(?:\.\d+)?(?:l|m|g|w|v|m²)(?![\p{L}\d]))");
    add(R"((?<![\d.,])\d+(?:[.,]\d+)?\s*%)");
    // A number named as one: phone, tax, business and account numbers.
    add(R"((?:\b(?:abn|acn|arbn|tfn|(?:gst|vat|tax)\s*(?:no|num|number|reg(?:istration)?|id)|ph|phone|tel|)"
        R"(telephone|mob|mobile|fax|(?:invoice|receipt|order|account|acct|customer|member|card)\s*(?:no|num|number|#)|)"
        R"(ref(?:erence)?|no)\b\.?|#)\s*[:#.]?\s*\+?\(?\d[\d \-()]*\d?)");
    // The number of a paper or an account, right after its name: "Invoice
    // 4521", "Quote 20931", "Order: 88231", "Job INV-77", never one with
    // cents ("Job 450.00" is what the job cost).
    add(R"(\b(?:invoice|inv|quote|quotation|order|receipt|ref(?:erence)?|job|account|acct)\b\.?\s*)"
        R"((?:no\b\.?|num(?:ber)?\b|#)?\s*[:#.\-]?\s*(?:[a-z]{1,4}[\-/]?)?\d[\d\-/]*+(?![.,]\d))");
    return out;
  }();
  return patterns;
}

// Digit groups of a phone or a registration number: three groups or more
// with eight digits or more.
const core::Regex& digit_groups() {
  static const core::Regex re(R"((?<![\d.,$])\+?\(?\d{1,4}\)?(?:[ \-]\(?\d{1,4}\)?){2,}(?![.,]?\d))");
  return re;
}

// Thousands grouped by points with cents after a comma (1.250,50) first,
// then cents after a decimal comma (4,50); a comma that follows the digits
// ("$30, tip 5") is no part of the amount.
const core::Regex& dollar_amount() {
  static const core::Regex re(R"(\$\s*([0-9]{1,3}(?:\.[0-9]{3})+,[0-9]{2}(?![0-9])|[0-9]+,[0-9]{2}(?![0-9])(?!,[0-9])|)"
                              R"((?:[0-9,]*[0-9]|[0-9,]+)(?:\.[0-9]{1,2})?))");
  return re;
}

// A number with thousands commas, or thousands points and a decimal comma,
// with cents after a point or a comma (one digit before them will do), or a
// whole number of two to six digits; a word of its own and never a piece of
// a longer number.
const core::Regex& bare_amount() {
  static const core::Regex re(
      R"((?<![\p{L}\p{N}.,_$])([0-9]{1,3}(?:\.[0-9]{3})+,[0-9]{2}|[0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]{1,2})?|)"
      R"([0-9]{1,6}[.,][0-9]{2}|[0-9]{1,6}\.[0-9]|[0-9]{2,6})\b(?![.,][0-9]))");
  return re;
}

// A currency written before an amount or after it: a sign (€ 320, £12), a
// code (AUD 85, 85 AUD, US$40) or its name (85 dollars). It is the amount's,
// never a part of the words around it.
const core::Regex& currency_before() {
  static const core::Regex re(
      R"((?:(?<![\p{L}\p{N}])(?:aud|usd|nzd|cad|eur|gbp)\s*|[\x{20AC}\x{00A3}\x{00A5}\x{20B9}]\s*)$)", true);
  return re;
}
// The country of a dollar sign written against it: A$, AU$, US$, NZ$, C$.
const core::Regex& dollar_country() {
  static const core::Regex re(R"((?<![\p{L}\p{N}])(?:a|au|us|nz|c)$)", true);
  return re;
}
const core::Regex& currency_after() {
  static const core::Regex re(
      R"(^(?:\s*(?:aud|usd|nzd|cad|eur|gbp|dollars?|euros?|bucks)(?![\p{L}\p{N}])|\s*[\x{20AC}\x{00A3}]))", true);
  return re;
}

// Cents after a comma: digits, one comma and exactly two digits (4,50). A
// comma before three digits (1,250) separates thousands.
bool decimal_comma(std::string_view digits) {
  const std::size_t comma = digits.find(',');
  return comma != std::string_view::npos && comma > 0 && comma + 3 == digits.size() &&
         digits.find_first_not_of("0123456789", comma + 1) == std::string_view::npos &&
         digits.substr(0, comma).find_first_not_of("0123456789") == std::string_view::npos;
}

// Points that group thousands before a decimal comma: 1.250,50.
bool point_grouped(std::string_view digits) {
  const std::size_t comma = digits.rfind(',');
  return comma != std::string_view::npos && comma + 3 == digits.size() && digits.find('.') != std::string_view::npos &&
         digits.find('.') < comma;
}

}  // namespace

double amount_value(std::string_view digits) {
  std::string text;
  if (point_grouped(digits)) {
    for (char c : digits)
      if (c != '.') text.push_back(c == ',' ? '.' : c);
  } else {
    text = decimal_comma(digits) ? std::string(digits) : without_commas(digits);
    std::replace(text.begin(), text.end(), ',', '.');
  }
  return read_decimal(text).value_or(0.0);
}

namespace {

bool overlaps(const std::vector<Span>& spans, std::size_t begin, std::size_t end) {
  return std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return begin < s.second && s.first < end; });
}

std::vector<Span> not_amount_spans(std::string_view text) {
  std::vector<Span> spans;
  for (const core::Regex& pattern : not_amounts())
    for (const core::RegexMatch& m : pattern.search_all(text)) spans.emplace_back(m[0].begin, m[0].end);
  for (const core::RegexMatch& m : digit_groups().search_all(text)) {
    const auto digits = std::count_if(m[0].text.begin(), m[0].text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits >= 8) spans.emplace_back(m[0].begin, m[0].end);
  }
  return spans;
}

bool is_year(std::string_view digits) {
  return digits.size() == 4 && (digits.starts_with("19") || digits.starts_with("20"));
}

int number_of(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

int month_of(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kStarts = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = core::unicode::to_lower(name.substr(0, 3));
  for (std::size_t i = 0; i < kStarts.size(); ++i)
    if (lower == kStarts[i]) return static_cast<int>(i) + 1;
  return 0;
}

std::optional<std::string> iso_of(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (!std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                   std::chrono::day{static_cast<unsigned>(day)}}
           .ok())
    return std::nullopt;
  std::string out = std::to_string(year) + "-";
  out += (month < 10 ? "0" : "") + std::to_string(month) + "-";
  out += (day < 10 ? "0" : "") + std::to_string(day);
  return out;
}

// The amount's span widened over the currency written with it, which makes
// it an amount of money as a "$" does.
void with_its_currency(std::string_view text, MoneyAmount& amount) {
  if (const auto country = dollar_country().search(text.substr(0, amount.begin)); country && amount.dollar)
    amount.begin = (*country)[0].begin;
  if (const auto before = currency_before().search(text.substr(0, amount.begin))) {
    amount.begin = (*before)[0].begin;
    amount.dollar = true;
  }
  if (const auto after = currency_after().search(text.substr(amount.end))) {
    amount.end += (*after)[0].end;
    amount.dollar = true;
  }
}

}  // namespace

std::vector<MoneyAmount> money_amounts(std::string_view text) {
  std::vector<MoneyAmount> amounts;
  for (const core::RegexMatch& m : dollar_amount().search_all(text)) {
    MoneyAmount amount;
    amount.value = amount_value(m[1].text);
    amount.begin = m[0].begin;
    amount.end = m[0].end;
    amount.dollar = true;
    with_its_currency(text, amount);
    amounts.push_back(amount);
  }
  const std::vector<Span> masked = not_amount_spans(text);
  for (const core::RegexMatch& m : bare_amount().search_all(text)) {
    const core::RegexGroup& number = m[1];
    if (is_year(number.text) || overlaps(masked, number.begin, number.end)) continue;
    const bool in_dollar = std::any_of(amounts.begin(), amounts.end(), [&](const MoneyAmount& a) {
      return a.dollar && number.begin < a.end && a.begin < number.end;
    });
    if (in_dollar) continue;
    MoneyAmount amount;
    amount.value = amount_value(number.text);
    amount.begin = number.begin;
    amount.end = number.end;
    with_its_currency(text, amount);
    amounts.push_back(amount);
  }
  std::sort(amounts.begin(), amounts.end(), [](const MoneyAmount& a, const MoneyAmount& b) { return a.begin < b.begin; });
  return amounts;
}

std::optional<MoneyAmount> whole_number_after_words(std::string_view text, std::size_t begin, std::size_t end) {
  // Words with no digit in them, then the number as a word of its own.
  static const core::Regex after_words(R"(^(?=[^0-9]*\p{L})[^0-9]*\s([0-9]{1,6})\s*$)");
  const std::optional<core::RegexMatch> found = after_words.search(text.substr(begin, end - begin));
  if (!found || is_year((*found)[1].text)) return std::nullopt;
  MoneyAmount amount;
  amount.begin = begin + (*found)[1].begin;
  amount.end = begin + (*found)[1].end;
  if (overlaps(not_amount_spans(text), amount.begin, amount.end)) return std::nullopt;
  amount.value = static_cast<double>(number_of((*found)[1].text));
  return amount;
}

namespace {

// The date of numbers that `m` (a match of day_first_date) found, in the
// order given, or the other way when only that makes a date.
std::optional<std::string> numbers_date(const core::RegexMatch& m, DateOrder order) {
  int year = number_of(m[4].text);
  if (m[4].text.size() == 2) year += 2000;
  const int first = number_of(m[1].text);
  const int second = number_of(m[3].text);
  const bool day_first = order == DateOrder::DayFirst;
  if (auto date = day_first ? iso_of(year, second, first) : iso_of(year, first, second)) return date;
  return day_first ? iso_of(year, first, second) : iso_of(year, second, first);
}

}  // namespace

std::optional<std::string> written_date(std::string_view text, DateOrder order) {
  // ISO dates first, then those of numbers, then those with the month's
  // name; the first of a form in the text.
  std::optional<std::string> found;
  std::size_t at = std::string_view::npos;
  const auto offer = [&](std::size_t begin, std::optional<std::string> date) {
    if (date && begin < at) {
      at = begin;
      found = std::move(date);
    }
  };
  for (const auto& m : iso_date().search_all(text))
    offer(m[0].begin, iso_of(number_of(m[1].text), number_of(m[2].text), number_of(m[3].text)));
  if (found) return found;
  for (const auto& m : day_first_date().search_all(text)) offer(m[0].begin, numbers_date(m, order));
  if (found) return found;
  for (const auto& m : day_month_year().search_all(text))
    offer(m[0].begin, iso_of(number_of(m[3].text), month_of(m[2].text), number_of(m[1].text)));
  for (const auto& m : month_day_year().search_all(text))
    offer(m[0].begin, iso_of(number_of(m[3].text), month_of(m[1].text), number_of(m[2].text)));
  return found;
}

std::optional<std::string> date_cell(std::string_view text, DateOrder order) {
  const std::string_view cell = core::unicode::trim(text);
  const std::optional<std::string> date = written_date(cell, order);
  if (!date) return std::nullopt;
  // The date is the whole cell: one of the date patterns spans it.
  const auto whole = [&](const core::Regex& pattern) {
    const auto m = pattern.search(cell);
    return m && (*m)[0].begin == 0 && core::unicode::trim(cell.substr((*m)[0].end)).empty();
  };
  if (whole(iso_date()) || whole(day_first_date()) || whole(day_month_year()) || whole(month_day_year())) return date;
  return std::nullopt;
}

DateReading date_reading_of(std::string_view text, DateOrder region) {
  DateReading reading{region, std::nullopt};
  for (const auto& m : day_first_date().search_all(text)) {
    const int first = number_of(m[1].text);
    const int second = number_of(m[3].text);
    if (first > 12 && second >= 1 && second <= 12) return {DateOrder::DayFirst, std::nullopt};
    if (second > 12 && first >= 1 && first <= 12) return {DateOrder::MonthFirst, std::nullopt};
    if (!reading.unsure && first != second && first >= 1 && second >= 1) reading.unsure = std::string(m[0].text);
  }
  return reading;
}

std::string without_dates(std::string_view text) {
  std::vector<Span> dates;
  for (const core::Regex* pattern : {&iso_date(), &day_first_date(), &day_month_year(), &month_day_year()})
    for (const core::RegexMatch& m : pattern->search_all(text)) dates.emplace_back(m[0].begin, m[0].end);
  std::string out(text);
  for (const auto& [begin, end] : dates) out.replace(begin, end - begin, end - begin, ' ');
  return out;
}

std::string spoken_date(std::string_view iso) {
  static constexpr std::array<std::string_view, 12> kNames = {"January",   "February", "March",    "April",
                                                              "May",       "June",     "July",     "August",
                                                              "September", "October",  "November", "December"};
  if (iso.size() != 10) return std::string(iso);
  const int month = number_of(iso.substr(5, 2));
  if (month < 1 || month > 12) return std::string(iso);
  return std::to_string(number_of(iso.substr(8, 2))) + " " + std::string(kNames[month - 1]) + " " +
         std::string(iso.substr(0, 4));
}

}  // namespace quorvel::fallback::detail
