// The word lists the tool builder's rules read, word for word as the rules
// state them (the blanks a phrase carries included), one row a list. What
// each list does is held by the cases of the functions that read it
// (builder_word_lists_*_test.cpp and the readers' own tests).

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/recording_columns.hpp"
#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/phrases/counter_settings.hpp"
#include "quorvel/builder/phrases/date_words.hpp"
#include "quorvel/builder/phrases/list_views.hpp"
#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/phrases/named_columns.hpp"
#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/phrases/new_lists.hpp"
#include "quorvel/builder/phrases/picked_things.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/phrases/printed_things.hpp"
#include "quorvel/builder/phrases/single_parts.hpp"
#include "quorvel/builder/phrases/targets.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"
#include "quorvel/builder/phrases/user_notes.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/phrases/worked_out_words.hpp"
#include "quorvel/builder/phrases/workings_answers.hpp"
#include "quorvel/builder/phrases/workings_on_tool.hpp"
#include "quorvel/builder/recipes/random_pick_words.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/wiring/booking_wiring.hpp"
#include "quorvel/builder/words/change_rewrites.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/column_props.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/kind_corrections.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_names.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/route_filters.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "quorvel/builder/words/word_readers.hpp"

namespace word_lists_stated {
namespace {

namespace b = quorvel::builder;

// Turns a list of texts into one string, its entries in their own order with a bar between
// neighbours, so that a whole list can be held against a single literal. The bar also makes the
// blanks at an entry's edges visible: " plan " followed by " plans " comes out as " plan | plans
// ", and losing either trailing blank changes the result. Being a template, it does not care how a
// list is stored. The list only has to work in a range-for and have elements that convert to
// std::string_view.
template <class List>
std::string joined(const List& list) {
  // Has to start empty, because the loop reads emptiness as "no bar is due yet". Seeding it with a
  // heading or the list's name would put a bar in front of the first entry. A list without entries
  // never enters the loop and leaves this empty, so its result equals only an empty stated text,
  // and a list that lost its whole content fails against any row that states words.
  std::string out;
  // The bar goes in front of an entry, not after it, so the loop needs no special case for the
  // last one. Both branches of the choice are plain character pointers, which cannot be added to
  // each other or to a std::string_view, so the entry is first made into a std::string and the two
  // additions then work on strings. The text is copied exactly as it stands: no trimming, no
  // change of case, no escaping, since those details are part of what is being compared.
  for (std::string_view entry : list) out += (out.empty() ? "" : "|") + std::string(entry);
  // For the three entries is, has and have, the string grows from "is" to "is|has" to
  // "is|has|have", which is the text the row for kTickFirstPieces states. Nothing follows the last
  // entry, so a stated text must not close with a bar either. The result is a string of its own
  // and does not point back into the list.
  return out;
}

// Gives the one spelling of a number that the stated texts in both tests rely on. The parameter is
// a double so that whole numbers and fractions take the same path: 7 is written "7", 30.44 is
// written "30.44" and 0.5 is written "0.5". A form with a fixed count of decimals would write 7 as
// "7.000000" and break the stated texts. pairs calls this for its numeric values, and the second
// test calls it for the number words and the constants, so a change of format here reaches all of
// those expectations at once.
std::string number(double value) {
  // Written the same whatever the locale, in the shortest form that reads back.
  char text[32];
  // std::to_chars puts no terminating zero after the digits, so the string has to be built from
  // the start of the buffer up to the returned end pointer; reading the buffer as a C string would
  // run on into unset characters. For 0.5 it writes three characters and returns text + 3, which
  // gives "0.5". The shortest form of a double takes at most 24 characters, sign and exponent
  // included, so 32 are enough and the error code is not consulted. The string copies the
  // characters before the local buffer goes away.
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// Does for two-part tables what joined does for plain lists: each entry becomes its word, an
// equals sign and its value, with a bar between entries. The value may be text or a number, and
// the choice is made per table from the value's type, so one helper serves both sorts. An entry of
// day and 1 comes out as "day=1", and one of home and away as "home=away". The word is not checked
// for repeats, and two words that share a value stay two entries, as with "january=1|jan=1".
template <class List>
std::string pairs(const List& list) {
  // Emptiness again decides whether a bar is due. After one entry the string holds at least that
  // entry's equals sign, so from the second entry on the bar is certain to be written. An empty
  // table gives an empty string.
  std::string out;
  // The two names are bound by position, not by member name: the first part of an entry is the
  // word and the second is the value. Swapping the two parts in an entry type would therefore swap
  // the sides of the equals sign in the result, and giving the entry type a third part would stop
  // this line from compiling. Binding by const reference avoids copying the entry and leaves the
  // table untouched. Entries are read in table order, so that order is part of the result.
  for (const auto& [word, value] : list) {
    // Writes everything that does not depend on the value's type: the bar if one is due, the word,
    // then the equals sign. Only the value itself is left to the branches below, which keeps the
    // layout the same for text and numbers. The word is converted to std::string for the same
    // reason as in joined, to give the additions a string to work on. Blanks or underscores in a
    // word are kept, as in "from_=to_".
    out += (out.empty() ? "" : "|") + std::string(word) + "=";
    // The choice has to be made at compile time. In a template, the branch not taken by if
    // constexpr is never compiled for that type, and here neither branch would compile for the
    // other's values: a number has no text to make a string from, and a piece of text cannot be
    // cast to double. An ordinary if would need both to compile for each table. The test asks
    // whether the value converts to std::string_view, so character pointers, string views and
    // strings all count as text.
    if constexpr (std::is_convertible_v<decltype(value), std::string_view>) {
      // Text values are copied unchanged, blanks included, as in "data.plan=plan to scale" or
      // "slip=Pay slip". The conversion is written out because the value may be a
      // std::string_view, which turns into a std::string only when asked. The rows for
      // kPlainNames, kPrintedNouns and kSidePairs state text on the right-hand side and come
      // through here.
      out += std::string(value);
    } else {
      // The cast brings integer and floating values to the one type number takes, so a month
      // stored as a whole number prints as "12" and a span stored as a fraction prints as "30.44".
      // A table that kept its fractions as float would not match its stated text: widening the
      // float nearest to 30.44 gives a slightly different double, and its shortest form runs to
      // many more digits. Whole numbers of the size used here lose nothing in the cast.
      out += number(static_cast<double>(value));
    }
  }
  // For the entries day and 1, then days and 1, then week and 7, the string grows from "day=1" to
  // "day=1|days=1" to "day=1|days=1|week=7", which is how the stated text for kSpanUnits begins.
  // As in joined, there is no closing bar and the caller gets a string of its own.
  return out;
}

// Checks the lists from one table of rows: each row pairs a list as it is in the headers with its
// stated text, and a single loop compares them. Because whole strings are compared, the test fixes
// more than which words are present. Order, blanks at the edges, spelling and repeats all count: "
// print labels" stands twice in kLetterPhrases and so is stated twice. A change to a list in a
// header has to be made in its row here as well. A list is covered only if it has a row; a new one
// is not picked up by itself.
TEST(WordLists, AreTheWordsTheRulesState) {
  // Each row holds the list's name for the failure message, the text built from the list, and the
  // stated text. The built text is a std::string because it is made on the spot and the row has to
  // own it; the stated text can be a view because it points at a literal that lives as long as the
  // program. A stated text split over several source lines is one literal to the compiler, and the
  // split may fall inside a phrase: " book " and "appointments" make " book appointments". When
  // rewrapping, the blank before a closing quote must be kept.
  const struct {
    const char* name;
    std::string words;
    std::string_view stated;
  } lists[] = {
      {"kBookingSheetPhrases", joined(b::kBookingSheetPhrases),
       " appointment book| booking sheet| bookings sheet| appointments for the day| my appointments| book "
       "appointments| book clients| book my clients| book a slot| time slots| booking slots| book the court| court "
       "bookings| day planner with"},
      {"kBookingChartPhrases", joined(b::kBookingChartPhrases),
       " booking chart| bookings chart| chart of bookings| down the side| across the top| block out| blocked out| who "
       "has the car| who has the ute| who has it when| who s got it when| see what is free| see what s free| which are "
       "free| availability| booked on which| which nights| which days it is booked| double book| double-book| same "
       "night| same day twice| on the same day| at the same time| clash"},
      {"kBookingWords", joined(b::kBookingWords),
       " book| hire| reserve| stay| nights| rental| rent out| lend| borrow| roster| appointment| slot"},
      {"kTenMinutePhrases", joined(b::kTenMinutePhrases), " 10 minute| ten minute| 10-minute| ten-minute"},
      {"kQuarterHourPhrases", joined(b::kQuarterHourPhrases),
       " 15 minute| fifteen minute| 15-minute| fifteen-minute| quarter hour| quarter-hour| quarter of an hour| 15 min"},
      {"kTwentyMinutePhrases", joined(b::kTwentyMinutePhrases), " 20 minute| twenty minute| 20-minute| twenty-minute"},
      {"kHalfHourPhrases", joined(b::kHalfHourPhrases),
       " half hour| half-hour| half an hour| 30 minute| thirty minute| 30-minute| thirty-minute| 30 min"},
      {"kHourPhrases", joined(b::kHourPhrases),
       " by the hour| hourly| hour slots| one hour slots| an hour at a time| hour-long| per hour| each hour"},
      {"kStayPhrases", joined(b::kStayPhrases),
       " night| nights| stay| stays| check in| check-in| check out| checkout| arrive| arrival| by the day| for the "
       "day| for the weekend| for a week| days i need| day at a time| accommodation| motel| cabin| bach | holiday "
       "house| holiday let| guest house| caravan| campsite| camp site| airbnb| bed and breakfast"},
      {"kSlotPhrases", joined(b::kSlotPhrases),
       " time slot| timeslot| time slots| slots| appointment| appointments| o clock| what time| session time| lesson "
       "time| at what time| times of day| hour by hour"},
      {"kTradeWords", joined(b::kTradeWords),
       " hairdresser| hair salon| salon| barber| gardener| gardening round| tutor| tutoring| lessons| physio| massage| "
       "therapist| clinic| dentist| vet | mechanic| workshop bookings| groomer| grooming| cleaner| cleaning round| "
       "beautician| nail| tattoo| personal trainer| driving instructor| driving lessons| consult| court | courts | "
       "studio time| rehearsal room| meeting room| handyman| mowing round| window cleaning| dog walking| photographer| "
       "counsellor"},
      {"kOpeningLeadWords", joined(b::kOpeningLeadWords), "from|between|open|hours|work|start"},
      {"kTranslatePhrases", joined(b::kTranslatePhrases),
       " translate| translation| into english| into french| into spanish"},
      {"kSumUpPhrases", joined(b::kSumUpPhrases),
       " summarise| summarize| sum it up| a summary of| boil it down| the gist"},
      {"kTidyUpPhrases", joined(b::kTidyUpPhrases),
       " fix the spelling| fix my spelling| tidy up my| tidy it up| make it clear| clean up my| correct my| proofread| "
       "reword| rewrite| sound more "},
      {"kWriteItPhrases", joined(b::kWriteItPhrases),
       " write me | writes me | write it for me| have it write| it to write| like it to write| draft me | draft a "
       "reply| draft the | compose "},
      {"kStampWords", joined(b::kStampWords), "looked|fetched|checked|as_of|updated|as_at|retrieved|sent|posted"},
      {"kLevelPhrases", joined(b::kLevelPhrases),
       " colour| color| level| how far along| how well| shade| stage| progress| skills grid| competenc"},
      {"kGridOfValuesPhrases", joined(b::kGridOfValuesPhrases),
       " roster| rota | timetable| who is on| whos on| who works| a name in each| name in each box| hours each day| "
       "hours for each day| hours per day| each day of the week| days across| time slots| slots | week plan| weekly "
       "plan| plan the week| weekly planner| week planner"},
      {"kNumberCellPhrases", joined(b::kNumberCellPhrases),
       " hours| how many| number of| minutes| shifts each| kilometres| amount"},
      {"kWeekdayPhrases", joined(b::kWeekdayPhrases),
       " monday to friday| mon to fri| weekdays| week days| school days| five days"},
      {"kMonthPhrases", joined(b::kMonthPhrases),
       " each month| every month| twelve months| months of the year| month by month| the months"},
      {"kWeekPhrases", joined(b::kWeekPhrases),
       " day of the week| days of the week| seven days| monday to sunday| each day| every day| the week| weekly| a "
       "week| roster| rota "},
      // The two limit lists are read as words of their own ("almost" holds
      // "most", "unlimited" "limit"), so the forms the rules meant by a
      // shorter word are listed beside it.
      {"kRowLimitWords", joined(b::kRowLimitWords),
       "over|more than|above|past|exceed|exceeded|exceeding|limit|limited|most|maximum|max|cap"},
      {"kPerDayPhrases", joined(b::kPerDayPhrases), " today| each day| every day| per day| a day| yesterday| daily"},
      {"kSinceLastPhrases", joined(b::kSinceLastPhrases),
       " since the last| since my last| how long since| time since| since i last"},
      {"kCounterLimitWords", joined(b::kCounterLimitWords),
       "limit|limited|capacity|full at|no more than|at most|maximum|max|allowed|holds"},
      {"kWeekdayLabels", joined(b::kWeekdayLabels), "Mon|Tue|Wed|Thu|Fri"},
      {"kWeekLabels", joined(b::kWeekLabels), "Mon|Tue|Wed|Thu|Fri|Sat|Sun"},
      {"kMonthLabels", joined(b::kMonthLabels), "Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec"},
      {"kYearEndPhrases", joined(b::kYearEndPhrases), " new year s eve| end of the year| end of year| years end"},
      {"kSpanLeadWords", joined(b::kSpanLeadWords), "in|within|next|over|inside"},
      {"kCommonColumnWords", joined(b::kCommonColumnWords),
       "date|name|note|notes|amount|item|cost|phone|status|total|day|number|email|time|list|each|who|what|when|where|"
       "paid|price|kind|type|done"},
      {"kPlaceholderDescriptions", joined(b::kPlaceholderDescriptions), "An empty page|Nothing built yet|Blank canvas"},
      {"kFetchPhrases", joined(b::kFetchPhrases),
       " have it find | has it find | it finds the | it find the | find the title| find out the | look up | looks up | "
       "look it up| looked up| fetch| get the latest| gets the latest| get today s| gets today s| fill in the rest| "
       "fills in the rest| pull in | pulls in | check online| from the internet| from the web| whether that flight| is "
       "on time| find the botanical| find its | finds its "},
      {"kButtonPerItemStarts", joined(b::kButtonPerItemStarts),
       " buttons for | button each for | a button for each of | buttons to count "},
      {"kButtonPerItemStops", joined(b::kButtonPerItemStops),
       "  and i | and i want| and i need| and it | so i | so that| with the | that i | which "},
      {"kRightOrWrongPhrases", joined(b::kRightOrWrongPhrases),
       " i missed| missed it| if i miss | say i missed| got it wrong| i got wrong| i get wrong| get it wrong| mark it "
       "right| mark myself| mark whether| tick whether| whether i knew| i knew it| didn t know| did not know| say "
       "whether i| tell it whether| knew it or not| check myself| score myself| i got it or| got it or not| whether i "
       "got| say if i got| mark the ones i"},
      {"kPullOutPhrases", joined(b::kPullOutPhrases),
       " get just | pull out | and get | gives me | give me | have each | lists | list of "},
      {"kPastePhrases", joined(b::kPastePhrases), " paste | pasted | pasting | paste it| copy in | copy and paste"},
      {"kPasteIntoRowsPhrases", joined(b::kPasteIntoRowsPhrases),
       " each one| for each| each line| every line| the lines| lines | all the | list of | the dates| dates and| "
       "items| split| a row for each| one row| each item| each of them| every one| pull out| pulled out| get just the| "
       "action points| each transaction| ingredients"},
      {"kStatusPhrases", joined(b::kStatusPhrases),
       " outstanding| unpaid| owing| owed| overdue| open| remaining| still | not yet| this month| this week| this "
       "year| today| pending| due| active| inactive| ready| late| missing| left| unsold| sold| done| finished| "
       "completed| approved| waiting| paid| lapsed| expired| booked| free| absent| present| without| with "},
      {"kCountTitleFillerWords", joined(b::kCountTitleFillerWords),
       "of|so|in|my|all|how|the|far|our|many|rows|total|count|items|number|listed|logged|entries|recorded"},
      {"kFillerStems", joined(b::kFillerStems),
       "thi|month|week|year|per|of|the|total|number|count|time|a|each|so|far|in|to|date|day|all"},
      {"kCountingPhrases", joined(b::kCountingPhrases), "how many |number of |count of "},
      {"kOtherViewPhrases", joined(b::kOtherViewPhrases),
       "side by side|compare|comparison|calendar|timeline|board| map|chart|tick|checklist|by status|ranked"},
      {"kTableSubjectEnds", joined(b::kTableSubjectEnds), " with | and |, |: | showing | where | that | for | by "},
      {"kNumberKindPhrases", joined(b::kNumberKindPhrases),
       "out of ten|out of 10|out of five|out of 5|from 1 to|from one to|how many|number of"},
      {"kTickKindPhrases", joined(b::kTickKindPhrases), " tick|mark |whether |yes or no|flag "},
      {"kWritingKindWords", joined(b::kWritingKindWords),
       " write| note| notes| words| space | box | describe| comment"},
      {"kTickColumnKeys", joined(b::kTickColumnKeys),
       "away|sold|hard|told|known|wrong|spare|closed|learnt|urgent|learned|arrived|starred|favorite|left_out|attention|"
       "practised|practiced|favourite|weekend_only"},
      {"kRecordingPhrases", joined(b::kRecordingPhrases),
       " voice note| voice memo| record sound| sound recording| recording of | recordings of | audio"},
      {"kSoundWords", joined(b::kSoundWords),
       " voice| sound| audio| sing| song| play back| playback| play it| listen| hear | pronounc| speak| spoken| saying "
       "| tune| music| accent| memo| clip| recording| myself| rehears| practis| practic| birdsong| call "},
      {"kRecordPhrases", joined(b::kRecordPhrases),
       " record them| record her| record him| record myself| record each| record a | to record "},
      {"kNotRecordingPhrases", joined(b::kNotRecordingPhrases), " record a visit| record the date| record of | lap"},
      {"kTimingPhrases", joined(b::kTimingPhrases),
       " stopwatch| a timer| timer | to time | time how long| times how long| start and stop| time each | time my | "
       "time the | count down| countdown timer"},
      {"kNotTimerPhrases", joined(b::kNotTimerPhrases), " days until| days left| days to "},
      {"kListStarts", joined(b::kListStarts), " a table of | table of | a list of | list of | the table of "},
      {"kBoxPhrases", joined(b::kBoxPhrases),
       " a box to write| a place to write| a space to write| somewhere to write| room to write| a writing box| a notes "
       "box| a big box for| a large box for| a box for the | a space for the | a place for the | a space under | a box "
       "under "},
      {"kBoxTitleLeads", joined(b::kBoxTitleLeads),
       " for the | to write down the | to write the | to write down | to write up | to write "},
      {"kMarkingPhrases", joined(b::kMarkingPhrases),
       " floor plan| site plan| seating plan| a plan to mark| a picture to mark| a photo to mark| mark on a picture| "
       "mark on the picture| mark on a photo| mark on the plan| a diagram to mark| body chart| a sketch to mark"},
      {"kCardPhrases", joined(b::kCardPhrases),
       " a card | flash card| flashcard| one at a time| kept back| hidden until| with the answer hidden| with the "
       "meaning hidden"},
      {"kBoxFillerWords", joined(b::kBoxFillerWords),
       "a|an|on|of|to|in|so|as|by|at|it|the|for|and|that|with|from|each|what"},
      {"kButtonFillerWords", joined(b::kButtonFillerWords),
       "a|an|on|of|to|in|so|as|by|at|it|the|for|and|one|that|with|from|into|each"},
      {"kBoardPhrases", joined(b::kBoardPhrases),
       " a board | board with | board where| board that| kanban| move it across| move them across| move the card| move "
       "a card| cards i can move| drag it to| drag them to| from one column to| column for each stage| columns for to "
       "do| moves from | move from "},
      {"kBoardWords", joined(b::kBoardWords), " board| kanban| column"},
      {"kNotBoardPhrases", joined(b::kNotBoardPhrases),
       " board game| on board| notice board| whiteboard| surfboard| skateboard| cardboard| board meeting| the board "
       "of| scoreboard"},
      {"kWheelWords", joined(b::kWheelWords), " wheel| spinner"},
      {"kSpinPhrases", joined(b::kSpinPhrases),
       " spin| names on| stops on| stop on| land on| lands on| of names| of fortune| turn it"},
      {"kOtherWheelPhrases", joined(b::kOtherWheelPhrases),
       " steering wheel| wheels | wheelbarrow| wheelchair| wheel nut| ferris| wheel alignment| spare wheel| wheel "
       "bearing| potter"},
      {"kPacePhrases", joined(b::kPacePhrases),
       " one at a time| one step at a time| step by step| one by one| walk me through| walks me through| take me "
       "through| takes me through| go through them| goes through them| one after another| one after the other| in "
       "order one"},
      {"kThingToDoWords", joined(b::kThingToDoWords),
       " step| check| task| job| routine| procedure| instruction| stage| item| chore| thing to do| things to do"},
      {"kQuizWords", joined(b::kQuizWords), " card| question| answer| quiz| guess| hidden| meaning| spell| flash"},
      {"kWhoOwesPhrases", joined(b::kWhoOwesPhrases),
       " who owes who| who owes whom| owes who | owes whom| who owes what| who owes how much| owe each other| owes "
       "each other| settle up| settling up| square up| squares up| split the bill| split the cost| splits the cost| "
       "split evenly| split equally| split it between| split between us| split it evenly| even shares| equal shares| "
       "divide the cost| share the cost| shares the cost| go halves| what each of us owes| what everyone owes| what "
       "each person owes| how much each of us owes| how much everyone owes| who is owed"},
      {"kDragToScalePhrases", joined(b::kDragToScalePhrases),
       " to scale| drag | drag them| drag it| drag the | dragging| move them around| move things around| shuffle them "
       "around| see if it fits| see if they fit| see what fits| whether it fits| will it fit| would fit| scale "
       "drawing| scaled plan| lay it out| lay them out"},
      {"kListPhraseStarts", joined(b::kListPhraseStarts),
       "a table of |the table of |a list of |the list of |a log of |a register of "},
      {"kListPhraseEnds", joined(b::kListPhraseEnds),
       " with |, |: | showing | where | that | for | by | in | on | from | to "},
      {"kNotListNameWords", joined(b::kNotListNameWords), "who|how|what|when|which|where|items|things"},
      {"kSecondListStarts", joined(b::kSecondListStarts),
       "a table of |a second table of |another table of |a table showing |a table with only |a separate table of |a "
       "list of |a log of |a new list of |a list for |a record of each "},
      {"kSecondListEnds", joined(b::kSecondListEnds),
       ", |: | with | each with | each | that have | which have | in order| and their "},
      {"kExcludedPickWords", joined(b::kExcludedPickWords),
       "details|detail|notes|note|words|chords|photo|photos|picture|pictures|story|answer|answers|method|recipe|"
       "description|recording|recordings|address|name|number|phone|map|weather|summary|everyone|everything|what|who|"
       "all|one|it|them|that|this|full|whole|info|information|text|lyrics|meaning|date"},
      {"kPickVerbs", joined(b::kPickVerbs), "tap|pick|click|select|choose"},
      {"kPickArticles", joined(b::kPickArticles), "a|an|one|the"},
      {"kForPickVerbs", joined(b::kForPickVerbs), "select|choose|pick"},
      {"kNeverThingWords", joined(b::kNeverThingWords), "row|day|random|name|date|card"},
      {"kRecordVerbs", joined(b::kRecordVerbs), "record|add|log"},
      {"kRecordFillers", joined(b::kRecordFillers), "a|an|new|the|each|todays|another|today's"},
      {"kDetailLinks", joined(b::kDetailLinks), "to|for|under|against"},
      {"kLinkPronouns", joined(b::kLinkPronouns), "it|him|her|them"},
      {"kLinkPointers", joined(b::kLinkPointers), "the|this|that"},
      {"kShowVerbs", joined(b::kShowVerbs), "see|show|list|shows|lists|showing"},
      {"kShowSkipWords", joined(b::kShowSkipWords), "me|us|all|only|just"},
      {"kShowPossessives", joined(b::kShowPossessives), "the|its|his|her|their|each|every"},
      {"kPictureWords", joined(b::kPictureWords),
       " plan | plans | photo| picture| image| drawing | diagram| scan | screenshot| blueprint| homework"},
      {"kTouchWords", joined(b::kTouchWords),
       " click| press on| tap on| trace| draw round| go round| mark out| point to| point at"},
      {"kStampPhrases", joined(b::kStampPhrases),
       " stamp| a mark for each| mark for each| dot for each| little mark| different mark| mark each one| tick and a "
       "cross| ticks and crosses| put a dot"},
      {"kAreaPhrases", joined(b::kAreaPhrases),
       " area| square metre| square meter| sq m| how big| acres| hectares| the size of each room"},
      {"kLengthPhrases", joined(b::kLengthPhrases),
       " how long| length of| distance| how far it is| measure the| metres of"},
      {"kAnglePhrases", joined(b::kAnglePhrases), " angle| degrees| bends"},
      {"kDrawPhrases", joined(b::kDrawPhrases),
       " write on| draw on| in red| circle round| circles round| mark it up| annotate| scribble| words in the margin| "
       "ticks crosses"},
      {"kSignPhrases", joined(b::kSignPhrases),
       " put their sign on| put the sign on| put a sign on| sign on it| put their logo| put the logo| overlay| mock "
       "up| what a sign will look like| what the sign will look like"},
      {"kSignMovePhrases", joined(b::kSignMovePhrases), " move| size| drag| look"},
      {"kSaveMarkedPhrases", joined(b::kSaveMarkedPhrases),
       " save the marked| save it as a new picture| as a new picture| save a copy of the marked| keep the clean one| "
       "send back the marked"},
      {"kAreaOnPlanPhrases", joined(b::kAreaOnPlanPhrases),
       " name and area on the plan| write each room| write the area on| label each room| name on the plan| area on the "
       "plan"},
      {"kAreasAddedPhrases", joined(b::kAreasAddedPhrases),
       " add all the rooms up| add them all up| total of all the rooms| total area| add the rooms up| add up all the "
       "areas"},
      {"kStampCountPhrases", joined(b::kStampCountPhrases), " count them| count each kind| how many of each"},
      {"kOtherMeaningWords", joined(b::kOtherMeaningWords),
       "sim|flash|debit|score|credit|memory|raffle|playing|parking|lottery|speeding"},
      {"kPrintWords", joined(b::kPrintWords), "print|prints|printed|printing|printable"},
      {"kPerPagePhrases", joined(b::kPerPagePhrases),
       " to a page| to a sheet| per page| per sheet| to the page| on a page| on a sheet| to an a4"},
      {"kWritingJobPhrases", joined(b::kWritingJobPhrases),
       " write me | writes me | draft | drafts | help me write | helps me write | word it | turn my | turns my | from "
       "my notes | polite | politer| sound better| in better words| rewrite"},
      {"kLetterPhrases", joined(b::kLetterPhrases),
       " letter to each| letter for each| letters to each| letters to all| letter to every| letter for every| letter "
       "for the | form letter| mail merge| standard letter| same letter| a certificate for| certificate for each| "
       "print a letter| print the letter| reminder letter| thank you letter| thank-you letter| a letter that says| a "
       "letter with their| a letter with the | an invitation for each| invitation to each| letter for whichever| "
       "letter for whoever| letter for who| a letter for | letter to whichever| letter to whoever| filled in for| with "
       "their name filled| with the gaps| address labels| sheet of labels| print labels| labels for | mailing labels| "
       "a label for each| labels to print| print the labels| proper invoice| make an invoice| print an invoice| "
       "produce an invoice| invoice for each| invoice i can| invoice to send| invoice to print| into an invoice| an "
       "invoice for | print a receipt| receipt for each| receipt for the| give them a receipt| proper receipt| tax "
       "receipt| a receipt i can| receipt to print| a receipt for | name tag| name badge| tag for each| tags for | "
       "gift tags| seed labels| plant labels| pen card| a card for each| cards for each| place cards| a slip for each| "
       "voucher for each| ticket for each| a sign for each| print one for each| printed for each| print out for each| "
       "a certificate| quote for each| a quote i can| statement for each| print labels| labels for my| labels for the| "
       "label each| print a label| print the tags| print tags| tags to print| cards to print| print cards| print a "
       "card| a card to print| print them as cards| print the cards"},
      {"kCoinPhrases", joined(b::kCoinPhrases), " coin| heads or tails"},
      {"kRandomNumberPhrases", joined(b::kRandomNumberPhrases),
       " random number| number at random| number between| number from | lucky number| pick a number| a number out of"},
      {"kDiceWords", joined(b::kDiceWords), "die|dice|dices"},
      {"kMetricFunctions", joined(b::kMetricFunctions), "SUM|AVG|MAX|MIN|COUNT"},
      {"kPrintOrSavePhrases", joined(b::kPrintOrSavePhrases), " print| pdf| save as| download"},
      {"kAlertWords", joined(b::kAlertWords), " remind| warn| alert| notif| alarm| flag"},
      {"kConditionWords", joined(b::kConditionWords),
       " when | if | due| before | overdue| expir| days| runs out| run out| low| over | past | late| missed| clash"},
      {"kGeneratedReportPhrases", joined(b::kGeneratedReportPhrases),
       " generate| draft | drafts | assemble| report for| report to| checker| checks | check that| works out which| "
       "work out which| suggest| recommend| automatic"},
      {"kFlagRowPhrases", joined(b::kFlagRowPhrases),
       " flag| highlight| colour| color| red | amber| green | overdue| running low| run low| low on| below | under the "
       "| over the | over budget| exceed| due soon| coming up| expir| out of date| warn| unpaid| missing| late | mark "
       "the| show me which| stand out| at a glance which| reorder| restock| run out| running out| run short| tell me "
       "which| tell me what| tell me when| who hasn't| who has not| still owes| haven't paid| not yet | past due| "
       "behind| remind| alert me| an alert| nudge| is due| are due| falls due| comes due| when it's time| when it is "
       "time"},
      {"kTargetWords", joined(b::kTargetWords),
       "aim|cap|goal|need|goals|limit|quota|reach|outof|needs|target|budget|toward|needed|targets|towards|allowance"},
      {"kEachCountWords", joined(b::kEachCountWords),
       "ten|six|five|nine|four|forty|fifty|sixty|dozen|seven|eight|three|twelve|twenty|thirty|fifteen|hundred|"
       "thousand"},
      {"kTowardTargetPhrases", joined(b::kTowardTargetPhrases),
       " left| to go| remaining| how far| how close| towards| toward | reach| against | goal| target| so far"},
      {"kProgressChartWords", joined(b::kProgressChartWords), "total|raised|progress|so far|toward|target|goal"},
      {"kStopwatchActionWords", joined(b::kStopwatchActionWords),
       " start| stop| pause| reset| lap| record| resume| end | finish| begin| time "},
      {"kStopwatchClockWords", joined(b::kStopwatchClockWords), " stopwatch| timer| timing| lap| the clock| session"},
      {"kRoundsWords", joined(b::kRoundsWords), "sets|reps|rounds|circuits|intervals"},
      {"kRestWords", joined(b::kRestWords), "rest|rests|break|breaks|between|recovery|off"},
      {"kWarningWords", joined(b::kWarningWords), "warn|warns|warning"},
      {"kColourTimeWords", joined(b::kColourTimeWords), "after|from|when|at"},
      {"kTapAlongPhrases", joined(b::kTapAlongPhrases),
       " tap along| taps along| tapping along| tap in time| tap with each| tap for each| tap each time| tap every "
       "time| tap on every| tap the beat"},
      {"kRatePhrases", joined(b::kRatePhrases), " per minute| a minute| the rate| tempo| how fast| beats per"},
      {"kNotTapLabelWords", joined(b::kNotTapLabelWords), "times|many|taps|the|are|was|for"},
      {"kOneButtonPhrases", joined(b::kOneButtonPhrases),
       " one button| a button i press| button i press| button i tap| button to press| button i hit| a button to tap| "
       "press when i| press each time i| press every time i| tap when i| tap each time i"},
      {"kTimeSincePhrases", joined(b::kTimeSincePhrases),
       " since the last| since my last| how long since| time since| since i last| long ago i last"},
      {"kLabelStopWords", joined(b::kLabelStopWords), "a|so|to|and|then|with"},
      {"kStopAtPhrases", joined(b::kStopAtPhrases),
       " stop me at | stops at | stop at | sample of | until i reach | until i get to | count to | out of "},
      {"kOnceADayPhrases", joined(b::kOnceADayPhrases),
       " once a day| once each day| once per day| one draw a day| one draw per day| one draw each day| second time on "
       "the same day| twice on the same day| twice in a day| twice in one day| twice the same day| again the same day| "
       "again that day| a second draw| second draw| run twice| run a second time| pressing till| keep pressing| kept "
       "pressing| press it again and again| only once today"},
      {"kAmountActionWords", joined(b::kAmountActionWords),
       "add|log|pay|adds|take|takes|enter|remove|deduct|record|subtract"},
      {"kOneThingWords", joined(b::kOneThingWords), "1|one|new|another"},
      {"kAmountPhrases", joined(b::kAmountPhrases),
       " an amount| the amount| how many| how much| a number of| a payment| a score"},
      {"kSomeAmountWords", joined(b::kSomeAmountWords), "to|some|more|money|points|several"},
      {"kPossessiveWords", joined(b::kPossessiveWords), "my|their|the|our"},
      {"kReminderThingPhrases", joined(b::kReminderThingPhrases),
       " reminder letter| reminder email| reminder notice| reminder note| reminder card| letter reminding| letters "
       "reminding| email reminding| note reminding"},
      {"kRemindAskPhrases", joined(b::kRemindAskPhrases),
       " remind| reminder| notify me| notifies me| alert me| an alert| set an alarm| alarm when| alarm if| nudge| ping "
       "me| warn me| buzz me"},
      {"kMessageAskPhrases", joined(b::kMessageAskPhrases),
       " text the | text them| text me| sms| send an email| email them| email the | emails the | send a message| "
       "message them| whatsapp| sends the | sends it to| sends out | sends a | emails it| email it to| and send | then "
       "send | and email | then email | send a reminder| send the claim| ask the neighbour| asks the neighbour"},
      {"kOtherDeviceAskPhrases", joined(b::kOtherDeviceAskPhrases),
       " share with| shared with| everyone can| each member can| members can| parents can| from their phone| from "
       "their own| sign up| sign-up| sign themselves| log in| online form| vote"},
      {"kToScaleAskPhrases", joined(b::kToScaleAskPhrases), " to scale| drag | shaded map| true size| true sizes"},
      {"kWorkOutAskPhrases", joined(b::kWorkOutAskPhrases),
       " run the draw| draw names| draw lots| pair each| pair up| pair them| match each| match them| matched with| "
       "allocate| allot| assign each| assigns | work out which| works out which| work out who| works out who| suggest "
       "| suggests | recommends| recommend a | recommend the | recommend which| recommendation| pick the next| picks "
       "the next| choose for me| chooses | decide for| decides | generate| produce a| produces a| produce the| "
       "automatically| plan the route| plans the route| route plan| calling tree that| which evenings| which days are "
       "free| fair rotation| rotate the| whose turn"},
      {"kLookUpAskPhrases", joined(b::kLookUpAskPhrases),
       " look up | looks up | find me | finds me | search the | fetch| check online| pulls in | pull in "},
      {"kWritingAskPhrases", joined(b::kWritingAskPhrases),
       " write the letter| write a letter| writes the| write it for| draft the| draft a | drafts | translate| "
       "translation| in six languages| languages to show| make a quiz| make a little quiz| makes a quiz| quiz me| "
       "recap for| summary for| summarise| summarize| check the document| checks the document| checks a document| "
       "check a document| against the approved| proofread| reword| rewrite"},
      {"kSortPhrases", joined(b::kSortPhrases),
       " put under | go under | goes under | sorted into | sorted as | sort into | sorted under | under one of | as "
       "one of | into one of | marked as | labelled as | labelled | tagged as | under | as either | mark each one as | "
       "mark it as | mark them as | mark each song as | mark each as "},
      {"kSortLabelStops", joined(b::kSortLabelStops),
       ". |, with | with a |, and | and have | and a | and see | and show | and tell | and count | and let | and keep "
       "| and i | so |;|:"},
      {"kMarkDonePhrases", joined(b::kMarkDonePhrases),
       " next step| done next| mark done| mark as done| mark it done| mark the step| step done| skip| start again| "
       "start over| restart| previous step| go back| next one| move on| move to the next| done and| tick it off"},
      {"kMarkDoneTitles", joined(b::kMarkDoneTitles), "done|next|back"},
      {"kDrawOrFixturePhrases", joined(b::kDrawOrFixturePhrases),
       " ladder| leaderboard| leader board| results| placings| standings| points table| summary| totals| draw| drawn | "
       "fixture| schedule| roster| timetable| bracket| everyone| whole "},
      {"kHidePhrases", joined(b::kHidePhrases),
       " disappear| hide| hidden| out of sight| off the list| off the map| gone from| not show| stop showing| no "
       "longer show| without losing| keep it but| out of the way| drop off"},
      {"kCrossOffPhrases", joined(b::kCrossOffPhrases),
       " cross a | cross it off| cross them off| cross off| cross one off| crossed off| strike off| strike it off| "
       "rule out| ruled out| rule one out"},
      {"kSetAsidePhrases", joined(b::kSetAsidePhrases), " put away| put it away| set aside| shelve"},
      {"kWordingRulePhrases", joined(b::kWordingRulePhrases),
       " dont call | don t call | do not call | never call | dont say | don t say | do not say | never say | dont "
       "mention| don t mention| never mention| dont use the word| don t use the word| cant be more than | can t be "
       "more than | cannot be more than | no more than | keep it under | keep it short| keep it to | keep them short| "
       "at most | under 80 | shorter| make it sound| sound more | sound less | more formal| less formal| more "
       "friendly| friendlier| politer| more polite| plain english| plain words| in my own words| sound like me| start "
       "with | end with | sign it | sign off | always mention| always say"},
      {"kToolThingPhrases", joined(b::kToolThingPhrases),
       " column| row | rows | list | table| button| page| chart| challenge| places above| per week| a day"},
      {"kRoundUpPhrases", joined(b::kRoundUpPhrases),
       " round up| rounded up| rounds up| round them up| round it up| round the | next whole| next dollar| next full "},
      {"kUpPhrases", joined(b::kUpPhrases), " up | next whole| next dollar| next full "},
      {"kRoundPhrases", joined(b::kRoundPhrases),
       " round | rounded| whole number| nearest dollar| nearest whole| no cents| without cents| no decimals"},
      {"kWorkedOutNamePieces", joined(b::kWorkedOutNamePieces),
       "total|days_until|days_left|days_away|days_to|days_since|in_pounds|in_dollars|in_aud|in_gbp|in_euros|difference|"
       "balance|per_week|per_day|remaining|left_to|profit|margin|converted|combined|sum"},
      {"kWorkOutColumnPhrases", joined(b::kWorkOutColumnPhrases),
       " works out| worked out| work out | calculate| add up | adds up | times the | multiplied| minus | plus the | "
       "rounded up| round up| divided by| percent| per cent| tell me how many| how much it comes to| comes to"},
      {"kTypedColumnPieces", joined(b::kTypedColumnPieces), "date|deadline|name|note"},
      {"kDaysAwayPhrases", joined(b::kDaysAwayPhrases), " how many days| days away| days left| days until"},
      {"kOffsetUnitWords", joined(b::kOffsetUnitWords), "day|days|week|weeks|month|months|year|years|fortnight"},
      {"kBeforeWords", joined(b::kBeforeWords), "ahead|prior|earlier|advance|before|beforehand"},
      {"kAfterWords", joined(b::kAfterWords), "after|later|since|following"},
      {"kIncomeNamePieces", joined(b::kIncomeNamePieces),
       "fee|sold|sale|sell|fees|paid|price|sales|quote|value|income|taking|charge|earned|raised|budget|quoted|amount|"
       "selling|revenue|takings|charged|earnings|received"},
      {"kLeftOverNamePieces", joined(b::kLeftOverNamePieces), "net|keep|kept|clear|profit|margin|cleared|surplus"},
      {"kMoneyNameWords", joined(b::kMoneyNameWords),
       "cost|price|claim|pay|owed|fee|charge|amount|earn|tax|gst|profit|margin|balance|total|value|wage|refund|bill|"
       "spend|spent|income|takings|revenue|worth"},
      {"kRecordingWords", joined(b::kRecordingWords), "recording|voice|audio|sound|clip"},
      {"kWarnLimitPhrases", joined(b::kWarnLimitPhrases),
       " warn| alert| tell me if| tell me when| let me know if| let me know when| flag | too | more than| higher than| "
       "over | above | exceed| less than| lower than| under | below | shallower| at least| at most| no more than| no "
       "less than| limit"},
      {"kTypeInPhrases", joined(b::kTypeInPhrases),
       " type in| types in| typing in| put in| puts in| punch in| key in| plug in| tap in| enter | fill in| i give it| "
       "feed in"},
      {"kWorkedOutAnswerPhrases", joined(b::kWorkedOutAnswerPhrases),
       " get | gets | tell me| tells me| be told| told how| work out| works out| worked out| give me| gives me| see "
       "how many| see how much| know how many| know how much| comes to| calculate| calculates| i want the | and i want "
       "| want it to | show me| shows me| it gives| have it "},
      {"kSpanUnits", pairs(b::kSpanUnits),
       "day=1|days=1|week=7|weeks=7|fortnight=14|fortnights=14|month=30.44|months=30.44|year=365|years=365"},
      {"kMonthWords", pairs(b::kMonthWords),
       "january=1|jan=1|february=2|feb=2|march=3|mar=3|april=4|apr=4|may=5|june=6|jun=6|july=7|jul=7|august=8|aug=8|"
       "september=9|sept=9|sep=9|october=10|oct=10|november=11|nov=11|december=12|dec=12"},
      {"kCurrencyWords", pairs(b::kCurrencyWords),
       "c=0.01|p=0.01|cent=0.01|cents=0.01|pence=0.01|euro=1|quid=1|pound=1|euros=1|bucks=1|dollar=1|pounds=1|dollars="
       "1|point=1|marks=1|points=1"},
      {"kPlainNames", pairs(b::kPlainNames),
       "data.map=map|data.grid=table|data.card=card|data.plan=plan to scale|viz.metric=big number|data.steps=steps one "
       "at a time|data.wheel=wheel to spin|data.letter=letter|data.settle=who owes whom|data.detail=one row in "
       "full|text.banner=heading|action.press=button|action.timer=stopwatch|action.workings=working-out "
       "sheet|media.picture_work=picture to work on|data.booking_chart=booking chart"},
      {"kPrintedNouns", pairs(b::kPrintedNouns),
       "ticket=Ticket|tickets=Ticket|slip=Pay slip|slips=Pay slip|payslip=Pay slip|payslips=Pay "
       "slip|card=Card|cards=Card|badge=Labels|badges=Labels|tag=Labels|tags=Labels|label=Labels|labels=Labels|sticker="
       "Labels|stickers=Labels|voucher=Voucher|vouchers=Voucher|coupon=Voucher|coupons=Voucher|certificate=Certificate|"
       "certificates=Certificate|invitation=Invitation|invitations=Invitation|invite=Invitation|invites=Invitation|"
       "receipt=Receipt|receipts=Receipt|statement=Statement|statements=Statement|notice=Notice|notices=Notice"},
      {"kSidePairs", pairs(b::kSidePairs), "_a=_b|_1=_2|_one=_two|home=away|winner=loser|from_=to_|first_=second_"},
      {"kCounterFillerWords", joined(b::kCounterFillerWords),
       "a|an|as|to|the|one|too|each|well|more|today|count|todays|today's|separately"},
      {"kRowSumFillerWords", joined(b::kRowSumFillerWords),
       "a|i|an|we|of|up|is|the|for|row|are|each|need|that|rounded"},
      {"kStateFillerWords", joined(b::kStateFillerWords), "a|an|not|yet|now|the|being|still|already"},
      {"kChangeFillerWords", joined(b::kChangeFillerWords), "a|as|an|not|yet|the|for|this|being"},
      {"kDateFillerWords", joined(b::kDateFillerWords), "of|it|is|day|the|was|date|when|each"},
      {"kDeterminerWords", joined(b::kDeterminerWords), "my|the|our|all|each|every"},
      {"kShortDeterminerWords", joined(b::kShortDeterminerWords), "my|the|our|all|every"},
      {"kParticleWords", joined(b::kParticleWords), "on|in|up|off|away"},
      {"kNumberNameCapturedWords", joined(b::kNumberNameCapturedWords), "by|per|each|total|of|the|for|all|and"},
      {"kFirstWordFillers", joined(b::kFirstWordFillers), "new|the|days|day's|another"},
      {"kStateColumnNames", joined(b::kStateColumnNames),
       "picked|chosen|selected|current|running|timer|timing|is_picked|is_chosen|is_selected|is_current|is_running|"
       "stopwatch|stopwatch_state|stopwatch_running|stopwatch_started|timer_running|timer_state|currently_selected"},
      {"kColumnStopPieces", joined(b::kColumnStopPieces),
       "thi|month|week|year|per|of|the|total|number|count|time|a|each|so|far|in|to|date|day|all"},
      {"kWhoOrDayColumnNames", joined(b::kWhoOrDayColumnNames),
       "by|who|kid|day|when|done|whose|owner|child|person|status|weekday|assignee|assigned_to|responsible|day_of_week"},
      {"kRunningTotalNames", joined(b::kRunningTotalNames), "so_far|to_date|in_total|this_week|this_year|this_month"},
      {"kGroupingWords", joined(b::kGroupingWords), "category|kind|type|heading|group|under|bucket|label"},
      {"kClientWords", joined(b::kClientWords),
       "client|customer|name|who|person|guest|member|patient|pupil|student|family|job"},
      {"kGuestWords", joined(b::kGuestWords), "guest|name|who|person|driver|customer|family|member|client|hirer"},
      {"kMoneyWords", joined(b::kMoneyWords), "amount|cost|price|paid|spent|total|bill"},
      {"kTallyFragments", joined(b::kTallyFragments),
       "lap|load|count|owe|amount|point|score|tally|total|times|visit|goal|win|tip"},
      {"kNamingColumnNames", joined(b::kNamingColumnNames), "job|name|item|what|task|title|thing|description"},
      {"kEndDateFragments", joined(b::kEndDateFragments),
       "end|until|left|leave|finish|close|return|received|arrived_back|checked_out|check_out|harvest"},
      {"kResourceWords", joined(b::kResourceWords),
       "unit|room|car|vehicle|cabin|site|court|boat|bike|hall|desk|machine|van|ute|trailer|table|lane|pitch|item|tool|"
       "resource|what|chair|stylist|staff|therapist|bay|studio|tutor|instructor"},
      {"kPlannedTimeFragments", joined(b::kPlannedTimeFragments), "minute|mins|length|duration|time"},
      {"kSpentTimeFragments", joined(b::kSpentTimeFragments), "spent|over|taken|actual|used"},
      {"kDoneFragments", joined(b::kDoneFragments),
       "done|finish|painted|fixed|complete|found|collected|delivered|closed|sorted|cleared|removed|sold"},
      {"kDurationNumberFragments", joined(b::kDurationNumberFragments), "minute|mins|length|duration|time|allow"},
      {"kPresenceWords", joined(b::kPresenceWords),
       "here|present|in_|playing|attend|coming|available|turned_up|going|active|included|today|fish|on_shift|entered|"
       "racing|taking_part|competing|tonight|this_week|this_month|rostered"},
      {"kNotTakingPartFragments", joined(b::kNotTakingPartFragments),
       "away|absent|closed|out|skip|exclude|injured|sick|unavailable|not_|done|left|sold|retired|weekend|know|learn|"
       "finished|wrong|right|builders|holiday|rest"},
      {"kWeightFragments", joined(b::kWeightFragments), "ticket|entries|entry|chance|weight|votes|shares|goes"},
      {"kHideFragments", joined(b::kHideFragments), "cross|archiv|aside|hidden|hide|struck|ruled"},
      {"kTurnFragments", joined(b::kTurnFragments), "turn|picked|drawn|had|won|hosted|chosen"},
      {"kSpreadPhrases", joined(b::kSpreadPhrases),
       " each team| each side| every team| per team| on each| in each| one on | split up| apart"},
      {"kNeedPrefixes", joined(b::kNeedPrefixes), "need_|needs_|wants_|requires_|must_have_"},
      {"kPhotoWords", joined(b::kPhotoWords), "pic|photo|image|photos|selfie|picture|pictures|snapshot|photograph"},
      {"kDoneWords", joined(b::kDoneWords),
       "done|paid|returned|signed|sent|received|checked|present|attended|completed|finished|developed|ready|packed|"
       "loaded|approved|confirmed|collected|delivered|booked|ticked|fed|watered|cleaned|tested|washed|posted|invoiced|"
       "banked|settled|cleared|passed|absent|vaccinated|wormed|serviced|replied|thanked|consent|frail"},
      {"kDayWords", joined(b::kDayWords), "day|days|weekday|weekdays|week_day|which_day|day_of_week|day_of_the_week"},
      {"kTickFirstPieces", joined(b::kTickFirstPieces), "is|has|have"},
      {"kNotTickFirstPieces", joined(b::kNotTickFirstPieces), "by|to|who|day|how|not|date|when|time|last|amount"},
      {"kEventKindFragments", joined(b::kEventKindFragments),
       "type|kind|what|which|sighting|category|sort|thing|event|button"},
      {"kTimePieces", joined(b::kTimePieces), "at|time|when"},
      {"kDatePieces", joined(b::kDatePieces), "date|day"},
      {"kFilterTitlePhrases", joined(b::kFilterTitlePhrases),
       " show only | only show | show just | just show | filter | hide the | hide all | see only | show me only "},
      {"kMarkingTitlePhrases", joined(b::kMarkingTitlePhrases),
       " click| measure| trace| stamp| load a| load the| upload| move and size| resize| draw on| mark up| set the "
       "scale| place the sign| save the marked"},
      {"kActionVerbs", joined(b::kActionVerbs),
       "add|show|pick|draw|get|mark|log|record|clear|reset|start|stop|stops|next|undo|copy|send|open|write|deal|roll|"
       "spin|tick|set|remove|delete|calculate|work|find|check|save|print|export|make|new|tap|count|press|take|put|give|"
       "fill|look|keep|play|choose|move"},
      {"kGroupWordPhrases", joined(b::kGroupWordPhrases),
       " each | every | per | mark a | mark the | to each | on each | for each "},
      {"kOwingTitlePhrases", joined(b::kOwingTitlePhrases),
       " owes | owed | owing | settle| balances | who pays who| debts "},
      {"kPayerFragments", joined(b::kPayerFragments), "payer|paid_by|who_paid|paid|bought_by|who_bought"},
      {"kFetchTitlePhrases", joined(b::kFetchTitlePhrases), " find| look| fetch| get | gets | check| search| latest"},
      {"kFillTitlePhrases", joined(b::kFillTitlePhrases),
       " pull| extract| fill| split| sort| read | get | find | import| put | paste| process| list "},
      {"kGridColumnStopPieces", joined(b::kGridColumnStopPieces), "of|it|is|the|was|day|date|when|each"},
      {"kSharersFragments", joined(b::kSharersFragments), "shared|split|between|among|sharers|for_whom|who_for"},
      {"kPayerWords", joined(b::kPayerWords), "payer|paid_by|who_paid|paid"},
      {"kSettlePersonWords", joined(b::kSettlePersonWords), "who|person|name|member|flatmate|friend|buyer|by"},
      {"kPeopleWords", joined(b::kPeopleWords), "person|name|member|flatmate|friend|who|people|player|housemate"},
      {"kCheckTimeWords", joined(b::kCheckTimeWords), "time|finished|at"},
      {"kCheckWhoWords", joined(b::kCheckWhoWords), "who|by|person|name|checker|driver|operator|signed|initials|staff"},
      {"kCheckSkippedWords", joined(b::kCheckSkippedWords), "skipped|missed|not_done"},
      {"kCheckNoteWords", joined(b::kCheckNoteWords), "note|notes|comment|comments|remarks|problems|faults"},
      {"kMarkRowPhrases", joined(b::kMarkRowPhrases),
       " mark anyone| mark any | mark the ones| mark those| flag | warn me| turn red| turns red| go red| goes red| in "
       "red| highlight| colour the ones| color the ones| show me which ones are over| stand out"},
      {"kComparisonPhrases", joined(b::kComparisonPhrases),
       " over | more than | under | less than | below | above | late| overdue| past | longer than| older than| within "
       "| at least | run out| ran over| empty| missing"},
      {"kViewChangePhrases", joined(b::kViewChangePhrases),
       " only | sort| order| flag| hide | highlight| colour| color| filter| first| top | rows"},
      {"kWorkOutPrefixes", joined(b::kWorkOutPrefixes),
       "work out the number of |work out how many |work out the |work out |calculate the number of |calculate the "
       "|calculate |show the number of |show how many |show the total |show the cost of |show the cost|add up the "
       "|compute the "},
      {"kShowOnlyPhrases", joined(b::kShowOnlyPhrases),
       " show me the ones| show the ones| show only| only the ones| only show| which ones| the ones that| the ones "
       "with| those that| those with| that have no| which have no| that still need| list the ones| just the ones"},
      {"kCountWordsStarts", joined(b::kCountWordsStarts), "number of|count of|how many|total number|tally of"},
      {"kPerGroupPhrases", joined(b::kPerGroupPhrases), " each | per | by | at each | in each | on each | for each "},
      {"kVoiceNoteFragments", joined(b::kVoiceNoteFragments), "record|note|voice|audio"},
      {"kWheelSliceFragments", joined(b::kWheelSliceFragments), "slice|size|chance"},
      {"kDistanceFragments", joined(b::kDistanceFragments), "kilomet| km|distance|mile|total|run|how far"},
      {"kDescriptionWords", joined(b::kDescriptionWords),
       "should|must|the app|the tool|screen|page|feature|i want|we need"},
      {"kBonusWords", joined(b::kBonusWords), "add|adds|plus|gets|extra|bonus"},
      {"kByHandPhrases", joined(b::kByHandPhrases),
       " let me change| let me move| let me edit| let me fix| let me correct| change it by hand| change one| move one| "
       "by hand| change it myself| fix it myself| let me alter| let me put it under"},
      {"kStayingPhrases", joined(b::kStayingPhrases), " night| nights| days| until| week| from one day| stay"},
      {"kBlockStartWords", joined(b::kBlockStartWords), "start|starts|from|time|begins|at|when"},
      {"kBlockMinutesWords", joined(b::kBlockMinutesWords), "minutes|mins|length|duration|long"},
      {"kBlockEndWords", joined(b::kBlockEndWords), "end|ends|to|until|finish|finishes|till"},
  };
  // EXPECT_EQ records a failure and lets the loop go on, so one run reports all the lists that
  // differ instead of stopping at the first. The name is added to the message because the rows
  // share this one line, and the line number alone would not tell which list failed. That matters
  // where lists are near twins: kDeterminerWords and kShortDeterminerWords differ only in the word
  // each, so the texts alone do not make plain which header to open. The built strings were all
  // made while the array was being filled, before the first comparison.
  for (const auto& list : lists) EXPECT_EQ(list.words, list.stated) << list.name;
}

// The number words with the numbers each stands for, the constants a formula
// may use unasked, and the kinds of facts no button's service may cover with
// their phrases and the source words of a service that covers them.
TEST(WordLists, TheNumberWordsConstantsAndLookUpTopicsAreTheStatedOnes) {
  // This table needs a loop of its own because pairs can write just one value for a word, while a
  // number word here may stand for several. The layout stays close to that of pairs, with a bar
  // between entries and an equals sign after the word, and adds a slash between the values of one
  // word. As before, the string must start empty so that the first entry gets no bar.
  std::string numbers;
  // Reads the entries in table order, so moving a word within the table changes the text even if
  // its values stay the same. Three members of an entry are used: its word, its values and the
  // count of values that belong to it. A member added to the entry type would not show up in this
  // text until the loop writes it.
  for (const b::NumberWordEntry& entry : b::kNumberWordTable) {
    // Closes the previous entry with a bar if there is one, then opens the new one with its word
    // and an equals sign. The values follow from the inner loop. Since the equals sign is written
    // before any value, an entry with a count of zero would show as a bare word and sign, such as
    // "half=", and would fail against the stated text instead of dropping out of it.
    numbers += (numbers.empty() ? "" : "|") + std::string(entry.word) + "=";
    // Runs to the entry's own count, so only the values the entry claims are read and a count that
    // is too small shows up as missing numbers. The slash is written before each value but the
    // first, for which i is 0. For quarter, with a count of 4, the entry grows from "quarter=" to
    // "quarter=90", then "/91", "/92" and "/0.25" are added, giving "quarter=90/91/92/0.25". The
    // order of the values is compared too: month is stated as 30/31/28, not in rising order.
    for (std::size_t i = 0; i < entry.count; ++i) numbers += (i ? "/" : "") + number(entry.values[i]);
  }
  // Related words do not share one set of values, and the stated text holds those differences in
  // place. Quarter carries 0.25 beside its day counts while quarterly has the day counts alone;
  // month includes 28 while monthly does not; year allows 365 and 366 while yearly, annual and
  // annually have 365 only. Making such words alike in the table would fail here. The literal is
  // cut at line ends only for width, so each part but the last has to end with the bar that parts
  // two entries. A mismatch does not stop the test, and the constants and topics are still
  // checked.
  EXPECT_EQ(numbers,
            "two=2|three=3|four=4|five=5|six=6|seven=7|eight=8|nine=9|ten=10|eleven=11|twelve=12|half=0.5|double=2|"
            "twice=2|week=7|weekly=7|fortnight=14|fortnightly=14|month=30/31/28|monthly=30/31|quarter=90/91/92/0.25|"
            "quarterly=90/91/92|year=365/366|yearly=365|annual=365|annually=365");
  // Collects the constants in the same bar-separated layout as joined, but by a separate loop,
  // because joined takes only entries that convert to text and these are numbers.
  std::string constants;
  // Each constant is read as a double whatever its stored type and is written through number, so
  // the stated text uses the same spelling as the number words above. Here, too, a bar is written
  // only once something stands in the string. The constants are not sorted or thinned out on the
  // way, so the table's own order and any repeat would be seen by the comparison.
  for (double constant : b::kCommonConstants) constants += (constants.empty() ? "" : "|") + number(constant);
  // One million reads "1e+06" because number asks for the shortest form: the plain spelling takes
  // seven characters and the one with an exponent five. Ten thousand takes five characters either
  // way, and on a tie the plain form is used, so it stays "10000". A constant added to the table
  // has to be stated here in whichever of the two forms is shorter. The order is that of the table
  // and not of size, with 2 standing after 365.
  EXPECT_EQ(constants, "100|1000|60|24|7|12|52|365|2|10000|1e+06|3600");
  // Gathers the topics as one block of text, one line a topic: the label, then each phrase after a
  // bar, then a "<" and the source words. For flights that gives "flights| flight| arrivals board
  // < flight". Keeping the phrases on one side of the sign and the source words on the other means
  // that a word moved from one to the other changes the text, even where the same word belongs on
  // both sides, as flight nearly does here.
  std::string topics;
  // Takes the topics in table order, so the order of the lines in the stated text is the order of
  // the table. Each pass writes one complete line and looks at nothing from the pass before, which
  // is why this loop, unlike the two above it, has no test for an empty string: the newline at the
  // end of each topic does the parting.
  for (const b::LookupTopic& topic : b::kLookupTopics) {
    // The label opens the line with no bar in front, so the text up to the first bar is the label
    // and what follows it up to the sign is phrases. Labels carry no blank at the front, unlike
    // the phrases, and may be as short as "that", which is stated for the topic of recipes, lyrics
    // and films. The label is part of the comparison, so rewording one in the table means
    // rewording it here.
    topics += std::string(topic.label);
    // Each phrase gets a bar before it, the first one included, because the label already stands
    // to its left. The blank that follows a bar in the stated text is therefore not added by this
    // loop; it is the phrase's own leading blank, and a phrase that lost it would show as
    // "flights|flight". The loop is bounded by the topic's phrase count, so a count that does not
    // reach the last phrase leaves that phrase out of the text and fails the test.
    for (std::size_t i = 0; i < topic.phrase_count; ++i) topics += "|" + std::string(topic.phrases[i]);
    // The sign ends the phrases and comes with a blank of its own. A last phrase that ends in a
    // blank therefore leaves two before the sign: " acn " gives " acn  <" on the line for a
    // business's registration. That double blank in the stated text is meant and must not be
    // tidied to one, since it is what shows that the phrase ends in a blank. The sign is written
    // even for a topic with no source words, so the two halves of a line can always be told apart.
    topics += " <";
    // The source words are set apart by single blanks instead of bars, each blank being written
    // here before its word; in the stated text the words themselves show no blanks at their edges.
    // For the share topic the line ends "< share stock". The order in which a topic keeps its
    // source words counts, as it does for the phrases, and the loop likewise goes no further than
    // the topic's own count.
    for (std::size_t i = 0; i < topic.source_count; ++i) topics += " " + std::string(topic.source_words[i]);
    // Ends the topic's line. It is written after the last topic as well, so the stated text has to
    // close with a newline too. With one topic to a line, a long failure message can be read line
    // by line to find the topic that differs.
    topics += "\n";
  }
  // Only a "\n" ends a topic here. Several topics are too long for one source line and are split
  // between two literals in mid-phrase, as where "km " and "between" join into the phrase " km
  // between", so a line of this source is not always a topic. To add a phrase to a topic, put it
  // after a bar with its own blanks, in the place it has in the table; to add a topic, give it a
  // complete line with the sign and a closing "\n". Like the other two comparisons, this one runs
  // whether or not an earlier one failed.
  EXPECT_EQ(topics,
            "tide times| tide| tides| tidal < tide\n"
            "share prices| share price| shares | stock price| stocks | shareholding| asx| ticker < share stock\n"
            "what is in a food| carb| calorie| kilojoule| nutrition| protein| sugar in < food nutrition\n"
            "the distance by road| distance by road| road distance| driving distance| kilometres between| km "
            "between| how far it is from| drive time| driving time| distance between < route distance road\n"
            "a business's registration| abn| business register| company number| acn  < abn business register\n"
            "fuel prices| fuel price| petrol price| diesel price < fuel\n"
            "timetables| train time| bus time| timetable| departures| next train| next bus| ferry time < transit "
            "timetable\n"
            "flights| flight| arrivals board < flight\n"
            "postcodes| postcode| zip code < postcode postal\n"
            "the phase of the moon| moon phase| full moon| phase of the moon < moon\n"
            "that kind of report| pollen| uv index| air quality| fire danger| river height| river level| dam "
            "level| snow report| surf report| swell < pollen uv air fire river snow surf marine\n"
            "sports results| score| results of the game| fixtures| ladder < sport score fixture\n"
            "that| recipe for| lyrics| chords for| film | movie | cast of| tv show < recipe lyric film movie music\n"
            "shop prices| price of | prices at | cheapest | on special| in stock at < price shop\n");
}

}  // namespace
}  // namespace word_lists_stated
