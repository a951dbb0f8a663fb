// Timers, stopwatches, tap counters and press buttons read from the request,
// and what a booking chart and a writing button are asked for.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/builder/collections/colour_stage.hpp"
#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::IntervalTimer;
using builder::TapAlong;

// Checks the readers that pull timers, colour stages, tap counters, amounts, booking slots and
// writing jobs out of a request's words. They work separately and share no state here: a reader
// takes text and gives a value, a yes or no, or an empty result when the words do not say enough.
// Several cases sit in pairs that differ by a few words, which marks where a reading starts or
// stops applying.
TEST(ParseIntervalTimer, RoundsAndTheirDurations) {
  // The timer holds rounds, then work, rest and warning in seconds. "2-minute runs" gives 120, and
  // the 10 seconds beside "warning" are not taken as rest. A warning without a length counts as
  // 10. A missing count, a missing work time or 100 rounds gives no timer.
  const struct {
    std::string_view request;
    std::optional<IntervalTimer> timer;
  } cases[] = {
      {"8 rounds of 45 seconds on 15 seconds off", IntervalTimer{8, 45, 15, 0}},
      {"3 rounds of 40 seconds work and 20 seconds rest with a warning", IntervalTimer{3, 40, 20, 10}},
      {"5 sets of 2-minute runs, 10 second warning", IntervalTimer{5, 120, 0, 10}},
      {"ten circuits: 1 minute, then 30 secs break", IntervalTimer{10, 60, 30, 0}},
      {"100 rounds of 30 seconds", std::nullopt},
      {"rounds of 30 seconds", std::nullopt},
      {"4 rounds", std::nullopt},
      {"4 rounds of 20 seconds rest", std::nullopt},  // the only duration is the rest
  };
  for (const auto& c : cases) EXPECT_EQ(builder::parse_interval_timer(c.request), c.timer) << c.request;
}

TEST(ToneForColourWord, StagesInTimeOrderFirstMentionWins) {
  // Green at 0 makes no stage of its own, and minutes become seconds: 4 gives 240 and 5 gives 300.
  const auto stages = builder::tone_for_colour_word("green at 0, amber after 4 minutes, red after 5 minutes");
  ASSERT_EQ(stages.size(), 2u);
  EXPECT_EQ(stages[0], (builder::ColourStage{"Amber", 240, "warn"}));
  EXPECT_EQ(stages[1], (builder::ColourStage{"Red", 300, "bad"}));
  // Red keeps its first time, 30, and the later 60 is ignored. Yellow is named last but is stored
  // as Amber and sorted first, at 10.
  const auto once = builder::tone_for_colour_word("red at 30 seconds, red at 60 seconds, yellow from 10 secs");
  ASSERT_EQ(once.size(), 2u);
  EXPECT_EQ(once[0], (builder::ColourStage{"Amber", 10, "warn"}));
  EXPECT_EQ(once[1], (builder::ColourStage{"Red", 30, "bad"}));
  EXPECT_TRUE(builder::tone_for_colour_word("green light").empty());
}

TEST(AsksForStopwatch, AnActionAndAClock) {
  EXPECT_TRUE(builder::asks_for_stopwatch("Start and stop the timer."));
  EXPECT_TRUE(builder::asks_for_stopwatch("time each lap"));
  // A clock word without an action is not enough.
  EXPECT_FALSE(builder::asks_for_stopwatch("a timer"));
}

