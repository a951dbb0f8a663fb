/*
 * Turns free text into the short strings a tool needs, such as keys, titles, banner lines and
 * summary formulas, and answers yes-or-no questions about keys. Text is decoded and clipped by
 * character, so a multi-byte character is not split. The functions keep no state between calls. A
 * name is compared with a key by passing it through the same folding that makes keys.
 */
#include "quorvel/library/key_text.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/stems.hpp"

namespace quorvel::library {

namespace unicode = core::unicode;

namespace {

constexpr std::size_t kKeyMaxChars = 28;
constexpr std::size_t kLineMaxChars = 60;

bool is_end_mark(char c) { return c == '"' || c == '\'' || c == '.'; }

// Marks are taken off both ends in any mix and those inside stay, so "Fuel." in double quotes
// becomes Fuel.
std::string_view strip_end_marks(std::string_view text) {
  while (!text.empty() && is_end_mark(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_end_mark(text.back())) text.remove_suffix(1);
  return text;
}


}  // namespace

// Lower-cases the text and turns each run of other characters into one underscore: "Total cost
// ($)" gives "total_cost". Text without letters or digits gives an empty key.
std::string snake_key(std::string_view text) {
  const std::string lowered = unicode::to_lower(unicode::trim(text));
  std::string out;
  out.reserve(lowered.size());
  std::size_t pos = 0;
  while (pos < lowered.size()) {
    const std::size_t start = pos;
    // decode_at moves pos past the character, so start to pos covers all its bytes for the append
    // below.
    const char32_t c = unicode::decode_at(lowered, pos);
    if (is_word_char(c)) {
      out.append(lowered, start, pos - start);
    } else if (!out.empty() && out.back() != '_') {
      out.push_back('_');
    }
  }
  std::string_view key = out;
  while (!key.empty() && key.front() == '_') key.remove_prefix(1);
  while (!key.empty() && key.back() == '_') key.remove_suffix(1);
  // Clipping comes last, so a key to be compared with this result must have been cut to the same
  // length.
  return std::string(unicode::clip_chars(key, kKeyMaxChars));
}

std::string clean_first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  // The outer spaces go first because they would hide the marks, and a second trim removes spaces
  // that stood inside the quotes.
  line = unicode::trim(strip_end_marks(unicode::trim(line)));
  return std::string(unicode::clip_chars(line, kLineMaxChars));
}

std::string banner_line(std::string_view text) {
  constexpr std::size_t kBannerChars = 160;
  std::string_view line = unicode::trim(text.substr(0, text.find('\n')));
  if (unicode::char_count(line) <= kBannerChars) return std::string(line);
  // One character is held back for the ellipsis, so the result stays within 160.
  std::string_view cut = unicode::clip_chars(line, kBannerChars - 1);
  // Backs up to the last space so that no word is cut in two; a line without one is cut at 159
  // characters.
  if (const std::size_t blank = cut.find_last_of(' '); blank != std::string_view::npos && blank > 0)
    cut = unicode::trim(cut.substr(0, blank));
  return std::string(cut) + "…";
}

// Writes the formula for one kind of summary over the shared list: "total" for expenses gives
// SUM(expenses.amount). Any other kind, "none" included, gives no value, which lets callers keep
// what they have.
std::optional<std::string> summary_formula_text(std::string_view kind, bool activities) {
  const std::string_view list = activities ? "activities" : "expenses";
  const std::string_view field = activities ? "cost" : "amount";
  // A price that includes 10 percent tax holds one eleventh of itself as tax: 110 / 11 = 10.
  if (kind == "gst") return fmt::format("ROUND(SUM({}.{}) / 11, 2)", list, field);
  if (kind == "total") return fmt::format("SUM({}.{})", list, field);
  if (kind == "count") return fmt::format("COUNT({})", list);
  if (kind == "lowest") return fmt::format("MIN({}.{})", list, field);
  if (kind == "highest") return fmt::format("MAX({}.{})", list, field);
  if (kind == "average") return fmt::format("AVG({}.{})", list, field);
  return std::nullopt;
}

bool is_total_key(std::string_view key) {
  static constexpr std::array<std::string_view, 8> kTotals = {
      "sum", "total", "count", "totals", "average", "subtotal", "grand_total", "running_total"};
  if (std::find(kTotals.begin(), kTotals.end(), key) != kTotals.end()) return true;
  // The underscore is part of the test, so "total_cost" counts as a total and "totally" does not.
  return key.starts_with("total_") || key.ends_with("_total");
}

bool in_none_of_four_lists(std::span<const std::string> first, std::span<const std::string> second,
                           std::span<const std::string> third, std::span<const std::string> fourth,
                           std::string_view text) {
  for (const auto list : {first, second, third, fourth}) {
    for (const std::string& item : list) {
      if (item == text) return false;
    }
  }
  return true;
}

// Tells whether the item is named by this key and its sum changes. The name is folded by snake_key
// first, so "Total cost" matches "total_cost"; a missing or non-text name matches only an empty
// key.
bool sum_changes_for_name(std::string_view key, const nlohmann::json& item) {
  std::string_view name;
  if (item.is_object()) {
    const auto it = item.find("name");
    if (it != item.end() && it->is_string()) name = it->get_ref<const std::string&>();
  }
  if (snake_key(name) != key) return false;
  const auto flag = item.is_object() ? item.find("sum_changes") : item.end();
  if (flag != item.end() && flag->is_boolean()) return flag->get<bool>();
  // Without a boolean flag the sum is taken to change.
  return true;
}


}  // namespace quorvel::library
