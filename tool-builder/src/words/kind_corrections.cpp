/*
 * Corrects and filters lists of columns by name. The two functions over JSON columns turn the
 * member "name" into a snake key through column_key and compare it with word lists or with the
 * caller's lists; the third works on ColumnSpec values and asks the library whether a name is that
 * of a total. The vectors are changed in place.
 */
#include "quorvel/builder/words/kind_corrections.hpp"

#include <unordered_set>

#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/library/key_text.hpp"
#include "word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

std::string column_key(const json::Value& column) {
  return library::snake_key(kit::text_of(column, "name"));
}

}  // namespace

void fix_column_holds(std::vector<json::Value>& columns) {
  for (json::Value& column : columns) {
    const json::Value& holds_value = json_member(column, "holds");
    const std::string holds = holds_value.is_string() ? holds_value.get<std::string>() : std::string("text");
    const std::string key = column_key(column);
    const std::vector<std::string_view> pieces = kit::pieces(key);
    const bool two = pieces.size() == 2;
    std::string_view fixed;
    // The photo test comes first, so a key that fits both the photo and the tick words ends as
    // "photo". A "number" column can become "text" and nothing else.
    if (holds == "text") {
      if (kit::equals_any(key, kPhotoWords) || (two && kit::equals_any(pieces[1], kPhotoWords)))
        fixed = "photo";
      else if (kit::equals_any(key, kDoneWords) || kit::equals_any(pieces[0], kTickFirstPieces))
        fixed = "tick";
      else if (two && kit::equals_any(pieces[1], kDoneWords) && !kit::equals_any(pieces[0], kNotTickFirstPieces))
        fixed = "tick";
    } else if (holds == "number" && kit::equals_any(key, kDayWords)) {
      fixed = "text";
    }
    if (!fixed.empty() && column.is_object()) column["holds"] = std::string(fixed);
  }
}

void keep_wanted_columns(std::vector<json::Value>& columns, std::span<const std::string> wanted,
                         std::span<const std::string> unwanted) {
  const std::unordered_set<std::string_view> wanted_keys(wanted.begin(), wanted.end());
  const std::unordered_set<std::string_view> unwanted_keys(unwanted.begin(), unwanted.end());
  std::erase_if(columns, [&](const json::Value& column) {
    const std::string key = column_key(column);
    // Being wanted outranks being unwanted: a key in both lists stays, and so does a key in
    // neither. Keys are compared exactly, so both lists must hold snake keys.
    return !wanted_keys.contains(key) && unwanted_keys.contains(key);
  });
}

void columns_without_total_names(std::vector<ColumnSpec>& columns, bool drop_totals) {
  if (!drop_totals) return;
  std::erase_if(columns, [](const ColumnSpec& column) { return library::is_total_key(column.name); });
}

}  // namespace quorvel::builder
