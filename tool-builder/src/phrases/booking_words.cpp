/*
 * Reads a request's words for booking matters: whether a chart is wanted, the slot length, the
 * opening hours and the kind of writing job. Phrase lists are tried in a fixed order and the first
 * match decides, so moving a test changes the answer for requests that match two of them. A
 * nullopt means the words settle nothing.
 */
#include "quorvel/builder/phrases/booking_words.hpp"

#include <string>
#include <vector>

#include "phrase_kit.hpp"
#include "quorvel/builder/collections/word_collectors.hpp"
#include "quorvel/builder/recipes/calendar_words.hpp"
#include "quorvel/builder/words/word_tests.hpp"

namespace quorvel::builder {

using namespace phrase_kit;
using namespace kit;

bool asks_for_booking_chart(std::string_view words) {
  if (contains_any_phrase(kBookingSheetPhrases, words)) return true;
  return contains_any_phrase(kBookingChartPhrases, words) && contains_any_phrase(kBookingWords, words);
}

std::optional<unsigned> slot_minutes_from_words(std::string_view words) {
  if (contains_any_phrase(kTenMinutePhrases, words)) return 10;
  if (contains_any_phrase(kQuarterHourPhrases, words)) return 15;
  if (contains_any_phrase(kTwentyMinutePhrases, words)) return 20;
  if (contains_any_phrase(kHalfHourPhrases, words)) return 30;
  if (contains_any_phrase(kHourPhrases, words)) return 60;
  const bool stays = contains_any_phrase(kStayPhrases, words);
  const bool slots = contains_any_phrase(kSlotPhrases, words);
  const bool trades = contains_any_phrase(kTradeWords, words);
  // A slot phrase alone is enough for 15 minutes; a trade word gives it only when no stay phrase
  // is present.
  if (slots || (trades && !stays)) return 15;
  return std::nullopt;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> opening_hours_from_words(std::string_view words) {
  const std::vector<std::string_view> list = words_trimmed_of_brackets(words);
  static constexpr std::array<std::string_view, 6> kBetweenWords{"-", "to", "til", "and", "till", "until"};
  for (std::size_t i = 1; i + 1 < list.size(); ++i) {
    if (!equals_any(list[i], kBetweenWords)) continue;
    const auto start = time_of_day_minutes(list[i - 1]);
    const auto end = time_of_day_minutes(list[i + 1]);
    if (!start || !end) continue;
    // The lead is up to three words before the start time. A range with neither an opening word
    // there nor a meridiem on either time is passed over.
    const std::string lead = joined(list, i >= 4 ? i - 4 : 0, i - 1);
    if (!contains_any_phrase(kOpeningLeadWords, lead) && !start->meridiem && !end->meridiem) continue;
    std::uint32_t until = end->minutes;
    // A morning end that is not after the start is moved to the afternoon: 9 to 5 reads as 540 and
    // 300, and the end becomes 1020.
    if (until < 720 && until <= start->minutes) until += 720;
    // Hours must start at 240 or later, end by 1440 and last at least 120 minutes; otherwise the
    // search goes on to the next joining word.
    if (until <= 1440 && start->minutes >= 240 && start->minutes < until && until >= start->minutes + 120)
      return std::pair{start->minutes, until};
  }
  return std::nullopt;
}

std::optional<std::string_view> asks_for_writing_job(std::string_view words) {
  const std::string text = squeezed_padded(blank_out(words, "',.;", true));
  if (contains_any_phrase(kTranslatePhrases, text)) return "Translate it";
  if (contains_any_phrase(kSumUpPhrases, text)) return "Sum it up";
  if (contains_any_phrase(kTidyUpPhrases, text)) return "Tidy it up";
  if (contains_any_phrase(kWriteItPhrases, text)) return "Write it";
  return std::nullopt;
}

}  // namespace quorvel::builder
