#include "quorvel/engine/fallback/reading.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "decimal_text.hpp"
#include "money_text.hpp"
#include "quorvel/builder/collections/line_collectors.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "rule_clock.hpp"

namespace quorvel::engine {

namespace {

namespace json = core::json;

// Tested in this order; the first word found anywhere in the text decides,
// so "electrician fixed the hot water" is electrical.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kCategoryWords{{
    {"electric", "Electrical"}, {"subboard", "Electrical"}, {"wiring", "Electrical"},  {"plumb", "Plumbing"},
    {"pipe", "Plumbing"},       {"valve", "Plumbing"},      {"hot water", "Plumbing"}, {"tile", "Tiling"},
    {"grout", "Tiling"},        {"bathroom", "Tiling"},     {"timber", "Materials"},   {"framing", "Materials"},
    {"hardware", "Materials"},  {"paint", "Painting"},      {"coffee", "Dining"},      {"dinner", "Dining"},
    {"lunch", "Dining"},        {"restaurant", "Dining"},   {"cafe", "Dining"},        {"hotel", "Travel"},
    {"flight", "Travel"},       {"tram", "Travel"},         {"uber", "Travel"},
}};

constexpr std::size_t kVendorMaxChars = 48;

// Written as money is written: with cents or thousands commas ("6.50",
// "1,250"), not a whole number that may be a count ("12 eggs").
bool money_form(std::string_view text, const detail::MoneyAmount& amount) {
  return text.substr(amount.begin, amount.end - amount.begin).find_first_of(".,") != std::string_view::npos;
}

// A dollar amount wins; only a text with no dollar amount at all is read
// for a bare one, and of bare ones the first written as money, else the
// first. Years, dates, times, sizes, quantities and phone numbers are no
// amounts (money_amounts).
double amount_in(std::string_view text, const std::vector<detail::MoneyAmount>& amounts) {
  for (const detail::MoneyAmount& amount : amounts)
    if (amount.dollar) return amount.value;
  for (const detail::MoneyAmount& amount : amounts)
    if (money_form(text, amount)) return amount.value;
  return amounts.empty() ? 0.0 : amounts.front().value;
}

std::string_view category_in(std::string_view lower_text) {
  for (const auto& [word, category] : kCategoryWords)
    if (lower_text.find(word) != std::string_view::npos) return category;
  return "General";
}

// The text before the first separator, without its trailing blanks and
// hyphens (a leading hyphen stays). With no dollar sign in the text, a bare
// amount that ends it is no part of the name: "Milk 3.20" is Milk's.
std::string vendor_in(std::string_view text, const std::vector<detail::MoneyAmount>& amounts) {
  // A date the note opens with is when, not who: "2026-11-30: milk 3.20".
  static const core::Regex leading_date(
      R"(^\s*(?:\d{4}-\d{1,2}-\d{1,2}|\d{1,2}[/.\-]\d{1,2}[/.\-]\d{2,4})\s*[:,\-]?\s*(?=\p{L}))");
  const std::optional<core::RegexMatch> opening = leading_date.search(text);
  const std::size_t start = opening ? (*opening)[0].end : 0;
  // A colon of a time (2:30pm) is no separator.
  std::size_t end = text.find_first_of(",|\n:$", start);
  const auto digit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  while (end != std::string_view::npos && text[end] == ':' && end > 0 && digit(end - 1) && digit(end + 1))
    end = text.find_first_of(",|\n:$", end + 1);
  if (text.find('$') == std::string_view::npos && !amounts.empty()) {
    const detail::MoneyAmount& last = amounts.back();
    if (last.begin > start && last.end == core::unicode::trim_end(text).size()) end = std::min(end, last.begin);
  }
  std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  piece = core::unicode::trim(piece);
  while (!piece.empty()) {
    const std::string_view trimmed = core::unicode::trim_end(piece);
    if (trimmed.size() != piece.size()) {
      piece = trimmed;
    } else if (piece.back() == '-') {
      piece.remove_suffix(1);
    } else {
      break;
    }
  }
  if (piece.empty()) return "Note";
  return std::string(core::unicode::clip_chars(piece, kVendorMaxChars));
}

