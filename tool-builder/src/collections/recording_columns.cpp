/*
 * Finds column names containing a recording word by splitting each name into pieces and comparing
 * every piece, after cut_s, with the word list.
 */
#include "quorvel/builder/collections/recording_columns.hpp"

#include "words/word_kit.hpp"

namespace quorvel::builder {

bool underscore_split_next(std::string_view key) {
  for (std::string_view piece : kit::pieces(key))
    if (kit::equals_any(kit::cut_s(piece), kRecordingWords)) return true;
  return false;
}

std::vector<std::string> recording_column_names(std::span<const core::json::Value> values) {
  std::vector<std::string> out;
  // The type test must precede get_ref, which needs a string value.
  for (const core::json::Value& value : values)
    if (value.is_string() && underscore_split_next(value.get_ref<const std::string&>()))
      out.push_back(value.get<std::string>());
  return out;
}

}  // namespace quorvel::builder
