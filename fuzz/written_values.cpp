// The reader of written values, which never fails: over any bytes its
// amounts, dates, measures and counts stand inside the text, in order, and
// every day it names is a date of the calendar.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/core/written.hpp"

namespace written = quorvel::core::written;
using quorvel::core::DateOrder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const written::Date today{std::chrono::year{2026}, std::chrono::June, std::chrono::day{10}};
  std::size_t last = 0;
  for (const written::Amount& a : written::amounts_in(text)) {
    FUZZ_CHECK(a.begin < a.end && a.end <= text.size() && a.begin >= last, text);
    last = a.begin;
  }
  for (const written::Measure& m : written::measures_in(text)) FUZZ_CHECK(m.begin < m.end && m.end <= text.size(), text);
  for (const written::Span& s : written::date_spans(text)) FUZZ_CHECK(s.first < s.second && s.second <= text.size(), text);
  for (const DateOrder order : {DateOrder::DayFirst, DateOrder::MonthFirst}) {
    if (const auto day = written::short_date(text, order, today)) {
      FUZZ_CHECK(written::iso_date(day->iso).has_value(), text);
      FUZZ_CHECK(day->end <= text.size(), text);
    }
    if (const auto day = written::written_date(text, order)) FUZZ_CHECK(written::iso_date(*day).has_value(), text);
    if (const auto day = written::typed_day(text, order, today)) FUZZ_CHECK(written::iso_date(*day).has_value(), text);
  }
  (void)written::amount_cell(text);
  (void)written::measure_cell(text);
  if (const auto count = written::count_in(text)) FUZZ_CHECK(count->end <= text.size(), text);
  (void)written::whole_number_after_words(text, 0, text.size());
  (void)written::states_a_total(text);
  return 0;
}
