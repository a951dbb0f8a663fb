// The readers of a request's words that must answer for any text: numbers
// and amounts in words, durations and ranges, a file's purpose, word forms
// and the request's own phrases. No number they read is "not a number"
// unless the words say so, a duration is finite, and what they write from
// UTF-8 is UTF-8.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "quorvel/builder/words/absence_words.hpp"
#include "quorvel/builder/words/number_words.hpp"
#include "quorvel/builder/words/setting_mentions.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"
#include "quorvel/builder/words/word_readers.hpp"
#include "quorvel/core/json.hpp"

namespace builder = quorvel::builder;
namespace json = quorvel::core::json;

namespace {

// A written number too large to hold reads as an infinity; nothing reads as
// "not a number" unless it says so.
void check_number(std::optional<double> value, std::string_view text) {
  if (value) FUZZ_CHECK(!std::isnan(*value), text);
}

// A duration is bounded: what is read is a finite number above zero.
void check_duration(std::optional<double> value, std::string_view text) {
  if (value) FUZZ_CHECK(std::isfinite(*value) && *value > 0, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool utf8 = json::is_valid_utf8(text);
  std::vector<std::string_view> words;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }

  for (const std::string_view word : words) {
    check_number(builder::number_word_value(word), text);
    check_number(builder::parse_amount_or_word(word), text);
    const std::string singular = builder::singular_lower(word);
    const std::string plural = builder::plural_word(word);
    if (utf8) FUZZ_CHECK(json::is_valid_utf8(singular) && json::is_valid_utf8(plural), text);
  }
  // "between inf and nan" is read as written; the range is not checked.
  (void)builder::find_between_range(words);
  check_duration(builder::duration_minutes_in_words(words), text);
  check_number(builder::bonus_seconds_in_words(words), text);

  const std::string_view purpose = builder::file_purpose_by_words(text);
  FUZZ_CHECK(purpose == "description" || purpose == "rows", text);
  const std::string_view phrases[] = {"called", "named", "for"};
  if (const auto after = builder::text_after_first_listed_phrase(phrases, text)) {
    if (utf8) FUZZ_CHECK(json::is_valid_utf8(*after), text);
  }
  (void)builder::text_after_any_listed_phrase(phrases, text);
  (void)builder::asks_for_stopwatch(text);
  (void)builder::is_absence_word(text);
  const std::string normalised = builder::normalised_words(text);
  if (utf8) FUZZ_CHECK(json::is_valid_utf8(normalised), text);
  (void)builder::text_mentions_phrase(normalised, "per day");
  return 0;
}
