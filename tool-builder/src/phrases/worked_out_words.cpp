/*
 * Judges from column names and request words how money and date offsets are meant. Names are split
 * at "_" and compared piece by piece, while requests are cut into lower-cased words. The functions
 * share the piece tables and helpers but no changing state. mentions_money_word works on a whole
 * answer and returns a copy with some money operands taken out.
 */
#include "quorvel/builder/phrases/worked_out_words.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

using kit::equals_any;
using kit::text_of;

// The "_" pieces of a name, each passed to `test`.
template <class Test>
bool any_piece(std::string_view name, Test test) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find('_', start);
    // A name without "_" is tested whole, and the walk stops at the first piece that passes.
    // "paid_out" is offered as "paid" and "out", not joined.
    if (test(name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// Name pieces of money coming in, and of money going out, in a budget.
constexpr std::array<std::string_view, 15> kMoneyInPieces{"income",  "incomes", "earned",  "earnings", "received",
                                                          "takings", "revenue", "salary",  "wages",    "wage",
                                                          "pay",     "deposit", "deposits", "credit",  "in"};
// "paid_out" is the one joined entry, found by the second test in name_has_piece.
constexpr std::array<std::string_view, 15> kMoneyOutPieces{"expense", "expenses", "spent",   "spending",   "spend",
                                                           "outgoing", "outgoings", "out",   "bills",      "bill",
                                                           "debit",   "debits",   "costs",   "withdrawals", "paid_out"};
constexpr std::array<std::string_view, 8> kBalancePhrases{"balance",   "balances",     "net",       "left over",
                                                          "leftover",  "surplus",      "what is left", "whats left"};

// The column's name holds a piece of the set: one of its "_" pieces, or two
// of them joined ("paid_out").
template <std::size_t N>
bool name_has_piece(std::string_view name, const std::array<std::string_view, N>& pieces) {
  if (any_piece(name, [&](std::string_view piece) { return equals_any(piece, pieces); })) return true;
  // Wrapping name and piece in "_" makes the match begin and end at piece borders:
  // "_paid_out_date_" holds "_paid_out_", while "_unpaid_outing_" does not.
  return std::any_of(pieces.begin(), pieces.end(), [&](std::string_view piece) {
    return piece.find('_') != std::string_view::npos && ("_" + std::string(name) + "_").find("_" + std::string(piece) + "_") !=
                                                              std::string::npos;
  });
}

}  // namespace

bool asks_for_balance(std::string_view words) {
  std::string lower = core::unicode::to_lower(words);
  // Apostrophes go before the text is split into words, so "what's left" becomes "whats left" and
  // fits the list.
  std::erase(lower, '\'');
  std::string joined = " ";
  for (std::string_view word : alphanumeric_words(lower)) joined += std::string(word) + " ";
  return std::any_of(kBalancePhrases.begin(), kBalancePhrases.end(), [&](std::string_view phrase) {
    // The blanks around the phrase make it match whole words, so "net" is not found in "network".
    return joined.find(" " + std::string(phrase) + " ") != std::string::npos;
  });
}

// Returns the keys as money in, then money out, and only when there is exactly one of each. With
// two income columns, for example, nothing tells which one is meant, so the result is empty.
std::optional<std::pair<std::string, std::string>> money_in_and_out(std::span<const json::Value> columns) {
  std::vector<std::string> in;
  std::vector<std::string> out;
  for (const json::Value& column : columns) {
    if (text_of(column, "holds") != "money") continue;
    const std::string key = library::snake_key(text_of(column, "name"));
    const bool coming = name_has_piece(key, kMoneyInPieces);
    const bool going = name_has_piece(key, kMoneyOutPieces);
    // A key that fits both sets counts for neither: "pay_out" has "pay" from the first and "out"
    // from the second.
    if (coming && !going) in.push_back(key);
    if (going && !coming) out.push_back(key);
  }
  if (in.size() != 1 || out.size() != 1) return std::nullopt;
  return std::pair{in.front(), out.front()};
}

// True when a word of kBeforeWords follows a unit word within four words. False covers both an
// after word and no direction at all, so callers cannot tell those two apart.
bool days_offset_from_words(std::string_view request) {
  const std::string lower = core::unicode::to_lower(request);
  const std::vector<std::string_view> words = alphanumeric_words(lower);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!equals_any(words[i], kOffsetUnitWords)) continue;
    for (std::size_t j = i + 1; j < words.size() && j <= i + 4; ++j) {
      if (equals_any(words[j], kBeforeWords)) return true;
      // The first direction word found ends the whole search; later unit words are not looked at.
      if (equals_any(words[j], kAfterWords)) return false;
    }
  }
  return false;
}

bool asks_break_even(std::string_view name) {
  // A name that holds "break_even" is refused, even if one of its pieces is in kIncomeNamePieces.
  if (name.find("break_even") != std::string_view::npos) return false;
  return any_piece(name, [](std::string_view piece) { return equals_any(piece, kIncomeNamePieces); });
}

bool asks_take_home_or_left_over(std::string_view name) {
  // These are searched in the whole name because any_piece hands over single pieces and would not
  // show two joined by "_".
  if (name.find("take_home") != std::string_view::npos || name.find("left_over") != std::string_view::npos) return true;
  return any_piece(name, [](std::string_view piece) { return equals_any(piece, kLeftOverNamePieces); });
}

// Cleans a multiplication whose result is not meant as money. The answer comes back unchanged if
// the op is not "multiply", if the name holds a word of kMoneyNameWords, or if a or b is a money
// column.
json::Value mentions_money_word(const json::Value& answer, std::string_view name, std::span<const ColumnSpec> columns) {
  if (text_of(answer, "op") != "multiply") return answer;
  if (std::any_of(kMoneyNameWords.begin(), kMoneyNameWords.end(),
                  [&](std::string_view word) { return name.find(word) != std::string_view::npos; }))
    return answer;
  if (column_is_money(columns, text_of(answer, "a")) || column_is_money(columns, text_of(answer, "b")))
    return answer;
  // The work is done on a copy, so the caller's answer keeps its operands and steps.
  json::Value cleaned = answer;
  if (const auto then = cleaned.find("then"); then != cleaned.end() && then->is_array()) {
    // The helper works on a vector, so the values are copied out, filtered and put back as a new
    // array. The steps below go the same way.
    std::vector<json::Value> values(then->begin(), then->end());
    remove_money_column_names(values, columns);
    *then = json::Value(std::move(values));
  }
  if (const auto steps = cleaned.find("steps"); steps != cleaned.end() && steps->is_array()) {
    std::vector<json::Value> values(steps->begin(), steps->end());
    remove_multiply_by_money_steps(values, columns);
    *steps = json::Value(std::move(values));
  }
  return cleaned;
}

}  // namespace quorvel::builder
