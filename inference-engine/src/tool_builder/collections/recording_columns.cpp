/*
 * Picks out the column names that hold a recording word, keeping their order and skipping values
 * that are not strings.
 */
#include "quorvel/builder/collections/recording_columns.hpp"

#include <algorithm>

namespace quorvel::builder {

namespace {

// Compares whole pieces between underscores, without their trailing "s": "voice_notes" is tested
// as "voice" and "note". A listed word that itself ended in "s" could never match.
bool is_recording_name(std::string_view name) {
  std::size_t start = 0;
  while (start <= name.size()) {
    // Without an underscore left, find gives a huge value; the minimum brings it back to the end
    // of the name.
    const std::size_t end = std::min(name.find('_', start), name.size());
    std::string_view piece = name.substr(start, end - start);
    while (piece.ends_with('s')) piece.remove_suffix(1);
    if (std::find(kRecordingWords.begin(), kRecordingWords.end(), piece) != kRecordingWords.end()) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::vector<std::string> recording_column_names(std::span<const core::json::Value> values) {
  std::vector<std::string> out;
  for (const core::json::Value& value : values)
    if (value.is_string() && is_recording_name(value.get_ref<const std::string&>()))
      out.push_back(value.get<std::string>());
  return out;
}

}  // namespace quorvel::builder
