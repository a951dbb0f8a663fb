// Amounts of money read off the pieces of a line (written_scan.hpp): the
// "$" amounts first, then the numbers written as money, less those that a
// date, a time, a size, a count, a quantity, a phone or a paper's number
// hold, each widened over the currency, the minus, the brackets or the
// credit mark written with it.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "written_scan.hpp"

namespace quorvel::core::written {

namespace {

using scan::Kind;
using scan::Line;

// ---- currencies

struct Sign {
  char32_t c;
  std::string_view code;
};
// Every entry needs a code that is not empty, because is_sign takes an empty answer from sign_code
// to mean "not a currency sign". The dollar sign is kept out on purpose of this table:
// is_dollar_sign tests for it, and dollar_amounts reads what follows it by rules of its own.
constexpr std::array<Sign, 13> kSigns = {{{U'\u20AC', "EUR"},
                                          {U'\u00A3', "GBP"},
                                          {U'\u00A5', "JPY"},
                                          {U'\u20B9', "INR"},
                                          {U'\u20AA', "ILS"},
                                          {U'\u20A9', "KRW"},
                                          {U'\u20BD', "RUB"},
                                          {U'\u20BA', "TRY"},
                                          {U'\u0E3F', "THB"},
                                          {U'\u20AB', "VND"},
                                          {U'\u20B1', "PHP"},
                                          {U'\u20B4', "UAH"},
                                          {U'\u20A6', "NGN"}}};

// The codes written beside amounts ("TRY" is left out: "try 5" is no money).
constexpr std::array<std::string_view, 28> kCodes = {"aud", "usd", "nzd", "cad", "eur", "gbp", "chf",
                                                     "jpy", "inr", "sek", "nok", "dkk", "sgd", "hkd",
                                                     "ils", "krw", "rub", "thb", "vnd", "php", "uah",
                                                     "ngn", "pln", "brl", "zar", "mxn", "cny", "czk"};

std::string_view sign_code(char32_t c) {
  for (const Sign& s : kSigns)
    if (s.c == c) return s.code;
  return {};
}
bool is_sign(char32_t c) { return !sign_code(c).empty(); }

// The same list serves currency_code, so a word accepted here also gets a code there. A code added
// to kCodes therefore changes both which words mark money and what they are translated to.
bool is_code(const Line& line, std::size_t i) {
  if (!line.letters(i) || line.at(i).size() != 3) return false;
  for (std::string_view code : kCodes)
    if (line.word(i, code)) return true;
  return false;
}

// A word that names a currency after an amount.
bool currency_word_after(const Line& line, std::size_t i) {
  // Wider than currency_just_after: "bucks" and the Polish word below mark an amount already read
  // as money, but do not help a single digit to become one. So "20 bucks" is read and then
  // widened, while "5 bucks" gives nothing.
  if (is_code(line, i)) return true;
  for (std::string_view word : {"dollar", "dollars", "euro", "euros", "bucks"})
    if (line.word(i, word)) return true;
  return line.letters(i) && line.at(i) == "z\u0142";
}

bool is_dollar_sign(const Line& line, std::size_t i) { return line.other(i, U'$'); }

// ---- numerals

bool group_mark(char32_t c) { return c == U'.' || c == U',' || c == U'\'' || c == U'\u2019'; }

// Digits with a point, a comma or an apostrophe between their groups, no
// blank among them: "1,250.50", "1.250,50", "1'250", "4,50", "2026".
struct Numeral {
  // There is one mark fewer than there are groups, and marks[k] stands between groups[k] and
  // groups[k + 1]: "1,250.50" has the groups 1, 250 and 50 and the marks ",.". The size checks on
  // groups further down count on this.
  std::vector<std::size_t> groups;  // piece indices of the digit runs
  std::string marks;                // '.', ',' or '\'' between them
  std::size_t first = 0;            // piece indices
  std::size_t last = 0;
};

// Piece i has to be a digit run. No form is judged here: "5.11.26" comes out as one numeral just
// as "1,250.50" does, and own_form, blank_grouped, dashed or the masks decide later what it is.
Numeral numeral_at(const Line& line, std::size_t i) {
  Numeral n;
  n.groups.push_back(i);
  n.first = n.last = i;
  // A mark joins only when digits follow it without a gap, so the full stop in "paid 45." stays
  // outside the numeral. Each round takes two pieces, the mark and the digits after it.
  while (line.touch(n.last) && line.is(n.last + 1, Kind::Other) && group_mark(line[n.last + 1].first) &&
         line.touch(n.last + 1) && line.digits(n.last + 2)) {
    const char32_t mark = line[n.last + 1].first;
    // The curly apostrophe is stored as the plain one, so later code compares with a single
    // character.
    n.marks.push_back(mark == U'\u2019' ? '\'' : static_cast<char>(mark));
    n.groups.push_back(n.last + 2);
    n.last += 2;
  }
  return n;
}

std::size_t group_size(const Line& line, const Numeral& n, std::size_t k) { return line.count_digits(n.groups[k]); }

// The range leaves out `to`, and an empty range passes. Callers start at 1, as the first group may
// be shorter than three digits; with k marks they pass k to leave the cents out of the check, or k
// + 1 to include the last group.
bool middle_groups_of_three(const Line& line, const Numeral& n, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k)
    if (group_size(line, n, k) != 3) return false;
  return true;
}

// A currency right before the piece: a sign against it or a blank away, or
// a code a blank away that stands as a word of its own.
bool currency_just_before(const Line& line, std::size_t i, bool euro_like_only = false) {
  if (i == 0) return false;
  std::size_t at = i - 1;
  if (line.blank(at)) {
    if (!line.one_blank(at) || at == 0) return false;
    --at;
    if (euro_like_only) {
      return line.other(at, U'\u20AC') || line.other(at, U'\u00A3') || line.word(at, "eur") ||
             line.word(at, "chf") || line.word(at, "gbp");
    }
    // A blank away, both signs and three-letter codes count; against the piece, below, only a sign
    // does, since bare_may_follow already refuses digits glued to letters.
    return (line.is(at, Kind::Other) && is_sign(line[at].first)) || is_code(line, at);
  }
  if (euro_like_only) return line.other(at, U'\u20AC') || line.other(at, U'\u00A3');
  return line.is(at, Kind::Other) && is_sign(line[at].first);
}

// A currency right after the piece, blanks between them allowed.
bool currency_just_after(const Line& line, std::size_t i, bool euro_like_only = false) {
  std::size_t at = i + 1;
  if (line.blank(at)) ++at;
  if (at >= line.size()) return false;
  if (euro_like_only) {
    // The narrow set is the euro, the pound and the franc. own_form asks for it before it reads a
    // point as a thousands mark, because beside other currencies "1.200" is left unread.
    return line.other(at, U'\u20AC') || line.other(at, U'\u00A3') || line.word(at, "eur") || line.word(at, "euro") ||
           line.word(at, "euros") || line.word(at, "chf") || line.word(at, "gbp");
  }
  if (line.is(at, Kind::Other) && is_sign(line[at].first)) return true;
  if (!line.letters(at)) return false;
  if (is_code(line, at)) return true;
  for (std::string_view word : {"euro", "euros", "dollar", "dollars"})
    if (line.word(at, word)) return true;
  return false;
}

// What may not stand right before a bare amount: a letter, a digit, a
// point, a comma, "_", "$" or an apostrophe.
bool bare_may_follow(char32_t c) {
  // Zero stands for the start of the line. A hyphen is let through, so the 15 of "-15" is read as
  // a bare number first and gets its minus later, in widen.
  return c == 0 || !(scan::word_char(c) || c == U'.' || c == U',' || c == U'$' || c == U'\'' || c == U'\u2019');
}

// begin and end are byte places in the line, while last_piece is a piece index, from which
// bare_amounts goes on. grouped_points is handed to amount_value, which would otherwise take a
// lone point for a decimal one.
struct Reading {
  std::size_t begin = 0;  // in the line
  std::size_t end = 0;
  std::size_t last_piece = 0;
  bool grouped_points = false;
};

// The numeral as an amount of its own form, when it is one.
std::optional<Reading> own_form(const Line& line, const Numeral& n) {
  // With k marks there are k + 1 groups, numbered 0 to k, so group k is the last: the cents, or
  // the final thousands.
  const std::size_t k = n.marks.size();
  const std::size_t g0 = group_size(line, n, 0);
  Reading r{line[n.first].begin, line[n.last].end, n.last, false};
  if (k == 0) {
    // Two to six digits stand as an amount by themselves, a single digit only beside a currency,
    // and seven or more never do in this form. Years such as "2026" pass here and are turned away
    // in offer.
    if (g0 >= 2 && g0 <= 6) return r;
    if (g0 == 1 && (currency_just_before(line, n.first) || currency_just_after(line, n.last))) return r;
    return std::nullopt;
  }
  const std::size_t last = group_size(line, n, k);
  if (k == 1) {
    const char mark = n.marks[0];
    if ((mark == '.' || mark == ',') && g0 <= 6 && last <= 2) return r;
    // One comma or apostrophe before three digits groups thousands, so "1,250" is 1250. A point
    // there could mean either thing, so "1.250" is left to the euro, pound and franc test at the
    // end.
    if (g0 <= 3 && last == 3 && (mark == ',' || mark == '\'')) return r;
  }
  // Points before groups of three and a decimal comma: 1.250,50.
  if (k >= 2 && n.marks.back() == ',' && std::all_of(n.marks.begin(), n.marks.end() - 1, [](char c) { return c == '.'; }) &&
      g0 <= 3 && middle_groups_of_three(line, n, 1, k) && last <= 2)
    return r;
  // Apostrophes or commas before groups of three, cents after a point (or a
  // comma, after apostrophes): 1'250.50, 1,250,000.00.
  for (const char grouping : {'\'', ','}) {
    // m counts how many marks from the left are the grouping mark. "1,250,000" has m = k = 2 and
    // needs every later group to have three digits; "1,250,000.00" has m = 2 and k = 3, so exactly
    // one mark is left over and must bring in the cents.
    std::size_t m = 0;
    while (m < k && n.marks[m] == grouping) ++m;
    if (m == 0 || g0 > 3) continue;
    if (m == k && middle_groups_of_three(line, n, 1, k + 1)) return r;
    const bool cents_mark = n.marks[m] == '.' || (grouping == '\'' && n.marks[m] == ',');
    if (m + 1 == k && cents_mark && middle_groups_of_three(line, n, 1, k) && last <= 2) return r;
  }
  // Points alone group thousands beside a euro, a pound or a franc: 1.200 €.
  if (std::all_of(n.marks.begin(), n.marks.end(), [](char c) { return c == '.'; }) && g0 <= 3 &&
      middle_groups_of_three(line, n, 1, k + 1) &&
      (currency_just_before(line, n.first, true) || currency_just_after(line, n.last, true))) {
    // The points are separators here: with this flag amount_value makes "1.200" into 1200, without
    // it 1.2.
    r.grouped_points = true;
    return r;
  }
  return std::nullopt;
}

// Blanks grouping thousands ("1 234,56", "€ 3 500", "12 000", "1 050"):
// a numeral of one to three digits, then groups of three digits one blank
// apart, the last with cents after it.
std::optional<Reading> blank_grouped(const Line& line, const Numeral& n0) {
  if (!n0.marks.empty() || group_size(line, n0, 0) > 3) return std::nullopt;
  // A tab or another kind of blank never joins groups; only the ordinary, the no-break and the
  // narrow no-break space do.
  const auto grouping_blank = [&](std::size_t i) {
    if (!line.one_blank(i)) return false;
    const char32_t c = line[i].first;
    return c == U' ' || c == U'\u00A0' || c == U'\u202F';
  };
  std::vector<Numeral> chain{n0};
  bool cents = false;
  while (!cents && grouping_blank(chain.back().last + 1) && line.digits(chain.back().last + 2)) {
    const Numeral next = numeral_at(line, chain.back().last + 2);
    // A numeral that does not fit ends the chain without entering it. "1 234,56" takes "234,56" as
    // a group with cents and stops there, because nothing can follow cents.
    if (group_size(line, next, 0) != 3) break;
    if (next.marks.size() == 1 && (next.marks[0] == '.' || next.marks[0] == ',') && group_size(line, next, 1) <= 2) {
      cents = true;
    } else if (!next.marks.empty()) {
      break;
    }
    chain.push_back(next);
  }
  if (chain.size() < 2) return std::nullopt;
  const Numeral& tail = chain.back();
  Reading r{line[n0.first].begin, line[tail.last].end, tail.last, false};
  if (scan::word_char(line.after(tail.last))) return std::nullopt;
  // Two numbers may merely stand side by side, so the chain needs proof. Comma cents of two digits
  // are proof enough, as in "1 234,56", and so is a currency on either side.
  const bool comma_cents = cents && tail.marks[0] == ',' && group_size(line, tail, 1) == 2;
  if (comma_cents) return r;
  if (currency_just_before(line, n0.first) || currency_just_after(line, tail.last)) return r;
  // Point cents without a currency prove nothing: "2 450.00" may be a count and a price. After
  // this refusal bare_amounts passes over the lone 2 and reads 450.00 by itself.
  if (cents) return std::nullopt;
  // A later group that begins with 0 is the last kind of proof, since a number of its own is not
  // written so: "12 000" and "1 050" are joined, "12 400" is not.
  for (std::size_t k = 1; k < chain.size(); ++k)
    if (line.at(chain[k].first).front() == '0') return r;
  return std::nullopt;
}

// ---- what is no amount

bool is_unit_word(std::string_view lower) {
  // The word must come in lowercase. Single letters such as "m" and "l" are not listed, because
  // quantity_at holds them to stricter rules of its own.
  static constexpr std::array<std::string_view, 73> kUnits = {
      "kg",     "kgs",    "gm",     "gms",    "mg",      "lb",     "lbs",    "oz",      "lt",      "ltr",
      "ltrs",   "litre",  "litres", "liter",  "liters",  "ml",     "cl",     "cm",      "mm",      "km",
      "kms",    "sqm",    "ft",     "inch",   "inches",  "pc",     "pcs",    "piece",   "pieces",  "pack",
      "packs",  "pk",     "box",    "boxes",  "bag",     "bags",   "roll",   "rolls",   "sheet",   "sheets",
      "unit",   "units",  "hr",     "hrs",    "hour",    "hours",  "min",    "mins",    "minute",  "minutes",
      "sec",    "secs",   "day",    "days",   "week",    "weeks",  "wk",     "wks",     "night",   "nights",
      "month",  "months", "year",   "years",  "yr",      "yrs",    "people", "pax",     "person",  "persons",
      "kw",     "kwh",    "gb"};
  if (lower == "mb" || lower == "tb" || lower == "kcal" || lower == "cal" || lower == "bpm" || lower == "steps" ||
      lower == "miles" || lower == "mile" || lower == "mi")
    return true;
  return std::find(kUnits.begin(), kUnits.end(), lower) != kUnits.end();
}

bool is_place_word(std::string_view lower) {
  static constexpr std::array<std::string_view, 38> kPlaces = {
      "seat",    "gate",   "room",     "rm",    "platform", "terminal", "row",    "table",  "level",  "floor",
      "bay",     "door",   "unit",     "apt",   "apartment", "aisle",   "berth",  "cabin",  "deck",   "locker",
      "lane",    "carriage", "coach",  "track", "stall",    "booth",    "ward",   "suite",  "zone",   "section",
      "pier",    "lot",    "platforms", "terminals", "apartments", "tables", "rows", "rooms"};
  if (std::find(kPlaces.begin(), kPlaces.end(), lower) != kPlaces.end()) return true;
  // Other plurals are found by dropping the final s, "gates" to "gate". The four stems named here
  // are barred from that, so "rms" is no place word, while "apartments" still matches through the
  // list itself.
  if (lower.size() > 1 && lower.back() == 's') {
    const std::string_view one = lower.substr(0, lower.size() - 1);
    return one != "rm" && one != "apt" && one != "coach" && one != "apartment" &&
           std::find(kPlaces.begin(), kPlaces.end(), one) != kPlaces.end();
  }
  return false;
}

// Words that run before a digit as its name: "ABN", "Ph", "Invoice no".
bool names_a_number(const Line& line, std::size_t i, std::size_t& after) {
  // On true, `after` is the piece from which the number is to be looked for; it means nothing on
  // false. The words in the first list are enough alone, the others need a second word or a "#"
  // behind them.
  const std::string lower = scan::ascii_lower(line.at(i));
  after = i + 1;
  for (std::string_view word : {"abn", "acn", "arbn", "tfn", "ph", "phone", "tel", "telephone", "mob", "mobile",
                                "fax", "ref", "reference", "no"})
    if (lower == word) return true;
  const auto then_word = [&](std::initializer_list<std::string_view> words, bool hash) {
    std::size_t at = i + 1;
    if (line.blank(at)) ++at;
    if (hash && line.other(at, U'#')) {
      after = at + 1;
      return true;
    }
    for (std::string_view word : words) {
      if (line.word(at, word)) {
        after = at + 1;
        return true;
      }
    }
    return false;
  };
  // These words also stand before sums of money, so "GST 12.50" has to stay readable; only with a
  // word such as "no" or "id" behind them do they announce a number.
  if (lower == "gst" || lower == "vat" || lower == "tax")
    return then_word({"no", "num", "number", "reg", "registration", "id"}, false);
  // Without the second word this answers false, and "Invoice 4521" is left to paper_number, which
  // looks at the number's form before holding it.
  for (std::string_view word : {"invoice", "receipt", "order", "account", "acct", "customer", "member", "card"})
    if (lower == word) return then_word({"no", "num", "number"}, true);
  return false;
}

// Collects the byte spans of one line that bare amounts must not touch. The Line is kept by
// reference and has to outlive the object. all() adds to spans_ without clearing it, so it is
// meant for one call per object.
class Masks {
 public:
  explicit Masks(const Line& line) : line_(line) {}

