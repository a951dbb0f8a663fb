/*
 * Reads an amount and its currency from a cell's text and writes amounts back as words with a
 * currency sign. money_words_in_tool asks other_currency first, which decides whether an amount
 * needs its own sign beside the tool's.
 */
#include "quorvel/fallback/written_amount.hpp"

#include <fmt/format.h>

#include "money_text.hpp"

namespace quorvel::fallback {

std::optional<WrittenAmount> read_written_amount(std::string_view text) {
  const std::optional<core::written::Amount> read = core::written::amount_cell(text);
  if (!read) return std::nullopt;
  return WrittenAmount{read->value, read->currency};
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
  // A currency outside the table goes in front as it stands: 5 in CHF reads "CHF 5.00".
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
  // In a dollar tool its own dollars get the plain sign: with AUD, 12.5 AUD reads $12.50 but 12.5
  // USD reads US$12.50.
  return money_words(value, is_dollar(tool_currency) ? std::string_view("$") : tool_currency);
}

bool other_currency(std::string_view currency, std::string_view tool_currency) {
  if (currency.empty() || currency == tool_currency) return false;
  // A dollar sign alone is the dollar of a tool that counts dollars.
  if (currency == "$") return !is_dollar(tool_currency);
  // A tool without a currency counts as a dollar tool, so AUD is not foreign to it and EUR is.
  if (tool_currency.empty()) return !is_dollar(currency);
  return true;
}

}  // namespace quorvel::fallback
