// The readers of a request's dates, money and random picks, which answer for
// any text: a date that is read is a real day; an amount of money is never
// "not a number"; a pick is either two or more options or a count of 1 to 20
// numbers from a low to a higher high; what is read from UTF-8 is UTF-8.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"
#include "quorvel/core/json.hpp"

namespace builder = quorvel::builder;
namespace chrono = std::chrono;
namespace json = quorvel::core::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = json::is_valid_utf8(text);

  // Today falls on a leap day, at a year's end and on an ordinary day.
  for (const chrono::year_month_day today :
       {chrono::year_month_day{chrono::year{2028}, chrono::February, chrono::day{29}},
        chrono::year_month_day{chrono::year{2026}, chrono::December, chrono::day{31}},
        chrono::year_month_day{chrono::year{2026}, chrono::June, chrono::day{15}}}) {
    if (const auto date = builder::date_from_words(text, today)) FUZZ_CHECK(date->ok(), text);
  }
  if (const auto money = builder::mentions_money_amount(text)) FUZZ_CHECK(!std::isnan(*money), text);

  if (const auto pick = builder::random_pick_from_words(text)) {
    if (pick->options.empty()) {
      FUZZ_CHECK(pick->count >= 1 && pick->count <= 20 && pick->low < pick->high, text);
    } else {
      FUZZ_CHECK(pick->options.size() >= 2 && pick->count == 1, text);
      for (const std::string& option : pick->options) {
        FUZZ_CHECK(!option.empty(), text);
        if (utf8) FUZZ_CHECK(json::is_valid_utf8(option), text);
      }
    }
  }
  return 0;
}
