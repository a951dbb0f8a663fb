#include "quorvel/engine/fallback/reading.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "decimal_text.hpp"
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

// A bare amount: a number with thousands commas, a number with cents (one
// digit before the point will do, so "3.20" is 3.20, not the 20 after its
// point), or a whole number of two to six digits; standing as a word of its
// own and never a piece of a longer number.
const core::Regex& bare_amount() {
  static const core::Regex bare(
      R"((?<![0-9.,])([0-9]{1,3}(?:,[0-9]{3})+(?:\.[0-9]{1,2})?|[0-9]{1,6}\.[0-9]{1,2}|[0-9]{2,6})\b(?![.,][0-9]))");
  return bare;
}

// A dollar amount wins; only a text with no dollar match at all is searched
// for a bare amount.
double amount_in(std::string_view text) {
  static const core::Regex dollar(R"(\$\s*([0-9,]+(?:\.[0-9]{1,2})?))");
  if (const auto match = dollar.search(text))
    return detail::read_decimal(detail::without_commas((*match)[1].text)).value_or(0.0);
  if (const auto match = bare_amount().search(text))
    return detail::read_decimal(detail::without_commas((*match)[1].text)).value_or(0.0);
  return 0.0;
}

std::string_view category_in(std::string_view lower_text) {
  for (const auto& [word, category] : kCategoryWords)
    if (lower_text.find(word) != std::string_view::npos) return category;
  return "General";
}

// The text before the first separator, without its trailing blanks and
// hyphens (a leading hyphen stays). With no dollar sign in the text, a bare
// amount that ends it is no part of the name: "Milk 3.20" is Milk's.
std::string vendor_in(std::string_view text) {
  std::size_t end = text.find_first_of(",|\n:$");
  if (text.find('$') == std::string_view::npos) {
    const auto amount = bare_amount().search(text);
    if (amount && (*amount)[0].begin > 0 && (*amount)[0].end == core::unicode::trim_end(text).size())
      end = std::min(end, (*amount)[0].begin);
  }
  std::string_view piece = text.substr(0, end);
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

std::string notes_in(std::string_view text) {
  std::string notes;
  for (std::string_view line : builder::collect_nonblank_lines_all(text)) {
    if (!notes.empty()) notes += " \u00b7 ";
    notes.append(line);
  }
  if (notes.empty()) return "Added entry";
  return notes;
}

}  // namespace

json::Value parse_new_input(std::string_view text) {
  const std::string lower = core::unicode::to_lower(text);
  const double amount = amount_in(text);
  json::Value reading = json::Value::object();
  reading["vendor"] = vendor_in(text);
  reading["category"] = std::string(category_in(lower));
  if (std::isfinite(amount)) {
    reading["amount"] = amount;
  } else {
    reading["amount"] = nullptr;
  }
  reading["date"] = detail::utc_date_today();
  reading["notes"] = notes_in(text);
  return reading;
}

}  // namespace quorvel::engine
