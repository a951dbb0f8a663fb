#pragma once
// Amounts of money, dates, measures and counts as people write them: the one
// reader of them for every way a text comes in (a note typed or sent from
// the phone, a pasted row, a file's lines and cells, a picture's words, an
// invoice a task reads). It reads a text once, line by line, left to right:
// the time it takes grows with the text and no faster, and a reading asked
// to stop (the program is ending) stops at the next line.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::core {

// Which of the two numbers of a date written as numbers (05/11/2026) is the
// day: the first where dates are written day first (the built-in region's
// way), the second where they are written month first.
enum class DateOrder { DayFirst, MonthFirst };

namespace written {

using Span = std::pair<std::size_t, std::size_t>;
using Date = std::chrono::year_month_day;

// ---- amounts of money

struct Amount {
  // Below 0 for an amount written with a minus (-15.00, -€20), in brackets
  // ((15.00)) or marked as a credit (15.00 CR); infinity for digits too many
  // for a double.
  double value = 0;
  // The amount as written, with the currency, the minus, the brackets or the
  // credit mark written with it ("€320", "85 AUD", "A$40", "-€20.00").
  std::size_t begin = 0;
  std::size_t end = 0;
  // Written after "$" or with another currency.
  bool dollar = false;
  // The code of the currency written with it ("EUR", "AUD" for "A$", "ILS"
  // for "₪"), "$" for a dollar sign or "dollars" that name no country; empty
  // for an amount written with none.
  std::string currency;
  // Written as thousands: "1.5k", "20k".
  bool thousands = false;
};

// The amounts in `text`, left to right: "$" amounts, and bare numbers that
// read as money (thousands commas (1,250), points before a decimal comma
// (1.250,50), apostrophes (1'250.50), blanks before a decimal comma
// (1 234,56), or points beside a currency that is no dollar (1.200 €);
// cents after a point or a decimal comma (4.50, 4,50, 2,5); the Swiss
// "45.-"; thousands written "1.5k"; or a whole number of two to six digits),
// each a word of its own, with a minus or brackets before them, or "CR" after
// them, making them negative. Never an amount: a year, a date, a time, a
// duration, a size (8x40, 2 x 4), a count before or after "x" (3 x 4.50,
// 2x 14, x5), a quantity with a unit (2L, 500 ml, 3 kg, 10k in 52:10), a
// percentage, the digit groups of a phone, tax or account number (0412 345
// 678, 555-0142), a number named as one ("ABN", "Ph", "Invoice no", and a
// whole number right after "invoice", "order", "receipt", "reference" or
// "account", or one of four digits or more after "quote" or "job"), nor a
// whole number that names a place ("seat 12", "gate 22", "room 305").
std::vector<Amount> amounts_in(std::string_view text);

// Whether `text` holds an amount of amounts_in's at all (read up to the
// first line that does).
bool holds_amount(std::string_view text);

// `text` as one amount of money and nothing more: "1.250,50", "1'250.50",
// "1 234,56 €", "(15.00)", "-€20.00", "CHF 45.-", "$1,250", "85 AUD", "12",
// "2,5", "1.5k", "15.00 CR", "₪14". None for anything else: words, a date, a
// time, two amounts.
std::optional<Amount> amount_cell(std::string_view text);

// The whole of `text` (trimmed) as a number a person wrote or a file
// holds, in no currency or in dollars: its plain decimal forms ("12",
// "-3.5", ".5", "+7", "1e3"), else one amount of amount_cell's ("$1,250.50",
// "-$5", "12,50", "1,5", "1.250,50", "1 200", "(15.00)", "1.5k"). None for
// anything else: words, a measure ("5 kg"), a percentage, an amount in
// another currency ("€5"), a value too large for a double. The page
// reads a number alike (readNumber).
std::optional<double> number_cell(std::string_view text);

// The code of a currency as written before or after an amount ("€", "US$",
// "aud", "euros", "₪"); "$" for a dollar that names no country, empty for
// what names no currency.
std::string currency_code(std::string_view written);

// The value of an amount's digits: of a point and a comma the last is the
// decimal one (1.250,50 and 1,250.50); a lone comma before one or two digits
// at the end is a decimal one (4,50; 2,5), any other groups thousands;
// points before groups of three digits group thousands only where
// `grouped_points` says so (1.200 beside a euro); blanks and apostrophes
// group thousands; "45.-" is 45. 0 for digits that do not read.
double amount_value(std::string_view digits, bool grouped_points = false);

// The whole number of one to six digits that ends text[begin, end) after
// its words, when it is the only number there ("parking 6"). None for a
// count before the thing ("6 eggs"), a year, or what amounts_in never reads
// as an amount (a number named as one, a quantity with a unit).
std::optional<Amount> whole_number_after_words(std::string_view text, std::size_t begin, std::size_t end);

// Where the numbers of `text` stand that are no amount (dates, times,
// sizes, counts, quantities, phone and paper numbers, places), sorted.
std::vector<Span> not_amount_spans(std::string_view text);

// ---- dates

// The date written in `text` as yyyy-mm-dd, of this century: the first ISO
// date (2026-12-01), else the first one of numbers with "/", "." or "-"
// (01/12/2026, 1.12.26) read in `order` (or the other way, when only that
// makes a date), else the first with the day, the month's name and the year
// (1 December 2026, Dec 1, 2026). None when none is.
std::optional<std::string> written_date(std::string_view text, DateOrder order = DateOrder::DayFirst);

// The whole of `text` (trimmed) as a date of written_date's forms, in
// `order`; none when the text is anything more or less than a date.
std::optional<std::string> date_cell(std::string_view text, DateOrder order);

// The whole of `text` (trimmed) as a day a person typed or a file wrote:
// written_date's forms, a day and month with no year ("28 Dec", "Dec 3rd",
// "3/4", "5.11"), a year of two digits, or a day named by a word ("today",
// "yesterday", "tomorrow", "last Friday"). A day with no year is the last
// such day on or before `today`. None for anything else.
std::optional<std::string> typed_day(std::string_view text, DateOrder order, Date today);

// How the dates of numbers in a text as a whole are read: day first when
// one of them has a first number above 12 (28/10/2026), month first when one
// has a second number above 12 (10/28/2026), the first such date deciding;
// else `region`. `unsure` is the first date that either reading would take
// (05/11/2026) when none decided, none when every date reads one way.
struct DateReading {
  DateOrder order = DateOrder::DayFirst;
  std::optional<std::string> unsure;
};
DateReading date_reading_of(std::string_view text, DateOrder region);

// The text with each date that has a year (2026-11-01, 1/11/2024, 1 Nov
// 2024) put out as blanks, so that none of its numbers reads as anything
// else.
std::string without_dates(std::string_view text);

// Where the dates of `text` stand: those without_dates blanks, a day and
// month with no year (1/2, 28 Dec, Dec 3rd) and a day named by words
// ("yesterday", "last Friday", "on Sunday"), sorted.
std::vector<Span> date_spans(std::string_view text);

// The day a note speaks of when it writes none with a year: a day and month
// with no year ("due 1/2", "on 3/4", "28 Dec", "Dec 3rd", "Books 3/4 29.99"),
// read in `order` (or the other way, when only that makes a date), or a day
// named by words ("yesterday", "last Friday", "on Sunday", "3 days ago",
// "tomorrow"). A day with no year is the next such day on or after `today`
// for what is due ("due", "by", "until", "till", "before"), else the last
// such day on or before it; a weekday alone is the last one on or before
// today, "next" one the first after it. The first such day in the text
// counts. `written` is the date as the text writes it, `unsure` whether the
// other reading of its numbers is a date too.
struct ShortDate {
  std::string iso;
  std::string written;
  bool unsure = false;
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<ShortDate> short_date(std::string_view text, DateOrder order, Date today);

// The date a note or a line speaks of: written_date's, else short_date's,
// read in the order the text's dates show (date_reading_of); none when it
// names no day.
std::optional<std::string> spoken_day(std::string_view text, DateOrder region, Date today);

// "5 November 2026" for 2026-11-05.
std::string spoken_date(std::string_view iso);

// yyyy-mm-dd of a date, and the date of such a text (none when it is none).
std::string iso_text(Date date);
std::optional<Date> iso_date(std::string_view iso);

// The person's date today: the computer's local date, as every way in
// reads it (a note typed at 8 in the morning is of that morning's day, not
// of the UTC day before it); in tests the day set_today_for_test gave.
Date today();
// Makes today answer `day` (none: the clock's again). For tests only.
void set_today_for_test(std::optional<Date> day);

// Whether a line states what the lines above it add up to, or a tax on
// them ("Total 5.30", "Subtotal", "Balance due", "GST 0.86", and in the
// words of receipts from abroad: "SUMME", "MwSt", "Totale"): no item of
// its own.
bool states_a_total(std::string_view line);

// ---- measures and counts

enum class Quantity { Mass, Length, Duration, Volume, Energy };

struct Measure {
  Quantity kind = Quantity::Mass;
  // In `unit`: "kg", "g", "lb", "km", "m", "mi", "l", "ml", "kcal"; a
  // duration in seconds, `unit` "s".
  double value = 0;
  std::string unit;
  // A duration as it is written for a column of times ("27:45", "1:58:30").
  std::string written;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The measures written in `text`, left to right: a number with a unit of
// weight, length, volume or energy ("82.3 kg", "81,9 kg", "5.2 km", "500
// ml"), a run's "10k" (beside a time or a word of running), and a duration
// ("27:45", "1:58:30", "45 min", "1h 20m", "2 hours").
std::vector<Measure> measures_in(std::string_view text);

// The whole of `text` as one measure; none for anything else.
std::optional<Measure> measure_cell(std::string_view text);

// The measure in `unit` (kg, g, lb, km, m, mi, l, ml, kcal, h, min, s), when
// it is a quantity of that kind; none otherwise.
std::optional<double> measure_in(const Measure& measure, std::string_view unit);

// How many of a thing a piece of a list names: "Socks x5", "5x socks",
// "× 3", "T-shirts 4" (a whole number of one to four digits ending the
// piece), "4 pcs". `begin` and `end` are where the count stands.
struct Count {
  double n = 0;
  std::size_t begin = 0;
  std::size_t end = 0;
};
std::optional<Count> count_in(std::string_view piece);

// ---- stopping

// Has every reading under way stop at its next line, and every later one
// read nothing: the program is ending, and what a reading cut short would
// give is kept by no one (the callers check readings_stopped after it).
// Tests set it back.
void set_readings_stopped(bool stopped);
bool readings_stopped();

}  // namespace written
}  // namespace quorvel::core
