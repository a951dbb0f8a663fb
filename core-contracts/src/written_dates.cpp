// Dates read off the pieces of a line (written_scan.hpp): those written with
// a year (2026-11-05, 05/11/2026, 5 Nov 2026, Nov 5, 2026), a day and month
// with none (28 Dec, Dec 3rd, 3/4, due 1/2), and the days words name
// (yesterday, last Friday, on Sunday, 3 days ago).

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "written_scan.hpp"

namespace quorvel::core::written {

namespace {

namespace chrono = std::chrono;
using scan::Kind;
using scan::Line;

// Guards g_today, which set_today_for_test writes and today() reads, possibly from different
// threads. g_today_set is an atomic hint beside it, so today() takes no lock while no day is set.
std::mutex g_today_mutex;
std::optional<Date> g_today;
std::atomic<bool> g_today_set{false};

// Turns three plain numbers into a Date, or nothing when no such day exists. The finders below
// gather numbers without checking them, so a date has to pass here before it is given out.
std::optional<Date> valid(int year, int month, int day) {
  // The range check comes before the casts: chrono::month and chrono::day keep a small unsigned
  // value, and a negative or large int would not survive the conversion as itself.
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const Date date{chrono::year{year}, chrono::month{static_cast<unsigned>(month)},
                  chrono::day{static_cast<unsigned>(day)}};
  // Catches days the month lacks, such as 31 April, or 29 February 2026.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<std::string> iso_of(int year, int month, int day) {
  const std::optional<Date> date = valid(year, month, day);
  if (!date) return std::nullopt;
  return iso_text(*date);
}

// Goes through sys_days, a plain count of days, so that months and years carry over: 2026-11-05
// less 14 days is 2026-10-22.
Date plus_days(Date date, int days) { return Date{chrono::sys_days{date} + chrono::days{days}}; }

// Sunday is 0 and Saturday 6. words_at subtracts these from what scan::weekday_of_word gives, so
// both must number the week alike.
int weekday_of(Date date) { return static_cast<int>(chrono::weekday{chrono::sys_days{date}}.c_encoding()); }

// The day of a month and day with no year: the next such day on or after
// `today` when it is `ahead`, else the last one on or before it (29
// February is looked for over a few years).
std::optional<Date> in_year_near(int month, int day, Date today, bool ahead) {
  // With today 2026-11-05, 28 December looking back tries 2026-12-28, which is still to come, then
  // returns 2025-12-28. 3 April looking ahead passes over 2026-04-03 and returns 2027-04-03.
  const int year = static_cast<int>(today.year());
  // Eight steps are the widest gap between two 29 Februaries, as from 2096 to 2104, since 2100 is
  // no leap year. A day that no year has, such as 31 April, runs through all the steps and ends in
  // nothing.
  for (int step = 0; step <= 8; ++step) {
    const std::optional<Date> date = valid(ahead ? year + step : year - step, month, day);
    if (!date) continue;
    // Both comparisons include today itself, so a date written on its own day is today whichever
    // way the search goes.
    if (ahead ? chrono::sys_days{*date} >= chrono::sys_days{today} : chrono::sys_days{*date} <= chrono::sys_days{today})
      return date;
  }
  return std::nullopt;
}

// A date found in a line, in the line's own places.
struct Found {
  // Half-open byte places, taken from the first and last piece. The year, month and day beside
  // them are as read and may be no real date until iso_of has passed them.
  std::size_t begin = 0;
  std::size_t end = 0;
  int year = 0;
  int month = 0;
  int day = 0;
};

// A date of numbers with a year (05/11/2026): its two first numbers as
// written.
struct NumbersDate {
  std::size_t begin = 0;
  std::size_t end = 0;
  // Kept in written order because day and month can't be told apart here; numbers_date or
  // date_reading_of decides that later.
  int first = 0;
  int second = 0;
  int year = 0;
};

// Tests one piece alone: in "3rd" the digits and the letters are two pieces, so callers ask about
// the piece after the number and step over it when this holds.
bool ordinal(const Line& line, std::size_t i) {
  return line.word(i, "st") || line.word(i, "nd") || line.word(i, "rd") || line.word(i, "th");
}

// The pieces a month word stands on: a word of a month, with a point after
// it at most. "may" counts only written "May": the word is a common one.
int month_at(const Line& line, std::size_t i, bool strict_may) {
  if (!line.letters(i)) return 0;
  const int month = scan::month_of_word(line.at(i));
  // Only the first letter is looked at, so "May" and "MAY" both pass. Callers that go on to
  // require a year pass false, since a year beside it already shows "may" to be the month.
  if (month == 5 && strict_may && line.at(i).front() == 'm') return 0;
  return month;
}

// Gives the last piece of the month, the point when there is one, so that callers can go on from
// the piece after it: "Nov. 5" and "Nov 5" then follow the same path.
std::size_t after_month_point(const Line& line, std::size_t i) { return line.other(i + 1, U'.') ? i + 1 : i; }

// A four-digit year of this century after the piece: ",? blanks 20dd".
std::optional<std::pair<std::size_t, int>> year_after(const Line& line, std::size_t last) {
  // `last` is the final piece of the day or month. The comma may be missing but the blank may not,
  // so "Nov 5, 2026" and "Nov 5 2026" have a year and "Nov 5,2026" has none.
  std::size_t at = last + 1;
  if (line.other(at, U',')) ++at;
  if (!line.blank(at) || line.count_digits(at + 1) != 4) return std::nullopt;
  const std::string_view digits = line.at(at + 1);
  if (!digits.starts_with("20")) return std::nullopt;
  // The index of the year's piece goes back with its value, since the caller needs that piece's
  // end to close the date's span.
  return std::pair{at + 1, scan::small_number(digits)};
}

// Every date of a line, by its kind.
struct LineDates {
  std::vector<Found> iso;
  std::vector<NumbersDate> numbers;
  std::vector<Found> named;  // day and month's name, with a year
  std::vector<Span> short_slash;
};

// Walks the pieces once and tries each form from the piece it would start on. The results hold
// numbers and places but no views, so the Line may be a temporary. Nothing is checked against the
// calendar here: 2026-13-40 is listed too, and callers must pass it through iso_of.
LineDates dates_with_years(const Line& line) {
  LineDates out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line.digits(i)) {
      const std::size_t n = line.count_digits(i);
      // 2026-11-05
      if (n == 4 && line.at(i).starts_with("20") && line.other(i + 1, U'-') && line.count_digits(i + 2) >= 1 &&
          line.count_digits(i + 2) <= 2 && line.other(i + 3, U'-') && line.count_digits(i + 4) >= 1 &&
          line.count_digits(i + 4) <= 2)
        out.iso.push_back({line[i].begin, line[i + 4].end, scan::small_number(line.at(i)),
                           scan::small_number(line.at(i + 2)), scan::small_number(line.at(i + 4))});
      if (n <= 2) {
        // The character before the number shows whether it continues something longer. In
        // 2026-11-05 the piece 11 has a hyphen before it, so no second date starts there.
        const char32_t before = line.before(i);
        const bool sep = line.is(i + 1, Kind::Other) &&
                         (line[i + 1].first == U'/' || line[i + 1].first == U'.' || line[i + 1].first == U'-');
        // 05/11/2026, 1.12.26
        if (sep && !(scan::is_digit(before) || before == U'.' || before == U',' || before == U'/' || before == U'-') &&
            line.count_digits(i + 2) >= 1 && line.count_digits(i + 2) <= 2 && line.is(i + 3, Kind::Other) &&
            line[i + 3].first == line[i + 1].first && line.digits(i + 4)) {
          const std::string_view year = line.at(i + 4);
          const char32_t next = line.after(i + 4);
          const bool decimals = (next == U'.' || next == U',') && line.digits(i + 6);
          if ((year.size() == 2 || (year.size() == 4 && year.starts_with("20"))) && next != U'/' && next != U'-' &&
              !decimals) {
            int y = scan::small_number(year);
            // Two digits are a year of this century: 1.12.26 is 2026. A four-digit year was let in
            // only when it starts with 20.
            if (year.size() == 2) y += 2000;
            out.numbers.push_back({line[i].begin, line[i + 4].end, scan::small_number(line.at(i)),
                                   scan::small_number(line.at(i + 2)), y});
          }
        }
        // 5/11 with no year
        if (line.other(i + 1, U'/') && line.count_digits(i + 2) >= 1 && line.count_digits(i + 2) <= 2 &&
            !(scan::is_digit(before) || before == U'/' || before == U'.') && line.after(i + 2) != U'/')
          out.short_slash.emplace_back(line[i].begin, line[i + 2].end);
        // 3rd March 2026
        std::size_t at = i + 1;
        // From here `at` is the piece that must be the blank before the month, whether the day was
        // written "3" or "3rd".
        if (ordinal(line, at)) ++at;
        if (line.blank(at)) {
          if (const int month = month_at(line, at + 1, false)) {
            if (const auto year = year_after(line, after_month_point(line, at + 1)))
              out.named.push_back({line[i].begin, line[year->first].end, year->second, month,
                                   scan::small_number(line.at(i))});
          }
        }
      }
    } else if (const int month = month_at(line, i, false)) {
      // March 3rd, 2026
      std::size_t at = after_month_point(line, i) + 1;
      // One or two digits only, so that in "March 2026" the year is not taken for a day.
      if (line.blank(at) && line.count_digits(at + 1) >= 1 && line.count_digits(at + 1) <= 2) {
        std::size_t last = at + 1;
        // `last` moves on to the ordinal so year_after starts behind it, while the day is still
        // read from at + 1.
        if (ordinal(line, last + 1)) ++last;
        if (const auto year = year_after(line, last))
          out.named.push_back({line[i].begin, line[year->first].end, year->second, month,
                               scan::small_number(line.at(at + 1))});
      }
    }
  }
  return out;
}

