/*
 * Cuts a line of UTF-8 text into pieces with byte positions, and supplies the character tests,
 * word lookups and span sets that rules over those pieces need. The constructor of Line does the
 * cutting in one pass; its queries then only index into the result. A Line keeps a view, so the
 * text it was built from must outlive it. Spans go through sort_spans before overlaps_any, which
 * is a binary search. The stop flag is the one mutable state shared by callers, and each_line
 * polls it before every line.
 */
#include "written_scan.hpp"

#include <algorithm>
#include <array>
#include <atomic>

#include "quorvel/core/unicode.hpp"

namespace quorvel::core::written {

namespace {

// Relaxed order is enough: the flag publishes no other data, and a reader only has to notice the
// change at some later line.
std::atomic<bool> g_stopped{false};

}  // namespace

void set_readings_stopped(bool stopped) { g_stopped.store(stopped, std::memory_order_relaxed); }
bool readings_stopped() { return g_stopped.load(std::memory_order_relaxed); }

namespace scan {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_letter(char32_t c) {
  // Numeric characters outside ASCII count as letters, so a Digits piece holds the bytes 0 to 9
  // alone and small_number can subtract '0'.
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool word_char(char32_t c) { return is_digit(c) || c == U'_' || is_letter(c); }

// "12th May" becomes Digits [0,2), Letters [2,4), Blank [4,5), Letters [5,8). Positions have 32
// bits, so the length of a line must fit them.
Line::Line(std::string_view text, std::size_t offset)
    : text_(text),
      offset_(offset),
      end_{Kind::Other, static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(text.size()), 0} {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t begin = pos;
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b >= '0' && b <= '9') {
      while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
      pieces_.push_back({Kind::Digits, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(pos),
                         static_cast<char32_t>(b)});
      continue;
    }
    const char32_t c = unicode::decode_at(text, pos);
    if (c == U'\r' || unicode::is_white_space(c)) {
      std::size_t next = pos;
      while (next < text.size()) {
        // decode_at moves the position it is given, so the look ahead uses a copy; otherwise the
        // first character after the run would be swallowed.
        std::size_t at = next;
        const char32_t d = unicode::decode_at(text, at);
        if (d != U'\r' && !unicode::is_white_space(d)) break;
        next = at;
      }
      pos = next;
      pieces_.push_back({Kind::Blank, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(pos), c});
      continue;
    }
    if (is_letter(c)) {
      std::size_t next = pos;
      while (next < text.size() && !(text[next] >= '0' && text[next] <= '9')) {
        std::size_t at = next;
        if (!is_letter(unicode::decode_at(text, at))) break;
        next = at;
      }
      pos = next;
      pieces_.push_back({Kind::Letters, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(pos), c});
      continue;
    }
    pieces_.push_back({Kind::Other, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(pos), c});
  }
}

bool Line::word(std::size_t i, std::string_view word) const {
  if (!letters(i)) return false;
  const std::string_view here = at(i);
  // Only the line's side is folded, so the word passed in must already be lower case.
  if (here.size() != word.size()) return false;
  for (std::size_t k = 0; k < here.size(); ++k) {
    char c = here[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[k]) return false;
  }
  return true;
}

bool Line::one_blank(std::size_t i) const {
  if (!blank(i)) return false;
  // Decoding one character, not counting bytes, lets a two-byte no-break space pass as one blank.
  std::size_t pos = pieces_[i].begin;
  (void)unicode::decode_at(text_, pos);
  return pos == pieces_[i].end;
}

char32_t Line::before(std::size_t i) const {
  if (i >= pieces_.size() || pieces_[i].begin == 0) return 0;
  std::size_t back = pieces_[i].begin - 1;
  while (back > 0 && (static_cast<unsigned char>(text_[back]) & 0xC0) == 0x80) --back;
  std::size_t pos = back;
  return unicode::decode_at(text_, pos);
}

char32_t Line::after(std::size_t i) const {
  if (i >= pieces_.size() || pieces_[i].end >= text_.size()) return 0;
  std::size_t pos = pieces_[i].end;
  return unicode::decode_at(text_, pos);
}

std::size_t Line::piece_at(std::size_t byte) const {
  const auto found = std::lower_bound(pieces_.begin(), pieces_.end(), byte,
                                      [](const Piece& p, std::size_t b) { return p.begin < b; });
  // A byte inside a piece gives size(): in "12 May" the pieces begin at 0, 2 and 3, so byte 1
  // finds the one at 2 and is turned down.
  if (found == pieces_.end() || found->begin != byte) return pieces_.size();
  return static_cast<std::size_t>(found - pieces_.begin());
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

int month_of_word(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kNames = {"january", "february", "march",     "april",
                                                              "may",     "june",     "july",      "august",
                                                              "september", "october", "november", "december"};
  const std::string lower = ascii_lower(word);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    const std::string_view name = kNames[i];
    if (lower == name || (lower.size() == 3 && name.starts_with(lower))) return static_cast<int>(i) + 1;
  }
  if (lower == "sept") return 9;
  return 0;
}

int weekday_of_word(std::string_view word, bool short_ok) {
  static constexpr std::array<std::string_view, 7> kNames = {"sunday",   "monday", "tuesday", "wednesday",
                                                             "thursday", "friday", "saturday"};
  const std::string lower = ascii_lower(word);
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (lower == kNames[i]) return static_cast<int>(i);
    // Three letters already tell the seven names apart; up to five admits "tues" and "thurs".
    if (short_ok && lower.size() >= 3 && lower.size() <= 5 && kNames[i].starts_with(lower)) return static_cast<int>(i);
  }
  return -1;
}

int small_number(std::string_view digits) {
  int value = 0;
  // Nine digits reach at most 999999999, which fits a 32-bit int; further digits are dropped, and
  // an empty run gives 0.
  for (std::size_t i = 0; i < digits.size() && i < 9; ++i) value = value * 10 + (digits[i] - '0');
  return value;
}

void sort_spans(std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end());
  std::vector<Span> merged;
  for (const Span& s : spans) {
    // Touching spans merge too: {0,3} and {3,5} become {0,5}. The max keeps {0,9} whole when {2,4}
    // follows.
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  spans = std::move(merged);
}

// Needs merged spans, whose ends ascend along with their starts. With {0,3} and {5,8}, asking for
// [3,5) finds {5,8}, and 5 < 5 is false: no overlap.
bool overlaps_any(const std::vector<Span>& sorted, std::size_t begin, std::size_t end) {
  // The first span that ends after `begin`; it overlaps when it starts
  // before `end`.
  const auto found =
      std::upper_bound(sorted.begin(), sorted.end(), begin, [](std::size_t b, const Span& s) { return b < s.second; });
  return found != sorted.end() && found->first < end;
}

}  // namespace scan
}  // namespace quorvel::core::written