  std::vector<Span> all() {
    // The checks do not exclude one another and the loop never jumps past a match, so spans may
    // overlap or repeat. That does no harm, because readers of the spans ask only whether a number
    // overlaps any of them.
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if (line_.digits(i)) {
        dates_at(i);
        times_at(i);
        sizes_and_counts_at(i);
        quantity_at(i);
        phone_at(i);
      } else if (line_.letters(i)) {
        words_at(i);
      } else if (line_.other(i, U'#')) {
        named_tail(i + 1, line_[i].begin);
      } else if (line_.other(i, U'\u00D7')) {
        times_sign_at(i);
      } else if (line_.other(i, U'+') || line_.other(i, U'(')) {
        phone_at(i);
      }
    }
    scan::sort_spans(spans_);
    return spans_;
  }

 private:
  const Line& line_;
  std::vector<Span> spans_;

  // Takes piece indices, both of them included, and stores byte places; add_bytes takes byte
  // places as they are, for spans that begin or end with a known byte.
  void add(std::size_t first, std::size_t last) { spans_.emplace_back(line_[first].begin, line_[last].end); }
  void add_bytes(std::size_t begin, std::size_t end) { spans_.emplace_back(begin, end); }

  bool other_in(std::size_t i, std::u32string_view set) const {
    return line_.is(i, Kind::Other) && set.find(line_[i].first) != std::u32string_view::npos;
  }
  bool touching(std::size_t from, std::size_t to) const {
    for (std::size_t k = from; k < to; ++k)
      if (!line_.touch(k)) return false;
    return true;
  }
  std::size_t skip_blank(std::size_t i) const { return line_.blank(i) ? i + 1 : i; }
  // i is the piece after the digits, never the first of the line, since the piece before it is
  // looked at.
  bool ordinal_end(std::size_t i) const {
    return line_.touch(i - 1) && (line_.word(i, "st") || line_.word(i, "nd") || line_.word(i, "rd") || line_.word(i, "th"));
  }