// The given order is a preference, not a rule. With DayFirst, 11/25/2026 fails as month 25 and is
// then read the other way as 2026-11-25. Only when neither reading is a real day, as with
// 31/02/2026, does nothing come back.
std::optional<std::string> numbers_date(const NumbersDate& d, DateOrder order) {
  const bool day_first = order == DateOrder::DayFirst;
  if (auto date = day_first ? iso_of(d.year, d.second, d.first) : iso_of(d.year, d.first, d.second)) return date;
  return day_first ? iso_of(d.year, d.first, d.second) : iso_of(d.year, d.second, d.first);
}

// ---- days with no year, and days named by words

enum class Lead { None, Ahead, Back };

// The word before a date that says whether it is due or was.
Lead lead_before(const Line& line, std::size_t first) {
  // The word sits two pieces back, past a blank. The size test must come first, because first - 2
  // on an unsigned index would wrap round.
  if (first < 2 || !line.blank(first - 1)) return Lead::None;
  const std::size_t w = first - 2;
  for (std::string_view word : {"due", "by", "until", "till", "before"})
    if (line.word(w, word)) return Lead::Ahead;
  // Back and None give the same search, to the past, in in_year_near. They differ in numbers_at
  // alone, where a date with a point needs some lead word.
  for (std::string_view word : {"on", "dated", "from", "paid", "sent", "since"})
    if (line.word(w, word)) return Lead::Back;
  return Lead::None;
}

