#include "quorvel/fallback/invoice_fields.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "decimal_text.hpp"
#include "money_text.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"
#include "rule_clock.hpp"
#include "supplier_name.hpp"

namespace quorvel::fallback {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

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

// A line that states what the whole comes to: a total, a grand total, an
// amount or a balance due, or a line that opens with "Amount" or "Balance"
// (a till's "AMOUNT 98.40", "Amount paid", "Balance" after a deposit);
// never a subtotal. Receipts from abroad say it in their own words
// ("SUMME", "Gesamtbetrag", "Zu zahlen", "Totale", "Net à payer").
const core::Regex& total_words() {
  static const core::Regex re(
      R"(\b(?:grand\s+total|totals?|amount\s+due|balance\s+due|summe|gesamt(?:summe|betrag)?|endbetrag|)"
      R"(zu\s+zahlen|totale|totaal|montant\s+total|à\s+payer)\b|^\s*(?:amount|balance)\b)",
      true);
  return re;
}
const core::Regex& subtotal_words() {
  static const core::Regex re(R"(\bsub[\s-]*total|\bzwischensumme|\bsous[\s-]*total)", true);
  return re;
}
// A line of the tally under the items: taxes, payments, change, savings.
const core::Regex& tally_words() {
  static const core::Regex re(
      R"(\b(?:sub[\s-]*totals?|tax|gst|vat|change|cash|card|eftpos|visa|mastercard|amex|credit|debit|paid|)"
      R"(payments?|tendered|rounding|savings?|saved|deposit|balance|refund|zwischensumme|mwst|ust|tva|iva|btw|)"
      R"(rückgeld|wechselgeld)\b)",
      true);
  return re;
}

bool is_total_line(std::string_view line) { return total_words().contains(line) && !subtotal_words().contains(line); }

bool is_tally_line(std::string_view line) { return tally_words().contains(line); }

// Where the last total word of the line ends.
std::size_t last_total_word(std::string_view line) {
  std::size_t end = 0;
  for (const core::RegexMatch& m : total_words().search_all(line)) end = m[0].end;
  return end;
}

// More letters than digits, and no amount of money.
bool reads_as_name(std::string_view line) {
  const auto digits = std::count_if(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; });
  const auto letters = std::count_if(line.begin(), line.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (static_cast<unsigned char>(c) >= 0x80);
  });
  return letters > digits && detail::money_amounts(line).empty();
}

// A heading that names what the paper is, not who it is from.
bool is_heading(std::string_view lower) {
  for (std::string_view word : {"tax invoice", "invoice", "tax receipt", "receipt"})
    if (lower.starts_with(word)) return true;
  return false;
}

}  // namespace

bool has_total_line(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  return std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    return is_total_line(line) && !detail::money_amounts(line).empty();
  });
}

json::Value read_invoice_fields(std::string_view text, std::string_view file_name,
                                const std::optional<std::string>& title) {
  const std::vector<std::string_view> lines = lines_of(text);
  // A text that writes "$" states its amounts so; one that does not (a
  // receipt's print read from its picture) states them bare.
  const bool dollars = text.find('$') != std::string_view::npos;

  // Amount: the last total line's, passing over totals of zero (a balance
  // due once paid), else the sum of the item lines, else the largest amount.
  std::optional<double> total;
  bool zero_total = false;
  double items = 0;
  std::optional<double> largest;
  for (std::string_view line : lines) {
    std::vector<detail::MoneyAmount> amounts = detail::money_amounts(line);
    if (dollars) std::erase_if(amounts, [](const detail::MoneyAmount& a) { return !a.dollar; });
    if (amounts.empty()) continue;
    // Digits too many for a double count as no amount.
    const auto value_of = [](const detail::MoneyAmount& a) { return std::isfinite(a.value) ? a.value : 0.0; };
    for (const detail::MoneyAmount& a : amounts)
      if (!largest || value_of(a) > *largest) largest = value_of(a);
    if (is_total_line(line)) {
      // The amount after the last total word: "Total 100.00 incl. GST 9.09"
      // comes to 100.
      const std::size_t named = last_total_word(line);
      const auto stated =
          std::find_if(amounts.begin(), amounts.end(), [&](const detail::MoneyAmount& a) { return a.begin >= named; });
      const double value = value_of(stated != amounts.end() ? *stated : amounts.back());
      if (value != 0) {
        total = value;
      } else {
        zero_total = true;
      }
      continue;
    }
    if (!is_tally_line(line)) items += value_of(amounts.back());
  }
  double amount = largest.value_or(0.0);
  if (total) {
    amount = *total;
  } else if (zero_total) {
    amount = 0;
  } else if (items > 0) {
    amount = items;
  }

  const std::string date = detail::written_date(text).value_or(detail::date_today());

  // The supplier: the first line that reads as a name (words rather than
  // digits, no amount: not a phone, date or item line), else the first line
  // that is no heading; a label before the name and the paper's number
  // after it are no part of it, and a line that labels something else (the
  // customer, a date) names no supplier.
  //
  // A paper made out to someone ("Bill to: Brightside Cafe") puts who it is
  // from above that, or names them under a label: a line below it that is
  // not so labelled is the paper's own (an item, the heading of the items),
  // and when no line names who it is from, the one it is made out to names
  // the row (an invoice the person sent names its client).
  std::optional<std::string> candidate;
  std::optional<std::string> name;
  std::optional<std::string> billed;
  bool billed_next = false;
  for (std::string_view line : lines) {
    std::string_view cleaned = unicode::trim(line);
    while (!cleaned.empty() && cleaned.front() == '#') cleaned.remove_prefix(1);
    cleaned = unicode::trim(cleaned);
    if (billed_next && !cleaned.empty()) {
      billed_next = false;
      if (reads_as_name(cleaned)) billed = std::string(cleaned);
      continue;
    }
    if (const std::optional<std::string> to = detail::billed_name(cleaned)) {
      if (billed) continue;
      if (to->empty()) billed_next = true;
      else billed = *to;
      continue;
    }
    if (cleaned.size() < 3) continue;
    if (billed && !detail::labels_the_supplier(cleaned)) continue;
    const std::optional<std::string> supplier = detail::supplier_name(cleaned);
    if (!supplier || supplier->size() < 3 || is_heading(unicode::to_lower(*supplier))) continue;
    if (!candidate) candidate = *supplier;
    if (reads_as_name(*supplier)) {
      name = *supplier;
      break;
    }
  }
  if (name) candidate = std::move(name);
  else if (billed && !billed->empty()) candidate = std::move(billed);
  // A title that is only the paper's heading and number names no one.
  std::optional<std::string> titled;
  if (title && !unicode::trim(*title).empty()) {
    titled = detail::supplier_name(*title);
    if (titled && *titled == unicode::trim(*title)) titled = *title;
  }
  std::string vendor;
  if (titled) {
    vendor = *titled;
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
  for (const auto& [word, name] : kCategories) {
    if (lower_text.find(word) != std::string::npos) {
      category = std::string(name);
      break;
    }
  }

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

}  // namespace quorvel::fallback