  void dates_at(std::size_t i) {
    const std::size_t n = line_.count_digits(i);
    const char32_t before = line_.before(i);
    // 2026-11-05
    if (n == 4 && line_.other(i + 1, U'-') && line_.count_digits(i + 2) >= 1 && line_.count_digits(i + 2) <= 2 &&
        line_.other(i + 3, U'-') && line_.count_digits(i + 4) >= 1 && line_.count_digits(i + 4) <= 2 &&
        touching(i, i + 4))
      add(i, i + 4);
    // Three parts with the same mark between them are a date whether the mark is a slash, a point
    // or a dash. Two parts are one only with a slash: "5/11" is held, but "5.11" may be a price
    // and is left alone.
    if (n >= 1 && n <= 2 && other_in(i + 1, U"/.-") && line_.count_digits(i + 2) >= 1 &&
        line_.count_digits(i + 2) <= 2 && touching(i, i + 2)) {
      // 05/11/2026, 5.11.26
      if (!(scan::is_digit(before) || before == U'.' || before == U',' || before == U'/' || before == U'-') &&
          line_.is(i + 3, Kind::Other) && line_[i + 3].first == line_[i + 1].first && line_.count_digits(i + 4) >= 2 &&
          line_.count_digits(i + 4) <= 4 && touching(i, i + 4))
        add(i, i + 4);
      // 5/11
      if (line_.other(i + 1, U'/') && before != U'/' && line_.after(i + 2) != U'/') add(i, i + 2);
    }
    // 28 Dec, 3rd March 2026
    if (n >= 1 && n <= 2) {
      // The day has to lie between 1 and 31, so the number in "45 Dec" stays open to be read as an
      // amount.
      const int day = scan::small_number(line_.at(i));
      std::size_t at = i + 1;
      if (ordinal_end(at)) ++at;
      if (day >= 1 && day <= 31 && line_.blank(at) && scan::month_of_word(line_.at(at + 1)) > 0 &&
          line_.letters(at + 1)) {
        add(i, year_after(at + 1));
      }
    }
  }

  // The last piece of a month word's date: its point, and a year after it.
  std::size_t year_after(std::size_t month) const {
    // Each step moves on only when it fits, and `last` grows by the month's point alone. In "3
    // March, next week" the comma is therefore left out of the span; it is taken in only when a
    // blank and four digits follow it.
    std::size_t last = month;
    if (line_.other(last + 1, U'.') && line_.touch(last)) ++last;
    std::size_t at = last + 1;
    if (line_.other(at, U',') && line_.touch(last)) ++at;
    if (line_.blank(at) && line_.count_digits(at + 1) == 4) return at + 1;
    return last;
  }

  void month_first_at(std::size_t i) {
    // Dec 3rd, March 3, 2026: never a day with cents after it (Dec 45.00).
    if (scan::month_of_word(line_.at(i)) == 0) return;
    std::size_t at = i + 1;
    if (line_.other(at, U'.') && line_.touch(i)) ++at;
    if (!line_.blank(at) || !line_.digits(at + 1) || line_.count_digits(at + 1) > 2) return;
    const std::size_t day_at = at + 1;
    const int day = scan::small_number(line_.at(day_at));
    if (day < 1 || day > 31) return;
    std::size_t last = day_at;
    if (ordinal_end(day_at + 1)) ++last;
    if (scan::word_char(line_.after(last))) return;
    // Digits right behind the point or comma make this a price, so nothing is held in "Dec 12.50".
    // In "Dec 12, 2026" a blank follows the comma, and the date stands with its year.
    if (last == day_at && line_.touch(day_at) && other_in(day_at + 1, U".,") && line_.touch(day_at + 1) &&
        line_.digits(day_at + 2))
      return;
    std::size_t end = last;
    std::size_t next = last + 1;
    if (line_.other(next, U',') && line_.touch(last)) ++next;
    if (line_.blank(next) && line_.count_digits(next + 1) == 4) end = next + 1;
    add(i, end);
  }

  void times_at(std::size_t i) {
    const char32_t before = line_.before(i);
    // Starting inside a longer number would see a time in its tail, so a digit or a point just
    // before ends the search.
    if (scan::is_digit(before) || before == U'.') return;
    const std::size_t n = line_.count_digits(i);
    if (n < 1 || n > 2) return;
    // 10:30, 1:58:30, 6.30pm, 5 pm
    std::size_t last = i;
    // A colon proves a time by itself, a point does not: "10:30" is held as it stands, but "6.30"
    // only with am or pm behind it, and otherwise stays a possible price.
    bool colon = false;
    if (other_in(i + 1, U":.") && line_.count_digits(i + 2) == 2 && touching(i, i + 2)) {
      colon = line_.other(i + 1, U':');
      last = i + 2;
      if (other_in(i + 3, U":.") && line_.count_digits(i + 4) == 2 && touching(i + 2, i + 4)) last = i + 4;
    }
    const std::size_t ampm = skip_blank(last + 1);
    if ((line_.word(ampm, "am") || line_.word(ampm, "pm")) && (ampm == last + 1 ? line_.touch(last) : true)) {
      add(i, ampm);
      return;
    }
    if (colon && !scan::is_digit(line_.after(last))) add(i, last);
  }

  void sizes_and_counts_at(std::size_t i) {
    const char32_t before = line_.before(i);
    if (scan::is_digit(before) || before == U'.' || before == U',') return;
    // 8x40, 2 x 4, 2400x90: the same blanks on both sides of each "x".
    std::size_t last = i;
    // Every end reached is kept, so the chain can be cut back when its last number turns out to be
    // a price.
    std::vector<std::size_t> ends;
    while (true) {
      const bool spaced = line_.blank(last + 1);
      const std::size_t x = last + 1 + (spaced ? 1 : 0);
      if (!(line_.word(x, "x") || line_.other(x, U'\u00D7'))) break;
      const bool spaced_after = line_.blank(x + 1);
      // Unequal blanks around the mark end the chain, as the number after it may then belong to
      // something else.
      if (spaced != spaced_after) break;
      const std::size_t next = x + 1 + (spaced_after ? 1 : 0);
      if (!line_.digits(next)) break;
      if (!spaced && !(line_.touch(last) && line_.touch(x))) break;
      last = next;
      ends.push_back(last);
    }
    // In "2 x 4.50" the 4 has decimals behind it, so its end is dropped, no size is left, and 4.50
    // can be read. The count "2 x" is still held by the check below. "2 x 4 x 4.50" keeps "2 x 4".
    while (!ends.empty()) {
      const std::size_t end = ends.back();
      const bool decimals = other_in(end + 1, U".,") && line_.touch(end) && line_.digits(end + 2) && line_.touch(end + 1);
      if (!decimals && !scan::is_digit(line_.after(end))) break;
      ends.pop_back();
    }
    if (!ends.empty()) add(i, ends.back());
    // 3 x, 2x, 2 @: a count before the thing's price.
    const std::size_t mark = skip_blank(i + 1);
    // A blank or the end of the line has to follow the mark, so that only a count standing by
    // itself is held, not the start of a word.
    if ((line_.word(mark, "x") || line_.other(mark, U'\u00D7') || line_.other(mark, U'@')) &&
        (mark == i + 1 ? line_.touch(i) : true) && (mark + 1 >= line_.size() || line_.blank(mark + 1)))
      add(i, mark);
  }