struct Spoken {
  std::size_t begin = 0;  // in the line
  std::size_t end = 0;
  Date date;
  // Set only by numbers_at, when day and month could be swapped and both readings would be dates.
  bool unsure = false;
};

// Collects the days of one line that carry no year. It keeps a reference to the Line, which must
// outlive it, and all() moves the results out, so an object serves for one call. The finders
// append in whatever order they match; all() then drops what belongs to a dated form and sorts the
// rest.
class DaysOfLine {
 public:
  DaysOfLine(const Line& line, DateOrder order, Date today) : line_(line), order_(order), today_(today) {}

  // The days of the line with no year and those words name, in their order.
  std::vector<Spoken> all() {
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if (line_.digits(i)) {
        numbers_at(i);
        day_month_at(i);
        days_ago_at(i);
      } else if (line_.letters(i)) {
        month_day_at(i);
        words_at(i);
      }
    }
    // What a date with a year holds is no day of its own.
    const LineDates with_years = dates_with_years(line_);
    // Two half-open spans overlap when each begins before the other ends. In "3 Nov 5, 2026"
    // day_month_at offers "3 Nov", which shares the month with "Nov 5, 2026" and is dropped.
    const auto dated = [&](const Spoken& s) {
      const auto in = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& d) { return s.begin < d.end && d.begin < s.end; });
      };
      return in(with_years.iso) || in(with_years.numbers) || in(with_years.named);
    };
    std::erase_if(out_, dated);
    // The order of finding is not the order of places, since "day before yesterday" is found at
    // its last word but begins four pieces earlier. short_date takes the front element and relies
    // on this sort.
    std::sort(out_.begin(), out_.end(), [](const Spoken& a, const Spoken& b) { return a.begin < b.begin; });
    // A member is not moved on return by itself; without std::move the vector would be copied.
    return std::move(out_);
  }

 private:
  const Line& line_;
  DateOrder order_;
  Date today_;
  std::vector<Spoken> out_;

  void add(std::size_t first, std::size_t last, Date date, bool unsure = false) {
    out_.push_back({line_[first].begin, line_[last].end, date, unsure});
  }

  // 3/4, due 1/2, on 28.10: a day and month of numbers; one with a point
  // only after a word that dates it (4.50 is money).
  void numbers_at(std::size_t i) {
    const std::size_t n = line_.count_digits(i);
    if (n > 2 || !line_.is(i + 1, Kind::Other)) return;
    const char32_t sep = line_[i + 1].first;
    if (sep != U'/' && sep != U'.') return;
    if (line_.count_digits(i + 2) < 1 || line_.count_digits(i + 2) > 2) return;
    const char32_t before = line_.before(i);
    // A digit, slash or point before means this is the tail of something longer, such as the
    // 11.2026 side of 05.11.2026.
    if (scan::is_digit(before) || before == U'/' || before == U'.') return;
    const char32_t next = line_.after(i + 2);
    // The same test on the far side. A point with digits behind it continues the number, while one
    // that ends a sentence, as in "due 3/4.", does not.
    if (scan::is_digit(next) || next == U'/' || (next == U'.' && line_.digits(i + 4))) return;
    const Lead lead = lead_before(line_, i);
    if (sep == U'.' && lead == Lead::None) return;
    const int first = scan::small_number(line_.at(i));
    const int second = scan::small_number(line_.at(i + 2));
    const bool day_first = order_ == DateOrder::DayFirst;
    // The first pass reads the numbers in the given order, the second swaps them. With DayFirst,
    // 4/25 has no month 25, so the second pass makes it 25 April.
    for (const bool as_ordered : {true, false}) {
      const int day = day_first == as_ordered ? first : second;
      const int month = day_first == as_ordered ? second : first;
      if (const std::optional<Date> date = in_year_near(month, day, today_, lead == Lead::Ahead)) {
        // 3/4 is unsure, for both numbers could be the month. 4/4 means the same either way, and
        // 28/10 has one reading only.
        const bool other = first != second && first <= 12 && second <= 12 && first >= 1 && second >= 1;
        add(i, i + 2, *date, as_ordered && other);
        return;
      }
    }
  }

  // 28 Dec, 3rd March (no year after it)
  void day_month_at(std::size_t i) {
    const std::size_t n = line_.count_digits(i);
    if (n > 2 || scan::is_digit(line_.before(i))) return;
    const int day = scan::small_number(line_.at(i));
    if (day < 1 || day > 31) return;
    std::size_t at = i + 1;
    if (ordinal(line_, at)) ++at;
    // "11 Jun", and "11Jun" as a picture's words often run together.
    const std::size_t month_piece = line_.blank(at) ? at + 1 : at;
    if (month_piece == at && !(line_.letters(at) && line_.at(at).size() >= 3)) return;
    // Strict here, as no year backs the reading up: "5 may apply" must not become a day in May.
    const int month = month_at(line_, month_piece, true);
    if (month == 0) return;
    const std::size_t last = after_month_point(line_, month_piece);
    // With a year behind it the date belongs to dates_with_years, and guessing a year for it here
    // would be wrong.
    if (year_after(line_, last)) return;
    if (const std::optional<Date> date = in_year_near(month, day, today_, lead_before(line_, i) == Lead::Ahead))
      add(i, last, *date);
  }

  // Dec 3rd, March 3 (never a day with cents: Dec 45.00)
  void month_day_at(std::size_t i) {
    const int month = month_at(line_, i, true);
    if (month == 0) return;
    const std::size_t at = after_month_point(line_, i) + 1;
    if (!line_.blank(at) || line_.count_digits(at + 1) < 1 || line_.count_digits(at + 1) > 2) return;
    const std::size_t day_at = at + 1;
    const int day = scan::small_number(line_.at(day_at));
    if (day < 1 || day > 31) return;
    std::size_t last = day_at;
    if (ordinal(line_, day_at + 1)) ++last;
    // A day that runs straight on into a word character is part of another token, not a day.
    if (scan::word_char(line_.after(last))) return;
    const char32_t next = line_.after(last);
    // "Dec 12.50", "Dec 1,200" and "Dec 10:30" are an amount, a count and a time, told by digits
    // right after the mark. "Dec 3, 12 items" passes, since a blank follows its comma. An ordinal
    // already proves a day, so the test is skipped then.
    if (last == day_at && (next == U'.' || next == U',' || next == U':') && line_.digits(day_at + 2)) return;
    if (year_after(line_, last)) return;
    if (const std::optional<Date> date = in_year_near(month, day, today_, lead_before(line_, i) == Lead::Ahead))
      add(i, last, *date);
  }

  // 3 days ago, 2 weeks ago
  void days_ago_at(std::size_t i) {
    // The pieces are number, blank, unit, blank, "ago", hence the span from i to i + 4. Three
    // digits at most keep the product small: 999 weeks is 6993 days.
    if (line_.count_digits(i) > 3 || !line_.blank(i + 1) || !line_.blank(i + 3) || !line_.word(i + 4, "ago")) return;
    int per = 0;
    if (line_.word(i + 2, "day") || line_.word(i + 2, "days")) per = 1;
    if (line_.word(i + 2, "week") || line_.word(i + 2, "weeks")) per = 7;
    if (per == 0) return;
    // "2 weeks ago" is 7 times 2, so 14 days back: from 2026-11-05 that is 2026-10-22.
    add(i, i + 4, plus_days(today_, -per * scan::small_number(line_.at(i))));
  }

  // The word two pieces on (past a blank), when there is one.
  bool next_word(std::size_t i, std::string_view word) const { return line_.blank(i + 1) && line_.word(i + 2, word); }

  // Goes from fixed words to those that need a weekday after them. Each branch that adds a day
  // returns at once, so one starting word yields one day at most.
  void words_at(std::size_t i) {
    const std::string lower = scan::ascii_lower(line_.at(i));
    if (lower == "today" || lower == "tonight") return add(i, i, today_);
    if (lower == "yesterday") {
      // the day before yesterday
      if (i >= 4 && line_.word(i - 2, "before") && line_.word(i - 4, "day") && line_.blank(i - 1) && line_.blank(i - 3))
        return add(i - 4, i, plus_days(today_, -2));
      return add(i, i, plus_days(today_, -1));
    }
    if (lower == "tomorrow") return add(i, i, plus_days(today_, 1));
    if (lower == "this" &&
        (next_word(i, "morning") || next_word(i, "afternoon") || next_word(i, "evening")))
      return add(i, i + 2, today_);
    if (lower == "last" && next_word(i, "night")) return add(i, i + 2, plus_days(today_, -1));
    // The shifts below are distances modulo 7. The 7 added before each remainder keeps it from
    // going negative, as C++ keeps the sign of the left side.
    const int today_weekday = weekday_of(today_);
    if (lower == "last" || lower == "next" || lower == "on" || lower == "this") {
      if (!line_.blank(i + 1) || !line_.letters(i + 2)) return;
      const int weekday = scan::weekday_of_word(line_.at(i + 2), true);
      if (weekday < 0) return;
      int shift = 0;
      if (lower == "last") {
        // On Thursday 2026-11-05, "last Friday" is (4 - 5 + 7) % 7 = 6 days back, 2026-10-30.
        // "last Thursday" gives 0, which becomes 7, for "last" never means today.
        const int back = (today_weekday - weekday + 7) % 7;
        shift = -(back == 0 ? 7 : back);
      } else if (lower == "next") {
        // The mirror of "last": on a Thursday, "next Friday" is 1 day on and "next Thursday" 7.
        const int ahead = (weekday - today_weekday + 7) % 7;
        shift = ahead == 0 ? 7 : ahead;
      } else if (lower == "this") {
        // Unlike "next", 0 is kept: "this Thursday" said on a Thursday is today.
        shift = (weekday - today_weekday + 7) % 7;
      } else {
        // "on Friday" looks back, and 0 is kept, so the named day may be today.
        shift = -((today_weekday - weekday + 7) % 7);
      }
      // "on" is left out of the span, which then covers the weekday alone; "last", "next" and
      // "this" are part of the wording and stay in.
      return add(lower == "on" ? i + 2 : i, i + 2, plus_days(today_, shift));
    }
    // A weekday alone is the last one on or before today; one led by a
    // word is that word's (above).
    const int weekday = scan::weekday_of_word(line_.at(i), false);
    if (weekday >= 0) {
      if (i >= 2 && line_.blank(i - 1) &&
          (line_.word(i - 2, "last") || line_.word(i - 2, "next") || line_.word(i - 2, "on") || line_.word(i - 2, "this")))
        return;
      add(i, i, plus_days(today_, -((today_weekday - weekday + 7) % 7)));
    }
  }
};

