/*
 * Reads vendor, amount, category, date and summary out of invoice text with fixed patterns and
 * word lists. Each field is found independently and has its own fallback, so the result has all
 * five keys even for empty text: amount 0, today's UTC date, category "General", an empty summary,
 * and the title or else the file name as vendor. Amount, vendor and summary work on lines split
 * once at the start, while date and category search the whole text.
 */
#include "quorvel/engine/fallback/invoice_fields.hpp"

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "decimal_text.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "rule_clock.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// The lines are views into `text`, which must outlive them. Blank lines are kept, a final newline
// adds no extra line, and a carriage return before the newline is dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string two_wide(std::string_view digits) {
  return digits.size() < 2 ? "0" + std::string(digits) : std::string(digits);
}

}  // namespace

json::Value read_invoice_fields(std::string_view text, std::string_view file_name,
                                const std::optional<std::string>& title) {
  // An amount needs a dollar sign: "$ 1,234.50" gives "1,234.50", while a bare number is ignored.
  static const core::Regex amount_pattern(R"(\$\s*([0-9][0-9,]*(?:\.[0-9]{1,2})?))");
  static const core::Regex dashed_date(R"(\b(20\d{2})-(\d{1,2})-(\d{1,2})\b)");
  static const core::Regex day_first_date(R"(\b(\d{1,2})[/.](\d{1,2})[/.](20\d{2})\b)");
  const std::vector<std::string_view> lines = lines_of(text);

  // Amount: the last amount on the last total line, else the largest.
  std::optional<double> largest;
  std::optional<double> total;
  for (std::string_view line : lines) {
    const std::string lower = unicode::to_lower(line);
    // Subtotal lines are excluded so that they cannot replace the total. With "Total $99" and
    // "Deposit $500" the amount is 99, although 500 is the largest.
    const bool total_line = builder::contains_any_phrase({"total", "amount due", "balance due"}, lower) &&
                            !builder::contains_any_phrase({"subtotal", "sub-total", "sub total"}, lower);
    for (const core::RegexMatch& m : amount_pattern.search_all(line)) {
      // Digits too many for a double count as no amount.
      const std::optional<double> read = detail::read_decimal(detail::without_commas(m[1].text));
      const double value = read && std::isfinite(*read) ? *read : 0.0;
      if (!largest || value > *largest) largest = value;
      if (total_line) total = value;
    }
  }
  const double amount = total ? *total : largest.value_or(0.0);

  std::string date;
  // A year-first date wins even when a day-first date stands earlier in the text.
  if (auto m = dashed_date.search(text)) {
    date = std::string(m->groups[1].text) + "-" + two_wide(m->groups[2].text) + "-" + two_wide(m->groups[3].text);
  } else if (auto d = day_first_date.search(text)) {
    // The day is taken to come first, so 5/3/2024 becomes 2024-03-05.
    date = std::string(d->groups[3].text) + "-" + two_wide(d->groups[2].text) + "-" + two_wide(d->groups[1].text);
  } else {
    date = detail::utc_date_today();
  }

  // The first line with at least three bytes that does not begin with an invoice heading. "#
  // Invoice 12" is passed over and "## Acme Tools" gives "Acme Tools".
  std::optional<std::string> candidate;
  for (std::string_view line : lines) {
    std::string_view cleaned = unicode::trim(line);
    while (!cleaned.empty() && cleaned.front() == '#') cleaned.remove_prefix(1);
    cleaned = unicode::trim(cleaned);
    if (cleaned.size() < 3) continue;
    const std::string lower = unicode::to_lower(cleaned);
    if (lower.starts_with("tax invoice") || lower.starts_with("invoice")) continue;
    candidate = std::string(cleaned);
    break;
  }
  std::string vendor;
  if (title && !unicode::trim(*title).empty()) {
    vendor = *title;
  } else if (candidate) {
    vendor = *candidate;
  } else {
    vendor = std::string(file_name);
  }
  vendor = std::string(unicode::clip_chars(vendor, 80));

  static constexpr std::pair<std::string_view, std::string_view> kCategories[] = {
      {"plumb", "Plumbing"},      {"electric", "Electrical"}, {"timber", "Materials"},
      {"hardware", "Materials"},  {"tile", "Tiling"},         {"paint", "Painting"},
      {"hotel", "Accommodation"}, {"flight", "Travel"},       {"fuel", "Travel"}};
  const std::string lower_text = unicode::to_lower(text);
  std::string category = "General";
  // The order of the table decides, not the order in the text: with both "hotel" and "timber"
  // present the category is "Materials". Words match as substrings, so "plumb" also finds
  // "plumber".
  for (const auto& [word, name] : kCategories) {
    if (lower_text.find(word) != std::string::npos) {
      category = std::string(name);
      break;
    }
  }

  // Joins the first four lines that are not blank, then cuts the result to 240 characters.
  std::string summary;
  int taken = 0;
  for (std::string_view line : lines) {
    const std::string_view t = unicode::trim(line);
    if (t.empty()) continue;
    if (taken > 0) summary += " \u00b7 ";
    summary += t;
    if (++taken == 4) break;
  }
  summary = std::string(unicode::clip_chars(summary, 240));

  json::Value out = json::Value::object();
  out["vendor"] = vendor;
  out["amount"] = amount;
  out["category"] = category;
  out["date"] = date;
  out["summary"] = summary;
  return out;
}

}  // namespace quorvel::engine
