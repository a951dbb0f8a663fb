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
    // The number of a place, not a price: "seat 12", "gate 22", "room 305"
    // (a price of one has cents: "room 180.00").
    add(R"((?<!\p{L})(?:seats?|gates?|rooms?|rm|platforms?|terminals?|rows?|tables?|levels?|floors?|bays?|doors?|)"
        R"(units?|apt|apartment|aisles?|berths?|cabins?|decks?|lockers?|lanes?|carriages?|coach|tracks?|stalls?|)"
        R"(booths?|wards?|suites?|zones?|sections?|piers?|lots?)\s*(?:no\b\.?|number|#)?\s*[:#]?\s*)"
        R"(\d{1,4}[a-z]?(?![\p{L}\p{N}]|[.,]\d))");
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

// The currencies an amount may be written with: their signs and codes, and
// the words for them. Dollar words name no country.
constexpr std::string_view kCodes = "aud|usd|nzd|cad|eur|gbp|chf|jpy|inr|sek|nok|dkk|sgd|hkd";
constexpr std::string_view kSigns = "[\\x{20AC}\\x{00A3}\\x{00A5}\\x{20B9}]";

std::string with_codes(std::string_view before, std::string_view after) {
  return std::string(before) + std::string(kCodes) + std::string(after);
}

// Thousands grouped by points with cents after a comma (1.250,50) first,
// then apostrophes (1'250.50), the Swiss "45.-", then cents after a
// decimal comma (4,50); a comma that follows the digits ("$30, tip 5") is
// no part of the amount. A minus may stand between the sign and the digits.
const core::Regex& dollar_amount() {
  static const core::Regex re(
      R"(\$\s*([-\x{2212}]\s*)?([0-9]{1,3}(?:\.[0-9]{3})+,[0-9]{1,2}(?![0-9])|[0-9]{1,3}(?:['\x{2019}][0-9]{3})+)"
      R"((?:[.,][0-9]{1,2})?(?![0-9])|[0-9]+[.,][-\x{2013}](?![\p{L}\p{N}])|[0-9]+,[0-9]{2}(?![0-9])(?!,[0-9])|)"
      R"((?:[0-9,]*[0-9]|[0-9,]+)(?:\.[0-9]{1,2})?))");
  return re;
}

// A currency written right before an amount ("€4", "€ 4", "EUR 4") or
// right after it ("4 EUR", "4€", "4 euros"), as lookarounds of the bare
// amount: a sign, a code or a name that makes a number money however few
// its digits or however it groups them.
std::string currency_just_before() {
  return std::string("(?<=") + std::string(kSigns) + "|" + std::string(kSigns) +
         R"(\s|(?<![\p{L}\p{N}])(?:)" + std::string(kCodes) + R"()\s))";
}
std::string currency_just_after() {
  return R"((?=\s*(?:)" + std::string(kSigns) + "|(?:" + std::string(kCodes) +
         R"(|euros?|dollars?)(?![\p{L}\p{N}]))))";
}

