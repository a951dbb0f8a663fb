// Parts a request names outright, with their titles, and the phrase
// detectors the rules consult (boards, wheels, steps, owing, dragging to
// scale, working out, interval timers, booking charts, printed things and
// pictures to work on).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/builder/phrases/named_parts_decisions.hpp"
#include "quorvel/builder/phrases/part_asks_decisions.hpp"

namespace {

namespace b = quorvel::builder;
using Named = std::optional<b::NamedPart>;

// Puts a space at both ends so that phrases written with a leading or closing space can also match
// the first and last word.
std::string words(std::string_view text) {
  return " " + std::string(text) + " ";
}

// Several requests fit more than one part, and the table records which wins: a lap beats a voice
// note, and a button to start the timer becomes the timer, not a button. The requests go in
// without padding, unlike those given to the detectors below.
TEST(NamedParts, TheRuleThatAppliesFirst) {
  const struct {
    const char* request;
    Named named;
  } cases[] = {
      {"an app to record myself singing", b::NamedPart{"media.audio", "Recording"}},
      {"a voice memo for each lesson", b::NamedPart{"media.audio", "Recording"}},
      {"record a visit with a voice note", std::nullopt},
      {"time each lap and keep a voice note", b::NamedPart{"action.timer", "Stopwatch"}},
      {"count down the days until the holiday", std::nullopt},
      {"a table of my run times with a timer", std::nullopt},
      {"my runs, with a timer", b::NamedPart{"action.timer", "Stopwatch"}},
      {"a countdown timer for the oven", b::NamedPart{"action.timer", "Countdown"}},
      {"8 rounds of 45 seconds on 15 seconds off", b::NamedPart{"action.timer", "Stopwatch"}},
      {"a board with cards I can move from to do to done", b::NamedPart{"data.kanban", "Board"}},
      {"a booking sheet for the hall", b::NamedPart{"data.booking_chart", "Booking chart"}},
      {"a wheel of names to spin", b::NamedPart{"data.wheel", "Wheel"}},
      {"walk me through the steps of the routine", b::NamedPart{"data.steps", "One at a time"}},
      {"who owes whom after the trip", b::NamedPart{"data.settle", "Who owes whom"}},
      {"split the bill with a button for each person", std::nullopt},
      {"a calculator for the deposit", b::NamedPart{"action.workings", "Working out"}},
      {"a floor plan drawn to scale", b::NamedPart{"data.plan", "Plan"}},
      {"stamp a mark for each tree on the site photo", b::NamedPart{"media.picture_work", "Mark and count"}},
      {"a letter to each tenant about the rent", b::NamedPart{"data.letter", "Letter"}},
      {"a box to write in", b::NamedPart{"input.markdown", "In"}},
      {"a big box for notes", b::NamedPart{"input.markdown", "Notes"}},
      {"a place to write the minutes of the meeting", b::NamedPart{"input.markdown", "Minutes of the meeting"}},
      {"a button to call mum", b::NamedPart{"action.press", "Call mum"}},
      {"a button for the walks to the park", b::NamedPart{"action.press", "Park"}},
      {"a button to start the timer", b::NamedPart{"action.timer", "Stopwatch"}},
      {"practise the quiz questions one at a time, step by step", b::NamedPart{"data.card", "Card"}},
      {"a map of the places we visited", b::NamedPart{"data.map", "Map of the places we visited"}},
      {"a seating plan for the wedding", b::NamedPart{"media.marked_picture", "Seating plan for the wedding"}},
      {"a place to sign for deliveries", b::NamedPart{"input.signature", "Signature"}},
      {"show the picked one in full", b::NamedPart{"data.detail", "Details"}},
      {"a list of my books", std::nullopt},
  };
  // The whole optional is compared, so type and title must both match, and a request that should
  // name no part must come back empty.
  for (const auto& c : cases) EXPECT_EQ(b::special_part_for_request(c.request), c.named) << c.request;
}

// The refusals hold the telling word in another sense, such as the board of a board game or a
// steering wheel that is spun. Pacing words count for chores but not for a quiz, and typing in
// alone is not enough without something being worked out.
TEST(NamedParts, TheDetectors) {
  EXPECT_TRUE(b::asks_for_board(words("a kanban with a column for each stage")));
  EXPECT_FALSE(b::asks_for_board(words("a board game night")));
  EXPECT_TRUE(b::asks_for_wheel(words("a wheel that stops on a name")));
  EXPECT_FALSE(b::asks_for_wheel(words("spin the steering wheel")));
  EXPECT_TRUE(b::asks_one_at_a_time(words("one at a time through the chores")));
  EXPECT_FALSE(b::asks_one_at_a_time(words("one at a time through the quiz")));
  EXPECT_TRUE(b::asks_who_owes_whom(words("we go halves on fuel")));
  EXPECT_TRUE(b::asks_to_drag_to_scale(words("see if it fits in the room")));
  EXPECT_TRUE(b::asks_to_type_and_work_out(words("i type in the sizes and it works out the paint")));
  EXPECT_FALSE(b::asks_to_type_and_work_out(words("i type in the sizes")));
}

// The four numbers are rounds, seconds of work, seconds of rest and seconds of warning. "2-minute"
// becomes 120, a missing rest becomes 0, and a warning without a length becomes 10. A count of
// 100, no count, or no times gives no timer at all.
TEST(PartAsks, IntervalTimers) {
  using Timer = std::optional<b::IntervalTimer>;
  const struct {
    const char* text;
    Timer timer;
  } cases[] = {
      {"8 rounds of 45 seconds on 15 seconds off", b::IntervalTimer{8, 45, 15, 0}},
      {"3 rounds of 40 seconds work and 20 seconds rest with a warning", b::IntervalTimer{3, 40, 20, 10}},
      {"5 sets of 2-minute runs, 10 second warning", b::IntervalTimer{5, 120, 0, 10}},
      {"100 rounds of 30 seconds", std::nullopt},
      {"rounds of 30 seconds", std::nullopt},
      {"4 rounds, no times", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(b::parse_interval_timer(c.text), c.timer) << c.text;
}

// Three readers are checked in turn: booking charts, the title of a printed thing, and the work to
// do on a picture.
TEST(PartAsks, BookingChartsPrintedThingsAndPictures) {
  EXPECT_TRUE(b::asks_for_booking_chart(words("a booking sheet for the hall")));
  EXPECT_TRUE(b::asks_for_booking_chart(words("a chart of which nights the bach is booked")));
  EXPECT_FALSE(b::asks_for_booking_chart(words("who has the car this week")));

  using Title = std::optional<std::string>;
  // A noun needs a sign of printing or handing out: "certificates" alone gives nothing. A word
  // before the noun can also rule it out, so a credit card leaves Statement as the title and
  // raffle tickets give none.
  const struct {
    const char* text;
    Title title;
  } printed[] = {
      {"print a name tag for each guest", "Labels"},
      {"a letter to each tenant about the rent", "Letter"},
      {"help me write a letter to each tenant", std::nullopt},
      {"print tickets for the fete", "Ticket"},
      {"print raffle tickets", std::nullopt},
      {"my credit card statement, printed each month", "Statement"},
      {"cards to a page for my class", "Card"},
      {"a voucher for all my clients", "Voucher"},
      {"every guest gets a printed invitation", "Invitation"},
      {"make an invoice and a receipt", "Invoice"},
      {"a thank you letter from the team", std::nullopt},
      {"paste the addresses and print labels", std::nullopt},
      {"certificates", std::nullopt},
  };
  for (const auto& c : printed) EXPECT_EQ(b::printed_thing_title(words(c.text)), c.title) << c.text;

  using Works = std::optional<std::vector<std::string>>;
  // A picture and a kind of work are both needed. Counting trees has no picture, and marking up
  // homework names no work from these kinds.
  const struct {
    const char* text;
    Works works;
    const char* title;
  } pictures[] = {
      {"a photo of the yard where i click round each bed to see its area", std::vector<std::string>{"area"},
       "Plan to measure"},
      {"a plan of the house, how big is each room", std::nullopt, ""},
      {"stamp a mark for each tree on the site photo", std::vector<std::string>{"stamp"}, "Mark and count"},
      {"a photo of the shop front to put the logo on and drag it about", std::vector<std::string>{"sign"},
       "Photo with the sign on it"},
      {"annotate the screenshot in red", std::vector<std::string>{"draw", "words"}, "Picture to mark up"},
      {"mark up my homework", std::nullopt, ""},
      {"count the trees", std::nullopt, ""},
  };
  for (const auto& c : pictures) {
    const Works works = b::picture_work_from_words(words(c.text));
    EXPECT_EQ(works, c.works) << c.text;
    // The expectation above does not stop the test, so this guard keeps an empty result from being
    // read. It also means that the empty titles in the rows without work are not compared.
    if (works) {
      EXPECT_EQ(b::picture_work_title(*works), c.title) << c.text;
    }
  }
  // With two kinds of work at once, the area decides the title even when the stamp is listed
  // first.
  EXPECT_EQ(b::picture_work_title({"stamp", "area"}), "Plan to measure");
}

}  // namespace