// The places in the result count from the start of `text`, not from `offset`; a caller that wants
// places in a larger text adds the offset itself, as short_date does.
std::vector<Spoken> days_of(std::string_view text, std::size_t offset, DateOrder order, Date today) {
  const Line line(text, offset);
  return DaysOfLine(line, order, today).all();
}

}  // namespace

// Pads month and day to two digits but writes the year as it is, so years from 1000 to 9999 give
// the ten characters iso_date asks for.
std::string iso_text(Date date) {
  const int year = static_cast<int>(date.year());
  const unsigned month = static_cast<unsigned>(date.month());
  const unsigned day = static_cast<unsigned>(date.day());
  std::string out = std::to_string(year) + "-";
  out += (month < 10 ? "0" : "") + std::to_string(month) + "-";
  out += (day < 10 ? "0" : "") + std::to_string(day);
  return out;
}

// Strict where the line scanner is lenient: exactly ten characters, with both zeros in place, so
// 2026-11-5 is refused. Shape and digits are checked before small_number sees them, and valid()
// then refuses days such as 2026-02-30.
std::optional<Date> iso_date(std::string_view iso) {
  if (iso.size() != 10 || iso[4] != '-' || iso[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (iso[i] < '0' || iso[i] > '9') return std::nullopt;
  return valid(scan::small_number(iso.substr(0, 4)), scan::small_number(iso.substr(5, 2)),
               scan::small_number(iso.substr(8, 2)));
}

Date today() {
  if (g_today_set.load(std::memory_order_acquire)) {
    std::lock_guard lock(g_today_mutex);
    // Looked at again under the lock, since set_today_for_test may have cleared the day between
    // the load and the lock; the local day is then used.
    if (g_today) return *g_today;
  }
  return local_today();
}

// Given a day, it fixes what today() returns for the whole process; given nothing, it goes back to
// the local day. The value is stored before the flag is raised.
void set_today_for_test(std::optional<Date> day) {
  std::lock_guard lock(g_today_mutex);
  g_today = day;
  g_today_set.store(day.has_value(), std::memory_order_release);
}

std::optional<std::string> written_date(std::string_view text, DateOrder order) {
  // ISO dates first, then those of numbers, then those with the month's
  // name; the first of a form in the text.
  std::optional<std::string> iso;
  std::optional<std::string> numbers;
  std::optional<std::string> named;
  // All three kinds are gathered over the lines, because an ISO date further down still wins over
  // one of numbers already found. Only an ISO date ends the search early.
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    if (iso) return;
    const LineDates dates = dates_with_years(Line(line_text, offset));
    for (const Found& d : dates.iso) {
      if (iso) break;
      // iso_of gives nothing for an impossible date, so the loop goes on to the next: 2026-13-40
      // does not hide a good date after it.
      iso = iso_of(d.year, d.month, d.day);
    }
    for (const NumbersDate& d : dates.numbers) {
      if (numbers) break;
      numbers = numbers_date(d, order);
    }
    // Of the dates with the month's name, the first that is a date.
    std::vector<const Found*> ordered;
    for (const Found& d : dates.named) ordered.push_back(&d);
    std::sort(ordered.begin(), ordered.end(), [](const Found* a, const Found* b) { return a->begin < b->begin; });
    for (const Found* d : ordered) {
      if (named) break;
      named = iso_of(d->year, d->month, d->day);
    }
  });
  if (iso) return iso;
  if (numbers) return numbers;
  return named;
}