  void times_sign_at(std::size_t i) {
    // x5, × 3
    const char32_t before = line_.before(i);
    // A letter or a digit before the mark means a longer word or a size such as "8x40", which
    // sizes_and_counts_at deals with.
    if (scan::is_letter(before) || scan::is_digit(before)) return;
    const std::size_t digits = skip_blank(i + 1);
    if (!line_.digits(digits)) return;
    // A number with decimals after the mark is a price rather than a count: "x 5.50" is left free,
    // "x 5" is held.
    const bool decimals = line_.touch(digits) && other_in(digits + 1, U".,") && line_.digits(digits + 2) &&
                          line_.touch(digits + 1);
    if (!decimals && !scan::is_digit(line_.after(digits))) add(i, digits);
  }

  void quantity_at(std::size_t i) {
    const char32_t before = line_.before(i);
    if (scan::is_digit(before) || before == U'.' || before == U',') return;
    // One decimal part belongs to the quantity, so "2.5 kg" is held from the 2 on and the 5 cannot
    // be looked at apart from it.
    std::size_t last = i;
    if (other_in(i + 1, U".,") && line_.digits(i + 2) && touching(i, i + 2)) last = i + 2;
    const std::size_t unit = skip_blank(last + 1);
    if (line_.letters(unit) && (unit == last + 1 ? line_.touch(last) : true)) {
      const std::string lower = scan::ascii_lower(line_.at(unit));
      std::size_t unit_end = unit;
      bool unit_ok = is_unit_word(lower) && !scan::word_char(line_.after(unit));
      // m2, m3, m²
      if (!unit_ok && lower == "m") {
        // The digit of "m2" is a piece of its own, which is why the span has to end one piece
        // after the letter.
        const bool square = line_.digits(unit + 1) && (line_.at(unit + 1) == "2" || line_.at(unit + 1) == "3") &&
                            !scan::word_char(line_.after(unit + 1));
        if (square || line_.other(unit + 1, U'\u00B2')) {
          unit_ok = true;
          unit_end = unit + 1;
        }
      }
      // 2L, 5m, 40W: one letter against the number
      const bool one_letter = unit == last + 1 && lower.size() == 1 && std::string_view("lmgwv").find(lower) != std::string_view::npos &&
                              !(scan::is_letter(line_.after(unit)) || scan::is_digit(line_.after(unit))) &&
                              !(last != i && line_.other(i + 1, U','));
      // A single letter counts only when it touches the number: "5m" is a quantity, "5 m" is not,
      // since the letter may start something else.
      if (unit_ok || one_letter) add(i, unit_end);
    }
    // 15%, 2,5 %
    const std::size_t percent = skip_blank(last + 1);
    if (line_.other(percent, U'%')) add(i, percent);
  }

  // Digit groups of a phone or a registration number: three groups or more
  // with eight digits or more (0412 345 678, +61 (2) 9999 1234), or groups
  // of digits joined by dashes with seven or more (555-0142).
  void phone_at(std::size_t i) {
    const char32_t before = line_.before(i);
    if (scan::is_digit(before) || before == U'.' || before == U',' || before == U'$') return;
    std::size_t at = i;
    if (line_.other(at, U'+')) {
      if (!line_.touch(at)) return;
      ++at;
    }
    // One group: an optional "(", one to four digits, an optional ")".
    const auto group = [&](std::size_t from, std::size_t& last, std::size_t& digits) {
      std::size_t k = from;
      if (line_.other(k, U'(')) {
        if (!line_.touch(k)) return false;
        ++k;
      }
      const std::size_t n = line_.count_digits(k);
      if (n < 1 || n > 4) return false;
      digits += n;
      last = k;
      if (line_.other(k + 1, U')') && line_.touch(k)) last = k + 1;
      return true;
    };
    std::size_t last = 0;
    std::size_t digits = 0;
    if (!group(at, last, digits)) return;
    // Each entry holds a group's last piece and the digits counted up to it, so cutting groups off
    // the end also restores the right count. "0412 345 678" gives 4, 7 and 10 digits, three groups
    // with at least eight, and is held; "1 234 567" has only seven and is not.
    std::vector<std::pair<std::size_t, std::size_t>> ends{{last, digits}};
    bool dashes_only = true;
    while (true) {
      const std::size_t joint = last + 1;
      const bool dash = line_.other(joint, U'-') && line_.touch(last);
      const bool space = line_.one_blank(joint) && line_[joint].first == U' ';
      if (!dash && !space) break;
      if (dash && !line_.touch(joint)) break;
      dashes_only = dashes_only && dash;
      std::size_t next_last = 0;
      if (!group(joint + 1, next_last, digits)) break;
      last = next_last;
      ends.emplace_back(last, digits);
    }
    // A last group with decimals behind it belongs to a sum of money. In "12 345 678.50" it is
    // dropped, which leaves two groups with five digits, too few for a phone, and so nothing is
    // held.
    while (!ends.empty()) {
      const std::size_t end = ends.back().first;
      const bool decimals = other_in(end + 1, U".,") && line_.digits(end + 2);
      if (!decimals && !scan::is_digit(line_.after(end))) break;
      ends.pop_back();
    }
    if (ends.empty()) return;
    const auto [end, count] = ends.back();
    if ((ends.size() >= 3 && count >= 8) || (dashes_only && ends.size() >= 2 && count >= 7))
      add_bytes(line_[i].begin, line_[end].end);
  }

  void words_at(std::size_t i) {
    month_first_at(i);
    const std::string lower = scan::ascii_lower(line_.at(i));
    if (lower == "x") times_sign_at(i);
    const char32_t before = line_.before(i);
    // "seat 12", "Room no. 305", "gate: 22"
    if (is_place_word(lower) && !scan::is_letter(before)) place_tail(i + 1);
    std::size_t after = 0;
    // The span starts at the name itself, not at its digits. `at - 1` below is the last piece of
    // the name, so the point of "No." is skipped only when it touches it.
    if (!scan::word_char(before) && names_a_number(line_, i, after)) {
      std::size_t at = after;
      if (line_.other(at, U'.') && line_.touch(at - 1)) ++at;
      named_tail(at, line_[i].begin);
    }
    paper_number(i, lower);
    run_distance(i, lower);
  }

  // Steps over what may stand between a place word and its number: "no" with or without a point,
  // "number" or "#", then a colon or "#". Each part is optional, and only the number goes into the
  // span, not the words.
  void place_tail(std::size_t at) {
    at = skip_blank(at);
    if (line_.word(at, "no")) {
      ++at;
      if (line_.other(at, U'.')) ++at;
    } else if (line_.word(at, "number") || line_.other(at, U'#')) {
      ++at;
    }
    at = skip_blank(at);
    if (line_.other(at, U':') || line_.other(at, U'#')) ++at;
    at = skip_blank(at);
    const std::size_t n = line_.count_digits(at);
    if (n < 1 || n > 4) return;
    std::size_t last = at;
    // One letter against the number belongs to it, so "12A" is held whole; any further letter or
    // digit makes it something else and nothing is held.
    if (line_.letters(at + 1) && line_.touch(at) && line_.at(at + 1).size() == 1) last = at + 1;
    const char32_t next = line_.after(last);
    if (scan::word_char(next)) return;
    // "table 45.00" is a price, not table 45, so digits after a point or a comma call the span
    // off.
    if ((next == U'.' || next == U',') && line_.digits(last + 2) && line_.touch(last + 1)) return;
    add(at, last);
  }

  // After a number's name: ":", "#" or ".", a "+", a "(", then digits with
  // blanks, dashes and brackets among them.
  void named_tail(std::size_t at, std::size_t from_byte) {
    at = skip_blank(at);
    if (other_in(at, U":#.")) ++at;
    at = skip_blank(at);
    if (line_.other(at, U'+')) ++at;
    if (line_.other(at, U'(')) ++at;
    if (!line_.digits(at)) return;
    std::size_t last = at;
    // The run swallows every further digit group on its way, so "Ph 9999 1234 50" is held as one
    // number with the 50 in it. A letter, a point, a comma or a blank that is not made of spaces
    // ends it. Trailing blanks, dashes and open brackets are given back below.
    while (last + 1 < line_.size()) {
      const std::size_t next = last + 1;
      const bool ok = line_.digits(next) || line_.other(next, U'-') || line_.other(next, U'(') ||
                      line_.other(next, U')') || (line_.blank(next) && line_.at(next).find_first_not_of(' ') == std::string_view::npos);
      if (!ok) break;
      last = next;
    }
    while (last > at && !line_.digits(last) && !line_.other(last, U')')) --last;
    add_bytes(from_byte, line_[last].end);
  }

