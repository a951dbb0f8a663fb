// What a request asks for, read by its words: each word of a list the
// request-phrase rules read, put into a request, makes the rule answer as
// its list says, and the request without it answers otherwise.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "builder_word_cases.hpp"
#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/phrases/printed_things.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/phrases/workings_on_tool.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"

namespace word_lists_asks {
namespace {

namespace b = quorvel::builder;
using word_cases::expect_cases;
using word_cases::text_of;
using word_cases::yes_no;

// ---- booking charts and writing jobs --------------------------------------

std::string booking_chart(const std::string& words) {
  // The phrases carry their own leading space, and some a closing one, so the words passed in have
  // a space at each end too. A phrase at the edge of a request would otherwise lack a space it is
  // spelled with.
  return yes_no(b::asks_for_booking_chart(words));
}
std::string slot_minutes(const std::string& words) {
  // Gives the minutes as digits, or none when the words speak of no slots, so a missing answer
  // can't be mistaken for a length of 0.
  return text_of(b::slot_minutes_from_words(words));
}

// The first three lists serve one rule with two ways to a yes. A booking sheet phrase is enough by
// itself: day planner with holds no booking word and still counts. A chart phrase needs a booking
// word beside it, so each of those two lists is tried in a frame that already holds the other
// half: the trailer is hired out when chart phrases are tried, and its availability is shown when
// booking words are tried. Without the missing half both frames answer no.
TEST(BookingWordLists, EachWordDoesWhatItsListSays) {
  // Bookings in slots gives 15 by the word slots, and with ten minute put in, the named length
  // wins and gives 10. The frames for the quarter hour, twenty minutes and half hour say blocks
  // instead, which names no slots, so their bare answer is none and a 15 for a quarter hour has to
  // come from its own phrase. A trade alone also gives 15, and a stay word takes that away again:
  // tutor gives 15, tutor with cabin gives none.
  expect_cases({
      {"kBookingSheetPhrases",
       booking_chart,
       " i need{} for the shop ",
       {" appointment book", " booking sheet", " bookings sheet", " appointments for the day", " my appointments",
        " book appointments", " book clients", " book my clients", " book a slot", " time slots", " booking slots",
        " book the court", " court bookings", " day planner with"},
       "yes",
       "no"},
      {"kBookingChartPhrases",
       booking_chart,
       " we hire out the trailer{} ",
       {" booking chart",     " bookings chart",   " chart of bookings",       " down the side",    " across the top",
        " block out",         " blocked out",      " who has the car",         " who has the ute",  " who has it when",
        " who s got it when", " see what is free", " see what s free",         " which are free",   " availability",
        " booked on which",   " which nights",     " which days it is booked", " double book",      " double-book",
        " same night",        " same day twice",   " on the same day",         " at the same time", " clash"},
       "yes",
       "no"},
      {"kBookingWords",
       booking_chart,
       " show the availability of the trailer{} ",
       {" book", " hire", " reserve", " stay", " nights", " rental", " rent out", " lend", " borrow", " roster",
        " appointment", " slot"},
       "yes",
       "no"},
      // Named lengths come before the slots the words speak of.
      {"kTenMinutePhrases",
       slot_minutes,
       " bookings in{} slots ",
       {" 10 minute", " ten minute", " 10-minute", " ten-minute"},
       "10",
       "15"},
      {"kQuarterHourPhrases",
       slot_minutes,
       " bookings in{} blocks ",
       {" 15 minute", " fifteen minute", " 15-minute", " fifteen-minute", " quarter hour", " quarter-hour",
        " quarter of an hour", " 15 min"},
       "15",
       "none"},
      {"kTwentyMinutePhrases",
       slot_minutes,
       " bookings in{} blocks ",
       {" 20 minute", " twenty minute", " 20-minute", " twenty-minute"},
       "20",
       "none"},
      {"kHalfHourPhrases",
       slot_minutes,
       " bookings in{} blocks ",
       {" half hour", " half-hour", " half an hour", " 30 minute", " thirty minute", " 30-minute", " thirty-minute",
        " 30 min"},
       "30",
       "none"},
      {"kHourPhrases",
       slot_minutes,
       " bookings{} ",
       {" by the hour", " hourly", " hour slots", " one hour slots", " an hour at a time", " hour-long", " per hour",
        " each hour"},
       "60",
       "none"},
      {"kSlotPhrases",
       slot_minutes,
       " bookings for the{} ",
       {" time slot", " timeslot", " time slots", " slots", " appointment", " appointments", " o clock", " what time",
        " session time", " lesson time", " at what time", " times of day", " hour by hour"},
       "15",
       "none"},
      {"kTradeWords",
       slot_minutes,
       " bookings for my{} clients ",
       {" hairdresser",
        " hair salon",
        " salon",
        " barber",
        " gardener",
        " gardening round",
        " tutor",
        " tutoring",
        " lessons",
        " physio",
        " massage",
        " therapist",
        " clinic",
        " dentist",
        " vet ",
        " mechanic",
        " workshop bookings",
        " groomer",
        " grooming",
        " cleaner",
        " cleaning round",
        " beautician",
        " nail",
        " tattoo",
        " personal trainer",
        " driving instructor",
        " driving lessons",
        " consult",
        " court ",
        " courts ",
        " studio time",
        " rehearsal room",
        " meeting room",
        " handyman",
        " mowing round",
        " window cleaning",
        " dog walking",
        " photographer",
        " counsellor"},
       "15",
       "none"},
      // A trade that books stays books no slots.
      {"kStayPhrases",
       slot_minutes,
       " bookings for the tutor{} ",
       {" night",           " nights",      " stay",        " stays",
        " check in",        " check-in",    " check out",   " checkout",
        " arrive",          " arrival",     " by the day",  " for the day",
        " for the weekend", " for a week",  " days i need", " day at a time",
        " accommodation",   " motel",       " cabin",       " bach ",
        " holiday house",   " holiday let", " guest house", " caravan",
        " campsite",        " camp site",   " airbnb",      " bed and breakfast"},
       "none",
       "15"},
  });
}

// The two numbers alone are not read as hours. The frame keeps 9 to 5 in place throughout, and the
// answer changes from none to a span when one of the lead words stands before it.
TEST(BookingWordLists, OpeningHoursNeedTheirLeadWord) {
  const auto hours = [](const std::string& words) {
    const auto found = b::opening_hours_from_words(words);
    // The pair is in minutes after midnight, opening first. 9 to 5 gives 540-1020, since 9 times
    // 60 is 540 and 17 times 60 is 1020: the 5 is read as five in the afternoon.
    return found ? std::to_string(found->first) + "-" + std::to_string(found->second) : std::string("none");
  };
  expect_cases({{"kOpeningLeadWords",
                 hours,
                 " the shop is {} 9 to 5 ",
                 {"from", "between", "open", "hours", "work", "start"},
                 "540-1020",
                 "none"}});
}

// The answer is the job's title, the same Translate it that the wiring pass puts on the button it
// adds. One frame serves all four lists, so the phrase put in is the sole thing that can pick the
// job, and a phrase moved to another list shows up as a wrong title.
TEST(WritingJobWordLists, EachWordNamesItsJob) {
  const auto job = [](const std::string& words) { return text_of(b::asks_for_writing_job(words)); };
  // The bare frame speaks of a button and of notes and still answers none, so neither word counts
  // as a job. A phrase that ends in a space, such as write me, leaves two spaces before the rest
  // of the frame, and the rule has to find it there too.
  expect_cases({
      {"kTranslatePhrases",
       job,
       " a button to{} the notes ",
       {" translate", " translation", " into english", " into french", " into spanish"},
       "Translate it",
       "none"},
      {"kSumUpPhrases",
       job,
       " a button to{} the notes ",
       {" summarise", " summarize", " sum it up", " a summary of", " boil it down", " the gist"},
       "Sum it up",
       "none"},
      {"kTidyUpPhrases",
       job,
       " a button to{} the notes ",
       {" fix the spelling", " fix my spelling", " tidy up my", " tidy it up", " make it clear", " clean up my",
        " correct my", " proofread", " reword", " rewrite", " sound more "},
       "Tidy it up",
       "none"},
      {"kWriteItPhrases",
       job,
       " a button to{} the notes ",
       {" write me ", " writes me ", " write it for me", " have it write", " it to write", " like it to write",
        " draft me ", " draft a reply", " draft the ", " compose "},
       "Write it",
       "none"},
  });
}

// ---- random picks -------------------------------------------------------------

std::string roll(const std::string& text) {
  // Writes a pick as count, range and options in one line, so a case can state the whole roll: one
  // die is 1 of 1-6, and a coin is 1 of 0-0 Heads Tails.
  const auto pick = b::random_pick_from_words(text);
  if (!pick) return "none";
  std::string out = std::to_string(pick->count) + " of " + std::to_string(pick->low) + "-" + std::to_string(pick->high);
  // The coin leaves low and high at 0, so its meaning lies in the options, which must be part of
  // the text compared.
  for (const std::string& option : pick->options) out += " " + option;
  return out;
}

TEST(RandomPickWordLists, EachWordAsksForItsRoll) {
  // The verb is not enough: to throw something for the board game gives none until die, dice or
  // dices is put in. All three give a single die, as the count stays 1 for the plural. The number
  // phrases come out as 1-6 because the frame names no bounds, so number between with no figures
  // after it also gives 1 of 1-6.
  expect_cases({
      {"kCoinPhrases",
       roll,
       "toss a{} for who goes first",
       {" coin", " heads or tails"},
       "1 of 0-0 Heads Tails",
       "none"},
      {"kDiceWords", roll, "throw the {} for the board game", {"die", "dice", "dices"}, "1 of 1-6", "none"},
      {"kRandomNumberPhrases",
       roll,
       "give us a{} for the raffle",
       {" random number", " number at random", " number between", " number from ", " lucky number", " pick a number",
        " a number out of"},
       "1 of 1-6",
       "none"},
  });
}

// ---- the part a request names outright --------------------------------------

std::string named_kind(const std::string& request) {
  const auto part = b::special_part_for_request(request);
  return part ? part->kind : "none";
}
// Adds the title after the kind, for the lists that shape the title: the box's leads and the
// filler words.
std::string named_part(const std::string& request) {
  const auto part = b::special_part_for_request(request);
  return part ? part->kind + " " + part->title : "none";
}
std::string board(const std::string& words) {
  // The rule is given words with a space at both ends, whereas special_part_for_request is tried
  // on requests without that leading space.
  return yes_no(b::asks_for_board(words));
}
std::string wheel(const std::string& words) {
  return yes_no(b::asks_for_wheel(words));
}
std::string one_at_a_time(const std::string& words) {
  return yes_no(b::asks_one_at_a_time(words));
}

// special_part_for_request gives one part or nothing, and its lists pull both ways. Some words
// bring a part, some do so beside a word of a second list, and some take away the part that the
// rest of the request would give. For the last sort the frame asks for a part outright, so the
// answer with the word is none and the answer without it is the kind, as for a voice note with lap
// after it.
TEST(NamedPartWordLists, EachWordNamesItsPart) {
  // Sound needs two halves unless one phrase says it all. Record each by itself gives none and
  // needs a word such as birdsong, and singing every week needs a phrase such as record myself. A
  // writing box with no lead to a title is called Notes; a lead in front of shopping plans turns
  // those words into the title. The filler cases expect the same answer with and without the word:
  // a filler left at the end is cut, while the of inside Kanban of jobs stays.
  expect_cases({
      {"kRecordingPhrases",
       named_kind,
       "a{} for the kids",
       {" voice note", " voice memo", " record sound", " sound recording", " recording of ", " recordings of ",
        " audio"},
       "media.audio",
       "none"},
      {"kSoundWords",
       named_kind,
       "i want to record each{} one",
       {" voice", " sound",     " audio",  " sing",    " song",    " play back", " playback", " play it", " listen",
        " hear ", " pronounc",  " speak",  " spoken",  " saying ", " tune",      " music",    " accent",  " memo",
        " clip",  " recording", " myself", " rehears", " practis", " practic",   " birdsong", " call "},
       "media.audio",
       "none"},
      {"kRecordPhrases",
       named_kind,
       "i sing and{} every week",
       {" record them", " record her", " record him", " record myself", " record each", " record a ", " to record "},
       "media.audio",
       "none"},
      {"kNotRecordingPhrases",
       named_kind,
       "a voice note{} ",
       {" record a visit", " record the date", " record of ", " lap"},
       "none",
       "media.audio"},
      {"kTimingPhrases",
       named_kind,
       "give me{}, for my runs",
       {" stopwatch", " a timer", " timer ", " to time ", " time how long", " times how long", " start and stop",
        " time each ", " time my ", " time the ", " count down", " countdown timer"},
       "action.timer",
       "none"},
      {"kNotTimerPhrases",
       named_kind,
       "a countdown timer of{} the party",
       {" days until", " days left", " days to "},
       "none",
       "action.timer"},
      {"kListStarts",
       named_kind,
       "{}laps timed with a stopwatch",
       {" a table of ", " table of ", " a list of ", " list of ", " the table of "},
       "none",
       "action.timer"},
      {"kBoxPhrases",
       named_kind,
       "i want{} ideas",
       {" a box to write", " a place to write", " a space to write", " somewhere to write", " room to write",
        " a writing box", " a notes box", " a big box for", " a large box for", " a box for the ", " a space for the ",
        " a place for the ", " a space under ", " a box under "},
       "input.markdown",
       "none"},
      {"kBoxTitleLeads",
       named_part,
       "a writing box{}shopping plans",
       {" for the ", " to write down the ", " to write the ", " to write down ", " to write up ", " to write "},
       "input.markdown Shopping plans",
       "input.markdown Notes"},
      // Left off the end of the box's title.
      {"kBoxFillerWords",
       named_part,
       "a writing box for the plans {}",
       {"a", "an", "on", "of", "to", "in", "so", "as", "by", "at", "it", "the", "for", "and", "that", "with", "from",
        "each", "what"},
       "input.markdown Plans",
       "input.markdown Plans"},
      {"kButtonFillerWords",
       named_part,
       "a kanban of jobs {}",
       {"a",  "an",  "on",  "of",  "to",  "in",   "so",   "as",   "by",   "at",
        "it", "the", "for", "and", "one", "that", "with", "from", "into", "each"},
       "data.kanban Kanban of jobs",
       "data.kanban Kanban of jobs"},
      {"kMarkingPhrases",
       named_kind,
       "i want{} for the shed",
       {" floor plan", " site plan", " seating plan", " a plan to mark", " a picture to mark", " a photo to mark",
        " mark on a picture", " mark on the picture", " mark on a photo", " mark on the plan", " a diagram to mark",
        " body chart", " a sketch to mark"},
       "media.marked_picture",
       "none"},
      {"kCardPhrases",
       named_kind,
       "i want{} for french verbs",
       {" a card ", " flash card", " flashcard", " one at a time", " kept back", " hidden until",
        " with the answer hidden", " with the meaning hidden"},
       "data.card",
       "none"},
  });
}

// The answers are yes or no, and three of the five detectors want two kinds of word at once. Their
// lists are tried in pairs, with the frame holding one half and the word bringing the other. Who
// owes whom and dragging to scale need a single phrase, so their frames hold nothing but a plain
// subject: a kitty for the flat, the furniture.
TEST(NamedPartWordLists, EachWordCountsForItsDetector) {
  const auto who_owes = [](const std::string& words) { return yes_no(b::asks_who_owes_whom(words)); };
  const auto to_scale = [](const std::string& words) { return yes_no(b::asks_to_drag_to_scale(words)); };
  // Move the card gives no until board, kanban or column joins it, and a wheel gives no until
  // something such as spin or names on does. For steps, a pace phrase and a thing to do are both
  // wanted. The words that mean something else outweigh a full match: a board for the jobs is a
  // yes, board game after it makes a no, and so do steering wheel for a wheel to spin and quiz for
  // steps one at a time.
  expect_cases({
      {"kBoardPhrases",
       board,
       " a list of jobs in each column{} ",
       {" a board ", " board with ", " board where", " board that", " kanban", " move it across", " move them across",
        " move the card", " move a card", " cards i can move", " drag it to", " drag them to", " from one column to",
        " column for each stage", " columns for to do", " moves from ", " move from "},
       "yes",
       "no"},
      {"kBoardWords", board, " move the card{} ", {" board", " kanban", " column"}, "yes", "no"},
      {"kNotBoardPhrases",
       board,
       " a board for the jobs{} ",
       {" board game", " on board", " notice board", " whiteboard", " surfboard", " skateboard", " cardboard",
        " board meeting", " the board of", " scoreboard"},
       "no",
       "yes"},
      {"kWheelWords", wheel, " spin the{} for names ", {" wheel", " spinner"}, "yes", "no"},
      {"kSpinPhrases",
       wheel,
       " a wheel{} ",
       {" spin", " names on", " stops on", " stop on", " land on", " lands on", " of names", " of fortune", " turn it"},
       "yes",
       "no"},
      {"kOtherWheelPhrases",
       wheel,
       " a wheel to spin{} ",
       {" steering wheel", " wheels ", " wheelbarrow", " wheelchair", " wheel nut", " ferris", " wheel alignment",
        " spare wheel", " wheel bearing", " potter"},
       "no",
       "yes"},
      {"kPacePhrases",
       one_at_a_time,
       " the steps of the recipe{} ",
       {" one at a time", " one step at a time", " step by step", " one by one", " walk me through",
        " walks me through", " take me through", " takes me through", " go through them", " goes through them",
        " one after another", " one after the other", " in order one"},
       "yes",
       "no"},
      {"kThingToDoWords",
       one_at_a_time,
       " show me each{} one by one ",
       {" step", " check", " task", " job", " routine", " procedure", " instruction", " stage", " item", " chore",
        " thing to do", " things to do"},
       "yes",
       "no"},
      {"kQuizWords",
       one_at_a_time,
       " the steps one at a time{} ",
       {" card", " question", " answer", " quiz", " guess", " hidden", " meaning", " spell", " flash"},
       "no",
       "yes"},
      {"kWhoOwesPhrases",
       who_owes,
       " a kitty for the flat{} ",
       {" who owes who",
        " who owes whom",
        " owes who ",
        " owes whom",
        " who owes what",
        " who owes how much",
        " owe each other",
        " owes each other",
        " settle up",
        " settling up",
        " square up",
        " squares up",
        " split the bill",
        " split the cost",
        " splits the cost",
        " split evenly",
        " split equally",
        " split it between",
        " split between us",
        " split it evenly",
        " even shares",
        " equal shares",
        " divide the cost",
        " share the cost",
        " shares the cost",
        " go halves",
        " what each of us owes",
        " what everyone owes",
        " what each person owes",
        " how much each of us owes",
        " how much everyone owes",
        " who is owed"},
       "yes",
       "no"},
      {"kDragToScalePhrases",
       to_scale,
       " the furniture{} ",
       {" to scale", " drag ", " drag them", " drag it", " drag the ", " dragging", " move them around",
        " move things around", " shuffle them around", " see if it fits", " see if they fit", " see what fits",
        " whether it fits", " will it fit", " would fit", " scale drawing", " scaled plan", " lay it out",
        " lay them out"},
       "yes",
       "no"},
  });
}

// ---- one chosen piece looked at again --------------------------------------

std::string single_part(const std::string& request, std::string_view kind) {
  // The rule looks again at a choice of one piece, so the list handed over holds a single piece
  // with nothing set but its kind.
  quorvel::library::Piece piece;
  piece.kind = kind;
  const std::vector<quorvel::library::Piece> pieces{piece};
  // The request goes in twice, as it is and with a space put at each end, so that a phrase spelled
  // with its spaces can be found at the start or the end too.
  const auto outcome = b::print_or_note_for_single_part(request, " " + request + " ", pieces);
  // The piece is read for Replace alone; for the other two the kind of outcome is the whole
  // answer.
  switch (outcome.kind) {
    case b::SinglePartOutcome::Kind::Keep: return "keep";
    case b::SinglePartOutcome::Kind::Replace: return "replace with " + outcome.piece.kind;
    case b::SinglePartOutcome::Kind::PlaceNothing: return "place nothing";
  }
  return "?";
}

// One rule is tried on two kinds of piece. A figure gives way to action.export when the request
// wants it printed or saved, and a card gives way to nothing when the request is about a reminder
// or a generated report. The row flags come from a rule of their own that takes no piece.
TEST(SinglePartWordLists, EachWordDecidesWhatBecomesOfThePiece) {
  const auto figure = [](const std::string& request) { return single_part(request, "viz.metric"); };
  const auto card = [](const std::string& request) { return single_part(request, "layout.card"); };
  const auto flags = [](const std::string& request) { return yes_no(b::asks_to_flag_rows(request)); };
  // An alert word and a condition are needed together: the card is kept when the request says when
  // the rent is late but has no alert word, and also when it says remind me with no condition, but
  // remind with when places nothing. A report phrase such as suggest does so by itself. The
  // row-flag phrases keep their apostrophes, as in who hasn't, where the booking lists spell who s
  // got it when, so that rule must be given the request with its apostrophes left in.
  expect_cases({
      {"kPrintOrSavePhrases",
       figure,
       "a total I can{} each month",
       {" print", " pdf", " save as", " download"},
       "replace with action.export",
       "keep"},
      {"kAlertWords",
       card,
       "a card to{} me when the rent is late",
       {" remind", " warn", " alert", " notif", " alarm", " flag"},
       "place nothing",
       "keep"},
      {"kConditionWords",
       card,
       "a card to remind me{} rent",
       {" when ", " if ", " due", " before ", " overdue", " expir", " days", " runs out", " run out", " low", " over ",
        " past ", " late", " missed", " clash"},
       "place nothing",
       "keep"},
      {"kGeneratedReportPhrases",
       card,
       "a card that{} the weekly plan",
       {" generate", " draft ", " drafts ", " assemble", " report for", " report to", " checker", " checks ",
        " check that", " works out which", " work out which", " suggest", " recommend", " automatic"},
       "place nothing",
       "keep"},
      {"kFlagRowPhrases",
       flags,
       "the bills{} ok",
       {" flag",           " highlight",     " colour",       " color",
        " red ",           " amber",         " green ",       " overdue",
        " running low",    " run low",       " low on",       " below ",
        " under the ",     " over the ",     " over budget",  " exceed",
        " due soon",       " coming up",     " expir",        " out of date",
        " warn",           " unpaid",        " missing",      " late ",
        " mark the",       " show me which", " stand out",    " at a glance which",
        " reorder",        " restock",       " run out",      " running out",
        " run short",      " tell me which", " tell me what", " tell me when",
        " who hasn't",     " who has not",   " still owes",   " haven't paid",
        " not yet ",       " past due",      " behind",       " remind",
        " alert me",       " an alert",      " nudge",        " is due",
        " are due",        " falls due",     " comes due",    " when it's time",
        " when it is time"},
       "yes",
       "no"},
  });
}

// ---- work on a picture ---------------------------------------------------------

std::string picture_works(const std::string& words) {
  const auto works = b::picture_work_from_words(words);
  if (!works) return "none";
  std::string out;
  // The works are joined in the order the rule gives them, so a case fixes the order as well as
  // the names.
  for (const std::string& work : *works) out += (out.empty() ? "" : " ") + work;
  return out;
}

// Three things are weighed: a picture, a touch and the work wanted. Area, length and angle are
// tried with all three, and the touch list shows that area is not given without one: a plan and an
// area alone are none, and with trace they give area. Stamps and drawing need a picture and their
// own phrase, with no touch word in the frame.
TEST(PictureWorkWordLists, EachWordAsksForItsWork) {
  // A sign asks for two phrases of its own kind, one that puts it on and one that moves it. The
  // first list is tried with move it already there, and the second with overlay the sign already
  // there, so either half alone is none. All the drawing phrases give the same answer, draw words,
  // whether they speak of scribbles or of circles.
  expect_cases({
      {"kPictureWords",
       picture_works,
       " a stamp on each tree in the{} please",
       {" plan ", " plans ", " photo", " picture", " image", " drawing ", " diagram", " scan ", " screenshot",
        " blueprint", " homework"},
       "stamp",
       "none"},
      {"kTouchWords",
       picture_works,
       " the plan to{} each room for its area ",
       {" click", " press on", " tap on", " trace", " draw round", " go round", " mark out", " point to", " point at"},
       "area",
       "none"},
      {"kStampPhrases",
       picture_works,
       " the photo of the garden with{} tree ",
       {" stamp", " a mark for each", " mark for each", " dot for each", " little mark", " different mark",
        " mark each one", " tick and a cross", " ticks and crosses", " put a dot"},
       "stamp",
       "none"},
      {"kAreaPhrases",
       picture_works,
       " trace the rooms on the plan for{} ",
       {" area", " square metre", " square meter", " sq m", " how big", " acres", " hectares",
        " the size of each room"},
       "area",
       "none"},
      {"kLengthPhrases",
       picture_works,
       " trace the fence on the plan for{} it ",
       {" how long", " length of", " distance", " how far it is", " measure the", " metres of"},
       "length",
       "none"},
      {"kAnglePhrases",
       picture_works,
       " trace the pipe in the photo for the{} ",
       {" angle", " degrees", " bends"},
       "angle",
       "none"},
      {"kDrawPhrases",
       picture_works,
       " the photo of the homework to{} ",
       {" write on", " draw on", " in red", " circle round", " circles round", " mark it up", " annotate", " scribble",
        " words in the margin", " ticks crosses"},
       "draw words",
       "none"},
      {"kSignPhrases",
       picture_works,
       " a photo of the shop front to{} and move it ",
       {" put their sign on", " put the sign on", " put a sign on", " sign on it", " put their logo", " put the logo",
        " overlay", " mock up", " what a sign will look like", " what the sign will look like"},
       "sign",
       "none"},
      {"kSignMovePhrases",
       picture_works,
       " a photo of the shop to overlay the sign and{} it ",
       {" move", " size", " drag", " look"},
       "sign",
       "none"},
  });
}

// The notes are about a part that the tool already has, so the rule is given that part along with
// the request. Each phrase asks for something the part can do, and the answer is a note that names
// the part by its title; a request with none of these phrases gives no note.
TEST(PictureWorkWordLists, EachWordAsksForWhatThePartDoesAlready) {
  quorvel::core::WidgetNode plan;
  plan.widget_type = "media.picture_work";
  plan.title = "Garden plan";
  plan.props = quorvel::core::json::Value{{"tools", {"area", "stamp"}}};
  const auto extra = [&](const std::string& request) {
    const auto note = b::asks_marked_picture_extras(request, plan);
    // Keeps the note up to its first colon and twelve characters after the colon and its space,
    // enough to tell the four notes apart while their later wording may change: Save the mar for a
    // marked copy, once two sha for a total. The cut is at the first colon, so the part's title
    // must not hold one.
    return note ? note->substr(0, note->find(':')) + ": " + note->substr(note->find(':') + 2, 12) : "none";
  };
  // The curly quotes are part of the note and are checked with the title. The four lists share one
  // part and nearly one frame, so the words after the colon show which list was read.
  expect_cases({
      {"kSaveMarkedPhrases",
       extra,
       "please{} when done",
       {" save the marked", " save it as a new picture", " as a new picture", " save a copy of the marked",
        " keep the clean one", " send back the marked"},
       "\u201CGarden plan\u201D does that already: Save the mar",
       "none"},
      {"kAreaOnPlanPhrases",
       extra,
       "please{} for me",
       {" name and area on the plan", " write each room", " write the area on", " label each room", " name on the plan",
        " area on the plan"},
       "\u201CGarden plan\u201D does that already: each shape y",
       "none"},
      {"kAreasAddedPhrases",
       extra,
       "please{} for me",
       {" add all the rooms up", " add them all up", " total of all the rooms", " total area", " add the rooms up",
        " add up all the areas"},
       "\u201CGarden plan\u201D does that already: once two sha",
       "none"},
      {"kStampCountPhrases",
       extra,
       "please{} for me",
       {" count them", " count each kind", " how many of each"},
       "\u201CGarden plan\u201D does that already: each kind of",
       "none"},
  });
}

// ---- things printed for each row ----------------------------------------------

std::string printed(const std::string& words) {
  // An empty answer becomes none; otherwise the title is compared whole, so Pay slip and Labels
  // must be spelled as the rule spells them.
  return text_of(b::printed_thing_title(words));
}

// There are two ways to a printed thing. A phrase of the letter list gives a title by itself, and
// a printed noun gives one beside a word for printing or a phrase for how many go on a page.
// Writing-job phrases and words of another meaning cancel it, so a letter to be drafted and a sim
// ticket are not printed things.
TEST(PrintedThingWordLists, EachWordDecidesWhatIsPrinted) {
  // Tells just whether there is a title, since the letter list mixes letters, invoices, receipts,
  // name tags and cards, which need not share one title.
  const auto any_title = [](const std::string& words) { return b::printed_thing_title(words) ? "printed" : "none"; };
  // Vouchers for the stall is none, print vouchers gives Voucher, and so does vouchers to a page
  // with no word for printing. The noun cases go one family at a time because the title comes from
  // the noun: payslip and slips both give Pay slip, and tag, sticker and badge all give Labels. In
  // the writing-job frame the bare text runs together as tenantthe, which does no harm, as the
  // letter phrase ends before it.
  expect_cases({
      {"kLetterPhrases",
       any_title,
       " i want{} my tenants ",
       {" letter to each",
        " letter for each",
        " letters to each",
        " letters to all",
        " letter to every",
        " letter for every",
        " letter for the ",
        " form letter",
        " mail merge",
        " standard letter",
        " same letter",
        " a certificate for",
        " certificate for each",
        " print a letter",
        " print the letter",
        " reminder letter",
        " thank you letter",
        " thank-you letter",
        " a letter that says",
        " a letter with their",
        " a letter with the ",
        " an invitation for each",
        " invitation to each",
        " letter for whichever",
        " letter for whoever",
        " letter for who",
        " a letter for ",
        " letter to whichever",
        " letter to whoever",
        " filled in for",
        " with their name filled",
        " with the gaps",
        " address labels",
        " sheet of labels",
        " print labels",
        " labels for ",
        " mailing labels",
        " a label for each",
        " labels to print",
        " print the labels",
        " proper invoice",
        " make an invoice",
        " print an invoice",
        " produce an invoice",
        " invoice for each",
        " invoice i can",
        " invoice to send",
        " invoice to print",
        " into an invoice",
        " an invoice for ",
        " print a receipt",
        " receipt for each",
        " receipt for the",
        " give them a receipt",
        " proper receipt",
        " tax receipt",
        " a receipt i can",
        " receipt to print",
        " a receipt for ",
        " name tag",
        " name badge",
        " tag for each",
        " tags for ",
        " gift tags",
        " seed labels",
        " plant labels",
        " pen card",
        " a card for each",
        " cards for each",
        " place cards",
        " a slip for each",
        " voucher for each",
        " ticket for each",
        " a sign for each",
        " print one for each",
        " printed for each",
        " print out for each",
        " a certificate",
        " quote for each",
        " a quote i can",
        " statement for each",
        " print labels",
        " labels for my",
        " labels for the",
        " label each",
        " print a label",
        " print the tags",
        " print tags",
        " tags to print",
        " cards to print",
        " print cards",
        " print a card",
        " a card to print",
        " print them as cards",
        " print the cards"},
       "printed",
       "none"},
      {"kWritingJobPhrases",
       printed,
       " a letter for each tenant{}the notes ",
       {" write me ", " writes me ", " draft ", " drafts ", " help me write ", " helps me write ", " word it ",
        " turn my ", " turns my ", " from my notes ", " polite ", " politer", " sound better", " in better words",
        " rewrite"},
       "none",
       "Letter"},
      {"kPrintWords",
       printed,
       " {} vouchers for the stall ",
       {"print", "prints", "printed", "printing", "printable"},
       "Voucher",
       "none"},
      {"kOtherMeaningWords",
       printed,
       " print {} tickets ",
       {"sim", "flash", "debit", "score", "credit", "memory", "raffle", "playing", "parking", "lottery", "speeding"},
       "none",
       "Ticket"},
      {"kPerPagePhrases",
       printed,
       " vouchers{} ",
       {" to a page", " to a sheet", " per page", " per sheet", " to the page", " on a page", " on a sheet",
        " to an a4"},
       "Voucher",
       "none"},
      // Each printed noun gives its family's title.
      {"kPrintedNouns", printed, " printing {} now ", {"ticket", "tickets"}, "Ticket", "none"},
      {"kPrintedNouns", printed, " printing {} now ", {"slip", "slips", "payslip", "payslips"}, "Pay slip", "none"},
      {"kPrintedNouns", printed, " printing {} now ", {"card", "cards"}, "Card", "none"},
      {"kPrintedNouns",
       printed,
       " printing {} now ",
       {"badge", "badges", "tag", "tags", "label", "labels", "sticker", "stickers"},
       "Labels",
       "none"},
      {"kPrintedNouns", printed, " printing {} now ", {"voucher", "vouchers", "coupon", "coupons"}, "Voucher", "none"},
      {"kPrintedNouns", printed, " printing {} now ", {"certificate", "certificates"}, "Certificate", "none"},
      {"kPrintedNouns",
       printed,
       " printing {} now ",
       {"invitation", "invitations", "invite", "invites"},
       "Invitation",
       "none"},
      {"kPrintedNouns", printed, " printing {} now ", {"receipt", "receipts"}, "Receipt", "none"},
      {"kPrintedNouns", printed, " printing {} now ", {"statement", "statements"}, "Statement", "none"},
      {"kPrintedNouns", printed, " printing {} now ", {"notice", "notices"}, "Notice", "none"},
  });
}

// ---- looking up, buttons for each thing, pasted lines ----------------------

std::string joined_items(const std::optional<std::vector<std::string>>& items) {
  if (!items) return "none";
  std::string out;
  // Items are told apart by a bar, since an item can hold spaces itself: Wins|Lossesdraws too is
  // two items, the second of two words.
  for (const std::string& item : *items) out += (out.empty() ? "" : "|") + item;
  return out;
}

// Five rules share this table. Fetching and marking right or wrong give yes or no from one phrase;
// buttons per thing give the list of names; pulling out gives a line of text; pasting needs a
// paste word and a sign that the text falls into rows.
TEST(LookupWordLists, EachWordDoesWhatItsListSays) {
  const auto fetch = [](const std::string& text) { return yes_no(b::asks_to_fetch(text)); };
  const auto per_item = [](const std::string& words) {
    return joined_items(b::asks_for_button_per_item(words, {}, {}, false));
  };
  const auto right_or_wrong = [](const std::string& text) { return yes_no(b::asks_to_mark_right_or_wrong(text)); };
  // The answer is text already, so it needs no yes_no. Notes is passed in and comes back in small
  // letters, alone when no phrase says what to pull out, and followed by a colon and the wanted
  // things when one does.
  const auto pull_out = [](const std::string& words) { return b::asks_to_pull_out_items(words, "Notes"); };
  const auto paste = [](const std::string& words) { return yes_no(b::asks_to_paste_lines(words)); };
  // Names for buttons are read from the start phrase on and parted at the word and: wins and
  // losses and draws gives three. A stop phrase ends the names, so which after losses leaves
  // Wins|Losses; without one the rest of the line is taken as part of the last name. Pasting the
  // text by itself is a no, and each line after it makes a yes, just as my bank lines needs pasted
  // before it.
  expect_cases({
      {"kFetchPhrases",
       fetch,
       " my books and{} please ",
       {" have it find ",
        " has it find ",
        " it finds the ",
        " it find the ",
        " find the title",
        " find out the ",
        " look up ",
        " looks up ",
        " look it up",
        " looked up",
        " fetch",
        " get the latest",
        " gets the latest",
        " get today s",
        " gets today s",
        " fill in the rest",
        " fills in the rest",
        " pull in ",
        " pulls in ",
        " check online",
        " from the internet",
        " from the web",
        " whether that flight",
        " is on time",
        " find the botanical",
        " find its ",
        " finds its "},
       "yes",
       "no"},
      {"kButtonPerItemStarts",
       per_item,
       " i want{}wins and losses and draws ",
       {" buttons for ", " button each for ", " a button for each of ", " buttons to count "},
       "Wins|Losses|Draws",
       "none"},
      {"kButtonPerItemStops",
       per_item,
       " buttons for wins and losses{}draws too",
       {"  and i ", " and i want", " and i need", " and it ", " so i ", " so that", " with the ", " that i ",
        " which "},
       "Wins|Losses",
       "Wins|Lossesdraws too"},
      {"kRightOrWrongPhrases",
       right_or_wrong,
       " the spelling words and{} each week ",
       {" i missed",       " missed it",      " if i miss ",    " say i missed", " got it wrong",  " i got wrong",
        " i get wrong",    " get it wrong",   " mark it right", " mark myself",  " mark whether",  " tick whether",
        " whether i knew", " i knew it",      " didn t know",   " did not know", " say whether i", " tell it whether",
        " knew it or not", " check myself",   " score myself",  " i got it or",  " got it or not", " whether i got",
        " say if i got",   " mark the ones i"},
       "yes",
       "no"},
      {"kPullOutPhrases",
       pull_out,
       " from each email{}the dates and places ",
       {" get just ", " pull out ", " and get ", " gives me ", " give me ", " have each ", " lists ", " list of "},
       "notes: the dates and places",
       "notes"},
      {"kPastePhrases",
       paste,
       " i{}, my bank lines ",
       {" paste ", " pasted ", " pasting ", " paste it", " copy in ", " copy and paste"},
       "yes",
       "no"},
      {"kPasteIntoRowsPhrases",
       paste,
       " i paste the text{}.",
       {" each one",       " for each",     " each line",     " every line",       " the lines",  " lines ",
        " all the ",       " list of ",     " the dates",     " dates and",        " items",      " split",
        " a row for each", " one row",      " each item",     " each of them",     " every one",  " pull out",
        " pulled out",     " get just the", " action points", " each transaction", " ingredients"},
       "yes",
       "no"},
  });
}

// A fact no outside source of the button's service covers is named; a
// service whose name holds the topic's source word covers it.
TEST(LookupWordLists, EachTopicsPhrasesNameItUnlessTheServiceCoversIt) {
  // Each topic has the label the answer must give, the phrases that bring it up, and the name of a
  // service that covers it, such as Tide tables or Fuel watch. A service name without the topic's
  // source word would leave the topic uncovered and fail the second check below.
  const struct {
    std::string_view label;
    std::vector<std::string_view> phrases;
    std::string_view covering_service;
  } topics[] = {
      {"tide times", {" tide", " tides", " tidal"}, "Tide tables"},
      {"share prices",
       {" share price", " shares ", " stock price", " stocks ", " shareholding", " asx", " ticker"},
       "Stock quotes"},
      {"what is in a food", {" carb", " calorie", " kilojoule", " nutrition", " protein", " sugar in"}, "Food facts"},
      {"the distance by road",
       {" distance by road", " road distance", " driving distance", " kilometres between", " km between",
        " how far it is from", " drive time", " driving time", " distance between"},
       "Route planner"},
      {"a business's registration", {" abn", " business register", " company number", " acn "}, "ABN lookup"},
      {"fuel prices", {" fuel price", " petrol price", " diesel price"}, "Fuel watch"},
      {"timetables",
       {" train time", " bus time", " timetable", " departures", " next train", " next bus", " ferry time"},
       "Transit times"},
      {"flights", {" flight", " arrivals board"}, "Flight status"},
      {"postcodes", {" postcode", " zip code"}, "Postcode finder"},
      {"the phase of the moon", {" moon phase", " full moon", " phase of the moon"}, "Moon calendar"},
      {"that kind of report",
       {" pollen", " uv index", " air quality", " fire danger", " river height", " river level", " dam level",
        " snow report", " surf report", " swell"},
       "Pollen count"},
      {"sports results", {" score", " results of the game", " fixtures", " ladder"}, "Sport scores"},
      {"that", {" recipe for", " lyrics", " chords for", " film ", " movie ", " cast of", " tv show"}, "Recipe box"},
      {"shop prices", {" price of ", " prices at ", " cheapest ", " on special", " in stock at "}, "Shop prices"},
  };
  for (const auto& topic : topics) {
    for (std::string_view phrase : topic.phrases) {
      const std::string text = " look up the" + std::string(phrase) + " for today ";
      // Weather covers none of these topics, so each phrase must bring its own topic's label. A
      // phrase taken for another topic would show here as the wrong label.
      EXPECT_EQ(text_of(b::uncovered_lookup_topic(text, "Weather")), topic.label) << text;
      // The same words with a covering service must give none, so the phrase alone does not make a
      // topic uncovered.
      EXPECT_EQ(text_of(b::uncovered_lookup_topic(text, topic.covering_service)), "none") << text;
    }
  }
  EXPECT_EQ(text_of(b::uncovered_lookup_topic(" look up the weather for today ", "Weather")), "none");
}

// ---- notes on asks no tool meets ----------------------------------------------

std::string unmet_asks(const std::string& request) {
  // Each note constant is paired with a short name, so the cases need not repeat whole notes. The
  // table has a name for figures too, which no case below expects: were that note given, the
  // failure would say figures and not a question mark.
  const std::pair<std::string_view, std::string_view> kinds[] = {
      {b::kRemindersNote, "reminders"}, {b::kMessagesNote, "messages"},   {b::kOtherDevicesNote, "other devices"},
      {b::kToScaleNote, "to scale"},    {b::kWorkOutNote, "working out"}, {b::kUnmadeFigureNote, "figures"},
      {b::kLookUpNote, "looking up"},   {b::kWritingNote, "writing"},     {b::kPresetsNote, "presets"},
      {b::kTurningRotaNote, "turning rota"},
  };
  std::string out;
  for (const std::string& note : b::notes_for_unmet_asks(request)) {
    // Stays a question mark if the note matches none of the constants, so an unknown note fails
    // its case instead of going unseen.
    std::string kind = "?";
    for (const auto& [text, name] : kinds)
      if (note == text) kind = name;
    out += (out.empty() ? "" : ", ") + kind;
  }
  return out.empty() ? "none" : out;
}

// One neutral subject, the club's dues, runs through the lists, and by itself gives no note. The
// phrase put in is then the one reason for a note, and since all the notes are joined into the
// answer, a phrase that sets off a second note as well fails its case.
TEST(UnmetAskWordLists, EachWordGivesItsNote) {
  // Send a reminder stands in an entry of its own because it gives two notes, reminders first and
  // messages second. The last list works the other way: reminder after the dues gives reminders,
  // but reminder letter gives none, so the answers with and without are the same and a phrase
  // missing from the list could show as an unwanted note. The rota frame ends in this term, as
  // many of its phrases carry their own each week.
  expect_cases({
      {"kRemindAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" remind", " reminder", " notify me", " notifies me", " alert me", " an alert", " set an alarm", " alarm when",
        " alarm if", " nudge", " ping me", " warn me", " buzz me"},
       "reminders",
       "none"},
      {"kMessageAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" text the ",      " text them",      " text me",           " sms",
        " send an email",  " email them",     " email the ",        " emails the ",
        " send a message", " message them",   " whatsapp",          " sends the ",
        " sends it to",    " sends out ",     " sends a ",          " emails it",
        " email it to",    " and send ",      " then send ",        " and email ",
        " then email ",    " send the claim", " ask the neighbour", " asks the neighbour"},
       "messages",
       "none"},
      {"kMessageAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" send a reminder"},
       "reminders, messages",
       "none"},
      {"kOtherDeviceAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" share with", " shared with", " everyone can", " each member can", " members can", " parents can",
        " from their phone", " from their own", " sign up", " sign-up", " sign themselves", " log in", " online form",
        " vote"},
       "other devices",
       "none"},
      {"kToScaleAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" to scale", " drag ", " shaded map", " true size", " true sizes"},
       "to scale",
       "none"},
      {"kWorkOutAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" run the draw",
        " draw names",
        " draw lots",
        " pair each",
        " pair up",
        " pair them",
        " match each",
        " match them",
        " matched with",
        " allocate",
        " allot",
        " assign each",
        " assigns ",
        " work out which",
        " works out which",
        " work out who",
        " works out who",
        " suggest ",
        " suggests ",
        " recommends",
        " recommend a ",
        " recommend the ",
        " recommend which",
        " recommendation",
        " pick the next",
        " picks the next",
        " choose for me",
        " chooses ",
        " decide for",
        " decides ",
        " generate",
        " produce a",
        " produces a",
        " produce the",
        " automatically",
        " plan the route",
        " plans the route",
        " route plan",
        " calling tree that",
        " which evenings",
        " which days are free",
        " fair rotation",
        " rotate the",
        " whose turn"},
       "working out",
       "none"},
      {"kPresetAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" presets", " preset ", " preset times", " set times to", " times to choose from", " quick times"},
       "presets",
       "none"},
      {"kTurningRotaAskPhrases",
       unmet_asks,
       "the club's dues{} this term",
       {" turning each week", " turns each week", " turning every week", " turns every week", " rotating weekly",
        " rotates weekly", " rotate weekly", " rotating each week", " rotates each week", " in turn each week",
        " moves on each week", " turns weekly"},
       "turning rota",
       "none"},
      {"kLookUpAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" look up ", " looks up ", " find me ", " finds me ", " search the ", " fetch", " check online", " pulls in ",
        " pull in "},
       "looking up",
       "none"},
      {"kWritingAskPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" write the letter",
        " write a letter",
        " writes the",
        " write it for",
        " draft the",
        " draft a ",
        " drafts ",
        " translate",
        " translation",
        " in six languages",
        " languages to show",
        " make a quiz",
        " make a little quiz",
        " makes a quiz",
        " quiz me",
        " recap for",
        " summary for",
        " summarise",
        " summarize",
        " check the document",
        " checks the document",
        " checks a document",
        " check a document",
        " against the approved",
        " proofread",
        " reword",
        " rewrite"},
       "writing",
       "none"},
      // A reminder letter, email or note is something written, not a reminder.
      {"kReminderThingPhrases",
       unmet_asks,
       "the club's dues{} each week",
       {" reminder letter", " reminder email", " reminder notice", " reminder note", " reminder card",
        " letter reminding", " letters reminding", " email reminding", " note reminding"},
       "none",
       "none"},
  });
}