// A number with thousands commas, points before a decimal comma,
// apostrophes, or blanks before a decimal comma; blanks grouping thousands
// beside a currency (3 500 €, CHF 12 000) or before a group that only a
// thousands group can be ("12 000", "1 050"); points beside a currency
// that is no dollar (1.200 €, € 12.500); cents after a point or a comma
// (one digit before them will do, and one digit after a comma: 2,5), a
// whole number of two to six digits, or one digit beside a currency (€4,
// 7 AUD); a word of its own and never a piece of a longer number. Group 1
// is the number, group 2 set when its points group thousands.
const core::Regex& bare_amount() {
  static const core::Regex re(
      R"((?<![\p{L}\p{N}.,_$'\x{2019}])(?:([0-9]{1,3}(?:\.[0-9]{3})+,[0-9]{1,2}|)"
      R"([0-9]{1,3}(?:['\x{2019}][0-9]{3})+(?:[.,][0-9]{1,2})?|)"
      R"([0-9]{1,3}(?:[ \x{00A0}\x{202F}][0-9]{3})+,[0-9]{2}|)" +
          currency_just_before() + R"([0-9]{1,3}(?:[ \x{00A0}\x{202F}][0-9]{3})+(?:[.,][0-9]{1,2})?|)" +
          R"([0-9]{1,3}(?:[ \x{00A0}\x{202F}][0-9]{3})+(?:[.,][0-9]{1,2})?)" + currency_just_after() + "|" +
          R"([0-9]{1,3}(?:[ \x{00A0}\x{202F}][0-9]{3})*[ \x{00A0}\x{202F}]0[0-9]{2}(?:[ \x{00A0}\x{202F}][0-9]{3})*|)"
          R"([0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]{1,2})?|)"
          R"([0-9]{1,6}[.,][0-9]{2}|[0-9]{1,6}[.,][0-9]|[0-9]{2,6}|)" +
          currency_just_before() + "[0-9]|[0-9]" + currency_just_after() + ")|" +
          R"((?<=[\x{20AC}\x{00A3}]|[\x{20AC}\x{00A3}]\s|eur\s|chf\s|gbp\s)([0-9]{1,3}(?:\.[0-9]{3})+)|)"
          R"(([0-9]{1,3}(?:\.[0-9]{3})+)(?=\s*(?:[\x{20AC}\x{00A3}]|(?:eur|euros?|chf|gbp)(?![\p{L}\p{N}]))))"
          R"()\b(?![.,][0-9]))",
      true);
  return re;
}

// The Swiss and German way of writing a whole amount: "45.-", "45,-",
// "1.099,-", "1'099.-".
const core::Regex& dashed_amount() {
  static const core::Regex re(
      R"((?<![\p{L}\p{N}.,_$'\x{2019}])([0-9]{1,3}(?:\.[0-9]{3})+,[-\x{2013}]|)"
      R"([0-9]{1,3}(?:['\x{2019}][0-9]{3})+\.[-\x{2013}]|[0-9]{1,6}[.,][-\x{2013}])(?![\p{L}\p{N}]))");
  return re;
}

// A currency written before an amount or after it: a sign (€ 320, £12), a
// code (AUD 85, 85 AUD, US$40) or its name (85 dollars). It is the amount's,
// never a part of the words around it. Before a minus the dollar sign counts
// too ("$-5" is read from the digits).
const core::Regex& currency_before() {
  static const core::Regex re(
      with_codes(R"((?:(?<![\p{L}\p{N}])()", R"()\s*|)" + std::string(kSigns) +
                                                R"(\s*|(?<![\p{L}\p{N}])(?:a|au|us|nz|c)?\$\s*)$)"),
      true);
  return re;
}
// The country of a dollar sign written against it: A$, AU$, US$, NZ$, C$.
const core::Regex& dollar_country() {
  static const core::Regex re(R"((?<![\p{L}\p{N}])(?:a|au|us|nz|c)$)", true);
  return re;
}
const core::Regex& currency_after() {
  static const core::Regex re(
      with_codes(R"(^(?:\s*(?:)", R"(|dollars?|euros?|bucks)(?![\p{L}\p{N}])|\s*)" + std::string(kSigns) + ")"),
      true);
  return re;
}

}  // namespace

std::string currency_code(std::string_view written) {
  std::string lower = core::unicode::to_lower(core::unicode::trim(written));
  std::erase_if(lower, [](char c) { return c == ' '; });
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"\u20ac", "EUR"}, {"\u00a3", "GBP"}, {"\u00a5", "JPY"}, {"\u20b9", "INR"}, {"euro", "EUR"}, {"euros", "EUR"},
      {"a$", "AUD"},     {"au$", "AUD"},    {"us$", "USD"},    {"nz$", "NZD"},    {"c$", "CAD"},   {"ca$", "CAD"},
      {"s$", "SGD"},     {"hk$", "HKD"},    {"a", "AUD"},      {"au", "AUD"},     {"us", "USD"},   {"nz", "NZD"},
      {"c", "CAD"},      {"$", "$"},        {"dollar", "$"},   {"dollars", "$"},  {"bucks", "$"}};
  for (const auto& [word, code] : kNamed)
    if (lower == word) return std::string(code);
  if (lower.size() == 3 && std::string_view(kCodes).find(lower) != std::string_view::npos) {
    for (char& c : lower) c = static_cast<char>(c - 'a' + 'A');
    return lower;
  }
  return {};
}