  // "Invoice 4521", "Order: 88231", "Job INV-77", "Quote 20931": never one
  // with cents, nor a price of three digits or fewer after a word that also
  // names what something costs ("quote 180", "job 450").
  void paper_number(std::size_t i, const std::string& lower) {
    static constexpr std::array<std::string_view, 11> kWords = {"invoice", "inv",     "quote", "quotation",
                                                                "order",   "receipt", "ref",   "reference",
                                                                "job",     "account", "acct"};
    if (std::find(kWords.begin(), kWords.end(), lower) == kWords.end()) return;
    if (scan::word_char(line_.before(i))) return;
    // These words name a price as often as a paper, which is why the last check of this method
    // asks more of the number after them.
    const bool priced = lower == "quote" || lower == "quotation" || lower == "job";
    std::size_t at = i + 1;
    if (line_.other(at, U'.') && line_.touch(i)) ++at;
    at = skip_blank(at);
    if (line_.word(at, "no")) {
      ++at;
      if (line_.other(at, U'.')) ++at;
    } else if (line_.word(at, "num") || line_.word(at, "number") || line_.other(at, U'#')) {
      ++at;
    }
    at = skip_blank(at);
    if (other_in(at, U":#.-")) ++at;
    at = skip_blank(at);
    bool lettered = false;
    // A short prefix such as "INV-" is stepped over and remembered in `lettered`. The span then
    // begins at the digits, because the letters could not be read as an amount anyway.
    if (line_.letters(at) && line_.at(at).size() <= 4 && line_.touch(at)) {
      std::size_t next = at + 1;
      if (other_in(next, U"-/") && line_.touch(next)) ++next;
      if (line_.digits(next)) {
        lettered = true;
        at = next;
      }
    }
    if (!line_.digits(at)) return;
    std::size_t last = at;
    std::size_t digits = line_.count_digits(at);
    // Further digits joined by dashes or slashes belong to the same number, so all parts of
    // "2026-0142" are held together and no part is left to be read as a sum.
    while (line_.touch(last) && (line_.digits(last + 1) || other_in(last + 1, U"-/"))) {
      ++last;
      digits += line_.count_digits(last);
    }
    const char32_t next = line_.after(last);
    // Cents make it money whatever word stands before it: "invoice 450.00" stays open to be read.
    if ((next == U'.' || next == U',') && line_.digits(last + 2) && line_.touch(last + 1)) return;
    // After a word that can name a price, a bare number of up to three digits is left as money.
    // "quote 180" is not held, while "quote 20931" has five digits, "job 12-3" has a second part
    // and "Job INV-77" a prefix, so these are.
    if (priced && !lettered && digits <= 3 && last == at) return;
    add(at, last);
  }

  // A run's "10k" beside a time or a word of running: a distance.
  void run_distance(std::size_t i, const std::string& lower) {
    // Without this span bare_amounts would read "10k" as 10000. i is the piece of the "k", and the
    // digits must touch it from the left.
    if (lower != "k" || i == 0 || !line_.digits(i - 1) || !line_.touch(i - 1)) return;
    if (scan::word_char(line_.after(i))) return;
    if (!running_line()) return;
    add(i - 1, i);
  }

  // The whole line is searched, not just the words near the number, so one time or one running
  // word anywhere turns every "10k" of the line into a distance.
  bool running_line() const {
    for (std::size_t k = 0; k < line_.size(); ++k) {
      if (line_.other(k, U':') && k > 0 && line_.digits(k - 1) && line_.digits(k + 1) && line_.touch(k - 1) &&
          line_.touch(k))
        return true;
      for (std::string_view word : {"ran", "run", "running", "jog", "jogged", "race", "marathon", "parkrun", "km"})
        if (line_.word(k, word)) return true;
    }
    return false;
  }
};

bool is_year(std::string_view digits) {
  // Only the bare four digits count. "1950" and "2026" are years, while "1950.00" and "1,950" are
  // not, since the text then is longer than four bytes.
  return digits.size() == 4 && (digits.starts_with("19") || digits.starts_with("20"));
}

// How many bytes of a minus stand right before `at`: a hyphen or a minus
// sign with no letter or digit just before it ("-15", "(-15", "€-20"; never
// the dash of 10-15 or of a code, INV-15).
std::size_t minus_before(std::string_view text, std::size_t at) {
  std::size_t length = 0;
  if (at >= 1 && text[at - 1] == '-') length = 1;
  else if (at >= 3 && text.substr(at - 3, 3) == "\u2212") length = 3;
  if (length == 0) return 0;
  const std::size_t sign = at - length;
  if (sign == 0) return length;
  // UTF-8 continuation bytes have the form 10xxxxxx; stepping back over them finds the first byte
  // of the character before the minus, which can then be decoded whole. For "10-15" that is the 0,
  // so the dash is no minus; for "(-15" it is the bracket, so it is.
  std::size_t back = sign - 1;
  while (back > 0 && (static_cast<unsigned char>(text[back]) & 0xC0) == 0x80) --back;
  std::size_t pos = back;
  const char32_t before = unicode::decode_at(text, pos);
  return unicode::is_alphabetic(before) || unicode::is_numeric(before) ? 0 : length;
}

// Amounts of one line, in the line's own places.
class LineAmounts {
 public:
  // Both the line and the view of its text belong to the caller and have to last until read() is
  // done.
  explicit LineAmounts(const Line& line) : line_(line), text_(line.text()) {}

  // The order matters. Dollar amounts come first, so that bare numbers inside them can be told as
  // taken; the masks have to be ready before bare numbers are offered; widening comes last, as it
  // moves begin and end. The sort then merges both kinds by place. The list is moved out, so
  // read() works once per object.
  std::vector<Amount> read() {
    dollar_amounts();
    masks_ = Masks(line_).all();
    bare_amounts();
    for (Amount& a : out_) widen(a);
    std::sort(out_.begin(), out_.end(), [](const Amount& a, const Amount& b) { return a.begin < b.begin; });
    return std::move(out_);
  }

 private:
  const Line& line_;
  std::string_view text_;
  std::vector<Span> masks_;
  std::vector<Amount> out_;
  // Where each amount's digits end, as a piece index (the "k" and "CR" come
  // after).
  std::vector<std::size_t> last_pieces_;

  // Two half-open spans overlap when each begins before the other ends; amounts that merely touch
  // do not. In "$ 12.50" the blank lets the number pass as a bare one too, and this check keeps it
  // from being read twice.
  bool taken(std::size_t begin, std::size_t end) const {
    return std::any_of(out_.begin(), out_.end(), [&](const Amount& a) { return begin < a.end && a.begin < end; });
  }

