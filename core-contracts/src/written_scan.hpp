#pragma once
// The pieces the written-values reader reads a line as: runs of ASCII
// digits, runs of letters, runs of blanks and single other characters, each
// with its place in the whole text. A line is cut into them once; every rule
// of the reader then looks at a few pieces around the one it stands on, so
// that reading a text takes time in step with its length.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/written.hpp"

namespace quorvel::core::written::scan {

enum class Kind : std::uint8_t { Digits, Letters, Blank, Other };

struct Piece {
  Kind kind = Kind::Other;
  std::uint32_t begin = 0;  // in the line
  std::uint32_t end = 0;
  char32_t first = 0;  // the first character (the only one of an Other)
};

// One line of a text and its pieces; `offset` is where the line begins in
// the whole text.
class Line {
 public:
  Line(std::string_view text, std::size_t offset);

  std::string_view text() const { return text_; }
  std::size_t offset() const { return offset_; }
  std::size_t size() const { return pieces_.size(); }
  // A piece past the line's end is an empty one at its end: the rules look
  // a few pieces ahead without asking how many there are.
  const Piece& operator[](std::size_t i) const { return i < pieces_.size() ? pieces_[i] : end_; }
  std::string_view at(std::size_t i) const {
    if (i >= pieces_.size()) return {};
    return text_.substr(pieces_[i].begin, pieces_[i].end - pieces_[i].begin);
  }

  bool is(std::size_t i, Kind kind) const { return i < pieces_.size() && pieces_[i].kind == kind; }
  bool digits(std::size_t i) const { return is(i, Kind::Digits); }
  bool letters(std::size_t i) const { return is(i, Kind::Letters); }
  bool blank(std::size_t i) const { return is(i, Kind::Blank); }
  // An Other piece that is the character `c`.
  bool other(std::size_t i, char32_t c) const { return is(i, Kind::Other) && pieces_[i].first == c; }
  // The piece is letters that read `word` ignoring ASCII case.
  bool word(std::size_t i, std::string_view word) const;
  // Whether a piece follows piece i (pieces follow one another with no gap:
  // a run of blanks is a piece of its own).
  bool touch(std::size_t i) const { return i + 1 < pieces_.size() && pieces_[i].end == pieces_[i + 1].begin; }
  // A blank of exactly one character.
  bool one_blank(std::size_t i) const;
  std::size_t count_digits(std::size_t i) const { return digits(i) ? pieces_[i].end - pieces_[i].begin : 0; }

  // The character before the piece, and after it (0 at the line's ends).
  char32_t before(std::size_t i) const;
  char32_t after(std::size_t i) const;
  // The piece at a byte of the line, or size() when none starts there.
  std::size_t piece_at(std::size_t byte) const;

 private:
  std::string_view text_;
  std::size_t offset_;
  std::vector<Piece> pieces_;
  Piece end_;
};

// A letter or a digit of any script, or "_": what a word is made of.
bool word_char(char32_t c);
bool is_letter(char32_t c);
bool is_digit(char32_t c);

// The lines of a text, cut at line feeds (a carriage return is a blank),
// each with where it begins; a reading asked to stop gives the lines read
// so far only.
template <class F>
void each_line(std::string_view text, F&& f) {
  std::size_t from = 0;
  while (from <= text.size()) {
    if (readings_stopped()) return;
    const std::size_t feed = text.find('\n', from);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    f(text.substr(from, end - from), from);
    if (feed == std::string_view::npos) return;
    from = feed + 1;
  }
}

// ASCII lower case of a short word (letters outside ASCII kept).
std::string ascii_lower(std::string_view text);

// The month of a word ("jan", "January", "sept"), 0 for none.
int month_of_word(std::string_view word);
// The weekday of a word (0 Sunday … 6 Saturday; "fri", "Friday"), -1 for
// none; abbreviations only when `short_ok`.
int weekday_of_word(std::string_view word, bool short_ok);

// A run of digits as a number (at most nine digits read).
int small_number(std::string_view digits);

// Spans kept sorted and merged, and asked about in order.
bool overlaps_any(const std::vector<Span>& sorted, std::size_t begin, std::size_t end);
void sort_spans(std::vector<Span>& spans);

}  // namespace quorvel::core::written::scan