double amount_value(std::string_view digits, bool grouped_points) {
  // Blanks, apostrophes and the dash of "45.-" are no part of the value.
  std::string text;
  for (char c : digits)
    if ((c >= '0' && c <= '9') || c == '.' || c == ',') text.push_back(c);
  while (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
  const std::size_t point = text.rfind('.');
  const std::size_t comma = text.rfind(',');
  char decimal = 0;
  if (point != std::string::npos && comma != std::string::npos) {
    decimal = point > comma ? '.' : ',';
  } else if (comma != std::string::npos) {
    const bool lone = std::count(text.begin(), text.end(), ',') == 1;
    if (lone && comma > 0 && text.size() - comma - 1 <= 2) decimal = ',';
  } else if (point != std::string::npos && !grouped_points) {
    decimal = '.';
  }
  std::string plain;
  for (char c : text) {
    if (c >= '0' && c <= '9') plain.push_back(c);
    else if (c == decimal) plain.push_back('.');
  }
  return read_decimal(plain).value_or(0.0);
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

// Whether the byte before `at` ends a minus written against an amount: a
// hyphen or a minus sign with no letter or digit just before it ("-15",
// "(-15", "€-20"; never the dash of 10-15 or of a code, INV-15). Its length
// in bytes, 0 for none.
std::size_t minus_before(std::string_view text, std::size_t at) {
  std::size_t length = 0;
  if (at >= 1 && text[at - 1] == '-') length = 1;
  else if (at >= 3 && text.substr(at - 3, 3) == "\u2212") length = 3;
  if (length == 0) return 0;
  const std::size_t sign = at - length;
  if (sign == 0) return length;
  std::size_t back = sign - 1;
  while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
  std::size_t pos = back;
  const char32_t before = core::unicode::decode_at(text, pos);
  return core::unicode::is_alphabetic(before) || core::unicode::is_numeric(before) ? 0 : length;
}

// The amount's span widened over the currency written with it, which makes
// it an amount of money as a "$" does, and over a minus or brackets, which
// make it negative.
void with_its_currency(std::string_view text, MoneyAmount& amount) {
  const auto take_minus = [&] {
    if (const std::size_t minus = minus_before(text, amount.begin); minus > 0 && amount.value > 0) {
      amount.value = -amount.value;
      amount.begin -= minus;
    }
  };
  if (const auto country = dollar_country().search(text.substr(0, amount.begin)); country && amount.dollar) {
    amount.currency = currency_code((*country)[0].text);
    amount.begin = (*country)[0].begin;
  }
  take_minus();
  if (const auto before = currency_before().search(text.substr(0, amount.begin))) {
    if (amount.currency.empty() || amount.currency == "$") amount.currency = currency_code((*before)[0].text);
    amount.begin = (*before)[0].begin;
    amount.dollar = true;
    take_minus();
  }
  if (const auto after = currency_after().search(text.substr(amount.end))) {
    if (amount.currency.empty() || amount.currency == "$") amount.currency = currency_code((*after)[0].text);
    amount.end += (*after)[0].end;
    amount.dollar = true;
  }
  // In brackets, as accounts write what goes out: "(15.00)".
  if (amount.begin > 0 && text[amount.begin - 1] == '(' && amount.end < text.size() && text[amount.end] == ')' &&
      amount.value > 0) {
    amount.value = -amount.value;
    amount.begin -= 1;
    amount.end += 1;
  }
}

}  // namespace

std::vector<MoneyAmount> money_amounts(std::string_view text) {
  std::vector<MoneyAmount> amounts;
  for (const core::RegexMatch& m : dollar_amount().search_all(text)) {
    MoneyAmount amount;
    amount.value = amount_value(m[2].text);
    if (m[1].matched) amount.value = -amount.value;
    amount.begin = m[0].begin;
    amount.end = m[0].end;
    amount.dollar = true;
    amount.currency = "$";
    with_its_currency(text, amount);
    amounts.push_back(amount);
  }
  const std::vector<Span> masked = not_amount_spans(text);
  const auto offer = [&](const core::RegexGroup& number, bool grouped_points) {
    if (is_year(number.text) || overlaps(masked, number.begin, number.end)) return;
    const bool taken = std::any_of(amounts.begin(), amounts.end(), [&](const MoneyAmount& a) {
      return number.begin < a.end && a.begin < number.end;
    });
    if (taken) return;
    MoneyAmount amount;
    amount.value = amount_value(number.text, grouped_points);
    amount.begin = number.begin;
    amount.end = number.end;
    with_its_currency(text, amount);
    amounts.push_back(amount);
  };
  // Of "1.099,-" the points group thousands.
  for (const core::RegexMatch& m : dashed_amount().search_all(text))
    offer(m[1], m[1].text.find(',') != std::string_view::npos && m[1].text.find('.') != std::string_view::npos);
  for (const core::RegexMatch& m : bare_amount().search_all(text)) {
    if (m[1].matched) offer(m[1], false);
    else if (m[2].matched) offer(m[2], true);
    else if (m[3].matched) offer(m[3], true);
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

std::vector<std::pair<std::size_t, std::size_t>> date_spans(std::string_view text) {
  static const core::Regex short_date_pattern(R"((?<![\d/.])\d{1,2}/\d{1,2}(?![\d/]))");
  std::vector<Span> dates;
  for (const core::Regex* pattern :
       {&iso_date(), &day_first_date(), &day_month_year(), &month_day_year(), &short_date_pattern})
    for (const core::RegexMatch& m : pattern->search_all(text))
      if (!overlaps(dates, m[0].begin, m[0].end)) dates.emplace_back(m[0].begin, m[0].end);
  std::sort(dates.begin(), dates.end());
  return dates;
}

std::optional<ShortDate> short_date(std::string_view text, DateOrder order, std::string_view today) {
  static const core::Regex dated(
      R"(\b(due|by|until|till|before|on|dated|from)\s+((\d{1,2})[/.](\d{1,2}))(?![\d/]|\.\d))", true);
  const std::optional<core::RegexMatch> found = dated.search(text);
  if (!found || today.size() < 10) return std::nullopt;
  const int first = number_of((*found)[3].text);
  const int second = number_of((*found)[4].text);
  const int this_year = number_of(today.substr(0, 4));
  const std::string word = core::unicode::to_lower((*found)[1].text);
  const bool ahead = word == "due" || word == "by" || word == "until" || word == "till" || word == "before";
  const bool day_first = order == DateOrder::DayFirst;
  const auto in_year = [&](int year, bool as_ordered) {
    return day_first == as_ordered ? iso_of(year, second, first) : iso_of(year, first, second);
  };
  for (const bool as_ordered : {true, false}) {
    // The next such day for what is due, else the last one; 29 February
    // is looked for over the next or the last few years.
    for (int step = 0; step <= 8; ++step) {
      const std::optional<std::string> iso = in_year(ahead ? this_year + step : this_year - step, as_ordered);
      if (!iso || (ahead ? *iso < today : *iso > today)) continue;
      const bool other = first != second && first <= 12 && second <= 12;
      return ShortDate{*iso, std::string((*found)[2].text), as_ordered && other};
    }
  }
  return std::nullopt;
}

bool states_a_total(std::string_view line) {
  static const core::Regex total(
      R"((?i)^\W*(?:(?:grand|sub)[\s-]*total|totals?|amount\s+due|balance(?:\s+due)?|(?:sales\s+)?tax|gst|vat|)"
      R"(summe|zwischensumme|gesamt(?:summe|betrag)?|endbetrag|zu\s+zahlen|totale|totaal|sous[\s-]*total|)"
      R"(montant\s+total|net\s+à\s+payer|mwst|ust|tva|iva|btw)\b)");
  return total.contains(line);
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