  // "$12.50", "$ 1,200.00", "$-5", "$1.250,50", "$45.-"
  void dollar_amounts() {
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if (!is_dollar_sign(line_, i)) continue;
      std::size_t at = i + 1;
      if (line_.blank(at)) ++at;
      bool negative = false;
      // A minus between the sign and the digits, as in "$-5", is only noted here; the value is
      // negated once the digits and a "k" have been read. A minus before the sign is left to
      // widen.
      if (line_.other(at, U'-') || line_.other(at, U'\u2212')) {
        negative = true;
        ++at;
        if (line_.blank(at)) ++at;
      }
      std::size_t begin = 0;
      std::size_t end = 0;
      std::size_t last = 0;
      if (!dollar_digits(at, begin, end, last)) continue;
      Amount amount;
      amount.value = amount_value(text_.substr(begin, end - begin));
      // $2k
      if (end == line_[last].end && line_.digits(last) && line_.word(last + 1, "k") &&
          !scan::word_char(line_.after(last + 1))) {
        // The "k" counts only when the digits were taken up to the end of their piece: "$2k" is 2
        // times 1000. If cents were cut after two digits, the "k" belongs to text outside the
        // amount and is ignored.
        amount.value *= 1000;
        amount.thousands = true;
        ++last;
        end = line_[last].end;
      }
      if (negative) amount.value = -amount.value;
      amount.begin = line_[i].begin;
      amount.end = end;
      amount.dollar = true;
      amount.currency = "$";
      out_.push_back(amount);
      last_pieces_.push_back(last);
      // Going on after the last piece used keeps the loop from looking at it again.
      i = last;
    }
  }

  // The digits after a "$", as the forms of money are tried in turn.
  bool dollar_digits(std::size_t at, std::size_t& begin, std::size_t& end, std::size_t& last) {
    // Whole forms go before the looser reading further down, which knows only a point as decimal
    // mark: it would take "1.250,50" as 1 and the cents 25, giving 1.25. begin, end and last have
    // a meaning only when the answer is true.
    if (line_.digits(at)) {
      const Numeral n = numeral_at(line_, at);
      const std::size_t k = n.marks.size();
      begin = line_[at].begin;
      const auto g = [&](std::size_t index) { return group_size(line_, n, index); };
      // 1.250,50 and 1'250.50 as a whole.
      if (k >= 2 && n.marks.back() == ',' &&
          std::all_of(n.marks.begin(), n.marks.end() - 1, [](char c) { return c == '.'; }) && g(0) <= 3 &&
          middle_groups_of_three(line_, n, 1, k) && g(k) <= 2) {
        end = line_[n.last].end;
        last = n.last;
        return true;
      }
      if (!n.marks.empty() && n.marks[0] == '\'' && g(0) <= 3) {
        std::size_t m = 0;
        while (m < k && n.marks[m] == '\'' && g(m + 1) == 3) ++m;
        std::size_t upto = m;
        if (m < k && (n.marks[m] == '.' || n.marks[m] == ',') && g(m + 1) <= 2 && m + 1 == k) upto = m + 1;
        // The numeral is taken only when it is used up to its end. For "1'250.50" there are k = 2
        // marks, m is 1 for the one apostrophe group, and the cents raise upto to 2, which equals
        // k. A numeral with anything else left over falls through to the next forms.
        if (m >= 1 && (upto == k || m == k)) {
          last = n.groups[upto];
          end = line_[last].end;
          return true;
        }
      }
      // 45.- and 45,-
      if (k == 0 && other_in(at + 1, U".,") && line_.touch(at) &&
          (line_.other(at + 2, U'-') || line_.other(at + 2, U'\u2013')) && line_.touch(at + 1) &&
          !scan::word_char(line_.after(at + 2))) {
        // The dash is part of the amount's place in the text but not of its value, as amount_value
        // drops it: "$45.-" is 45.
        end = line_[at + 2].end;
        last = at + 2;
        return true;
      }
      // 4,50 (never a part of 4,500 or 4,50,1)
      if (k == 1 && n.marks[0] == ',' && g(1) == 2) {
        end = line_[n.last].end;
        last = n.last;
        return true;
      }
    }
    // Digits and commas, then a point and at most two digits.
    std::size_t k = at;
    bool any_digit = false;
    bool any = false;
    // `stop` is the last piece with digits in it, so in "$45, then" the comma is given back and
    // the amount ends after the 5.
    std::size_t stop = at;
    while (k < line_.size() && (line_.digits(k) || line_.other(k, U','))) {
      if (k > at && !line_.touch(k - 1)) break;
      any = true;
      if (line_.digits(k)) {
        any_digit = true;
        stop = k;
      }
      ++k;
    }
    if (!any) return false;
    // "[0-9,]*[0-9]" takes the last digit; "[0-9,]+" takes commas alone.
    std::size_t last_piece = any_digit ? stop : k - 1;
    begin = line_[at].begin;
    end = line_[last_piece].end;
    if (any_digit && line_.other(last_piece + 1, U'.') && line_.touch(last_piece) && line_.digits(last_piece + 2) &&
        line_.touch(last_piece + 1)) {
      const std::string_view cents = line_.at(last_piece + 2);
      // At most two digits count as cents: "$1.234" ends after 1.23. last_piece still names the
      // whole cents piece, so the caller goes on behind it and the left-over 4 is not read as a
      // number.
      end = line_[last_piece + 2].begin + std::min<std::size_t>(cents.size(), 2);
      last_piece += 2;
    }
    last = last_piece;
    return true;
  }

  bool other_in(std::size_t i, std::u32string_view set) const {
    return line_.is(i, Kind::Other) && set.find(line_[i].first) != std::u32string_view::npos;
  }

  void offer(std::size_t begin, std::size_t end, std::size_t last_piece, bool grouped_points) {
    const std::string_view digits = text_.substr(begin, end - begin);
    // The last gate for bare numbers: years, anything under a mask and anything inside a dollar
    // amount are dropped without a word. Dollar amounts do not pass through here, so "$2026" is an
    // amount while "2026" is none.
    if (is_year(digits) || scan::overlaps_any(masks_, begin, end) || taken(begin, end)) return;
    Amount amount;
    amount.value = amount_value(digits, grouped_points);
    amount.begin = begin;
    amount.end = end;
    out_.push_back(amount);
    last_pieces_.push_back(last_piece);
  }

  void bare_amounts() {
    for (std::size_t i = 0; i < line_.size(); ++i) {
      if (!line_.digits(i)) continue;
      if (!bare_may_follow(line_.before(i))) {
        // The rest of the numeral cannot start an amount either.
        i = numeral_at(line_, i).last;
        continue;
      }
      const Numeral n = numeral_at(line_, i);
      // 45.-, 1.099,-, 1'099.-
      if (dashed(n)) {
        i = n.last + 2;
        continue;
      }
      // Blank-grouped thousands go before the numeral's own form, which would otherwise read "12
      // 000" as two amounts, 12 and 000.
      if (const std::optional<Reading> chain = blank_grouped(line_, n)) {
        offer(chain->begin, chain->end, chain->last_piece, false);
        i = chain->last_piece;
        continue;
      }
      // 1.5k, 20k
      if (line_.word(n.last + 1, "k") && line_.touch(n.last) && !scan::word_char(line_.after(n.last + 1))) {
        // At most six digits, with no mark or with one or two decimals, may stand before the "k":
        // "1.5k" is 1.5 times 1000, or 1500. "1,250k" fits neither case and is skipped below,
        // because a letter follows its digits.
        const bool plain = n.marks.empty() && group_size(line_, n, 0) <= 6;
        const bool cents = n.marks.size() == 1 && (n.marks[0] == '.' || n.marks[0] == ',') &&
                           group_size(line_, n, 1) <= 2 && group_size(line_, n, 0) <= 6;
        if (plain || cents) {
          const std::size_t begin = line_[n.first].begin;
          const std::size_t end = line_[n.last + 1].end;
          // The checks of offer are repeated here without the one for years, since a number with a
          // "k" is no year, and since the value has to be multiplied and marked.
          if (!scan::overlaps_any(masks_, begin, end) && !taken(begin, end)) {
            Amount amount;
            amount.value = amount_value(text_.substr(begin, line_[n.last].end - begin)) * 1000;
            amount.begin = begin;
            amount.end = end;
            amount.thousands = true;
            out_.push_back(amount);
            last_pieces_.push_back(n.last + 1);
          }
          i = n.last + 1;
          continue;
        }
      }
      // A letter or a digit right after the numeral means a word such as "3rd" or "12kg", not a
      // sum.
      if (scan::word_char(line_.after(n.last))) {
        i = n.last;
        continue;
      }
      if (const std::optional<Reading> own = own_form(line_, n))
        offer(own->begin, own->end, own->last_piece, own->grouped_points);
      // Moving past the whole numeral also when it was refused keeps the later groups of something
      // like "1.2.3" from being read as amounts.
      i = n.last;
    }
  }

  bool dashed(const Numeral& n) {
    // `dot` is the mark before the dash and `dot + 1` the dash. The mark is not in n.marks,
    // because no digits follow it.
    const std::size_t dot = n.last + 1;
    if (!line_.touch(n.last) || !other_in(dot, U".,") || !line_.touch(dot)) return false;
    if (!(line_.other(dot + 1, U'-') || line_.other(dot + 1, U'\u2013'))) return false;
    if (scan::word_char(line_.after(dot + 1))) return false;
    const std::size_t k = n.marks.size();
    const char last_mark = static_cast<char>(line_[dot].first);
    const std::size_t g0 = group_size(line_, n, 0);
    bool form = false;
    bool grouped = false;
    if (k == 0 && g0 <= 6) form = true;
    // The mark before the dash has to differ from the one that groups thousands: "1.099,-" and
    // "1'099.-" are forms of money, "1.099.-" is none.
    if (k >= 1 && last_mark == ',' && g0 <= 3 && std::all_of(n.marks.begin(), n.marks.end(), [](char c) { return c == '.'; }) &&
        middle_groups_of_three(line_, n, 1, k + 1)) {
      form = true;
      grouped = true;
    }
    if (k >= 1 && last_mark == '.' && g0 <= 3 &&
        std::all_of(n.marks.begin(), n.marks.end(), [](char c) { return c == '\''; }) &&
        middle_groups_of_three(line_, n, 1, k + 1))
      form = true;
    if (!form) return false;
    // For "1.099,-" the grouped flag is needed: once amount_value has cut the dash and the comma,
    // "1.099" is left, which it reads as 1099 with the flag and as 1.099 without.
    offer(line_[n.first].begin, line_[dot + 1].end, dot + 1, grouped);
    return true;
  }

  // The currency written with it, which makes it an amount of money as a
  // "$" does, and a minus, brackets or "CR", which make it negative.
  void widen(Amount& amount) {
    const std::size_t first = line_.piece_at(amount.begin);
    const auto take_minus = [&] {
      // The test for a positive value makes each sign count once, so that a minus, brackets and a
      // credit mark together do not turn the amount back to positive.
      if (const std::size_t minus = minus_before(text_, amount.begin); minus > 0 && amount.value > 0) {
        amount.value = -amount.value;
        amount.begin -= minus;
      }
    };
    // The country of a dollar sign written against it: A$, AU$, US$, NZ$, C$.
    if (amount.dollar && first < line_.size() && first > 0 && line_.letters(first - 1) && line_.touch(first - 1) &&
        !scan::word_char(line_.before(first - 1))) {
      // Only the letters are passed on, without the dollar sign; currency_code knows "au" as well
      // as "au$". The letters must be a word of their own, so the end of a longer code is not
      // taken for a country.
      const std::string country = scan::ascii_lower(line_.at(first - 1));
      if (country == "a" || country == "au" || country == "us" || country == "nz" || country == "c") {
        amount.currency = currency_code(country);
        amount.begin = line_[first - 1].begin;
      }
    }
    take_minus();
    if (const std::optional<Span> before = currency_before(amount.begin)) {
      // The first exact currency wins, and a bare "$" gives way to a better one: "AUD $50" becomes
      // AUD, while "US$50 AUD" stays USD.
      if (amount.currency.empty() || amount.currency == "$")
        amount.currency = currency_code(text_.substr(before->first, before->second - before->first));
      amount.begin = before->first;
      amount.dollar = true;
      // A second try, now from the currency's start. "€-20" gets its minus in the first call,
      // before the sign is taken in; "-€20" gets it only here.
      take_minus();
    }
    if (const std::optional<Span> after = currency_after(amount.end)) {
      if (amount.currency.empty() || amount.currency == "$")
        amount.currency = currency_code(text_.substr(after->first, after->second - after->first));
      amount.end = after->second;
      amount.dollar = true;
    }
    // In brackets, as accounts write what goes out: "(15.00)".
    if (amount.begin > 0 && text_[amount.begin - 1] == '(' && amount.end < text_.size() && text_[amount.end] == ')' &&
        amount.value > 0) {
      // Reached only for a positive value: in "(-15)" the minus has already been applied, so the
      // value stays -15 and the brackets stay outside the amount.
      amount.value = -amount.value;
      amount.begin -= 1;
      amount.end += 1;
    }
    // A credit ("15.00 CR") is money back; a debit ("DR") is as it stands.
    const std::size_t next = line_.piece_at(amount.end);
    if (next < line_.size() && line_.blank(next) && (line_.word(next + 1, "cr") || line_.word(next + 1, "dr")) &&
        !scan::word_char(line_.after(next + 1))) {
      // "(15.00) CR" is negative already and keeps its value, but the mark still becomes part of
      // the amount's place, as "DR" does too. amount_cell depends on that, since it accepts only
      // an amount that fills the cell.
      if (line_.word(next + 1, "cr") && amount.value > 0) amount.value = -amount.value;
      amount.end = line_[next + 1].end;
    }
  }

  // The mark of a currency that ends right before `at` (blanks between):
  // its code as a word of its own, its sign, or a dollar sign with its
  // country.
  std::optional<Span> currency_before(std::size_t at) const {
    const std::size_t i = line_.piece_at(at);
    if (i == 0 || i >= line_.size()) return std::nullopt;
    std::size_t k = i - 1;
    if (line_.blank(k)) {
      if (k == 0) return std::nullopt;
      --k;
    }
    if (line_.is(k, Kind::Other) && is_sign(line_[k].first)) return Span{line_[k].begin, line_[k].end};
    // A code glued to a digit belongs to the number before it: in "5EUR 20" the EUR is not taken
    // for the 20.
    if (is_code(line_, k) && !scan::word_char(line_.before(k))) return Span{line_[k].begin, line_[k].end};
    if (is_dollar_sign(line_, k)) {
      std::size_t begin = line_[k].begin;
      if (k > 0 && line_.letters(k - 1) && line_.touch(k - 1) && !scan::word_char(line_.before(k - 1))) {
        const std::string country = scan::ascii_lower(line_.at(k - 1));
        if (country == "a" || country == "au" || country == "us" || country == "nz" || country == "c")
          begin = line_[k - 1].begin;
      } else if (scan::word_char(line_.before(k))) {
        return std::nullopt;
      }
      return Span{begin, line_[k].end};
    }
    return std::nullopt;
  }

  std::optional<Span> currency_after(std::size_t at) const {
    std::size_t i = line_.piece_at(at);
    if (i >= line_.size()) return std::nullopt;
    if (line_.blank(i)) ++i;
    if (i >= line_.size()) return std::nullopt;
    if (line_.is(i, Kind::Other) && is_sign(line_[i].first)) return Span{line_[i].begin, line_[i].end};
    // The word has to end where its piece ends, so letters or digits glued to it keep it from
    // counting as a currency.
    if (currency_word_after(line_, i) && !scan::word_char(line_.after(i))) return Span{line_[i].begin, line_[i].end};
    return std::nullopt;
  }
};

}  // namespace

