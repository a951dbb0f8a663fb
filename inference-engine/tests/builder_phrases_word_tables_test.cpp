// Every fixed word and phrase table of the request-phrase rules, pinned
// entry by entry, so that an edit to one shows here.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
#include "quorvel/builder/words/distinctive_words.hpp"
#include "quorvel/builder/words/part_names.hpp"
#include "quorvel/builder/words/row_sums.hpp"
#include "quorvel/builder/words/stopwatch_words.hpp"

namespace {

namespace builder = quorvel::builder;
using Views = std::vector<std::string_view>;

// The length N is deduced, so one helper serves tables of every size. Turning the array into a
// vector drops the length from the type, and an added entry then shows as a failed comparison with
// both lists printed, not as a compile error.
template <std::size_t N>
Views pinned(const std::array<std::string_view, N>& table) {
  // Copies the views, not the characters behind them. Vectors compare by length, then entry by
  // entry in order, so moving an entry fails the test just as changing one does.
  return Views(table.begin(), table.end());
}

// In the phrase tables a leading space ties an entry to the start of a word, and a closing space
// ties it to the end. Both spaces are part of the entry and are compared here, so trimming them is
// a change of meaning.
TEST(PhraseTables, BookingWords) {
  // The parentheses around the expected list keep the macro from splitting it at its commas. "
  // bookings sheet" needs its own entry because the plural letter falls in the middle, so it does
  // not contain " booking sheet".
  EXPECT_EQ(pinned(builder::kBookingSheetPhrases),
            (Views{" appointment book", " booking sheet", " bookings sheet", " appointments for the day",
                   " my appointments", " book appointments", " book clients", " book my clients", " book a slot",
                   " time slots", " booking slots", " book the court", " court bookings", " day planner with"}));
  // " who s got it when" and " see what s free" have a space where the apostrophe would stand. A
  // phrase from here is not enough by itself: "who has the car this week" contains one, yet the
  // booking chart test expects no chart, and it holds none of the booking words below.
  EXPECT_EQ(pinned(builder::kBookingChartPhrases), (Views{" booking chart",
                                                          " bookings chart",
                                                          " chart of bookings",
                                                          " down the side",
                                                          " across the top",
                                                          " block out",
                                                          " blocked out",
                                                          " who has the car",
                                                          " who has the ute",
                                                          " who has it when",
                                                          " who s got it when",
                                                          " see what is free",
                                                          " see what s free",
                                                          " which are free",
                                                          " availability",
                                                          " booked on which",
                                                          " which nights",
                                                          " which days it is booked",
                                                          " double book",
                                                          " double-book",
                                                          " same night",
                                                          " same day twice",
                                                          " on the same day",
                                                          " at the same time",
                                                          " clash"}));
  // The entries end without a space, so " book" also begins " booked" and " bookings", and " hire"
  // begins " hired".
  EXPECT_EQ(pinned(builder::kBookingWords),
            (Views{" book", " hire", " reserve", " stay", " nights", " rental", " rent out", " lend", " borrow",
                   " roster", " appointment", " slot"}));
  // Four spellings of one length: digits or letters, with a space or a hyphen. The leading space
  // keeps " 10 minute" out of " 110 minute".
  EXPECT_EQ(pinned(builder::kTenMinutePhrases), (Views{" 10 minute", " ten minute", " 10-minute", " ten-minute"}));
  // " 15 min" is contained in " 15 minute" and also takes in the short form, while the hyphened
  // spellings need entries of their own.
  EXPECT_EQ(pinned(builder::kQuarterHourPhrases),
            (Views{" 15 minute", " fifteen minute", " 15-minute", " fifteen-minute", " quarter hour", " quarter-hour",
                   " quarter of an hour", " 15 min"}));
  // The same four spellings as for ten minutes. There is no short " 20 min" here, unlike the
  // quarter-hour and half-hour tables.
  EXPECT_EQ(pinned(builder::kTwentyMinutePhrases),
            (Views{" 20 minute", " twenty minute", " 20-minute", " twenty-minute"}));
  // " half an hour" stands beside " half hour" because the word in the middle keeps either one
  // from containing the other.
  EXPECT_EQ(pinned(builder::kHalfHourPhrases), (Views{" half hour", " half-hour", " half an hour", " 30 minute",
                                                      " thirty minute", " 30-minute", " thirty-minute", " 30 min"}));
  // " hour slots" is also part of " half hour slots", which contains " half hour" from the table
  // above. A text can therefore fit both tables, and the one that is asked first matters.
  EXPECT_EQ(pinned(builder::kHourPhrases), (Views{" by the hour", " hourly", " hour slots", " one hour slots",
                                                  " an hour at a time", " hour-long", " per hour", " each hour"}));
  // " bach " is closed by a space so that it does not fit " bachelor", whereas " night" and "
  // stay" are left open and also begin " nights" and " stays".
  EXPECT_EQ(pinned(builder::kStayPhrases),
            (Views{" night",           " nights",      " stay",        " stays",
                   " check in",        " check-in",    " check out",   " checkout",
                   " arrive",          " arrival",     " by the day",  " for the day",
                   " for the weekend", " for a week",  " days i need", " day at a time",
                   " accommodation",   " motel",       " cabin",       " bach ",
                   " holiday house",   " holiday let", " guest house", " caravan",
                   " campsite",        " camp site",   " airbnb",      " bed and breakfast"}));
  // " o clock" is the form with the apostrophe turned into a space. " time slots" is pinned in the
  // booking sheet and grid tables as well, so a change of its wording touches three tables.
  EXPECT_EQ(pinned(builder::kSlotPhrases),
            (Views{" time slot", " timeslot", " time slots", " slots", " appointment", " appointments", " o clock",
                   " what time", " session time", " lesson time", " at what time", " times of day", " hour by hour"}));
  // " vet ", " court " and " courts " are closed with a space to stay clear of words like "
  // veteran" and " courtyard". Others are open on purpose of length: " tutor" also begins "
  // tutors" and " tutoring".
  EXPECT_EQ(pinned(builder::kTradeWords), (Views{" hairdresser",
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
                                                 " counsellor"}));
  // These are bare words with no spaces around them, unlike the phrases above. Adding a leading
  // space to one would make it a different entry.
  EXPECT_EQ(pinned(builder::kOpeningLeadWords), (Views{"from", "between", "open", "hours", "work", "start"}));
  // " translate" does not cover " translation", since the two part after the same eight letters,
  // so both are listed.
  EXPECT_EQ(pinned(builder::kTranslatePhrases),
            (Views{" translate", " translation", " into english", " into french", " into spanish"}));
  // Both the s and the z spelling are needed, as neither contains the other.
  EXPECT_EQ(pinned(builder::kSumUpPhrases),
            (Views{" summarise", " summarize", " sum it up", " a summary of", " boil it down", " the gist"}));
  // " sound more " is also one of the wording rules pinned under WiringWords, so the same words
  // can be read as a request to tidy text or as a rule for its style.
  EXPECT_EQ(pinned(builder::kTidyUpPhrases),
            (Views{" fix the spelling", " fix my spelling", " tidy up my", " tidy it up", " make it clear",
                   " clean up my", " correct my", " proofread", " reword", " rewrite", " sound more "}));
  // " draft the " ends in a space here, but the writing table under UserNotes has " draft the"
  // without one, which also begins " draft them". " compose " is closed, so " composer" does not
  // fit it.
  EXPECT_EQ(pinned(builder::kWriteItPhrases),
            (Views{" write me ", " writes me ", " write it for me", " have it write", " it to write",
                   " like it to write", " draft me ", " draft a reply", " draft the ", " compose "}));
}

TEST(PhraseTables, ButtonActions) {
  // The underscores in "as_of" and "as_at" show key spelling, the form "unit_price" has in a row,
  // not the spelling of a sentence.
  EXPECT_EQ(pinned(builder::kStampWords),
            (Views{"looked", "fetched", "checked", "as_of", "updated", "as_at", "retrieved", "sent", "posted"}));
}

TEST(PhraseTables, CounterSettings) {
  // " competenc" is cut before its ending so that it begins " competence", " competency" and "
  // competencies" alike. British and American spellings of colour are separate entries.
  EXPECT_EQ(pinned(builder::kLevelPhrases), (Views{" colour", " color", " level", " how far along", " how well",
                                                   " shade", " stage", " progress", " skills grid", " competenc"}));
  // " rota " needs its closing space, because without it the entry would also begin " rotate" and
  // " rotation". " slots " is closed too, while " week plan" is open and already begins " week
  // planner".
  EXPECT_EQ(pinned(builder::kGridOfValuesPhrases), (Views{" roster",         " rota ",
                                                          " timetable",      " who is on",
                                                          " whos on",        " who works",
                                                          " a name in each", " name in each box",
                                                          " hours each day", " hours for each day",
                                                          " hours per day",  " each day of the week",
                                                          " days across",    " time slots",
                                                          " slots ",         " week plan",
                                                          " weekly plan",    " plan the week",
                                                          " weekly planner", " week planner"}));
  // " hours" is part of " hours each day" in the grid table, so a text with that grid phrase also
  // fits this one.
  EXPECT_EQ(pinned(builder::kNumberCellPhrases),
            (Views{" hours", " how many", " number of", " minutes", " shifts each", " kilometres", " amount"}));
  // " weekdays" and " week days" are both listed, since the space in the middle makes them
  // different texts.
  EXPECT_EQ(pinned(builder::kWeekdayPhrases),
            (Views{" monday to friday", " mon to fri", " weekdays", " week days", " school days", " five days"}));
  // The entries name a repeated month or the run of months, not a single month by name; month
  // names are in the pair tables further down.
  EXPECT_EQ(pinned(builder::kMonthPhrases), (Views{" each month", " every month", " twelve months",
                                                   " months of the year", " month by month", " the months"}));
  // " the week" also begins " the weekdays", which contains " weekdays" from the weekday table.
  // Such a text fits both the five-day and the seven-day table, so the order in which they are
  // asked matters.
  EXPECT_EQ(pinned(builder::kWeekPhrases),
            (Views{" day of the week", " days of the week", " seven days", " monday to sunday", " each day",
                   " every day", " the week", " weekly", " a week", " roster", " rota "}));
  // "more than" is the one entry of two words, so this table cannot be checked by looking at
  // single words alone. The forms of "exceed" are written out one by one.
  EXPECT_EQ(pinned(builder::kRowLimitWords),
            (Views{"over", "more than", "above", "past", "exceed", "exceeded", "exceeding", "limit", "limited", "most",
                   "maximum", "max", "cap"}));
  // " each day" and " every day" are also week phrases above, so the same words can point to a
  // count per day or to a grid with a column per day.
  EXPECT_EQ(pinned(builder::kPerDayPhrases),
            (Views{" today", " each day", " every day", " per day", " a day", " yesterday", " daily"}));
  // These five phrases also open the time-since table under TimerWords, which has one more, " long
  // ago i last". The two are separate arrays, so an edit to one does not reach the other.
  EXPECT_EQ(pinned(builder::kSinceLastPhrases),
            (Views{" since the last", " since my last", " how long since", " time since", " since i last"}));
  // "limit", "limited", "maximum" and "max" are shared with the row limit words above. "full at",
  // "no more than" and "at most" are entries of several words.
  EXPECT_EQ(pinned(builder::kCounterLimitWords),
            (Views{"limit", "limited", "capacity", "full at", "no more than", "at most", "maximum", "max", "allowed",
                   "holds"}));
  // The order is the order of the week, and these are the first five entries of the full week that
  // follows.
  EXPECT_EQ(pinned(builder::kWeekdayLabels), (Views{"Mon", "Tue", "Wed", "Thu", "Fri"}));
  // Monday comes first and Sunday last, so the weekend sits at the end and the five weekdays share
  // their positions with the shorter table.
  EXPECT_EQ(pinned(builder::kWeekLabels), (Views{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
  // Positions count from zero while the month words count from one: "Aug" is at index 7 here, and
  // "aug" has the number 8 in the pair table below.
  EXPECT_EQ(pinned(builder::kMonthLabels),
            (Views{"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"}));
}

TEST(PhraseTables, DateWords) {
  // " new year s eve" has a space in place of the apostrophe, while " years end" is the spelling
  // written without one.
  EXPECT_EQ(pinned(builder::kYearEndPhrases),
            (Views{" new year s eve", " end of the year", " end of year", " years end"}));
  // Short lead words that can stand before a length of time, as in "within 3 weeks"; the unit
  // words and their lengths in days are pinned in PairTables.
  EXPECT_EQ(pinned(builder::kSpanLeadWords), (Views{"in", "within", "next", "over", "inside"}));
}

TEST(PhraseTables, DistinctiveWords) {
  // Besides usual column names such as "date" and "amount", the table holds words like "each",
  // "who" and "when". "note" and "notes" are both there, but "item" has no plural entry.
  EXPECT_EQ(pinned(builder::kCommonColumnWords),
            (Views{"date",  "name",  "note",   "notes", "amount", "item", "cost", "phone", "status",
                   "total", "day",   "number", "email", "time",   "list", "each", "who",   "what",
                   "when",  "where", "paid",   "price", "kind",   "type", "done"}));
}

TEST(PhraseTables, ListViews) {
  // The capital letters count: the comparison is exact, so "an empty page" in the table would fail
  // here.
  EXPECT_EQ(pinned(builder::kPlaceholderDescriptions), (Views{"An empty page", "Nothing built yet", "Blank canvas"}));
}

TEST(PhraseTables, LookupWords) {
  // " look up " is closed by a space, so the past form " looked up" has its own entry. " get today
  // s" and " gets today s" are "today's" with the apostrophe turned into a space.
  EXPECT_EQ(pinned(builder::kFetchPhrases), (Views{" have it find ",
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
                                                   " finds its "}));
  // Each start ends in a space, so whatever follows it begins with the first letter of the next
  // word.
  EXPECT_EQ(pinned(builder::kButtonPerItemStarts),
            (Views{" buttons for ", " button each for ", " a button for each of ", " buttons to count "}));
  // The first entry begins with two spaces, and both count. Folding them into one changes the
  // entry, and a text with single spaces throughout does not contain it.
  EXPECT_EQ(pinned(builder::kButtonPerItemStops), (Views{"  and i ", " and i want", " and i need", " and it ", " so i ",
                                                         " so that", " with the ", " that i ", " which "}));
  // " if i miss " is closed, and " if i missed" is taken in by " i missed" instead. " didn t know"
  // and " did not know" cover the short form, with its apostrophe as a space, and the long one.
  EXPECT_EQ(pinned(builder::kRightOrWrongPhrases),
            (Views{" i missed",       " missed it",     " if i miss ",      " say i missed",   " got it wrong",
                   " i got wrong",    " i get wrong",   " get it wrong",    " mark it right",  " mark myself",
                   " mark whether",   " tick whether",  " whether i knew",  " i knew it",      " didn t know",
                   " did not know",   " say whether i", " tell it whether", " knew it or not", " check myself",
                   " score myself",   " i got it or",   " got it or not",   " whether i got",  " say if i got",
                   " mark the ones i"}));
  // Every entry ends in a space, which puts the next word directly behind it. " pull out" without
  // that space belongs to the table of pasted rows below.
  EXPECT_EQ(pinned(builder::kPullOutPhrases), (Views{" get just ", " pull out ", " and get ", " gives me ", " give me ",
                                                     " have each ", " lists ", " list of "}));
  // " paste it" and " copy and paste" are longer wordings around " paste ", and the past and -ing
  // forms need entries because the closing space shuts them out.
  EXPECT_EQ(pinned(builder::kPastePhrases),
            (Views{" paste ", " pasted ", " pasting ", " paste it", " copy in ", " copy and paste"}));
  // " for each" is part of " a row for each", and " the lines" is left open while " lines " is
  // closed on both sides. " items" needs its plural letter, so " each item" is listed separately.
  EXPECT_EQ(
      pinned(builder::kPasteIntoRowsPhrases),
      (Views{" each one",       " for each",     " each line",     " every line",       " the lines",  " lines ",
             " all the ",       " list of ",     " the dates",     " dates and",        " items",      " split",
             " a row for each", " one row",      " each item",     " each of them",     " every one",  " pull out",
             " pulled out",     " get just the", " action points", " each transaction", " ingredients"}));
}

TEST(PhraseTables, MetricFigures) {
  // The leading space keeps opposites apart: " paid" is not found in " unpaid", " sold" not in "
  // unsold" and " active" not in " inactive". " with " is closed so that it fits neither " within"
  // nor " without", and " without" has an entry of its own.
  EXPECT_EQ(
      pinned(builder::kStatusPhrases),
      (Views{" outstanding", " unpaid",     " owing",     " owed",      " overdue", " open",    " remaining", " still ",
             " not yet",     " this month", " this week", " this year", " today",   " pending", " due",       " active",
             " inactive",    " ready",      " late",      " missing",   " left",    " unsold",  " sold",      " done",
             " finished",    " completed",  " approved",  " waiting",   " paid",    " lapsed",  " expired",   " booked",
             " free",        " absent",     " present",   " without",   " with "}));
  // The entries stand from shortest to longest, from "of" to "recorded". A new word must go to the
  // same place here as in the table.
  EXPECT_EQ(pinned(builder::kCountTitleFillerWords),
            (Views{"of", "so", "in", "my", "all", "how", "the", "far", "our", "many", "rows", "total", "count", "items",
                   "number", "listed", "logged", "entries", "recorded"}));
}

TEST(PhraseTables, NamedColumns) {
  // "thi" is "this" without its last letter, and no entry ends in s. The table therefore fits
  // words whose final s has been taken off; writing "this" in full would be another entry.
  EXPECT_EQ(pinned(builder::kFillerStems),
            (Views{"thi",  "month", "week", "year", "per", "of", "the", "total", "number", "count",
                   "time", "a",     "each", "so",   "far", "in", "to",  "date",  "day",    "all"}));
  // No leading space but a closing one, so the thing counted starts right behind the entry: after
  // "how many " in "how many books" comes "books".
  EXPECT_EQ(pinned(builder::kCountingPhrases), (Views{"how many ", "number of ", "count of "}));
  // " map" alone has a leading space, which keeps it out of "roadmap". "compare" does not cover
  // "comparison", as they differ after "compar".
  EXPECT_EQ(pinned(builder::kOtherViewPhrases),
            (Views{"side by side", "compare", "comparison", "calendar", "timeline", "board", " map", "chart", "tick",
                   "checklist", "by status", "ranked"}));
  // The comma and the colon are entries, so these fit a text that still has its punctuation. " and
  // " is here but not in the list phrase ends under NewLists, where a name may run across it.
  EXPECT_EQ(pinned(builder::kTableSubjectEnds),
            (Views{" with ", " and ", ", ", ": ", " showing ", " where ", " that ", " for ", " by "}));
  // Upper ends are open: "from 1 to" leaves the top of the scale to the text, and "out of 10" also
  // begins "out of 100".
  EXPECT_EQ(pinned(builder::kNumberKindPhrases), (Views{"out of ten", "out of 10", "out of five", "out of 5",
                                                        "from 1 to", "from one to", "how many", "number of"}));
  // The leading space keeps " tick" out of "sticker", and the closing space keeps "mark " out of
  // "market".
  EXPECT_EQ(pinned(builder::kTickKindPhrases), (Views{" tick", "mark ", "whether ", "yes or no", "flag "}));
  // " space " and " box " are closed and fit just that form of the word, while " note", "
  // describe" and " comment" also take longer forms.
  EXPECT_EQ(pinned(builder::kWritingKindWords),
            (Views{" write", " note", " notes", " words", " space ", " box ", " describe", " comment"}));
  // These are column keys, as the underscores in "left_out" and "weekend_only" show. Three words
  // stand in two spellings each: learnt, favourite and practised. The order runs from shortest to
  // longest.
  EXPECT_EQ(pinned(builder::kTickColumnKeys),
            (Views{"away",     "sold",      "hard",      "told",      "known",     "wrong",       "spare",
                   "closed",   "learnt",    "urgent",    "learned",   "arrived",   "starred",     "favorite",
                   "left_out", "attention", "practised", "practiced", "favourite", "weekend_only"}));
}

TEST(PhraseTables, NamedParts) {
  // " recording of " and " recordings of " are closed, so the name of what is recorded follows at
  // once; " audio" is open and has no such tail.
  EXPECT_EQ(pinned(builder::kRecordingPhrases),
            (Views{" voice note", " voice memo", " record sound", " sound recording", " recording of ",
                   " recordings of ", " audio"}));
  // " birdsong" needs its own entry because " song" with its leading space is not found inside it.
  // " rehears" and " pronounc" are cut short to begin several forms, and " practis" and " practic"
  // cover the two spellings.
  EXPECT_EQ(pinned(builder::kSoundWords),
            (Views{" voice",   " sound",   " audio",   " sing",     " song",  " play back", " playback",
                   " play it", " listen",  " hear ",   " pronounc", " speak", " spoken",    " saying ",
                   " tune",    " music",   " accent",  " memo",     " clip",  " recording", " myself",
                   " rehears", " practis", " practic", " birdsong", " call "}));
  // " record a " also begins " record a visit", which is not about sound; the table that follows
  // lists that phrase as an exception.
  EXPECT_EQ(pinned(builder::kRecordPhrases), (Views{" record them", " record her", " record him", " record myself",
                                                    " record each", " record a ", " to record "}));
  // "record a visit with a voice note" contains both a recording phrase and " record a visit", and
  // the expected answer is no part. " lap" is why a request with laps and a voice note ends as a
  // stopwatch.
  EXPECT_EQ(pinned(builder::kNotRecordingPhrases),
            (Views{" record a visit", " record the date", " record of ", " lap"}));
  // " a timer" is open and " timer " closed, so the pair also covers "countdown timer for the
  // oven". " count down" fits the countdown to a holiday as well, which the next table is there to
  // set apart.
  EXPECT_EQ(pinned(builder::kTimingPhrases),
            (Views{" stopwatch", " a timer", " timer ", " to time ", " time how long", " times how long",
                   " start and stop", " time each ", " time my ", " time the ", " count down", " countdown timer"}));
  // "count down the days until the holiday" contains " days until", and the test for named parts
  // expects no timer from it.
  EXPECT_EQ(pinned(builder::kNotTimerPhrases), (Views{" days until", " days left", " days to "}));
  // A request that opens with a list wins over a timer in it: "a table of my run times with a
  // timer" names no part, but "my runs, with a timer" gives the stopwatch.
  EXPECT_EQ(pinned(builder::kListStarts),
            (Views{" a table of ", " table of ", " a list of ", " list of ", " the table of "}));
  // " a big box for" is separate because the word in the middle keeps " a box for the " from
  // fitting. Some entries end in " the ", so they ask for a named thing behind them.
  EXPECT_EQ(pinned(builder::kBoxPhrases),
            (Views{" a box to write", " a place to write", " a space to write", " somewhere to write", " room to write",
                   " a writing box", " a notes box", " a big box for", " a large box for", " a box for the ",
                   " a space for the ", " a place for the ", " a space under ", " a box under "}));
  // Longer leads stand before the shorter ones they begin with, so order matters. In "a place to
  // write the minutes of the meeting", " to write the " leaves the title that is expected, while "
  // to write " taken first would leave "the" at its front.
  EXPECT_EQ(pinned(builder::kBoxTitleLeads), (Views{" for the ", " to write down the ", " to write the ",
                                                    " to write down ", " to write up ", " to write "}));
  // " seating plan" leads to a marked picture, but " floor plan" is not a sure sign of one: "a
  // floor plan drawn to scale" is expected to give the plan part.
  EXPECT_EQ(pinned(builder::kMarkingPhrases),
            (Views{" floor plan", " site plan", " seating plan", " a plan to mark", " a picture to mark",
                   " a photo to mark", " mark on a picture", " mark on the picture", " mark on a photo",
                   " mark on the plan", " a diagram to mark", " body chart", " a sketch to mark"}));
  // " one at a time" is also a pace phrase below. For "practise the quiz questions one at a time,
  // step by step" the card is expected, not the part that goes through steps.
  EXPECT_EQ(pinned(builder::kCardPhrases),
            (Views{" a card ", " flash card", " flashcard", " one at a time", " kept back", " hidden until",
                   " with the answer hidden", " with the meaning hidden"}));
  // Nearly the same as the button table that follows, but "what" is only in this one.
  EXPECT_EQ(pinned(builder::kBoxFillerWords), (Views{"a", "an", "on", "of", "to", "in", "so", "as", "by", "at", "it",
                                                     "the", "for", "and", "that", "with", "from", "each", "what"}));
  // "one" and "into" are the two words the box table lacks. "a button for the walks to the park"
  // is expected to end as "Park".
  EXPECT_EQ(pinned(builder::kButtonFillerWords),
            (Views{"a",  "an",  "on",  "of",  "to",  "in",   "so",   "as",   "by",   "at",
                   "it", "the", "for", "and", "one", "that", "with", "from", "into", "each"}));
  // " a board " also fits "a board game night", so a match here still has to be weighed against
  // the exceptions below.
  EXPECT_EQ(
      pinned(builder::kBoardPhrases),
      (Views{" a board ", " board with ", " board where", " board that", " kanban", " move it across",
             " move them across", " move the card", " move a card", " cards i can move", " drag it to", " drag them to",
             " from one column to", " column for each stage", " columns for to do", " moves from ", " move from "}));
  // Open at the end, so " column" also begins " columns" and " board" also begins " boards".
  EXPECT_EQ(pinned(builder::kBoardWords), (Views{" board", " kanban", " column"}));
  // " board game" and " notice board" do contain " board", which is why they must be listed. "
  // whiteboard" and " surfboard" do not, because the leading space ties " board" to the start of a
  // word.
  EXPECT_EQ(pinned(builder::kNotBoardPhrases),
            (Views{" board game", " on board", " notice board", " whiteboard", " surfboard", " skateboard",
                   " cardboard", " board meeting", " the board of", " scoreboard"}));
  // " spinner" begins with " spin" from the next table, so that one word fits both tables, while "
  // wheel" needs a second word from elsewhere.
  EXPECT_EQ(pinned(builder::kWheelWords), (Views{" wheel", " spinner"}));
  // "a wheel that stops on a name" has no word of spinning, and " stops on" is what marks it. "
  // stops on" does not contain " stop on", hence both.
  EXPECT_EQ(pinned(builder::kSpinPhrases), (Views{" spin", " names on", " stops on", " stop on", " land on",
                                                  " lands on", " of names", " of fortune", " turn it"}));
  // "spin the steering wheel" contains a wheel word and a spin phrase, and only " steering wheel"
  // tells it apart; the detector is expected to refuse it. " potter" also begins " pottery".
  EXPECT_EQ(pinned(builder::kOtherWheelPhrases),
            (Views{" steering wheel", " wheels ", " wheelbarrow", " wheelchair", " wheel nut", " ferris",
                   " wheel alignment", " spare wheel", " wheel bearing", " potter"}));
  // The phrases tell the pace but not the subject, so " one at a time" fits chores and quiz cards
  // alike; the two tables below hold the words that tell them apart.
  EXPECT_EQ(pinned(builder::kPacePhrases),
            (Views{" one at a time", " one step at a time", " step by step", " one by one", " walk me through",
                   " walks me through", " take me through", " takes me through", " go through them",
                   " goes through them", " one after another", " one after the other", " in order one"}));
  // "walk me through the steps of the routine" holds " step" and " routine" beside its pace
  // phrase. " thing to do" is not part of " things to do", so both are listed.
  EXPECT_EQ(pinned(builder::kThingToDoWords),
            (Views{" step", " check", " task", " job", " routine", " procedure", " instruction", " stage", " item",
                   " chore", " thing to do", " things to do"}));
  // " quiz" is what separates "one at a time through the quiz", expected to be refused, from the
  // same words about chores, expected to be accepted.
  EXPECT_EQ(pinned(builder::kQuizWords),
            (Views{" card", " question", " answer", " quiz", " guess", " hidden", " meaning", " spell", " flash"}));
  // " who owes who" is also the beginning of " who owes whom". " split the bill" is not final:
  // "split the bill with a button for each person" is expected to name no part.
  EXPECT_EQ(pinned(builder::kWhoOwesPhrases), (Views{" who owes who",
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
                                                     " who is owed"}));
  // " drag " is contained in " drag it" and " drag them", since a space follows the verb there
  // too. " to scale" and " drag " are also pinned in a smaller table under UserNotes.
  EXPECT_EQ(pinned(builder::kDragToScalePhrases),
            (Views{" to scale", " drag ", " drag them", " drag it", " drag the ", " dragging", " move them around",
                   " move things around", " shuffle them around", " see if it fits", " see if they fit",
                   " see what fits", " whether it fits", " will it fit", " would fit", " scale drawing", " scaled plan",
                   " lay it out", " lay them out"}));
}

TEST(PhraseTables, NewLists) {
  // Without a leading space, but closed by one, so the name of the list begins right after the
  // entry.
  EXPECT_EQ(pinned(builder::kListPhraseStarts),
            (Views{"a table of ", "the table of ", "a list of ", "the list of ", "a log of ", "a register of "}));
  // Adds " in ", " on ", " from " and " to " to the table subject ends but leaves out " and ". In
  // "a list of plants and seeds in the shed" the first entry met is therefore " in ", and both
  // nouns come before it.
  EXPECT_EQ(pinned(builder::kListPhraseEnds), (Views{" with ", ", ", ": ", " showing ", " where ", " that ", " for ",
                                                     " by ", " in ", " on ", " from ", " to "}));
  // Question words and the empty nouns "items" and "things", which say nothing about what a list
  // holds.
  EXPECT_EQ(pinned(builder::kNotListNameWords),
            (Views{"who", "how", "what", "when", "which", "where", "items", "things"}));
  // "a table of " is not found in "a second table of ", because the article no longer touches the
  // noun, so each wording is spelled out.
  EXPECT_EQ(
      pinned(builder::kSecondListStarts),
      (Views{"a table of ", "a second table of ", "another table of ", "a table showing ", "a table with only ",
             "a separate table of ", "a list of ", "a log of ", "a new list of ", "a list for ", "a record of each "}));
  // " each with " contains both " each " and " with ", so a text can reach several entries at
  // almost the same place. " in order" is the one entry without a closing space.
  EXPECT_EQ(pinned(builder::kSecondListEnds), (Views{", ", ": ", " with ", " each with ", " each ", " that have ",
                                                     " which have ", " in order", " and their "}));
}

TEST(PhraseTables, PickedThings) {
  // Mixes details of a record, such as "photo" and "address", with words that point to nothing by
  // themselves, such as "it" and "everything". Singular and plural are separate entries, as with
  // "note" and "notes".
  EXPECT_EQ(pinned(builder::kExcludedPickWords),
            (Views{"details",   "detail",     "notes",      "note",   "words",   "chords", "photo",       "photos",
                   "picture",   "pictures",   "story",      "answer", "answers", "method", "recipe",      "description",
                   "recording", "recordings", "address",    "name",   "number",  "phone",  "map",         "weather",
                   "summary",   "everyone",   "everything", "what",   "who",     "all",    "one",         "it",
                   "them",      "that",       "this",       "full",   "whole",   "info",   "information", "text",
                   "lyrics",    "meaning",    "date"}));
  // The full set of five verbs; the table two lines below has only three of them.
  EXPECT_EQ(pinned(builder::kPickVerbs), (Views{"tap", "pick", "click", "select", "choose"}));
  // "one" counts as an article here, so "pick one book" has the same shape as "pick a book".
  EXPECT_EQ(pinned(builder::kPickArticles), (Views{"a", "an", "one", "the"}));
  // "tap" and "click" are left out, so the two verb tables are not interchangeable. The order
  // differs from the one above as well.
  EXPECT_EQ(pinned(builder::kForPickVerbs), (Views{"select", "choose", "pick"}));
  // "name" and "date" are also among the excluded words above; "row", "day", "random" and "card"
  // are only here.
  EXPECT_EQ(pinned(builder::kNeverThingWords), (Views{"row", "day", "random", "name", "date", "card"}));
  // All three are base forms; "recorded" or "adds" would each be a different entry.
  EXPECT_EQ(pinned(builder::kRecordVerbs), (Views{"record", "add", "log"}));
  // "todays" and "today's" are both listed, so the word fits with the apostrophe kept or dropped,
  // though not with a space in its place.
  EXPECT_EQ(pinned(builder::kRecordFillers), (Views{"a", "an", "new", "the", "each", "todays", "another", "today's"}));
  // Link words that can stand between a detail and the thing it belongs to, as in "a note to the
  // client" or "a note against the client".
  EXPECT_EQ(pinned(builder::kDetailLinks), (Views{"to", "for", "under", "against"}));
  // These stand for the thing without naming it, so no noun needs to follow them, unlike the
  // pointers in the next table.
  EXPECT_EQ(pinned(builder::kLinkPronouns), (Views{"it", "him", "her", "them"}));
  // These come before a noun, as in "this client", which is why they are kept apart from the
  // pronouns.
  EXPECT_EQ(pinned(builder::kLinkPointers), (Views{"the", "this", "that"}));
  // "list" and "lists" are verbs in this table, although "a list of" elsewhere is a noun.
  EXPECT_EQ(pinned(builder::kShowVerbs), (Views{"see", "show", "list", "shows", "lists", "showing"}));
  // Words that may stand between a show verb and what is shown, as in "show me only".
  EXPECT_EQ(pinned(builder::kShowSkipWords), (Views{"me", "us", "all", "only", "just"}));
  // "the", "each" and "every" are grouped with the possessives, since they take the same place
  // before a noun.
  EXPECT_EQ(pinned(builder::kShowPossessives), (Views{"the", "its", "his", "her", "their", "each", "every"}));
}

TEST(PhraseTables, PictureWork) {
  // " plan " is closed to stay clear of " plant" and " planner", and " scan " of " scandal". "
  // homework" counts as a picture, but "mark up my homework" is still expected to give no work, as
  // it holds no entry from the work tables below.
  EXPECT_EQ(pinned(builder::kPictureWords), (Views{" plan ", " plans ", " photo", " picture", " image", " drawing ",
                                                   " diagram", " scan ", " screenshot", " blueprint", " homework"}));
  // " click" is what sets the yard photo, expected to give an area, apart from "a plan of the
  // house, how big is each room". The second has a picture and an area phrase but no touch word,
  // and is expected to give nothing.
  EXPECT_EQ(pinned(builder::kTouchWords), (Views{" click", " press on", " tap on", " trace", " draw round", " go round",
                                                 " mark out", " point to", " point at"}));
  // " a mark for each" contains " mark for each", and the shorter one also fits when another word
  // stands before "mark".
  EXPECT_EQ(pinned(builder::kStampPhrases),
            (Views{" stamp", " a mark for each", " mark for each", " dot for each", " little mark", " different mark",
                   " mark each one", " tick and a cross", " ticks and crosses", " put a dot"}));
  // " square metre" and " square meter" differ in their last two letters, so both spellings are
  // needed; both also begin their plurals.
  EXPECT_EQ(pinned(builder::kAreaPhrases), (Views{" area", " square metre", " square meter", " sq m", " how big",
                                                  " acres", " hectares", " the size of each room"}));
  // " how long" can ask for a length or a time, and nothing in the entry itself tells which.
  EXPECT_EQ(pinned(builder::kLengthPhrases),
            (Views{" how long", " length of", " distance", " how far it is", " measure the", " metres of"}));
  // All three are open, so " angle" also begins " angles".
  EXPECT_EQ(pinned(builder::kAnglePhrases), (Views{" angle", " degrees", " bends"}));
  // "annotate the screenshot in red" fits two entries, and the expected work is "draw" with
  // "words". " ticks crosses" has no "and", so it is not the same text as " ticks and crosses"
  // among the stamps.
  EXPECT_EQ(pinned(builder::kDrawPhrases),
            (Views{" write on", " draw on", " in red", " circle round", " circles round", " mark it up", " annotate",
                   " scribble", " words in the margin", " ticks crosses"}));
  // " put the logo" fits "put the logo on and drag it about", from which the work "sign" is
  // expected.
  EXPECT_EQ(
      pinned(builder::kSignPhrases),
      (Views{" put their sign on", " put the sign on", " put a sign on", " sign on it", " put their logo",
             " put the logo", " overlay", " mock up", " what a sign will look like", " what the sign will look like"}));
  // In the shop front request, " drag" is the entry from this table that stands beside the sign
  // phrase. All four are open, so " move" also begins " moved" and " movement".
  EXPECT_EQ(pinned(builder::kSignMovePhrases), (Views{" move", " size", " drag", " look"}));
  // " save it as a new picture" contains " as a new picture", so the shorter entry also takes in
  // other verbs before it.
  EXPECT_EQ(pinned(builder::kSaveMarkedPhrases),
            (Views{" save the marked", " save it as a new picture", " as a new picture", " save a copy of the marked",
                   " keep the clean one", " send back the marked"}));
  // These ask for text on the picture itself, in contrast to the next table, which asks for one
  // sum over all rooms.
  EXPECT_EQ(pinned(builder::kAreaOnPlanPhrases),
            (Views{" name and area on the plan", " write each room", " write the area on", " label each room",
                   " name on the plan", " area on the plan"}));
  // The word order varies around "up", and " add the rooms up" is not found in " add all the rooms
  // up", so each wording is listed.
  EXPECT_EQ(pinned(builder::kAreasAddedPhrases),
            (Views{" add all the rooms up", " add them all up", " total of all the rooms", " total area",
                   " add the rooms up", " add up all the areas"}));
  // Each phrase asks for counting. " count each kind" and " how many of each" ask for a number per
  // kind, while " count them" leaves that open.
  EXPECT_EQ(pinned(builder::kStampCountPhrases), (Views{" count them", " count each kind", " how many of each"}));
}

TEST(PhraseTables, PrintedThings) {
  // Words that turn a printed noun into something else. "print raffle tickets" is expected to give
  // no title, and in "my credit card statement, printed each month" the card is passed over and
  // Statement is the answer.
  EXPECT_EQ(pinned(builder::kOtherMeaningWords), (Views{"sim", "flash", "debit", "score", "credit", "memory", "raffle",
                                                        "playing", "parking", "lottery", "speeding"}));
  // All forms are spelled out as whole words, including "printable", so no form depends on being
  // the beginning of another.
  EXPECT_EQ(pinned(builder::kPrintWords), (Views{"print", "prints", "printed", "printing", "printable"}));
  // "cards to a page for my class" has none of the print words above; " to a page" is its only
  // sign of printing, and Card is the expected title.
  EXPECT_EQ(pinned(builder::kPerPagePhrases), (Views{" to a page", " to a sheet", " per page", " per sheet",
                                                     " to the page", " on a page", " on a sheet", " to an a4"}));
  // "help me write a letter to each tenant" also contains " letter to each" from the next table,
  // yet no title is expected, so the request to write outweighs the letter.
  EXPECT_EQ(pinned(builder::kWritingJobPhrases),
            (Views{" write me ", " writes me ", " draft ", " drafts ", " help me write ", " helps me write ",
                   " word it ", " turn my ", " turns my ", " from my notes ", " polite ", " politer", " sound better",
                   " in better words", " rewrite"}));
  // " print labels" stands in this table twice, and both places count in the comparison. A match
  // is not enough for a title: "paste the addresses and print labels" contains that phrase, and "a
  // thank you letter from the team" another, yet both are expected to give none.
  EXPECT_EQ(pinned(builder::kLetterPhrases), (Views{" letter to each",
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
                                                    " print the cards"}));
}

TEST(PhraseTables, RandomPicks) {
  // " heads or tails" is listed because it asks for a toss without the word " coin".
  EXPECT_EQ(pinned(builder::kCoinPhrases), (Views{" coin", " heads or tails"}));
  // " number between" and " number from " point to a range that follows, while " lucky number" and
  // " random number" need none.
  EXPECT_EQ(pinned(builder::kRandomNumberPhrases),
            (Views{" random number", " number at random", " number between", " number from ", " lucky number",
                   " pick a number", " a number out of"}));
  // Whole words without spaces. "dice" is also the beginning of "dices", but "die" shares only its
  // first two letters with them.
  EXPECT_EQ(pinned(builder::kDiceWords), (Views{"die", "dice", "dices"}));
}

TEST(PhraseTables, RowSums) {
  // The names are in capitals and are compared exactly, so "sum" would not equal "SUM".
  EXPECT_EQ(pinned(builder::kMetricFunctions), (Views{"SUM", "AVG", "MAX", "MIN", "COUNT"}));
}

TEST(PhraseTables, SingleParts) {
  // " print" is open and also begins " prints", " printed" and " printable", so one entry does the
  // work of the whole print word table above.
  EXPECT_EQ(pinned(builder::kPrintOrSavePhrases), (Views{" print", " pdf", " save as", " download"}));
  // " notif" is cut short to begin " notify", " notifies" and " notification".
  EXPECT_EQ(pinned(builder::kAlertWords), (Views{" remind", " warn", " alert", " notif", " alarm", " flag"}));
  // " expir" begins " expires", " expired" and " expiry". " if ", " over " and " past " are
  // closed, since as open entries they would begin many unrelated words.
  EXPECT_EQ(pinned(builder::kConditionWords),
            (Views{" when ", " if ", " due", " before ", " overdue", " expir", " days", " runs out", " run out", " low",
                   " over ", " past ", " late", " missed", " clash"}));
  // " works out which" and " work out which" are also in the work-out table under UserNotes. "
  // check that" and " checks " are narrower than a bare " check", which would also begin "
  // checklist".
  EXPECT_EQ(pinned(builder::kGeneratedReportPhrases),
            (Views{" generate", " draft ", " drafts ", " assemble", " report for", " report to", " checker", " checks ",
                   " check that", " works out which", " work out which", " suggest", " recommend", " automatic"}));
  // Here apostrophes are kept, as in " who hasn't" and " when it's time". A text whose apostrophes
  // have become spaces does not contain these. " red " is closed to stay clear of " reduce", and "
  // green " of " greenhouse".
  EXPECT_EQ(pinned(builder::kFlagRowPhrases),
            (Views{" flag",           " highlight",     " colour",       " color",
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
                   " when it is time"}));
}

TEST(PhraseTables, Targets) {
  // "outof" is "out of" joined into one word, so it stands among the single words. The table runs
  // from shortest to longest, ending with "allowance".
  EXPECT_EQ(pinned(builder::kTargetWords),
            (Views{"aim", "cap", "goal", "need", "goals", "limit", "quota", "reach", "outof", "needs", "target",
                   "budget", "toward", "needed", "targets", "towards", "allowance"}));
  // Only the words are held here, not their values. Words such as "forty" and "hundred" have no
  // entry in the number word table at the end either.
  EXPECT_EQ(pinned(builder::kEachCountWords),
            (Views{"ten", "six", "five", "nine", "four", "forty", "fifty", "sixty", "dozen", "seven", "eight", "three",
                   "twelve", "twenty", "thirty", "fifteen", "hundred", "thousand"}));
  // " toward " is closed and " towards" has its own entry. " left" and " remaining" speak of what
  // is missing, " so far" of what is reached.
  EXPECT_EQ(pinned(builder::kTowardTargetPhrases),
            (Views{" left", " to go", " remaining", " how far", " how close", " towards", " toward ", " reach",
                   " against ", " goal", " target", " so far"}));
  // Bare entries without a leading space; "toward" therefore also fits inside "towards", and
  // "total" inside "totals".
  EXPECT_EQ(pinned(builder::kProgressChartWords),
            (Views{"total", "raised", "progress", "so far", "toward", "target", "goal"}));
}

TEST(PhraseTables, TimerWords) {
  // " end " and " time " are closed, because open they would begin " endless" and " timetable". "
  // start" and " stop" are open and also take " started" and " stops"; " stop" begins " stopwatch"
  // too.
  EXPECT_EQ(pinned(builder::kStopwatchActionWords), (Views{" start", " stop", " pause", " reset", " lap", " record",
                                                           " resume", " end ", " finish", " begin", " time "}));
  // " lap" is also in the action table above, so that one word fits both the action and the clock.
  EXPECT_EQ(pinned(builder::kStopwatchClockWords),
            (Views{" stopwatch", " timer", " timing", " lap", " the clock", " session"}));
  // Plurals only: "8 rounds" and "5 sets" fit, "one round" does not. The interval timer test takes
  // its count from such texts.
  EXPECT_EQ(pinned(builder::kRoundsWords), (Views{"sets", "reps", "rounds", "circuits", "intervals"}));
  // "off" is what makes "45 seconds on 15 seconds off" a rest of 15 seconds, and "rest" does the
  // same in "20 seconds rest".
  EXPECT_EQ(pinned(builder::kRestWords), (Views{"rest", "rests", "break", "breaks", "between", "recovery", "off"}));
  // "with a warning" has no length of its own, and the interval timer test expects 10 seconds for
  // it; "10 second warning" gives its length in the text.
  EXPECT_EQ(pinned(builder::kWarningWords), (Views{"warn", "warns", "warning"}));
  // Link words that can come before a time, as in "red after 5 minutes" or "red at 5 minutes".
  EXPECT_EQ(pinned(builder::kColourTimeWords), (Views{"after", "from", "when", "at"}));
  // " tap in time" and " tap the beat" speak of rhythm, whereas " tap for each" also fits plain
  // counting; the rate phrases below are about speed.
  EXPECT_EQ(pinned(builder::kTapAlongPhrases),
            (Views{" tap along", " taps along", " tapping along", " tap in time", " tap with each", " tap for each",
                   " tap each time", " tap every time", " tap on every", " tap the beat"}));
  // " a minute" is open and also begins " a minutes", and it fits "for a minute" as well as "beats
  // a minute", so it is a weaker sign than " per minute".
  EXPECT_EQ(pinned(builder::kRatePhrases),
            (Views{" per minute", " a minute", " the rate", " tempo", " how fast", " beats per"}));
  // Words that may stand beside a tap without naming what is counted, as "times" does in "how many
  // times".
  EXPECT_EQ(pinned(builder::kNotTapLabelWords), (Views{"times", "many", "taps", "the", "are", "was", "for"}));
  // " a button i press" contains " button i press", and the shorter one also fits with another
  // word before "button".
  EXPECT_EQ(pinned(builder::kOneButtonPhrases),
            (Views{" one button", " a button i press", " button i press", " button i tap", " button to press",
                   " button i hit", " a button to tap", " press when i", " press each time i", " press every time i",
                   " tap when i", " tap each time i"}));
  // The first five are the since-last phrases from CounterSettings in the same order; " long ago i
  // last" is the addition, and it also lies inside " how long ago i last".
  EXPECT_EQ(pinned(builder::kTimeSincePhrases), (Views{" since the last", " since my last", " how long since",
                                                       " time since", " since i last", " long ago i last"}));
  // Whole words, not beginnings: "a" and "to" as open phrases would begin a great many words.
  EXPECT_EQ(pinned(builder::kLabelStopWords), (Views{"a", "so", "to", "and", "then", "with"}));
  // Every entry is closed by a space, so the number follows directly: after " stop at " in "stop
  // at 20" comes "20".
  EXPECT_EQ(pinned(builder::kStopAtPhrases), (Views{" stop me at ", " stops at ", " stop at ", " sample of ",
                                                    " until i reach ", " until i get to ", " count to ", " out of "}));
  // " a second draw" contains " second draw". Several entries name what must not happen, such as "
  // run twice" or " keep pressing", while others state the rule itself, such as " once a day".
  EXPECT_EQ(pinned(builder::kOnceADayPhrases), (Views{" once a day",
                                                      " once each day",
                                                      " once per day",
                                                      " one draw a day",
                                                      " one draw per day",
                                                      " one draw each day",
                                                      " second time on the same day",
                                                      " twice on the same day",
                                                      " twice in a day",
                                                      " twice in one day",
                                                      " twice the same day",
                                                      " again the same day",
                                                      " again that day",
                                                      " a second draw",
                                                      " second draw",
                                                      " run twice",
                                                      " run a second time",
                                                      " pressing till",
                                                      " keep pressing",
                                                      " kept pressing",
                                                      " press it again and again",
                                                      " only once today"}));
  // "add" and "adds" are separate entries and so are "take" and "takes", but "pay" and "log" stand
  // in one form only. Adding and taking away are mixed, so the table does not tell the direction.
  EXPECT_EQ(pinned(builder::kAmountActionWords),
            (Views{"add", "log", "pay", "adds", "take", "takes", "enter", "remove", "deduct", "record", "subtract"}));
  // The digit is a text entry, "1", beside the word "one", so both ways of writing it fit.
  EXPECT_EQ(pinned(builder::kOneThingWords), (Views{"1", "one", "new", "another"}));
  // These ask for a quantity to be given, in contrast to the single thing of the table above.
  EXPECT_EQ(pinned(builder::kAmountPhrases),
            (Views{" an amount", " the amount", " how many", " how much", " a number of", " a payment", " a score"}));
  // Words that can follow an amount verb when no number is given, as in "add some" or "add
  // points".
  EXPECT_EQ(pinned(builder::kSomeAmountWords), (Views{"to", "some", "more", "money", "points", "several"}));
  // "the" is listed with the possessives here, as it is in the table of possessives under
  // PickedThings, but the rest of the words differ.
  EXPECT_EQ(pinned(builder::kPossessiveWords), (Views{"my", "their", "the", "our"}));
}

TEST(PhraseTables, UserNotes) {
  // Every entry contains " remind" from the next table. A letter that reminds someone therefore
  // fits both, and this table is what tells the thing from a request to be reminded.
  EXPECT_EQ(pinned(builder::kReminderThingPhrases),
            (Views{" reminder letter", " reminder email", " reminder notice", " reminder note", " reminder card",
                   " letter reminding", " letters reminding", " email reminding", " note reminding"}));
  // " remind" already begins " reminder". " alarm when" and " alarm if" ask for a condition, so a
  // plain fire alarm does not fit them.
  EXPECT_EQ(pinned(builder::kRemindAskPhrases),
            (Views{" remind", " reminder", " notify me", " notifies me", " alert me", " an alert", " set an alarm",
                   " alarm when", " alarm if", " nudge", " ping me", " warn me", " buzz me"}));
  // " send a reminder" also contains " remind" from the table above, so one sentence can count as
  // a message and as a reminder. " text the " and " email the " are closed, so they do not run on
  // into " text them" or " email them", which are listed.
  EXPECT_EQ(pinned(builder::kMessageAskPhrases),
            (Views{" text the ",         " text them",       " text me",        " sms",
                   " send an email",     " email them",      " email the ",     " emails the ",
                   " send a message",    " message them",    " whatsapp",       " sends the ",
                   " sends it to",       " sends out ",      " sends a ",       " emails it",
                   " email it to",       " and send ",       " then send ",     " and email ",
                   " then email ",       " send a reminder", " send the claim", " ask the neighbour",
                   " asks the neighbour"}));
  // " sign up" and " sign-up" are both needed for the space and the hyphen. " vote" is open and
  // also begins " votes" and " voted".
  EXPECT_EQ(pinned(builder::kOtherDeviceAskPhrases),
            (Views{" share with", " shared with", " everyone can", " each member can", " members can", " parents can",
                   " from their phone", " from their own", " sign up", " sign-up", " sign themselves", " log in",
                   " online form", " vote"}));
  // Shorter than the drag-to-scale table under NamedParts and not a part of it: " shaded map" and
  // " true size" are only here. " true sizes" begins with " true size".
  EXPECT_EQ(pinned(builder::kToScaleAskPhrases),
            (Views{" to scale", " drag ", " shaded map", " true size", " true sizes"}));
  // " assigns ", " chooses " and " decides " are closed, while " produce a" is open and also
  // begins " produce an". " recommend a " and " recommend the " need an article, so the bare verb
  // does not fit, though " recommends" does.
  EXPECT_EQ(pinned(builder::kWorkOutAskPhrases), (Views{" run the draw",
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
                                                        " whose turn"}));
  // Six of these are also in the fetch table under LookupWords; " find me ", " finds me " and "
  // search the " are the ones only found here.
  EXPECT_EQ(pinned(builder::kLookUpAskPhrases),
            (Views{" look up ", " looks up ", " find me ", " finds me ", " search the ", " fetch", " check online",
                   " pulls in ", " pull in "}));
  // " writes the" is open and also begins " writes them" and " writes their". " draft a " and "
  // drafts " are closed, so the noun comes directly after them.
  EXPECT_EQ(pinned(builder::kWritingAskPhrases), (Views{" write the letter",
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
                                                        " rewrite"}));
}

TEST(PhraseTables, WiringWords) {
  // " under " is contained in " put under " and " go under ", and " labelled " in " labelled as ".
  // In each case the longer entry stands first, so order decides how much of the text is left over
  // behind the match.
  EXPECT_EQ(pinned(builder::kSortPhrases),
            (Views{" put under ",   " go under ",         " goes under ",   " sorted into ",  " sorted as ",
                   " sort into ",   " sorted under ",     " under one of ", " as one of ",    " into one of ",
                   " marked as ",   " labelled as ",      " labelled ",     " tagged as ",    " under ",
                   " as either ",   " mark each one as ", " mark it as ",   " mark them as ", " mark each song as ",
                   " mark each as "}));
  // A bare " and " is not a stop, so "won and lost" runs on as labels, while " and show " and ",
  // and " are stops. The full stop needs a space behind it, so the point in "1.5" does not fit,
  // but ";" and ":" do without one.
  EXPECT_EQ(pinned(builder::kSortLabelStops),
            (Views{". ", ", with ", " with a ", ", and ", " and have ", " and a ", " and see ", " and show ",
                   " and tell ", " and count ", " and let ", " and keep ", " and i ", " so ", ";", ":"}));
  // Going forward, going back and starting again are all in one table, so a match tells that steps
  // are moved through, not in which direction.
  EXPECT_EQ(pinned(builder::kMarkDonePhrases),
            (Views{" next step", " done next", " mark done", " mark as done", " mark it done", " mark the step",
                   " step done", " skip", " start again", " start over", " restart", " previous step", " go back",
                   " next one", " move on", " move to the next", " done and", " tick it off"}));
  // Lower case and bare, so they equal a title only when it has the same form; "Done" with a
  // capital is another text.
  EXPECT_EQ(pinned(builder::kMarkDoneTitles), (Views{"done", "next", "back"}));
  // " draw" already begins " drawn ". " everyone" and " whole " are general words that point to
  // something for all rows, not for one picked row.
  EXPECT_EQ(pinned(builder::kDrawOrFixturePhrases),
            (Views{" ladder", " leaderboard", " leader board", " results", " placings", " standings", " points table",
                   " summary", " totals", " draw", " drawn ", " fixture", " schedule", " roster", " timetable",
                   " bracket", " everyone", " whole "}));
  // " hide" and " hidden" share only their first three letters, so both are needed. " not show"
  // also fits " do not show" and " not showing".
  EXPECT_EQ(pinned(builder::kHidePhrases),
            (Views{" disappear", " hide", " hidden", " out of sight", " off the list", " off the map", " gone from",
                   " not show", " stop showing", " no longer show", " without losing", " keep it but",
                   " out of the way", " drop off"}));
  // " cross off" is not found in " cross it off", so each wording with a word in between is
  // listed. " cross a " is closed so that it does not begin " cross across".
  EXPECT_EQ(pinned(builder::kCrossOffPhrases),
            (Views{" cross a ", " cross it off", " cross them off", " cross off", " cross one off", " crossed off",
                   " strike off", " strike it off", " rule out", " ruled out", " rule one out"}));
  // " shelve" is open and also begins " shelved" and " shelves"; " put it away" needs its entry
  // for the word in the middle.
  EXPECT_EQ(pinned(builder::kSetAsidePhrases), (Views{" put away", " put it away", " set aside", " shelve"}));
  // Refusals come in several spellings: " dont call " without an apostrophe, " don t call " with a
  // space in its place, and " do not call " in full. All must be kept in step when one is added. "
  // cant be more than " follows the same pattern.
  EXPECT_EQ(pinned(builder::kWordingRulePhrases),
            (Views{" dont call ",         " don t call ",        " do not call ",        " never call ",
                   " dont say ",          " don t say ",         " do not say ",         " never say ",
                   " dont mention",       " don t mention",      " never mention",       " dont use the word",
                   " don t use the word", " cant be more than ", " can t be more than ", " cannot be more than ",
                   " no more than ",      " keep it under ",     " keep it short",       " keep it to ",
                   " keep them short",    " at most ",           " under 80 ",           " shorter",
                   " make it sound",      " sound more ",        " sound less ",         " more formal",
                   " less formal",        " more friendly",      " friendlier",          " politer",
                   " more polite",        " plain english",      " plain words",         " in my own words",
                   " sound like me",      " start with ",        " end with ",           " sign it ",
                   " sign off ",          " always mention",     " always say"}));
  // " row ", " rows " and " list " are closed, so " listen" does not fit. These name pieces of a
  // tool, and " a day" and " per week" also appear in limits that concern a tool and not wording.
  EXPECT_EQ(pinned(builder::kToolThingPhrases),
            (Views{" column", " row ", " rows ", " list ", " table", " button", " page", " chart", " challenge",
                   " places above", " per week", " a day"}));
}

TEST(PhraseTables, WorkedOutAnswers) {
  // " rounded up" and " rounds up" do not contain " round up", since their endings come before the
  // space. " round the " has no "up" in it and so says nothing about the direction by itself.
  EXPECT_EQ(pinned(builder::kRoundUpPhrases),
            (Views{" round up", " rounded up", " rounds up", " round them up", " round it up", " round the ",
                   " next whole", " next dollar", " next full "}));
  // The last three entries are also in the table above. " up " is the general one, and it fits any
  // text with that word, such as " add up ".
  EXPECT_EQ(pinned(builder::kUpPhrases), (Views{" up ", " next whole", " next dollar", " next full "}));
  // " round up" contains " round ", and " rounded up" contains " rounded". A text about rounding
  // up therefore fits this table as well, so the two have to be asked in the right order.
  EXPECT_EQ(pinned(builder::kRoundPhrases), (Views{" round ", " rounded", " whole number", " nearest dollar",
                                                   " nearest whole", " no cents", " without cents", " no decimals"}));
  // Pieces of column keys, with underscores for spaces, so "days_until" fits a key like
  // "days_until_due". "sum" is short and is also found in "summary".
  EXPECT_EQ(
      pinned(builder::kWorkedOutNamePieces),
      (Views{"total",   "days_until", "days_left", "days_away",  "days_to",  "days_since", "in_pounds", "in_dollars",
             "in_aud",  "in_gbp",     "in_euros",  "difference", "balance",  "per_week",   "per_day",   "remaining",
             "left_to", "profit",     "margin",    "converted",  "combined", "sum"}));
  // " how much it comes to" contains " comes to". " percent" and " per cent" are separate
  // spellings, and " minus " and " plus the " are the spoken signs.
  EXPECT_EQ(pinned(builder::kWorkOutColumnPhrases),
            (Views{" works out", " worked out", " work out ", " calculate", " add up ", " adds up ", " times the ",
                   " multiplied", " minus ", " plus the ", " rounded up", " round up", " divided by", " percent",
                   " per cent", " tell me how many", " how much it comes to", " comes to"}));
  // Pieces that point to a value typed by hand; "date" is found in "due_date" and "name" in
  // "client_name".
  EXPECT_EQ(pinned(builder::kTypedColumnPieces), (Views{"date", "deadline", "name", "note"}));
  // " days left" and " days until" are also among the not-timer phrases, so the same words that
  // rule out a timer can ask for a number of days.
  EXPECT_EQ(pinned(builder::kDaysAwayPhrases), (Views{" how many days", " days away", " days left", " days until"}));
}

TEST(PhraseTables, WorkedOutWords) {
  // Bare unit words without their lengths. "fortnight" has no plural here, while the span units in
  // PairTables list both forms.
  EXPECT_EQ(pinned(builder::kOffsetUnitWords),
            (Views{"day", "days", "week", "weeks", "month", "months", "year", "years", "fortnight"}));
  // "before" is also the beginning of "beforehand", but both are listed, as fits a table of whole
  // words.
  EXPECT_EQ(pinned(builder::kBeforeWords), (Views{"ahead", "prior", "earlier", "advance", "before", "beforehand"}));
  // The opposite direction to the table above; no word stands in both, so a single word cannot
  // point both ways.
  EXPECT_EQ(pinned(builder::kAfterWords), (Views{"after", "later", "since", "following"}));
  // Runs from the shortest piece to the longest. Forms are spelled out, such as "charge" beside
  // "charged", even though the first is found in the second.
  EXPECT_EQ(pinned(builder::kIncomeNamePieces),
            (Views{"fee",    "sold",   "sale",    "sell",    "fees",    "paid",    "price",    "sales",
                   "quote",  "value",  "income",  "taking",  "charge",  "earned",  "raised",   "budget",
                   "quoted", "amount", "selling", "revenue", "takings", "charged", "earnings", "received"}));
  // No entry is shared with the income pieces above, so a name like "profit" counts as what is
  // left over and not as income.
  EXPECT_EQ(pinned(builder::kLeftOverNamePieces),
            (Views{"net", "keep", "kept", "clear", "profit", "margin", "cleared", "surplus"}));
  // Overlaps both tables above: "fee", "price" and "income" are income pieces, while "profit" and
  // "margin" are left-over pieces. It says that a value is money, not which side it is on.
  EXPECT_EQ(pinned(builder::kMoneyNameWords),
            (Views{"cost", "price", "claim",  "pay",    "owed",    "fee",     "charge", "amount", "earn",
                   "tax",  "gst",   "profit", "margin", "balance", "total",   "value",  "wage",   "refund",
                   "bill", "spend", "spent",  "income", "takings", "revenue", "worth"}));
  // The same ideas as the sound words under NamedParts, but as bare words without a leading space
  // and in a much shorter list.
  EXPECT_EQ(pinned(builder::kRecordingWords), (Views{"recording", "voice", "audio", "sound", "clip"}));
}

TEST(PhraseTables, WorkingsAnswers) {
  // " more than" is contained in " no more than", and " less than" in " no less than", so a match
  // of the shorter entry does not settle which side of the limit is meant. " over " is closed and
  // does not fit " overdue"; " too " does not fit " took".
  EXPECT_EQ(pinned(builder::kWarnLimitPhrases),
            (Views{" warn",     " alert",     " tell me if",   " tell me when", " let me know if", " let me know when",
                   " flag ",    " too ",      " more than",    " higher than",  " over ",          " above ",
                   " exceed",   " less than", " lower than",   " under ",       " below ",         " shallower",
                   " at least", " at most",   " no more than", " no less than", " limit"}));
}

TEST(PhraseTables, WorkingsOnTool) {
  // "i type in the sizes" contains " type in" and is still refused by the detector, because
  // nothing in it asks for an answer. The next table holds the other half.
  EXPECT_EQ(pinned(builder::kTypeInPhrases),
            (Views{" type in", " types in", " typing in", " put in", " puts in", " punch in", " key in", " plug in",
                   " tap in", " enter ", " fill in", " i give it", " feed in"}));
  // " works out" is what turns "i type in the sizes and it works out the paint" into an accepted
  // request. " get " and " gets " are closed, so " getting" fits neither.
  EXPECT_EQ(pinned(builder::kWorkedOutAnswerPhrases),
            (Views{" get ",        " gets ",        " tell me",      " tells me",      " be told",
                   " told how",    " work out",     " works out",    " worked out",    " give me",
                   " gives me",    " see how many", " see how much", " know how many", " know how much",
                   " comes to",    " calculate",    " calculates",   " i want the ",   " and i want ",
                   " want it to ", " show me",      " shows me",     " it gives",      " have it "}));
}

// Both element types are deduced from the table, and the expected vector must name the same ones.
// Changing a table from double to unsigned then stops the test from compiling, instead of passing
// by conversion.
template <class A, class B, std::size_t N>
std::vector<std::pair<A, B>> pinned_pairs(const std::array<std::pair<A, B>, N>& table) {
  return std::vector<std::pair<A, B>>(table.begin(), table.end());
}

TEST(PhraseTables, PairTables) {
  // Each unit has its length in days, so 2 fortnights are 28 days and 3 months are 91.32. The
  // month is an average, so 12 months come to 365.28 and not to the 365 of a year.
  EXPECT_EQ(pinned_pairs(builder::kSpanUnits), (std::vector<std::pair<std::string_view, double>>{{"day", 1},
                                                                                                 {"days", 1},
                                                                                                 {"week", 7},
                                                                                                 {"weeks", 7},
                                                                                                 {"fortnight", 14},
                                                                                                 {"fortnights", 14},
                                                                                                 {"month", 30.44},
                                                                                                 {"months", 30.44},
                                                                                                 {"year", 365},
                                                                                                 {"years", 365}}));
  // Months count from 1. The longer spelling stands before the shorter one it begins with, as in
  // "september", "sept", "sep". "may" has one entry, because its full and short forms are the
  // same.
  EXPECT_EQ(pinned_pairs(builder::kMonthWords),
            (std::vector<std::pair<std::string_view, unsigned>>{
                {"january", 1},  {"jan", 1},    {"february", 2},  {"feb", 2},       {"march", 3},     {"mar", 3},
                {"april", 4},    {"apr", 4},    {"may", 5},       {"june", 6},      {"jun", 6},       {"july", 7},
                {"jul", 7},      {"august", 8}, {"aug", 8},       {"september", 9}, {"sept", 9},      {"sep", 9},
                {"october", 10}, {"oct", 10},   {"november", 11}, {"nov", 11},      {"december", 12}, {"dec", 12}}));
  // Factors to the main unit, not exchange rates: 50 pence become 0.5, but 5 pounds and 5 dollars
  // both stay 5. "point", "points" and "marks" count as 1 like the main units.
  EXPECT_EQ(pinned_pairs(builder::kCurrencyWords), (std::vector<std::pair<std::string_view, double>>{{"c", 0.01},
                                                                                                     {"p", 0.01},
                                                                                                     {"cent", 0.01},
                                                                                                     {"cents", 0.01},
                                                                                                     {"pence", 0.01},
                                                                                                     {"euro", 1},
                                                                                                     {"quid", 1},
                                                                                                     {"pound", 1},
                                                                                                     {"euros", 1},
                                                                                                     {"bucks", 1},
                                                                                                     {"dollar", 1},
                                                                                                     {"pounds", 1},
                                                                                                     {"dollars", 1},
                                                                                                     {"point", 1},
                                                                                                     {"marks", 1},
                                                                                                     {"points", 1}}));
  // The keys are widget types as the other tests use them. "action.timer" is called a stopwatch
  // here although the same type also serves the countdown in the named parts test.
  EXPECT_EQ(pinned_pairs(builder::kPlainNames),
            (std::vector<std::pair<std::string_view, std::string_view>>{{"data.map", "map"},
                                                                        {"data.grid", "table"},
                                                                        {"data.card", "card"},
                                                                        {"data.plan", "plan to scale"},
                                                                        {"viz.metric", "big number"},
                                                                        {"data.steps", "steps one at a time"},
                                                                        {"data.wheel", "wheel to spin"},
                                                                        {"data.letter", "letter"},
                                                                        {"data.settle", "who owes whom"},
                                                                        {"data.detail", "one row in full"},
                                                                        {"text.banner", "heading"},
                                                                        {"action.press", "button"},
                                                                        {"action.timer", "stopwatch"},
                                                                        {"action.workings", "working-out sheet"},
                                                                        {"media.picture_work", "picture to work on"},
                                                                        {"data.booking_chart", "booking chart"}}));
  // Several nouns share a title: a tag, badge, label or sticker becomes "Labels", so "print a name
  // tag for each guest" gives that. Singular and plural both need a row. "letter" and "invoice"
  // have none, although both titles are expected in the printed things test.
  EXPECT_EQ(pinned_pairs(builder::kPrintedNouns),
            (std::vector<std::pair<std::string_view, std::string_view>>{{"ticket", "Ticket"},
                                                                        {"tickets", "Ticket"},
                                                                        {"slip", "Pay slip"},
                                                                        {"slips", "Pay slip"},
                                                                        {"payslip", "Pay slip"},
                                                                        {"payslips", "Pay slip"},
                                                                        {"card", "Card"},
                                                                        {"cards", "Card"},
                                                                        {"badge", "Labels"},
                                                                        {"badges", "Labels"},
                                                                        {"tag", "Labels"},
                                                                        {"tags", "Labels"},
                                                                        {"label", "Labels"},
                                                                        {"labels", "Labels"},
                                                                        {"sticker", "Labels"},
                                                                        {"stickers", "Labels"},
                                                                        {"voucher", "Voucher"},
                                                                        {"vouchers", "Voucher"},
                                                                        {"coupon", "Voucher"},
                                                                        {"coupons", "Voucher"},
                                                                        {"certificate", "Certificate"},
                                                                        {"certificates", "Certificate"},
                                                                        {"invitation", "Invitation"},
                                                                        {"invitations", "Invitation"},
                                                                        {"invite", "Invitation"},
                                                                        {"invites", "Invitation"},
                                                                        {"receipt", "Receipt"},
                                                                        {"receipts", "Receipt"},
                                                                        {"statement", "Statement"},
                                                                        {"statements", "Statement"},
                                                                        {"notice", "Notice"},
                                                                        {"notices", "Notice"}}));
  // The underscore shows where a piece joins the rest of a name: "_a" at the end, as in "team_a",
  // and "from_" at the start, as in "from_account". "home" and "winner" have none and can stand
  // alone.
  EXPECT_EQ(pinned_pairs(builder::kSidePairs),
            (std::vector<std::pair<std::string_view, std::string_view>>{{"_a", "_b"},
                                                                        {"_1", "_2"},
                                                                        {"_one", "_two"},
                                                                        {"home", "away"},
                                                                        {"winner", "loser"},
                                                                        {"from_", "to_"},
                                                                        {"first_", "second_"}}));
}

// These tables hold structs with fixed arrays and a count of the places in use, so they are first
// turned into plain vectors or texts that can be compared and printed.
TEST(PhraseTables, NumberWordsConstantsAndLookUpTopics) {
  std::vector<std::pair<std::string_view, std::vector<double>>> entries;
  // Copies only the first count values, which leaves the unused places of the fixed array out of
  // the comparison. The count must not be larger than that array.
  for (const auto& entry : builder::kNumberWordTable)
    entries.emplace_back(entry.word, std::vector<double>(entry.values.begin(), entry.values.begin() + entry.count));
  // A word may stand for several numbers: "month" allows 30, 31 and 28, but "monthly" only 30 and
  // 31. "quarter" is both a length in days and the fraction 0.25, whereas "quarterly" has just the
  // days.
  EXPECT_EQ(entries,
            (std::vector<std::pair<std::string_view, std::vector<double>>>{{"two", {2}},
                                                                           {"three", {3}},
                                                                           {"four", {4}},
                                                                           {"five", {5}},
                                                                           {"six", {6}},
                                                                           {"seven", {7}},
                                                                           {"eight", {8}},
                                                                           {"nine", {9}},
                                                                           {"ten", {10}},
                                                                           {"eleven", {11}},
                                                                           {"twelve", {12}},
                                                                           {"half", {0.5}},
                                                                           {"double", {2}},
                                                                           {"twice", {2}},
                                                                           {"week", {7}},
                                                                           {"weekly", {7}},
                                                                           {"fortnight", {14}},
                                                                           {"fortnightly", {14}},
                                                                           {"month", {30, 31, 28}},
                                                                           {"monthly", {30, 31}},
                                                                           {"quarter", {90, 91, 92, 0.25}},
                                                                           {"quarterly", {90, 91, 92}},
                                                                           {"year", {365, 366}},
                                                                           {"yearly", {365}},
                                                                           {"annual", {365}},
                                                                           {"annually", {365}}}));
  // Copied into doubles so that the comparison does not depend on the element type of the table.
  // The order counts and is not ascending.
  EXPECT_EQ(std::vector<double>(builder::kCommonConstants.begin(), builder::kCommonConstants.end()),
            (std::vector<double>{100, 1000, 60, 24, 7, 12, 52, 365, 2, 10000, 1000000, 3600}));
  // Each topic is flattened into one line of text, so that a failure shows label, phrases and
  // source words together.
  std::vector<std::string> topics;
  // The fuel topic, for example, becomes "fuel prices| fuel price| petrol price| diesel price <
  // fuel": label first, phrases after the bars, source words after the sign.
  for (const auto& topic : builder::kLookupTopics) {
    std::string text(topic.label);
    // Adds nothing between the bar and the phrase, so the space seen after each bar is the
    // phrase's own leading space, and a missing one would show.
    for (std::size_t i = 0; i < topic.phrase_count; ++i) text += "|" + std::string(topic.phrases[i]);
    text += " <";
    // Source words have no spaces of their own, so one is put before each, in contrast to the
    // phrases above.
    for (std::size_t i = 0; i < topic.source_count; ++i) text += " " + std::string(topic.source_words[i]);
    topics.push_back(text);
  }
  // Closing spaces of phrases are visible too: " acn " gives two spaces before the sign. Where a
  // text runs over two source lines, the neighbouring literals join into one, as in " km between",
  // so a comma put between them would make two topics out of one.
  EXPECT_EQ(topics,
            (std::vector<std::string>{
                "tide times| tide| tides| tidal < tide",
                "share prices| share price| shares | stock price| stocks | shareholding| asx| ticker < share stock",
                "what is in a food| carb| calorie| kilojoule| nutrition| protein| sugar in < food nutrition",
                "the distance by road| distance by road| road distance| driving distance| kilometres between| km "
                "between| how far it is from| drive time| driving time| distance between < route distance road",
                "a business's registration| abn| business register| company number| acn  < abn business register",
                "fuel prices| fuel price| petrol price| diesel price < fuel",
                "timetables| train time| bus time| timetable| departures| next train| next bus| ferry time < transit "
                "timetable",
                "flights| flight| arrivals board < flight", "postcodes| postcode| zip code < postcode postal",
                "the phase of the moon| moon phase| full moon| phase of the moon < moon",
                "that kind of report| pollen| uv index| air quality| fire danger| river height| river level| dam "
                "level| snow report| surf report| swell < pollen uv air fire river snow surf marine",
                "sports results| score| results of the game| fixtures| ladder < sport score fixture",
                "that| recipe for| lyrics| chords for| film | movie | cast of| tv show < recipe lyric film movie music",
                "shop prices| price of | prices at | cheapest | on special| in stock at < price shop"}));
}

}  // namespace
