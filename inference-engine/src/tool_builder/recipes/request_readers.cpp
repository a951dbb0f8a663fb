/*
 * Picks what a request wants its rows split by: a calendar period or a column name. The request is
 * lower-cased and padded, then searched for each grouping lead in list order; up to two words
 * after the lead are compared with the periods and then with the pieces of the column names. Both
 * sides lose their trailing s run first, so plural and singular meet. The first match wins, and no
 * match gives an empty optional.
 */
#include "quorvel/builder/recipes/request_readers.hpp"

#include <algorithm>
#include <vector>

#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace unicode = core::unicode;

namespace {

constexpr auto kNotGroupedKinds =
    std::to_array<std::string_view>({"date", "tick", "money", "photo", "number", "worked out"});
constexpr auto kPeriods = std::to_array<std::string_view>({"month", "week", "year", "day"});

std::string_view without_trailing_s(std::string_view word) {
  while (word.ends_with('s')) word.remove_suffix(1);
  return word;
}

// The first `limit` runs of letters and digits from `pos` on.
std::vector<std::string_view> words_after(std::string_view text, std::size_t pos, std::size_t limit) {
  // The views point into `text`, so it must outlive the result.
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  while (pos <= text.size() && words.size() < limit) {
    const std::size_t at = pos;
    // The end of the text counts as one last separator, which closes a word that runs right up to
    // it.
    const bool end = pos == text.size();
    const char32_t c = end ? U' ' : unicode::decode_at(text, pos);
    const bool word_char = !end && (unicode::is_alphabetic(c) || unicode::is_numeric(c));
    if (word_char && start == std::string_view::npos) start = at;
    if (!word_char && start != std::string_view::npos) {
      words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    }
    if (end) break;
  }
  return words;
}

bool has_piece(std::string_view name, std::span<const std::string_view> words) {
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('_', start), name.size());
    const std::string_view piece = without_trailing_s(name.substr(start, end - start));
    // Stems of one or two bytes are skipped, so the "id" in "supplier_id" cannot match.
    if (piece.size() > 2 && std::find(words.begin(), words.end(), piece) != words.end()) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::string> split_by_words(std::string_view request, std::span<const ColumnSpec> columns) {
  const std::string text = " " + unicode::to_lower(request) + " ";
  const bool has_date =
      std::any_of(columns.begin(), columns.end(), [](const ColumnSpec& c) { return c.holds == "date"; });
  for (std::string_view lead : kGroupingLeads) {
    // Only the first place of each lead is tried; with no word after it, the next lead gets its
    // turn.
    const std::size_t at = text.find(lead);
    if (at == std::string::npos) continue;
    std::vector<std::string_view> words = words_after(text, at + lead.size(), 2);
    if (words.empty()) continue;
    for (std::string_view& word : words) word = without_trailing_s(word);
    // Only the word right after the lead can be a period, and only when some column holds dates;
    // "weeks" returns "week".
    if (has_date && std::find(kPeriods.begin(), kPeriods.end(), words.front()) != kPeriods.end())
      return std::string(words.front());
    // With several matches the earlier column wins; "suppliers" finds "supplier_name" by its first
    // piece.
    for (const ColumnSpec& column : columns) {
      if (std::find(kNotGroupedKinds.begin(), kNotGroupedKinds.end(), column.holds) != kNotGroupedKinds.end()) continue;
      if (has_piece(column.name, words)) return column.name;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::builder