// Turns what was written beside an amount into a code: a sign, a code in either case, a word, or
// the letters of a dollar's country. "$" is the answer for a dollar whose country is not given,
// and an empty string for anything unknown.
std::string currency_code(std::string_view written) {
  std::string lower = unicode::to_lower(unicode::trim(written));
  // Blanks inside are dropped, so "US $" is looked up as "us$" and gives USD.
  std::erase_if(lower, [](char c) { return c == ' '; });
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"euro", "EUR"},   {"euros", "EUR"},  {"a$", "AUD"},     {"au$", "AUD"},    {"us$", "USD"},
      {"nz$", "NZD"},    {"c$", "CAD"},     {"ca$", "CAD"},    {"s$", "SGD"},     {"hk$", "HKD"},
      {"r$", "BRL"},     {"a", "AUD"},      {"au", "AUD"},     {"us", "USD"},     {"nz", "NZD"},
      {"c", "CAD"},      {"$", "$"},        {"dollar", "$"},   {"dollars", "$"},  {"bucks", "$"},
      {"z\u0142", "PLN"}};
  for (const auto& [word, code] : kNamed)
    if (lower == word) return std::string(code);
  std::size_t pos = 0;
  if (!lower.empty()) {
    const char32_t c = unicode::decode_at(lower, pos);
    // The sign table is asked only when the first character is the whole text; a sign with
    // anything behind it is unknown here.
    if (pos == lower.size())
      if (const std::string_view code = sign_code(c); !code.empty()) return std::string(code);
  }
  if (lower.size() == 3)
    for (std::string_view code : kCodes)
      if (lower == code) return unicode::to_upper(lower);
  // Safe to accept here, where the caller already holds the text to be a currency; kCodes leaves
  // it out because is_code meets it in ordinary sentences.
  if (lower == "try") return "TRY";
  return {};
}

// Works out which mark is the decimal one, drops the others and parses the rest. With no digits,
// or with a shape that does not parse to its end, such as "1.2.3", the value is 0.
double amount_value(std::string_view digits, bool grouped_points) {
  // Blanks, apostrophes and the dash of "45.-" are no part of the value.
  std::string text;
  for (char c : digits)
    if ((c >= '0' && c <= '9') || c == '.' || c == ',') text.push_back(c);
  while (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
  const std::size_t point = text.rfind('.');
  const std::size_t comma = text.rfind(',');
  char decimal = 0;
  if (point != std::string::npos && comma != std::string::npos) {
    // Where both marks occur, the later one is decimal: "1.250,50" and "1,250.50" are both 1250.5.
    decimal = point > comma ? '.' : ',';
  } else if (comma != std::string::npos) {
    const bool lone = std::count(text.begin(), text.end(), ',') == 1;
    // A single comma is decimal only with at most two digits after it, so "4,50" is 4.5 and
    // "1,250" is 1250. Several commas always group: "1,250,000" keeps none of them.
    if (lone && comma > 0 && text.size() - comma - 1 <= 2) decimal = ',';
  } else if (point != std::string::npos && !grouped_points) {
    decimal = '.';
  }
  std::string plain;
  for (char c : text) {
    if (c >= '0' && c <= '9') plain.push_back(c);
    else if (c == decimal) plain.push_back('.');
  }
  if (plain.empty() || plain == ".") return 0.0;
  double value = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
  // A figure too large for a double becomes infinity instead of 0, so that callers can tell it
  // apart; number_cell turns it away.
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  if (ec != std::errc{} || end != plain.data() + plain.size()) return 0.0;
  return value;
}

// Lines are read one at a time, so no amount and no mask reaches over a line break. LineAmounts
// counts from the line's start, and the offset turns that into places in the whole text.
std::vector<Amount> amounts_in(std::string_view text) {
  std::vector<Amount> out;
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    const Line line(line_text, offset);
    for (Amount amount : LineAmounts(line).read()) {
      amount.begin += offset;
      amount.end += offset;
      out.push_back(std::move(amount));
    }
  });
  return out;
}

bool holds_amount(std::string_view text) {
  bool found = false;
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    // Once an amount is found, or when a line has no digit, the costlier reading is skipped.
    if (found || line_text.find_first_of("0123456789") == std::string_view::npos) return;
    // The temporary Line lives until the end of this statement, which is long enough for the
    // reference LineAmounts keeps to it; splitting the statement up would leave that reference
    // dangling.
    found = !LineAmounts(Line(line_text, offset)).read().empty();
  });
  return found;
}

// The spans may overlap one another, and a dollar amount may lie in one of them, as only bare
// numbers are checked against them: in "$2 x 4" the text "2 x 4" is held, though $2 is an amount.
std::vector<Span> not_amount_spans(std::string_view text) {
  std::vector<Span> out;
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    const Line line(line_text, offset);
    for (const Span& s : Masks(line).all()) out.emplace_back(s.first + offset, s.second + offset);
  });
  return out;
}

