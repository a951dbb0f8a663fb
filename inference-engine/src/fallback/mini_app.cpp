/*
 * Turns free request text into a short title: the first non-blank line, from its first letter to
 * the first separator, capitalised and clipped. Text that yields nothing gets a fixed title.
 */
#include "quorvel/engine/fallback/mini_app.hpp"

#include "quorvel/core/unicode.hpp"

namespace quorvel::engine {

namespace {

namespace unicode = core::unicode;

constexpr std::string_view kCustomTracker = "Custom tracker";
// Counts only what follows the first character, which is added separately, so "a" plus 60 more
// letters gives 45.
constexpr std::size_t kTitleTailChars = 44;

// The line starting at `pos` (without its line feed, and without a carriage
// return just before it); `pos` moves past the line feed.
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
  // One past the end marks the text as used up; the caller's `<=` test relies on it to stop.
  pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
  if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
  return line;
}

bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || unicode::is_alphabetic(c);
}

}  // namespace

std::string custom_tracker_title(std::string_view prompt) {
  std::string_view line;
  bool found = false;
  for (std::size_t pos = 0; pos <= prompt.size();) {
    line = unicode::trim(next_line(prompt, pos));
    if (!line.empty()) {
      found = true;
      break;
    }
  }
  // Only that one line is considered: "123\nTrip" still ends in the fixed title, as "123" has no
  // letter.
  if (!found) return std::string(kCustomTracker);

  // From the first letter on; digits, dashes and bullets before it go.
  std::size_t start = line.size();
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t at = pos;
    if (is_letter(unicode::decode_at(line, pos))) {
      start = at;
      break;
    }
  }
  std::string_view piece = line.substr(start);
  // Searched after the leading part is gone, so "2. Trip budget, May" gives "Trip budget".
  const std::size_t cut = piece.find_first_of(".,\n|");
  if (cut != std::string_view::npos) piece = piece.substr(0, cut);
  piece = unicode::trim(piece);
  if (piece.empty()) return std::string(kCustomTracker);

  // Decoding finds the first character's byte length, so a multi-byte letter is not split.
  std::size_t pos = 0;
  unicode::decode_at(piece, pos);
  std::string title = unicode::to_upper(piece.substr(0, pos));
  title += unicode::clip_chars(piece.substr(pos), kTitleTailChars);
  return title;
}

std::string rule_title_from_request(std::string_view request_text) { return custom_tracker_title(request_text); }

}  // namespace quorvel::engine
