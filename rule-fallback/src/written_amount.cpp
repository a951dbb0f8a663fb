#include "quorvel/fallback/written_amount.hpp"

#include <fmt/format.h>

#include "decimal_text.hpp"
#include "money_text.hpp"
#include "quorvel/core/regex.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback {

std::optional<WrittenAmount> read_written_amount(std::string_view text) {
  const std::string_view trimmed = core::unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  const std::vector<detail::MoneyAmount> amounts = detail::money_amounts(trimmed);
  if (amounts.size() == 1 && amounts.front().begin == 0 && amounts.front().end == trimmed.size())
    return WrittenAmount{amounts.front().value, amounts.front().currency};
  // A plain number the money reader leaves to the words around it (one
  // digit, seven or more), with a minus at most.
  static const core::Regex plain(R"(^([-\x{2212}])?\s*([0-9]+(?:\.[0-9]+)?)$)");
  const std::optional<core::RegexMatch> found = plain.search(trimmed);
  if (!found) return std::nullopt;
  const std::optional<double> value = detail::read_decimal((*found)[2].text);
  if (!value) return std::nullopt;
  return WrittenAmount{(*found)[1].matched ? -*value : *value, ""};
}

std::string written_currency_code(std::string_view mark) {
  return detail::currency_code(mark);
}

std::string money_words(double value, std::string_view currency) {
  static constexpr std::pair<std::string_view, std::string_view> kSigns[] = {
      {"", "$"},         {"$", "$"},    {"EUR", "\u20ac"}, {"GBP", "\u00a3"}, {"JPY", "\u00a5"},
      {"INR", "\u20b9"}, {"AUD", "A$"}, {"USD", "US$"},    {"NZD", "NZ$"},    {"CAD", "C$"}};
  const std::string figure = fmt::format("{:.2f}", value);
  for (const auto& [code, sign] : kSigns)
    if (currency == code) return std::string(sign) + figure;
  return std::string(currency) + " " + figure;
}

namespace {

bool is_dollar(std::string_view code) {
  for (std::string_view dollar : {"", "$", "AUD", "USD", "NZD", "CAD"})
    if (code == dollar) return true;
  return false;
}

}  // namespace

std::string money_words_in_tool(double value, std::string_view currency, std::string_view tool_currency) {
  if (other_currency(currency, tool_currency)) return money_words(value, currency);
  return money_words(value, is_dollar(tool_currency) ? std::string_view("$") : tool_currency);
}

bool other_currency(std::string_view currency, std::string_view tool_currency) {
  if (currency.empty() || currency == tool_currency) return false;
  // A dollar sign alone is the dollar of a tool that counts dollars.
  if (currency == "$") return !is_dollar(tool_currency);
  if (tool_currency.empty()) return !is_dollar(currency);
  return true;
}

}  // namespace quorvel::fallback