// Reads a cell as exactly one amount or as none. The reader for running text goes first, and the
// readings after it take forms that are clear only because nothing else is in the cell. begin and
// end count from the trimmed text, not from the text passed in.
std::optional<Amount> amount_cell(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty() || trimmed.find('\n') != std::string_view::npos) return std::nullopt;
  // A dash before a cell's figure is its minus, as a spreadsheet writes one
  // ("\u20135", "\u2013$5").
  if (trimmed.starts_with("\u2013")) {
    // The en dash takes three bytes and the hyphen put in its place one, so the end found by the
    // inner call is too small and is set again. The inner call meets a hyphen at the front, so it
    // does not come back here.
    std::optional<Amount> read = amount_cell("-" + std::string(trimmed.substr(3)));
    if (read) read->end = trimmed.size();
    return read;
  }
  // An amount has a digit, and no more letters than its currency's word
  // ("dollars") or a credit mark.
  if (trimmed.find_first_of("0123456789") == std::string_view::npos) return std::nullopt;
  std::size_t letters = 0;
  for (char c : trimmed)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) ++letters;
  if (letters > 10) return std::nullopt;
  const std::vector<Amount> amounts = amounts_in(trimmed);
  // The amount has to fill the cell: in "12 apples" it covers only the number, and the readings
  // below refuse the letters as well.
  if (amounts.size() == 1 && amounts.front().begin == 0 && amounts.front().end == trimmed.size())
    return amounts.front();
  // A cell that is only thousands grouped by blanks ("1 200", "12 500,50"):
  // alone in a cell its groups are one number, as they are not in a note's
  // words ("table 12 400 guests").
  {
    const Line line(trimmed, 0);
    std::size_t i = 0;
    if (line.other(0, U'-') || line.other(0, U'\u2212')) i = 1;
    bool grouped = line.digits(i) && line.count_digits(i) <= 3;
    std::size_t groups = 0;
    // Each round takes a blank and a group of three digits. "1 200" ends with one group and i on
    // its last piece; a group of another size clears `grouped` and stops the loop.
    while (grouped && line.one_blank(i + 1) && line.digits(i + 2)) {
      i += 2;
      ++groups;
      if (line.count_digits(i) != 3) grouped = false;
    }
    if (grouped && groups > 0 && i + 1 < line.size() && line.is(i + 1, Kind::Other) &&
        (line[i + 1].first == U'.' || line[i + 1].first == U',') && line.digits(i + 2) && i + 3 == line.size())
      i += 2;
    // Nothing may be left after the groups and their optional decimals, or the cell is not one
    // number.
    if (grouped && groups > 0 && i + 1 == line.size()) {
      std::string joined;
      for (std::size_t k = 0; k < line.size(); ++k)
        if (!line.blank(k)) joined += line.at(k);
      // The pieces are joined without blanks and read afresh, "12 500,50" as "12500,50". The
      // joined text has no blanks left, so the inner call cannot enter this branch again.
      if (std::optional<Amount> read = amount_cell(joined)) {
        read->end = trimmed.size();
        return read;
      }
    }
  }
  // Thousands grouped by points alone, two groups or more ("1.234.567"):
  // no decimal point stands so.
  {
    std::string_view rest = trimmed;
    const bool negative = rest.starts_with('-');
    if (negative) rest.remove_prefix(1);
    const std::size_t point = rest.find('.');
    // After the first group every point brings three digits, four bytes together, so the length
    // from the first point on must divide by four: "1.234.567" has 9 bytes with its point at 1,
    // and 8 is left. The loop then checks each byte against this pattern. A single group, "1.234",
    // is left to the plain reading below as a decimal.
    bool grouped = point != std::string_view::npos && point >= 1 && point <= 3 &&
                   std::count(rest.begin(), rest.end(), '.') >= 2 && (rest.size() - point) % 4 == 0;
    for (std::size_t i = 0; grouped && i < rest.size(); ++i) {
      const bool is_point = i >= point && (i - point) % 4 == 0;
      grouped = is_point ? rest[i] == '.' : rest[i] >= '0' && rest[i] <= '9';
    }
    if (grouped) {
      std::string digits;
      for (char c : rest)
        if (c != '.') digits.push_back(c);
      double value = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec == std::errc{} && end == digits.data() + digits.size()) {
        Amount amount;
        amount.value = negative ? -value : value;
        amount.begin = 0;
        amount.end = trimmed.size();
        return amount;
      }
    }
  }
  // A plain number the money reader leaves to the words around it (one
  // digit, seven or more), with a minus at most.
  std::string_view rest = trimmed;
  bool negative = false;
  if (rest.starts_with("-")) {
    negative = true;
    rest.remove_prefix(1);
  } else if (rest.starts_with("\u2212")) {
    negative = true;
    rest.remove_prefix(3);
  }
  rest = unicode::trim_start(rest);
  // A lone year gets this far too: offer turns "2026" away in running text, but as the only thing
  // in a cell it is read here as the number 2026.
  if (rest.empty() || rest.front() < '0' || rest.front() > '9') return std::nullopt;
  const std::size_t point = rest.find('.');
  const auto digits_only = [](std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A point needs digits on both sides, so "5." and ".5" are refused here; number_cell takes both
  // through plain_decimal before it asks this function.
  if (point == std::string_view::npos ? !digits_only(rest)
                                      : !(digits_only(rest.substr(0, point)) && digits_only(rest.substr(point + 1))))
    return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::fixed);
  // A number with too many digits is still given back, as infinity, and it is up to the caller to
  // refuse it.
  if (ec == std::errc::result_out_of_range) value = std::numeric_limits<double>::infinity();
  else if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
  Amount amount;
  amount.value = negative ? -value : value;
  amount.begin = 0;
  amount.end = trimmed.size();
  return amount;
}

namespace {

// The plain decimal forms of a number: a sign, digits with a point and
// digits on either side of it, an exponent ("12", "-3.5", ".5", "+7",
// "5.", "1e3"); none for anything else and for what is not finite.
std::optional<double> plain_decimal(std::string_view text) {
  // The form is checked by hand before from_chars is called, because from_chars would also take
  // words such as "inf" and "nan", and would stop at the first wrong character without calling the
  // text wrong.
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const std::size_t digits_from = at;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - from;
  };
  // Digits on both sides of the point are counted together, so "5." and ".5" pass and a point
  // alone does not.
  std::size_t count = digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    count += digits();
  }
  if (count == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (digits() == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  // from_chars does not accept a leading plus, so it is cut off. The first character exists, as at
  // least one digit was counted above.
  const std::string_view number = text.substr(text[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A value too small for a double is 0, one too large none.
  if (ec == std::errc::result_out_of_range) {
    // The error alone does not say whether the number was too large or too small; a minus in the
    // exponent does: "1e-999" becomes 0 and "-1e-999" negative zero, while "1e999" gives none.
    const std::size_t e = text.find_first_of("eE", digits_from);
    if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') return text[0] == '-' ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (ec != std::errc{} || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

// The answer is a bare number, so a cell with a named currency gives none: "$5" is 5, but "US$5"
// and "€5" are refused, as the value would lose its currency.
std::optional<double> number_cell(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return std::nullopt;
  // The plain reading goes first, so that an exponent such as "1e3" is understood; what it
  // refuses, "1,200" or "(15.00)", goes on to amount_cell.
  if (const std::optional<double> plain = plain_decimal(trimmed)) return plain;
  const std::optional<Amount> amount = amount_cell(trimmed);
  if (!amount || !(amount->currency.empty() || amount->currency == "$") || !std::isfinite(amount->value))
    return std::nullopt;
  return amount->value;
}

// Reads the number that ends a stretch of words, text[begin, end), also where amounts_in would
// not: "Coffee 5" gives 5 at bytes 7 to 8, though a single digit without a currency is no amount
// elsewhere. The places in the result count from the start of text.
std::optional<Amount> whole_number_after_words(std::string_view text, std::size_t begin, std::size_t end) {
  // Words with no digit in them, then the number as a word of its own.
  const std::string_view piece = text.substr(begin, end - begin);
  const std::string_view body = unicode::trim_end(piece);
  std::size_t digits_begin = body.size();
  while (digits_begin > 0 && body[digits_begin - 1] >= '0' && body[digits_begin - 1] <= '9') --digits_begin;
  const std::size_t count = body.size() - digits_begin;
  // One to six digits are taken, and something has to stand before them.
  if (count < 1 || count > 6 || digits_begin == 0) return std::nullopt;
  std::size_t before = digits_begin;
  // White space may take several bytes in UTF-8, so the step goes back to the first byte of the
  // character before it is decoded. Anything but white space there means the digits are part of a
  // word or of a longer number.
  std::size_t back = before - 1;
  while (back > 0 && (static_cast<unsigned char>(body[back]) & 0xC0) == 0x80) --back;
  std::size_t pos = back;
  if (!unicode::is_white_space(unicode::decode_at(body, pos))) return std::nullopt;
  const std::string_view words = body.substr(0, digits_begin);
  if (words.find_first_of("0123456789") != std::string_view::npos) return std::nullopt;
  bool letter = false;
  for (std::size_t at = 0; at < words.size() && !letter;) letter = unicode::is_alphabetic(unicode::decode_at(words, at));
  if (!letter) return std::nullopt;
  const std::string_view number = body.substr(digits_begin);
  if (is_year(number)) return std::nullopt;
  Amount amount;
  amount.begin = begin + digits_begin;
  amount.end = begin + body.size();
  // What is no amount is told within the line the number stands in.
  const std::size_t line_begin = text.rfind('\n', amount.begin) == std::string_view::npos ? 0 : text.rfind('\n', amount.begin) + 1;
  // Without a later line break find answers npos, the largest value, and min turns it into the end
  // of the text.
  const std::size_t line_end = std::min(text.find('\n', amount.end), text.size());
  const std::string_view line = text.substr(line_begin, line_end - line_begin);
  // The whole line is masked, not just the piece, because words outside the piece may show what
  // the number is. The masks count from the line's start, so the amount's places are moved to
  // match. "Room 305" is refused here.
  if (scan::overlaps_any(Masks(Line(line, line_begin)).all(), amount.begin - line_begin, amount.end - line_begin))
    return std::nullopt;
  amount.value = static_cast<double>(scan::small_number(number));
  return amount;
}

}  // namespace quorvel::core::written
