// Parts a request names outright, with the detectors they ask, the printed
// things asked for and the work asked of a picture.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/phrases/printed_things.hpp"
#include "quorvel/core/json.hpp"

namespace {

namespace builder = quorvel::builder;
using builder::NamedPart;
using Texts = std::vector<std::string>;
using Value = quorvel::core::json::Value;

// A request can fit several rules, and the earlier rule wins. A lap time with a voice note gives
// the timer and not the recording, a button that starts a timer gives the timer and not a button,
// and a quiz taken "one at a time, step by step" gives a card and not steps.
TEST(SpecialPartForRequest, TheRulesInTheirOrder) {
  const struct {
    std::string_view request;
    // Kind and title are both compared. Some kinds come with a set title, such as "Stopwatch" or
    // "Booking chart"; others take theirs from the request, without the leading article and with a
    // capital, so "a button to call mum" gives "Call mum". An empty value means that the request
    // names no special part.
    std::optional<NamedPart> part;
  } cases[] = {
      {"an app to record myself singing", NamedPart{"media.audio", "Recording"}},
      {"a voice memo for each lesson", NamedPart{"media.audio", "Recording"}},
      {"record a visit with a voice note", std::nullopt},
      {"time each lap and keep a voice note", NamedPart{"action.timer", "Stopwatch"}},
      // "the time" names an hour of the day, unless how long it takes follows.
      {"the time each one is due and a tick when it is done", std::nullopt},
      {"what time the bus leaves and who drives", std::nullopt},
      {"the time each lap takes, and my best", NamedPart{"action.timer", "Stopwatch"}},
      {"count down the days until the holiday", std::nullopt},
      {"a table of my run times with a timer", std::nullopt},
      {"my runs, with a timer", NamedPart{"action.timer", "Stopwatch"}},
      {"a countdown timer for the oven", NamedPart{"action.timer", "Countdown"}},
      // " at a time" is no timing phrase; " one at a time" asks for cards.
      {"pick one at a time to do the dishes", NamedPart{"data.card", "Pick one at a time"}},
      {"8 rounds of 45 seconds on and 15 seconds off", NamedPart{"action.timer", "Stopwatch"}},
      {"a board with a column for each stage", NamedPart{"data.kanban", "Board with a column"}},
      {"a booking sheet for the hall", NamedPart{"data.booking_chart", "Booking chart"}},
      {"a wheel of names to spin", NamedPart{"data.wheel", "Wheel of names to spin"}},
      {"walk me through each step of the routine", NamedPart{"data.steps", "One at a time"}},
      {"split the bill with a button for each person", std::nullopt},
      {"split the bill between us", NamedPart{"data.settle", "Split the bill between us"}},
      {"a tip calculator", NamedPart{"action.workings", "Working out"}},
      {"a calculator for each row", std::nullopt},
      {"a floor plan drawn to scale", NamedPart{"data.plan", "Floor plan drawn to scale"}},
      {"a photo of the yard where i click round each bed to see its area",
       NamedPart{"media.picture_work", "Plan to measure"}},
      {"print a name tag for each guest", NamedPart{"data.letter", "Labels"}},
      {"a box to write in", NamedPart{"input.markdown", "In"}},
      {"a big box for notes", NamedPart{"input.markdown", "Notes"}},
      {"a place to write down the things I owe you", NamedPart{"input.markdown", "Things I owe you"}},
      {"a button to call mum", NamedPart{"action.press", "Call mum"}},
      {"a button for the walks to the park", NamedPart{"action.press", "Park"}},
      {"a button to start the timer", NamedPart{"action.timer", "Stopwatch"}},
      {"a button for the task list", std::nullopt},
      {"practise the quiz questions one at a time, step by step",
       NamedPart{"data.card", "Practise the quiz questions"}},
      // A part named outright is titled by the words, never by its kind.
      {"a card showing one word", NamedPart{"data.card", "Card showing one word"}},
      {"The flash cards of my French words", NamedPart{"data.card", "Flash cards of my French"}},
      {"a map of the places we visited", NamedPart{"data.map", "Map of the places we visited"}},
      {"A map of towns", NamedPart{"data.map", "Map of towns"}},
      {"a seating plan for the wedding", NamedPart{"media.marked_picture", "Seating plan for the wedding"}},
      {"a place to sign for deliveries", NamedPart{"input.signature", "Place to sign for deliveries"}},
      {"show the picked one in full", NamedPart{"data.detail", "Picked one in full"}},
      {"keep a list of plants", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::special_part_for_request(c.request), c.part) << c.request;
}

TEST(SpecialPartForRequest, ATitleTakenAfterALetterWhoseLowerCaseIsLonger) {
  const auto part = builder::special_part_for_request("\u0130LKE needs a box to write the \u00C7ay orders for");
  // Ends the test when no part is found, as the lines below read through the optional.
  ASSERT_TRUE(part);
  EXPECT_EQ(part->kind, "input.markdown");
  EXPECT_EQ(part->title, "\u00C7ay orders");  // the trailing "for" dropped
}

// These detectors are given text in lower case with a space at each end, so that a phrase can be
// matched with its word borders even at the start or end of the request.
TEST(PartDetectors, PhrasesWordsAndTheirOpposites) {
  EXPECT_TRUE(builder::asks_for_board(" a board with a column for each stage "));
  // "Board game" is an opposite that overrules the word "board".
  EXPECT_FALSE(builder::asks_for_board(" a board game night "));
  EXPECT_FALSE(builder::asks_for_board(" move the card "));  // no board word
  EXPECT_TRUE(builder::asks_for_wheel(" a spinner that lands on a name "));
  // Neither "spin" nor the plural "wheels" is enough; the wheel has to be named as one.
  EXPECT_FALSE(builder::asks_for_wheel(" spin the wheels "));
  EXPECT_TRUE(builder::asks_one_at_a_time(" one by one through the chores "));
  // The hidden answer turns the request away from this detector, although the phrase itself is
  // there.
  EXPECT_FALSE(builder::asks_one_at_a_time(" one at a time with the answer hidden "));
  EXPECT_TRUE(builder::asks_who_owes_whom(" we go halves "));
  EXPECT_TRUE(builder::asks_to_drag_to_scale(" see if it fits in the room "));
  // "Dragon" starts with "drag", so the word must match as a whole.
  EXPECT_FALSE(builder::asks_to_drag_to_scale(" a dragon "));
}

// A printed noun alone is not enough: "certificates" gives nothing, while a certificate for each
// swimmer or a printed invitation does. The title is the singular with a capital, so "tickets"
// gives "Ticket". With two nouns the answer is the first, "Invoice" before "Receipt", and "credit
// card statement" is a statement and not a card. Help with writing a letter asks for no printed
// thing.
TEST(PrintedThingTitle, LettersLabelsAndPrintedNouns) {
  const struct {
    std::string_view words;
    std::optional<std::string> title;
  } cases[] = {
      {" print a name tag for each guest ", "Labels"},
      {" a letter to each tenant about the rent ", "Letter"},
      {" help me write a letter to each tenant ", std::nullopt},
      {" print tickets for the fete ", "Ticket"},
      {" print raffle tickets ", std::nullopt},
      {" my credit card statement, printed each month ", "Statement"},
      {" cards to a page for my class ", "Card"},
      {" a voucher for all my clients ", "Voucher"},
      {" every guest gets a printed invitation ", "Invitation"},
      {" a receipt for each sale ", "Receipt"},
      {" make an invoice and a receipt ", "Invoice"},
      {" a thank you letter from the team ", std::nullopt},
      {" paste the addresses and print labels ", std::nullopt},
      {" certificates ", std::nullopt},
      {" for each swimmer, a certificate they can print ", "Certificate"},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::printed_thing_title(c.words), c.title) << c.words;
}

TEST(PictureWork, WorksTitlesAndNotes) {
  const struct {
    std::string_view words;
    // The order of the works is part of the check, and no work at all is nullopt, not an empty
    // list. A picture has to be spoken of: "count the trees" has none. The two shop front rows
    // show that placing a logo counts as "sign" only when it is also to be dragged.
    std::optional<Texts> works;
  } cases[] = {
      {" a photo of the yard where i click round each bed to see its area ", Texts{"area"}},
      {" a plan of the house, how big is each room ", std::nullopt},
      {" stamp a mark for each tree on the site photo ", Texts{"stamp"}},
      {" a photo of the shop front to put the logo on and drag it about ", Texts{"sign"}},
      {" a photo of the shop front to put the logo on ", std::nullopt},
      {" annotate the screenshot in red ", Texts{"draw", "words"}},
      {" mark up my homework ", std::nullopt},
      {" count the trees ", std::nullopt},
      {" trace the plan to see how long each wall is and the angle ", Texts{"length", "angle"}},
  };
  for (const auto& c : cases) EXPECT_EQ(builder::picture_work_from_words(c.words), c.works) << c.words;
  // The area decides the title even when another work stands before it in the list; an angle
  // without an area gives "Photo to measure" instead.
  EXPECT_EQ(builder::picture_work_title(Texts{"stamp", "area"}), "Plan to measure");
  EXPECT_EQ(builder::picture_work_title(Texts{"stamp"}), "Mark and count");
  EXPECT_EQ(builder::picture_work_title(Texts{"angle"}), "Photo to measure");
  EXPECT_EQ(builder::picture_work_title(Texts{"sign"}), "Photo with the sign on it");
  EXPECT_EQ(builder::picture_work_title(Texts{"draw", "words"}), "Picture to mark up");

  // The answers depend on the part's tools and quote its title, so one part is used throughout and
  // only its tools change.
  quorvel::core::WidgetNode part;
  part.title = "Garden plan";
  part.props = Value{{"tools", Value::array({"area"})}};
  // The request starts with a capital here, unlike the prepared words given to the detectors
  // above, and is still recognised.
  EXPECT_EQ(builder::asks_marked_picture_extras("Write each room's name and area on the plan", part),
            "\u201CGarden plan\u201D does that already: each shape you trace has its area written on it, and its name "
            "once you type one in the box under the picture.");
  EXPECT_EQ(builder::asks_marked_picture_extras("give me the total area", part),
            "\u201CGarden plan\u201D does that already: once two shapes are traced, all the areas are added up under "
            "the picture.");
  EXPECT_EQ(builder::asks_marked_picture_extras("Save it as a new picture", part),
            "\u201CGarden plan\u201D does that already: Save the marked picture gives the picture with everything on "
            "it as a new file, and the clean picture stays in the tool.");
  part.props = Value{{"tools", Value::array({"stamp"})}};
  // The same request that was met by the area tool gets no answer when the part can only stamp, so
  // a note is given only for what this part's own tools do.
  EXPECT_EQ(builder::asks_marked_picture_extras("write each room's name and area on the plan", part), std::nullopt);
  // Only the presence of an answer is checked, not its wording: counting is what the stamp tool
  // does already.
  EXPECT_TRUE(builder::asks_marked_picture_extras("count them", part));
  // The tools must be an array. A bare string, even one naming the right tool, counts as no tools,
  // so the request for a total area goes unanswered.
  part.props = Value{{"tools", "area"}};
  EXPECT_EQ(builder::asks_marked_picture_extras("total area", part), std::nullopt);
}

}  // namespace
