// Measures and counts read off the pieces of a line (written_scan.hpp): a
// number and its unit, a run's "10k", a time taken ("27:45"), and how many
// of a thing a list names.

#include <algorithm>
#include <array>
#include <cmath>

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/written.hpp"
#include "written_scan.hpp"

namespace quorvel::core::written {

namespace {

using scan::Kind;
using scan::Line;

// One accepted spelling of a unit. The word is matched in lower case, and the unit is the name a
// measure is reported under, so "kilos" and "kg" both come out as "kg".
struct Unit {
  std::string_view word;
  Quantity kind;
  std::string_view unit;
  // Stays 0 outside durations. line_measures compares it with 3600 and 60 to tell hours and
  // minutes from other units.
  double seconds = 0;  // for a duration: how many seconds one is
};

// Words here must be lower case, since unit_of lowers only the text it reads. The array size is
// written out, so a new row needs the number raised too. A new reported unit also has to be added
// to base_of and kind_of_unit, or measure_in cannot convert it.
constexpr std::array<Unit, 45> kUnits = {{
    {"kg", Quantity::Mass, "kg"},          {"kgs", Quantity::Mass, "kg"},        {"kilo", Quantity::Mass, "kg"},
    {"kilos", Quantity::Mass, "kg"},       {"kilogram", Quantity::Mass, "kg"},   {"kilograms", Quantity::Mass, "kg"},
    {"g", Quantity::Mass, "g"},            {"gram", Quantity::Mass, "g"},        {"grams", Quantity::Mass, "g"},
    {"lb", Quantity::Mass, "lb"},          {"lbs", Quantity::Mass, "lb"},        {"km", Quantity::Length, "km"},
    {"kms", Quantity::Length, "km"},       {"kilometre", Quantity::Length, "km"}, {"kilometres", Quantity::Length, "km"},
    {"kilometer", Quantity::Length, "km"}, {"kilometers", Quantity::Length, "km"}, {"m", Quantity::Length, "m"},
    {"metre", Quantity::Length, "m"},      {"metres", Quantity::Length, "m"},    {"meter", Quantity::Length, "m"},
    {"meters", Quantity::Length, "m"},     {"mi", Quantity::Length, "mi"},       {"mile", Quantity::Length, "mi"},
    {"miles", Quantity::Length, "mi"},     {"cm", Quantity::Length, "cm"},       {"mm", Quantity::Length, "mm"},
    {"l", Quantity::Volume, "l"},          {"litre", Quantity::Volume, "l"},     {"litres", Quantity::Volume, "l"},
    {"liter", Quantity::Volume, "l"},      {"liters", Quantity::Volume, "l"},    {"ml", Quantity::Volume, "ml"},
    {"kcal", Quantity::Energy, "kcal"},    {"cal", Quantity::Energy, "kcal"},    {"min", Quantity::Duration, "s", 60},
    {"mins", Quantity::Duration, "s", 60}, {"minute", Quantity::Duration, "s", 60}, {"minutes", Quantity::Duration, "s", 60},
    {"h", Quantity::Duration, "s", 3600},  {"hr", Quantity::Duration, "s", 3600}, {"hrs", Quantity::Duration, "s", 3600},
    {"hour", Quantity::Duration, "s", 3600}, {"hours", Quantity::Duration, "s", 3600},
    {"sec", Quantity::Duration, "s", 1},
}};

// Gives null when the piece is not letters, when a word character follows directly, or when no
// spelling matches. The pointer refers to static data, so callers may keep it.
const Unit* unit_of(const Line& line, std::size_t i) {
  if (!line.letters(i) || scan::word_char(line.after(i))) return nullptr;
  const std::string lower = scan::ascii_lower(line.at(i));
  for (const Unit& unit : kUnits)
    if (lower == unit.word) return &unit;
  if (lower == "secs" || lower == "s" || lower == "second" || lower == "seconds") {
    static constexpr Unit kSeconds{"s", Quantity::Duration, "s", 1};
    return &kSeconds;
  }
  return nullptr;
}

// "27:45" as it is written for a column of times: minutes and seconds, or
// hours, minutes and seconds, each but the first of two digits.
std::string duration_text(long seconds) {
  // 1665 gives "27:45", 7110 gives "1:58:30" and 45 gives "0:45". Only the parts after the first
  // are padded to two digits.
  const long h = seconds / 3600;
  const long m = (seconds % 3600) / 60;
  const long s = seconds % 60;
  const auto two = [](long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (h > 0) return std::to_string(h) + ":" + two(m) + ":" + two(s);
  return std::to_string(m) + ":" + two(s);
}

// A number of a measure: digits, with a point or a comma before decimals.
struct Number {
  double value = 0;
  // Index of the number's final piece, so that callers go on from last + 1 whether or not there
  // were decimals.
  std::size_t last = 0;
};

// Digits that follow a point, comma, colon or letter are refused, so the tail of a longer figure
// or of a time is not read as a number of its own.
std::optional<Number> number_at(const Line& line, std::size_t i) {
  if (!line.digits(i)) return std::nullopt;
  const char32_t before = line.before(i);
  if (before == U'.' || before == U',' || before == U':' || scan::is_letter(before)) return std::nullopt;
  std::string digits(line.at(i));
  std::size_t last = i;
  // Decimals are joined only if no further separator and digits follow. A comma is turned into a
  // point, so "2,5" is handed on as "2.5".
  if (line.is(i + 1, Kind::Other) && (line[i + 1].first == U'.' || line[i + 1].first == U',') && line.digits(i + 2) &&
      !(line.is(i + 3, Kind::Other) && (line[i + 3].first == U'.' || line[i + 3].first == U',') && line.digits(i + 4))) {
    digits += "." + std::string(line.at(i + 2));
    last = i + 2;
  }
  // Reached with a separator and digits still ahead only when the join above was declined, as in
  // "1.2.3". The whole figure is refused then, not cut down to its first part.
  if (line.is(last + 1, Kind::Other) && (line[last + 1].first == U'.' || line[last + 1].first == U',') &&
      line.digits(last + 2))
    return std::nullopt;
  return Number{amount_value(digits), last};
}

// Decides whether "10k" may mean kilometres. The whole line is searched, so the hint can stand
// before or after the number, and digits on both sides of a colon are enough.
bool running_words(const Line& line) {
  for (std::size_t k = 0; k < line.size(); ++k) {
    if (line.other(k, U':') && k > 0 && line.digits(k - 1) && line.digits(k + 1)) return true;
    for (std::string_view word : {"ran", "run", "running", "jog", "jogged", "race", "marathon", "parkrun"})
      if (line.word(k, word)) return true;
  }
  return false;
}

// Walks the pieces once, trying a colon time first and then a number with its unit. After a match,
// i is moved to the last piece used, so measures do not overlap and "45" in "27:45" is not read
// again.
std::vector<Measure> line_measures(const Line& line) {
  std::vector<Measure> out;
  // Both first and last are piece indexes, and the last piece is included in the span. Only
  // durations pass a written form; for other kinds it stays empty.
  const auto add = [&](Quantity kind, double value, std::string_view unit, std::size_t first, std::size_t last,
                       std::string written = {}) {
    out.push_back({kind, value, std::string(unit), std::move(written), line[first].begin, line[last].end});
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!line.digits(i)) continue;
    // 1:58:30, 27:45 (never a time of day: 6:30pm)
    if (line.other(i + 1, U':') && line.count_digits(i + 2) == 2 && line.count_digits(i) <= 3 &&
        !scan::is_digit(line.before(i)) && line.before(i) != U':') {
      std::size_t last = i + 2;
      // Two groups are minutes and seconds: "27:45" is 27 * 60 + 45 = 1665. Three are hours,
      // minutes and seconds: "1:58:30" is 3600 + 3480 + 30 = 7110.
      long seconds = 0;
      const long first = scan::small_number(line.at(i));
      const long second = scan::small_number(line.at(i + 2));
      if (line.other(i + 3, U':') && line.count_digits(i + 4) == 2) {
        last = i + 4;
        seconds = first * 3600 + second * 60 + scan::small_number(line.at(i + 4));
      } else {
        seconds = first * 60 + second;
      }
      // Looks past one blank, so that "6:30 pm" is turned down like "6:30pm". A refused time falls
      // through to number_at, where "6" finds no unit and "30" is refused for the colon before it.
      std::size_t after = last + 1;
      if (line.blank(after)) ++after;
      const bool clock = line.word(after, "am") || line.word(after, "pm");
      if (!clock && !scan::is_digit(line.after(last)) && line.after(last) != U':') {
        add(Quantity::Duration, static_cast<double>(seconds), "s", i, last, duration_text(seconds));
        i = last;
        continue;
      }
    }
    const std::optional<Number> number = number_at(line, i);
    if (!number) continue;
    // The unit may touch the number or stand one blank piece away. The "k" test below accepts only
    // the touching form, and as "k" is not in kUnits, "10k" on a line without a running hint gives
    // no measure.
    std::size_t at = number->last + 1;
    if (line.blank(at)) ++at;
    // 10k beside a time or a word of running
    if (at == number->last + 1 && line.word(at, "k") && !scan::word_char(line.after(at)) && running_words(line)) {
      add(Quantity::Length, number->value, "km", i, at);
      i = at;
      continue;
    }
    const Unit* unit = unit_of(line, at);
    if (unit == nullptr) continue;
    if (unit->kind == Quantity::Duration) {
      double seconds = number->value * unit->seconds;
      std::size_t last = at;
      // 1h 20m, 2 hours 15 min
      if (unit->seconds == 3600) {
        std::size_t next = at + 1;
        if (line.blank(next)) ++next;
        // If no minutes follow, last stays on the hour word and the loop reads the next number by
        // itself: "1h 5km" gives a duration and a length.
        if (const std::optional<Number> minutes = number_at(line, next)) {
          std::size_t word = minutes->last + 1;
          if (line.blank(word)) ++word;
          // After hours a bare "m" means minutes, though kUnits has it as metres. "1h 20m" is 3600
          // + 20 * 60 = 4800 seconds, while "20m" alone is a length.
          if (line.word(word, "m") || (unit_of(line, word) && unit_of(line, word)->seconds == 60)) {
            seconds += minutes->value * 60;
            last = word;
          }
        }
      }
      // The value keeps its fraction and only the text is rounded to whole seconds: "1.5 sec" has
      // the value 1.5 and the text "0:02".
      add(Quantity::Duration, seconds, "s", i, last, duration_text(std::lround(seconds)));
      i = last;
      continue;
    }
    add(unit->kind, number->value, unit->unit, i, at);
    i = at;
  }
  return out;
}

// How many of a kind of unit make one of the kind's own (kg, m, l, kcal,
// s).
std::optional<double> base_of(std::string_view unit) {
  // Has "min" and "h" although line_measures reports durations in "s", so that measure_in can be
  // asked for minutes or hours.
  static constexpr std::pair<std::string_view, double> kBase[] = {
      {"kg", 1},    {"g", 0.001}, {"lb", 0.45359237}, {"km", 1000}, {"m", 1},    {"mi", 1609.344}, {"cm", 0.01},
      {"mm", 0.001}, {"l", 1},    {"ml", 0.001},      {"kcal", 1},  {"s", 1},    {"min", 60},      {"h", 3600}};
  for (const auto& [name, base] : kBase)
    if (unit == name) return base;
  return std::nullopt;
}

// An unknown unit gives nothing, which equals no kind, so measure_in refuses it at its first test.
std::optional<Quantity> kind_of_unit(std::string_view unit) {
  if (unit == "kg" || unit == "g" || unit == "lb") return Quantity::Mass;
  if (unit == "km" || unit == "m" || unit == "mi" || unit == "cm" || unit == "mm") return Quantity::Length;
  if (unit == "l" || unit == "ml") return Quantity::Volume;
  if (unit == "kcal") return Quantity::Energy;
  if (unit == "s" || unit == "min" || unit == "h") return Quantity::Duration;
  return std::nullopt;
}

}  // namespace

// Each line is read separately. A number and a unit parted by a line break do not join, and a
// running word on one line does not affect "10k" on another.
std::vector<Measure> measures_in(std::string_view text) {
  std::vector<Measure> out;
  scan::each_line(text, [&](std::string_view line_text, std::size_t offset) {
    for (Measure m : line_measures(Line(line_text, offset))) {
      m.begin += offset;
      m.end += offset;
      out.push_back(std::move(m));
    }
  });
  return out;
}

// The trimmed text must be exactly one measure from end to end: "82.5 kg" passes, "82.5 kg total"
// does not. The positions returned count from the start of the trimmed text, not of the argument.
std::optional<Measure> measure_cell(std::string_view text) {
  const std::string_view cell = unicode::trim(text);
  if (cell.empty() || cell.find('\n') != std::string_view::npos) return std::nullopt;
  const std::vector<Measure> found = line_measures(Line(cell, 0));
  if (found.size() == 1 && found.front().begin == 0 && found.front().end == cell.size()) return found.front();
  return std::nullopt;
}

std::optional<double> measure_in(const Measure& measure, std::string_view unit) {
  if (kind_of_unit(unit) != measure.kind) return std::nullopt;
  // Asking for the measure's own unit returns the value unrounded. Otherwise it goes through the
  // base unit: 5 km in "mi" is 5 * 1000 / 1609.344, rounded to 3.107.
  if (unit == measure.unit) return measure.value;
  const std::optional<double> from = base_of(measure.unit);
  const std::optional<double> to = base_of(unit);
  if (!from || !to) return std::nullopt;
  // Kept to three places: a conversion has no more to tell.
  return std::round(measure.value * *from / *to * 1000.0) / 1000.0;
}

// The forms are tried in order and the first match wins, marked counts before bare numbers: "2x
// cables x3" gives 3. The span covers the count and its mark, with positions in the untrimmed
// piece.
std::optional<Count> count_in(std::string_view piece) {
  const std::string_view trimmed = unicode::trim(piece);
  // Relies on trim returning a view into the same characters. The line is built from the trimmed
  // text, so this puts back what was cut from the front.
  const std::size_t offset = static_cast<std::size_t>(trimmed.data() - piece.data());
  const Line line(trimmed, 0);
  if (line.size() == 0) return std::nullopt;
  const auto times = [&](std::size_t i) { return line.word(i, "x") || line.other(i, U'\u00D7'); };
  // At most four digits with no point or comma on either side, so neither half of "2.5" is taken
  // for a count.
  const auto whole = [&](std::size_t i) {
    const char32_t before = line.before(i);
    return line.digits(i) && line.count_digits(i) <= 4 && !line.other(i + 1, U'.') && !line.other(i + 1, U',') &&
           before != U'.' && before != U',';
  };
  const auto count = [&](std::size_t first, std::size_t last, std::size_t digits) {
    return Count{static_cast<double>(scan::small_number(line.at(digits))), offset + line[first].begin,
                 offset + line[last].end};
  };
  const std::size_t n = line.size();
  // Socks x5, Socks × 5
  if (n >= 2 && whole(n - 1)) {
    // The index is unsigned, so the step back over a blank is made only when mark is above 0.
    std::size_t mark = n - 2;
    if (line.blank(mark) && mark > 0) --mark;
    if (times(mark) && (mark == 0 || !scan::is_letter(line.before(mark)) || line.other(mark, U'\u00D7')))
      return count(mark, n - 1, n - 1);
  }
  // 5x socks, 5 x socks, 5 pcs
  if (whole(0) && n >= 2) {
    std::size_t mark = 1;
    if (line.blank(mark)) ++mark;
    if (times(mark)) return count(0, mark, 0);
    for (std::string_view word : {"pcs", "pc", "pieces", "pairs", "pair", "packs", "pk", "units"})
      if (line.word(mark, word)) return count(0, mark, 0);
  }
  // T-shirts 4 (a count ends the piece, after words)
  if (n >= 3 && whole(n - 1) && line.blank(n - 2) && line.count_digits(n - 1) <= 3) {
    bool words = false;
    for (std::size_t k = 0; k + 2 < n; ++k) {
      // An earlier number makes it unclear which one is the count, so "2 chargers 4" gives nothing
      // at all and the form below is not tried.
      if (line.digits(k)) return std::nullopt;
      words = words || line.letters(k);
    }
    if (words) return count(n - 1, n - 1, n - 1);
  }
  // 2 chargers (a count opens the piece, before words)
  if (whole(0) && n >= 3 && line.blank(1) && line.letters(2) && line.count_digits(0) <= 3) {
    // Starts after the opening number and its blank. Another number further on, as in "2 USB 3
    // hubs", leaves the piece without a count.
    for (std::size_t k = 2; k < n; ++k)
      if (line.digits(k)) return std::nullopt;
    // A number before a unit is a measure, so "2 kg rice" is not a count of two.
    if (unit_of(line, 2) == nullptr) return count(0, 0, 0);
  }
  return std::nullopt;
}

}  // namespace quorvel::core::written