// Reads a cell that is one date with a year and nothing else. The cheap tests on size, digits,
// letters and marks turn most other cells away before a Line is built.
std::optional<std::string> date_cell(std::string_view text, DateOrder order) {
  const std::string_view cell = unicode::trim(text);
  if (cell.empty() || cell.size() > 40 || cell.find('\n') != std::string_view::npos) return std::nullopt;
  // A date of numbers has two marks between them; one with a month's name
  // has a letter.
  if (cell.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  // The longest month's name is nine letters.
  const auto letters = std::count_if(cell.begin(), cell.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  // Leaves room for a long month and an ordinal: "3rd September 2026" has eleven letters.
  if (letters > 12) return std::nullopt;
  // Without letters a date with a year needs two marks, so "2026", "12.50" and "5/11" stop here.
  if (letters == 0 &&
      std::count_if(cell.begin(), cell.end(), [](char c) { return c == '-' || c == '/' || c == '.'; }) < 2)
    return std::nullopt;
  const LineDates dates = dates_with_years(Line(cell, 0));
  // The span must cover the trimmed cell from end to end; "Paid 05/11/2026" holds a date but is
  // not one.
  const auto whole = [&](const auto& d) { return d.begin == 0 && d.end == cell.size(); };
  for (const Found& d : dates.iso)
    if (whole(d)) return iso_of(d.year, d.month, d.day);
  for (const NumbersDate& d : dates.numbers)
    if (whole(d)) return numbers_date(d, order);
  for (const Found& d : dates.named)
    if (whole(d)) return iso_of(d.year, d.month, d.day);
  return std::nullopt;
}

// Reads what a person typed as a single day, trying the strict forms with a year first, then
// looser ones, then days without a year counted from `today`. Each form must take up the whole
// text.
std::optional<std::string> typed_day(std::string_view text, DateOrder order, Date today) {
  const std::string_view cell = unicode::trim(text);
  if (cell.empty() || cell.size() > 32 || cell.find('\n') != std::string_view::npos) return std::nullopt;
  if (auto date = date_cell(cell, order)) return date;
  const Line line(cell, 0);
  // 2026/11/5
  if (line.size() == 5 && line.count_digits(0) == 4 && line.other(1, U'/') && line.count_digits(2) <= 2 &&
      line.other(3, U'/') && line.count_digits(4) <= 2 && line.digits(2) && line.digits(4))
    return iso_of(scan::small_number(line.at(0)), scan::small_number(line.at(2)), scan::small_number(line.at(4)));
  // 5-11 and 5.11 read as 5/11; a year of two digits after a month's name
  // ("5 Nov 26") is one of this century.
  if (line.size() == 3 && line.digits(0) && line.digits(2) && (line.other(1, U'-') || line.other(1, U'.'))) {
    // Rewritten with a slash because numbers_at takes no hyphen, and a point only after a lead
    // word. The call can't come back to this branch, as the new text has neither mark: "28-10"
    // becomes "28/10" and goes on to days_of.
    const std::string slashed = std::string(line.at(0)) + "/" + std::string(line.at(2));
    return typed_day(slashed, order, today);
  }
  if (line.size() >= 5 && line.count_digits(line.size() - 1) == 2 && line.blank(line.size() - 2)) {
    // Cuts off the blank and the short year, then any comma, and puts the year back with its
    // century: "Nov 5, 26" becomes "Nov 5 2026". If date_cell refuses the result, the text still
    // goes on to days_of.
    const std::string_view head = cell.substr(0, line[line.size() - 2].begin);
    std::string_view body = head;
    if (body.ends_with(",")) body.remove_suffix(1);
    const std::string with_century = std::string(body) + " 20" + std::string(line.at(line.size() - 1));
    if (auto date = date_cell(with_century, order)) return date;
  }
  for (const Spoken& day : days_of(cell, 0, order, today))
    if (day.begin == 0 && day.end == cell.size()) return iso_text(day.date);
  return std::nullopt;
}

// Finds which way round a text writes its dates. The first date that allows only one reading
// settles it for the whole text, 28/10/2026 for day first and 10/28/2026 for month first; without
// one, `region` stands.
DateReading date_reading_of(std::string_view text, DateOrder region) {
  DateReading reading{region, std::nullopt};
  bool decided = false;
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    if (decided) return;
    for (const NumbersDate& d : dates_with_years(Line(line_text, offset)).numbers) {
      if (d.first > 12 && d.second >= 1 && d.second <= 12) {
        // Replaces the whole reading, so an unsure date noted earlier is cleared: the decided
        // order now covers it as well.
        reading = {DateOrder::DayFirst, std::nullopt};
        decided = true;
        return;
      }
      if (d.second > 12 && d.first >= 1 && d.first <= 12) {
        reading = {DateOrder::MonthFirst, std::nullopt};
        decided = true;
        return;
      }
      // Keeps the wording of the first date that leaves the order open, such as 05/11/2026.
      // 05/05/2026 is passed over, as swapping changes nothing.
      if (!reading.unsure && d.first != d.second && d.first >= 1 && d.second >= 1)
        reading.unsure = std::string(line_text.substr(d.begin, d.end - d.begin));
    }
  });
  return reading;
}