// Where one item of a note ends and the next begins: a comma, a semicolon,
// a line break, "and", "&" or "plus" between them.
const core::Regex& item_separator() {
  static const core::Regex separator(R"((?:[,;\n]|\s(?:and|&|plus)\s))", true);
  return separator;
}

std::string notes_in(std::string_view text) {
  std::string notes;
  for (std::string_view line : builder::collect_nonblank_lines_all(text)) {
    if (!notes.empty()) notes += " \u00b7 ";
    notes.append(line);
  }
  if (notes.empty()) return "Added entry";
  return notes;
}

// The reading of one piece of a text, dated `date`.
json::Value reading_of(std::string_view text, const std::string& date) {
  const std::string lower = core::unicode::to_lower(text);
  const std::vector<detail::MoneyAmount> amounts = detail::money_amounts(text);
  const double amount = amount_in(text, amounts);
  json::Value reading = json::Value::object();
  reading["vendor"] = vendor_in(text, amounts);
  reading["category"] = std::string(category_in(lower));
  if (std::isfinite(amount)) {
    reading["amount"] = amount;
  } else {
    reading["amount"] = nullptr;
  }
  reading["date"] = date;
  reading["notes"] = notes_in(text);
  return reading;
}

}  // namespace

json::Value parse_new_input(std::string_view text) {
  return reading_of(text, detail::written_date(text).value_or(detail::utc_date_today()));
}

std::vector<json::Value> parse_note_items(std::string_view text) {
  std::vector<detail::MoneyAmount> amounts = detail::money_amounts(text);
  // With a dollar amount in the note, only dollar amounts count.
  if (std::any_of(amounts.begin(), amounts.end(), [](const detail::MoneyAmount& a) { return a.dollar; }))
    std::erase_if(amounts, [](const detail::MoneyAmount& a) { return !a.dollar; });
  if (amounts.size() < 2) return {};
  static const core::Regex letter(R"(\p{L})");
  // Whether the note names each thing after its amount ("$3.20 milk $4.50
  // bread") rather than before it.
  const bool amounts_first = core::unicode::trim(text.substr(0, amounts.front().begin)).empty();
  // Each item is cut from the next at the first separator after its
  // amount. Without one, two amounts written as money with words between
  // them are two items ("Milk $3.20 bread $4.50", "milk 3.20 bread 4.50"),
  // cut where the one amount ends its item or the other begins its own;
  // any other two numbers with no separator between them are one item's
  // ("12 eggs 6.50", "Coffee number 10 4.50"), whose amount reading_of
  // picks.
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < amounts.size(); ++i) {
    const detail::MoneyAmount& before = amounts[i - 1];
    const detail::MoneyAmount& after = amounts[i];
    const std::string_view gap = text.substr(before.end, after.begin - before.end);
    if (const std::optional<core::RegexMatch> separator = item_separator().search(gap)) {
      cuts.push_back(before.end + (*separator)[0].begin);
      cuts.push_back(before.end + (*separator)[0].end);
      continue;
    }
    const auto as_money = [&](const detail::MoneyAmount& a) { return a.dollar || money_form(text, a); };
    if (!as_money(before) || !as_money(after) || !letter.contains(gap)) continue;
    const std::size_t at = amounts_first ? after.begin : before.end;
    cuts.push_back(at);
    cuts.push_back(at);
  }
  if (cuts.empty()) return {};
  const std::string date = detail::written_date(text).value_or(detail::utc_date_today());
  std::vector<json::Value> items;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); i += 2) {
    const std::size_t to = i < cuts.size() ? cuts[i] : text.size();
    const std::string_view piece = core::unicode::trim(text.substr(from, to - from));
    items.push_back(reading_of(piece, detail::written_date(piece).value_or(date)));
    if (i < cuts.size()) from = cuts[i + 1];
  }
  return items;
}

}  // namespace quorvel::engine
