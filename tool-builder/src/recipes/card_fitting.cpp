/*
 * Fits a proposed card to the columns a list has. One function moves the photo column to the shown
 * side and the other names to the revealed side when the request asks for the photo first; the
 * other rewrites each braced placeholder in a text to a matching column, or to bracketed plain
 * words when none matches. The two do not depend on each other.
 */
#include "quorvel/builder/recipes/card_fitting.hpp"

#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

constexpr std::size_t kMostRevealed = 3;
constexpr std::size_t kLongestPlaceholder = 40;
constexpr std::size_t kShortestContained = 4;

// The replacement of one placeholder whose trimmed inner text is given.
std::string fitted_placeholder(std::string_view inner, std::span<const std::string> columns) {
  const std::string key = library::snake_key(inner);
  // Tested before the columns, so it holds even with no columns and wins over a column of the same
  // name.
  if (key == "today") return "{today}";
  const auto braced = [](std::string_view name) { return "{" + std::string(name) + "}"; };
  // Each pass goes over all columns before a looser one starts, so an exact match late in the list
  // beats a partial match early in it.
  if (!columns.empty()) {
    for (const std::string& column : columns)
      if (column == key) return braced(column);
    for (const std::string& column : columns)
      if (kit::cut_s(column) == kit::cut_s(key)) return braced(column);
    // Both names must have at least four bytes, or a short one such as "age" would match inside
    // "message".
    if (key.size() >= kShortestContained)
      for (const std::string& column : columns)
        if (column.size() >= kShortestContained && (kit::contains(column, key) || kit::contains(key, column)))
          return braced(column);
  }
  return "[" + kit::spaced(inner) + "]";
}

}  // namespace

std::pair<std::vector<std::string>, std::vector<std::string>> photo_card_columns(
    std::string_view request, std::span<const std::string> show, std::span<const std::string> reveal,
    std::span<const std::string> photo_columns) {
  std::pair<std::vector<std::string>, std::vector<std::string>> unchanged{{show.begin(), show.end()},
                                                                          {reveal.begin(), reveal.end()}};
  if (photo_columns.empty() || !kit::contains_any(request, kPhotoFirstPhrases)) return unchanged;
  const std::string& photo = photo_columns.front();
  if (kit::listed(show, photo)) return unchanged;
  std::vector<std::string> revealed;
  // Shown names come before revealed ones, so they survive the cut to three. Only a repeat
  // directly after itself is dropped: show {name} and reveal {name, town} give {name, town}.
  for (std::span<const std::string> names : {show, reveal})
    for (const std::string& name : names)
      if (name != photo && (revealed.empty() || revealed.back() != name)) revealed.push_back(name);
  if (revealed.size() > kMostRevealed) revealed.resize(kMostRevealed);
  return {{photo}, std::move(revealed)};
}

std::string fit_placeholders_to_columns(std::string_view text, std::span<const std::string> columns) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find('{', pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, open - pos));
    const std::size_t close = text.find('}', open + 1);
    // A brace that is never closed, or closes after more than 40 bytes, is ordinary text. Only the
    // brace itself is copied and the scan resumes right behind it, so a later placeholder is still
    // found.
    if (close == std::string_view::npos || close - open - 1 > kLongestPlaceholder) {
      out.push_back('{');
      pos = open + 1;
      continue;
    }
    out += fitted_placeholder(core::unicode::trim(text.substr(open + 1, close - open - 1)), columns);
    pos = close + 1;
  }
}

}  // namespace quorvel::builder