std::string without_dates(std::string_view text) {
  // The lines are read from `text` while the copy is changed, so the views handed to the lambda
  // stay good.
  std::string out(text);
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    const LineDates dates = dates_with_years(Line(line_text, offset));
    const auto blank = [&](std::size_t begin, std::size_t end) {
      // As many spaces go in as bytes come out, so every place in the result matches the same
      // place in `text`, and spans not yet blanked stay right.
      out.replace(offset + begin, end - begin, end - begin, ' ');
    };
    for (const Found& d : dates.iso) blank(d.begin, d.end);
    for (const NumbersDate& d : dates.numbers) blank(d.begin, d.end);
    for (const Found& d : dates.named) blank(d.begin, d.end);
  });
  return out;
}

std::vector<Span> date_spans(std::string_view text) {
  std::vector<Span> spans;
  const Date today = written::today();
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    const Line line(line_text, offset);
    const LineDates dates = dates_with_years(line);
    for (const Found& d : dates.iso) spans.emplace_back(offset + d.begin, offset + d.end);
    for (const NumbersDate& d : dates.numbers) spans.emplace_back(offset + d.begin, offset + d.end);
    for (const Found& d : dates.named) spans.emplace_back(offset + d.begin, offset + d.end);
    for (const Span& d : dates.short_slash) spans.emplace_back(offset + d.first, offset + d.second);
    // The order passed here does not change the spans, since numbers_at tries both ways round and
    // marks the same pieces. Only the places are used; the day itself is dropped.
    for (const Spoken& d : DaysOfLine(line, DateOrder::DayFirst, today).all())
      spans.emplace_back(offset + d.begin, offset + d.end);
  });
  // Dates that overlap are one.
  std::sort(spans.begin(), spans.end());
  // In "3 Nov 5" the spans of "3 Nov" and "Nov 5" share the month and join into one. Spans that
  // only touch stay apart, and equal ones, as when a slash date is found twice, fall together.
  std::vector<Span> out;
  for (const Span& s : spans) {
    if (!out.empty() && s.first < out.back().second) {
      // The larger end is kept because a later span may lie wholly inside the one before it.
      out.back().second = std::max(out.back().second, s.second);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

// Gives the first day without a year, from the first line that has one, with its wording, its
// doubt and its places moved from the line to the whole text.
std::optional<ShortDate> short_date(std::string_view text, DateOrder order, Date today) {
  std::optional<ShortDate> found;
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    if (found) return;
    const std::vector<Spoken> days = days_of(line_text, offset, order, today);
    if (days.empty()) return;
    const Spoken& day = days.front();
    found = ShortDate{iso_text(day.date), std::string(line_text.substr(day.begin, day.end - day.begin)), day.unsure,
                      offset + day.begin, offset + day.end};
  });
  return found;
}