TEST(AsksForTapAlong, RateOrTimeSince) {
  // The flag is true for a rate and false for the time since the last press. For the latter the
  // label comes from the words after "when i", up to the comma or "and"; with no such words it
  // falls back to "Done".
  const struct {
    std::string_view request;
    std::optional<TapAlong> tap;
  } cases[] = {
      {"tap along to the beat to count beats per minute", TapAlong{"Beats", true}},
      {"tap the beat, how fast is it", TapAlong{"Taps", true}},
      {"tap along, 60 taps a minute", TapAlong{"Taps", true}},
      {"one button i press when i feed the dog, show how long since the last time", TapAlong{"Feed the dog", false}},
      {"one button i press when i eat and show how long since", TapAlong{"Eat", false}},
      {"a button i press, how long since i last did it", TapAlong{"Done", false}},
      {"beats per minute", std::nullopt},
      {"one button to count", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::asks_for_tap_along(c.request), c.tap) << c.request;
}

TEST(PressAsks, StopAtNumberOnceADayAndAmounts) {
  // A stop at 1 is passed over and the search goes on, so "stop at 1 and count to 30" gives 30.
  // Number words such as "a hundred" are read, but "a dozen" is not.
  const struct {
    std::string_view text;
    std::optional<double> stops;
  } stops[] = {{" stop at 1 ", std::nullopt},       {" count to a hundred ", 100}, {" count to a dozen ", std::nullopt},
               {" stop at 20 laps ", 20},           {" out of ten ", 10},          {" count to ", std::nullopt},
               {" stop at 1 and count to 30 ", 30}, {" stop me at 2.5 ", 2.5}};
  for (const auto& c : stops) EXPECT_EQ(builder::asks_to_stop_at_number(c.text), c.stops) << c.text;
  EXPECT_TRUE(builder::asks_once_a_day(" only one draw a day "));
  EXPECT_FALSE(builder::asks_once_a_day(" a draw each week "));

  // An amount is asked for when the thing added is open in number: a plural, "some" or "how much".
  // A single thing, "a coffee" or "my run", and a stated number, "1 cup", need no question.
  const struct {
    std::string_view request;
    bool amount;
  } amounts[] = {{"add a coffee each time", false},
                 {"add points for each goal", true},
                 {"log my runs", true},
                 {"add 1 cup", false},
                 {"add how much I spent", true},
                 {"take away some", true},
                 {"record my run", false},
                 {"just press it", false},
                 {"add the", false},
                 {"Log the coffees", true}};
  for (const auto& c : amounts) EXPECT_EQ(builder::asks_for_amount(c.request), c.amount) << c.request;
}

TEST(BookingWords, ChartsSlotsHoursAndWriting) {
  EXPECT_TRUE(builder::asks_for_booking_chart(" a booking sheet for the hall "));
  EXPECT_TRUE(builder::asks_for_booking_chart(" a chart of which nights the bach is booked "));
  EXPECT_FALSE(builder::asks_for_booking_chart(" who has the car this week "));

  // A chart that gives no length falls back to 15 minutes. A weekend booking has no slots until
  // the words ask for a time.
  const struct {
    std::string_view words;
    std::optional<unsigned> minutes;
  } slots[] = {{" book haircuts in 20 minute slots ", 20},
               {" a booking chart for the hairdresser ", 15},
               {" book the cabin for the weekend ", std::nullopt},
               {" book the cabin for the weekend and what time ", 15},
               {" lessons by the hour ", 60},
               {" a half-hour lesson ", 30},
               {" plain ", std::nullopt}};
  for (const auto& c : slots) EXPECT_EQ(builder::slot_minutes_from_words(c.words), c.minutes) << c.words;

  using Hours = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  // Opening and closing in minutes after midnight, so 9:30 is 9 * 60 + 30 = 570. In "open from 9
  // to 5" the 5 is read as 17:00, which gives 1020. A bare "9 to 5" gives no hours, and neither
  // does "the kids from 7 to 8".
  const struct {
    std::string_view words;
    Hours hours;
  } hours[] = {{" open from 9 to 5 ", Hours({540, 1020})},        {" 8am - 6pm weekdays ", Hours({480, 1080})},
               {" the kids from 7 to 8 ", std::nullopt},          {" staff hours 2 to 11 ", std::nullopt},
               {" work (9:30 until 17:00) ", Hours({570, 1020})}, {" 9 to 5 ", std::nullopt}};
  for (const auto& c : hours) EXPECT_EQ(builder::opening_hours_from_words(c.words), c.hours) << c.words;

  EXPECT_EQ(builder::asks_for_writing_job(" please translate this into french "), "Translate it");
  // Translating wins over tidying, even when tidying is mentioned first.
  EXPECT_EQ(builder::asks_for_writing_job(" tidy it up and translate it "), "Translate it");
  EXPECT_EQ(builder::asks_for_writing_job(" fix my spelling "), "Tidy it up");
  EXPECT_EQ(builder::asks_for_writing_job(" what's the gist "), "Sum it up");
  EXPECT_EQ(builder::asks_for_writing_job(" draft a reply "), "Write it");
  EXPECT_EQ(builder::asks_for_writing_job(" a list "), std::nullopt);
}

}  // namespace