// A working-out sheet needs both a way to type something in and an answer that comes back. Each
// list is tried in a frame that holds the other half, so a no for the bare text shows that one
// half is not enough.
TEST(TypeInWordLists, EachWordMakesAWorkingOutSheet) {
  const auto sheet = [](const std::string& words) { return yes_no(b::asks_to_type_and_work_out(words)); };
  // The first frame has its answer in tells me but no typing, so it is a no until enter or key in
  // is put in. In the second frame type in is fixed, and calculate or give me brings the answer.
  expect_cases({
      {"kTypeInPhrases",
       sheet,
       " i{} the sizes and it tells me the paint ",
       {" type in", " types in", " typing in", " put in", " puts in", " punch in", " key in", " plug in", " tap in",
        " enter ", " fill in", " i give it", " feed in"},
       "yes",
       "no"},
      {"kWorkedOutAnswerPhrases",
       sheet,
       " i type in the sizes;{} the paint ",
       {" get ",        " gets ",        " tell me",      " tells me",      " be told",
        " told how",    " work out",     " works out",    " worked out",    " give me",
        " gives me",    " see how many", " see how much", " know how many", " know how much",
        " comes to",    " calculate",    " calculates",   " i want the ",   " and i want ",
        " want it to ", " show me",      " shows me",     " it gives",      " have it "},
       "yes",
       "no"},
  });
}

}  // namespace
}  // namespace word_lists_asks