std::optional<std::string> spoken_day(std::string_view text, DateOrder region, Date today) {
  // The order is settled over the whole text first, so a 28/10/2026 anywhere in it also decides
  // how a lone 3/4 is read.
  const DateOrder order = date_reading_of(text, region).order;
  // A date with a year wins over one without, even when the latter stands earlier in the text.
  if (std::optional<std::string> written = written_date(text, order)) return written;
  if (std::optional<ShortDate> day = short_date(text, order, today)) return day->iso;
  return std::nullopt;
}

std::string spoken_date(std::string_view iso) {
  const std::optional<Date> date = iso_date(iso);
  // Text that iso_date refuses comes back unchanged, so a caller always has something to show.
  if (!date) return std::string(iso);
  return std::to_string(static_cast<unsigned>(date->day())) + " " +
         std::string(english_month_name(static_cast<unsigned>(date->month()))) + " " +
         std::to_string(static_cast<int>(date->year()));
}

// Tells whether a line opens with a word or phrase for a total. Only the opening counts: "**
// TOTAL: 45.00" passes, "see total" does not. A line with no word in it leaves nothing to match
// and gives false.
bool states_a_total(std::string_view line) {
  // The line's first words, after what is no word ("** TOTAL", "- GST").
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t next = at;
    const char32_t c = unicode::decode_at(line, next);
    if (scan::word_char(c)) break;
    at = next;
  }
  // Every phrase sought is far shorter than 64 bytes, so a long line is clipped before the cost of
  // lowering it.
  const std::string lower = unicode::to_lower(unicode::clip_bytes(line.substr(at), 64));
  // Keeps "total" from matching "totally". The next character is decoded rather than read as a
  // byte, so an accented letter also counts as continuing the word.
  const auto word_end = [&](std::size_t end) {
    if (end >= lower.size()) return true;
    std::size_t pos = end;
    return !scan::word_char(unicode::decode_at(lower, pos));
  };
  // Words joined by blanks or a hyphen as the line writes them.
  const auto words = [&](std::initializer_list<std::string_view> parts, bool hyphen) -> bool {
    std::size_t pos = 0;
    bool first = true;
    for (std::string_view part : parts) {
      if (!first) {
        const std::size_t gap = pos;
        while (pos < lower.size() && (lower[pos] == ' ' || lower[pos] == '\t' || (hyphen && lower[pos] == '-'))) ++pos;
        // With `hyphen` set the gap may be empty too, so {"sub", "total"} matches "sub total",
        // "sub-total" and "subtotal". Without it at least one blank is needed.
        if (pos == gap && !hyphen) return false;
      }
      first = false;
      // `pos` never passes the end of `lower`, which compare() requires, since it would throw
      // otherwise. At the end itself the compare simply fails.
      if (lower.compare(pos, part.size(), part) != 0) return false;
      pos += part.size();
    }
    return word_end(pos);
  };
  for (std::string_view one : {"total", "totals", "gst", "vat", "tax", "summe",
                               "zwischensumme", "gesamt", "gesamtsumme", "gesamtbetrag", "endbetrag", "totale",
                               "totaal", "soustotal", "mwst", "ust", "tva", "iva", "btw", "balance"})
    if (words({one}, false)) return true;
  return words({"grand", "total"}, true) || words({"sub", "total"}, true) || words({"amount", "due"}, false) ||
         words({"balance", "due"}, false) || words({"sales", "tax"}, false) || words({"zu", "zahlen"}, false) ||
         words({"sous", "total"}, true) || words({"montant", "total"}, false) ||
         words({"net", "\u00e0", "payer"}, false);
}

}  // namespace quorvel::core::written
