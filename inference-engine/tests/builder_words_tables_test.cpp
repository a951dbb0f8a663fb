// The word and phrase tables of the word layer, pinned entry by entry (the
// spaces a phrase carries included); the functions refer to these tables.

#include <gtest/gtest.h>

#include "builder_words_fixtures.hpp"
#include "quorvel/builder/words/change_rewrites.hpp"
#include "quorvel/builder/words/column_finders.hpp"
#include "quorvel/builder/words/column_props.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/column_tests.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/builder/words/filler_words.hpp"
#include "quorvel/builder/words/kind_corrections.hpp"
#include "quorvel/builder/words/list_differences.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/route_filters.hpp"
#include "quorvel/builder/words/settle_props.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "quorvel/builder/words/word_readers.hpp"

namespace {

namespace b = quorvel::builder;
using words_test::joined;

// Holds word tables to an exact text: joined puts a bar between the entries of a table, and the
// resulting string is compared as a whole. A word added, dropped, moved or respelled therefore
// fails the check for its table, and so does a blank gained or lost at the edge of an entry. A
// table and its expected text have to be changed together. The tests share no state, so they can
// run in any order.
TEST(WordTables, FillerWords) {
  // Both "todays" and "today's" are entries, as the apostrophe makes them different words.
  EXPECT_EQ(joined(b::kCounterFillerWords),
            "a|an|as|to|the|one|too|each|well|more|today|count|todays|today's|separately");
  EXPECT_EQ(joined(b::kRowSumFillerWords), "a|i|an|we|of|up|is|the|for|row|are|each|need|that|rounded");
  // This list and kChangeFillerWords share a, an, not, yet, the and being. Only this one has now,
  // still and already; only the other has as, for and this. An edit to one does not carry over.
  EXPECT_EQ(joined(b::kStateFillerWords), "a|an|not|yet|now|the|being|still|already");
  EXPECT_EQ(joined(b::kChangeFillerWords), "a|as|an|not|yet|the|for|this|being");
  EXPECT_EQ(joined(b::kDateFillerWords), "of|it|is|day|the|was|date|when|each");
  EXPECT_EQ(joined(b::kDeterminerWords), "my|the|our|all|each|every");
  // The same words as kDeterminerWords without "each".
  EXPECT_EQ(joined(b::kShortDeterminerWords), "my|the|our|all|every");
  EXPECT_EQ(joined(b::kParticleWords), "on|in|up|off|away");
  EXPECT_EQ(joined(b::kNumberNameCapturedWords), "by|per|each|total|of|the|for|all|and");
  EXPECT_EQ(joined(b::kFirstWordFillers), "new|the|days|day's|another");
}

TEST(WordTables, ColumnNames) {
  EXPECT_EQ(joined(b::kStateColumnNames),
            "picked|chosen|selected|current|running|timer|timing|is_picked|is_chosen|is_selected|is_current|"
            "is_running|stopwatch|stopwatch_state|stopwatch_running|stopwatch_started|timer_running|timer_state|"
            "currently_selected");
  // The piece "thi" is an entry as it stands; writing it out as "this" would fail here.
  EXPECT_EQ(joined(b::kColumnStopPieces),
            "thi|month|week|year|per|of|the|total|number|count|time|a|each|so|far|in|to|date|day|all");
  EXPECT_EQ(joined(b::kWhoOrDayColumnNames),
            "by|who|kid|day|when|done|whose|owner|child|person|status|weekday|assignee|assigned_to|responsible|"
            "day_of_week");
  EXPECT_EQ(joined(b::kRunningTotalNames), "so_far|to_date|in_total|this_week|this_year|this_month");
  EXPECT_EQ(joined(b::kGroupingWords), "category|kind|type|heading|group|under|bucket|label");
  EXPECT_EQ(joined(b::kClientWords), "client|customer|name|who|person|guest|member|patient|pupil|student|family|job");
  // Eight words also stand in kClientWords, but in another order, and the order is pinned too:
  // this list starts with guest, the other with client. Driver and hirer are found only here;
  // patient, pupil, student and job only there.
  EXPECT_EQ(joined(b::kGuestWords), "guest|name|who|person|driver|customer|family|member|client|hirer");
  EXPECT_EQ(joined(b::kMoneyWords), "amount|cost|price|paid|spent|total|bill");
  EXPECT_EQ(joined(b::kTallyFragments), "lap|load|count|owe|amount|point|score|tally|total|times|visit|goal|win|tip");
  EXPECT_EQ(joined(b::kNamingColumnNames), "job|name|item|what|task|title|thing|description");
  // Both checked_out and check_out are needed where names are searched for fragments, since
  // "checked_out" does not contain "check_out".
  EXPECT_EQ(joined(b::kEndDateFragments),
            "end|until|left|leave|finish|close|return|received|arrived_back|checked_out|check_out|harvest");
  EXPECT_EQ(joined(b::kResourceWords),
            "unit|room|car|vehicle|cabin|site|court|boat|bike|hall|desk|machine|van|ute|trailer|table|lane|pitch|"
            "item|tool|resource|what|chair|stylist|staff|therapist|bay|studio|tutor|instructor");
  EXPECT_EQ(joined(b::kPlannedTimeFragments), "minute|mins|length|duration|time");
  EXPECT_EQ(joined(b::kSpentTimeFragments), "spent|over|taken|actual|used");
  // A shortened entry such as "finish" is also contained in "finished", while "painted" is not
  // contained in "paint".
  EXPECT_EQ(joined(b::kDoneFragments),
            "done|finish|painted|fixed|complete|found|collected|delivered|closed|sorted|cleared|removed|sold");
  // The five fragments of kPlannedTimeFragments with "allow" added.
  EXPECT_EQ(joined(b::kDurationNumberFragments), "minute|mins|length|duration|time|allow");
}

TEST(WordTables, ColumnRolesAndKinds) {
  EXPECT_EQ(joined(b::kPresenceWords),
            "here|present|in_|playing|attend|coming|available|turned_up|going|active|included|today|fish|on_shift|"
            "entered|racing|taking_part|competing|tonight|this_week|this_month|rostered");
  // The underscore in "not_" belongs to the entry: "not_here" contains it, "notes" does not. The
  // word "done" is here and also in kDoneWords, kDoneFragments and kWhoOrDayColumnNames, so what
  // it says about a column depends on the table consulted.
  EXPECT_EQ(joined(b::kNotTakingPartFragments),
            "away|absent|closed|out|skip|exclude|injured|sick|unavailable|not_|done|left|sold|retired|weekend|know|"
            "learn|finished|wrong|right|builders|holiday|rest");
  EXPECT_EQ(joined(b::kWeightFragments), "ticket|entries|entry|chance|weight|votes|shares|goes");
  // The cut-off "archiv" is contained in archive, archived and archiving alike.
  EXPECT_EQ(joined(b::kHideFragments), "cross|archiv|aside|hidden|hide|struck|ruled");
  EXPECT_EQ(joined(b::kTurnFragments), "turn|picked|drawn|had|won|hosted|chosen");
  EXPECT_EQ(joined(b::kSpreadPhrases),
            " each team| each side| every team| per team| on each| in each| one on | split up| apart");
  // Each prefix ends in an underscore, so "need_van" starts with one and "needle" does not.
  EXPECT_EQ(joined(b::kNeedPrefixes), "need_|needs_|wants_|requires_|must_have_");
  // Photos and pictures are entries of their own beside photo and picture.
  EXPECT_EQ(joined(b::kPhotoWords), "pic|photo|image|photos|selfie|picture|pictures|snapshot|photograph");
  EXPECT_EQ(joined(b::kDoneWords),
            "done|paid|returned|signed|sent|received|checked|present|attended|completed|finished|developed|ready|"
            "packed|loaded|approved|confirmed|collected|delivered|booked|ticked|fed|watered|cleaned|tested|washed|"
            "posted|invoiced|banked|settled|cleared|passed|absent|vaccinated|wormed|serviced|replied|thanked|"
            "consent|frail");
  EXPECT_EQ(joined(b::kDayWords), "day|days|weekday|weekdays|week_day|which_day|day_of_week|day_of_the_week");
  EXPECT_EQ(joined(b::kTickFirstPieces), "is|has|have");
  // No piece here is also in kTickFirstPieces, so a first piece can belong to one of the two lists
  // at most. A new entry should keep them apart.
  EXPECT_EQ(joined(b::kNotTickFirstPieces), "by|to|who|day|how|not|date|when|time|last|amount");
  EXPECT_EQ(joined(b::kEventKindFragments), "type|kind|what|which|sighting|category|sort|thing|event|button");
  EXPECT_EQ(joined(b::kTimePieces), "at|time|when");
  EXPECT_EQ(joined(b::kDatePieces), "date|day");
}

TEST(WordTables, PartTitlesAndSettling) {
  // Each phrase has a blank at both ends. " filter " is thus not contained in " filters ", nor in
  // a title that begins or ends with the bare word unless a blank stands there too.
  EXPECT_EQ(joined(b::kFilterTitlePhrases),
            " show only | only show | show just | just show | filter | hide the | hide all | see only | show me only ");
  // Most of these have a leading blank only, so " click" is also contained in " clicking". The two
  // literals join into " set the scale", which needs the blank at the end of the first.
  EXPECT_EQ(joined(b::kMarkingTitlePhrases),
            " click| measure| trace| stamp| load a| load the| upload| move and size| resize| draw on| mark up| set the "
            "scale| place the sign| save the marked");
  EXPECT_EQ(joined(b::kActionVerbs),
            "add|show|pick|draw|get|mark|log|record|clear|reset|start|stop|stops|next|undo|copy|send|open|write|deal|"
            "roll|spin|tick|set|remove|delete|calculate|work|find|check|save|print|export|make|new|tap|count|press|"
            "take|put|give|fill|look|keep|play|choose|move");
  EXPECT_EQ(joined(b::kGroupWordPhrases), " each | every | per | mark a | mark the | to each | on each | for each ");
  EXPECT_EQ(joined(b::kOwingTitlePhrases), " owes | owed | owing | settle| balances | who pays who| debts ");
  EXPECT_EQ(joined(b::kPayerFragments), "payer|paid_by|who_paid|paid|bought_by|who_bought");
  // Because " get " is closed by a blank, " gets " does not contain it and has its own entry. "
  // find" is open at the end and also covers " finds"; in kFillTitlePhrases the same word is
  // closed, so " finds " is matched by this table alone.
  EXPECT_EQ(joined(b::kFetchTitlePhrases), " find| look| fetch| get | gets | check| search| latest");
  EXPECT_EQ(joined(b::kFillTitlePhrases),
            " pull| extract| fill| split| sort| read | get | find | import| put | paste| process| list ");
  // The same nine words as kDateFillerWords, with "day" in another place.
  EXPECT_EQ(joined(b::kGridColumnStopPieces), "of|it|is|the|was|day|date|when|each");
  EXPECT_EQ(joined(b::kSharersFragments), "shared|split|between|among|sharers|for_whom|who_for");
  // These are the first four entries of kPayerFragments; bought_by and who_bought are left to that
  // longer list.
  EXPECT_EQ(joined(b::kPayerWords), "payer|paid_by|who_paid|paid");
  EXPECT_EQ(joined(b::kSettlePersonWords), "who|person|name|member|flatmate|friend|buyer|by");
  EXPECT_EQ(joined(b::kPeopleWords), "person|name|member|flatmate|friend|who|people|player|housemate");
  EXPECT_EQ(joined(b::kCheckTimeWords), "time|finished|at");
  EXPECT_EQ(joined(b::kCheckWhoWords), "who|by|person|name|checker|driver|operator|signed|initials|staff");
  EXPECT_EQ(joined(b::kCheckSkippedWords), "skipped|missed|not_done");
  EXPECT_EQ(joined(b::kCheckNoteWords), "note|notes|comment|comments|remarks|problems|faults");
}

TEST(WordTables, ChangesReadersAndNotes) {
  // Colour and color are separate phrases, as neither spelling contains the other. " flag " is
  // closed by a blank here but open in kViewChangePhrases, so " flagged" contains only the latter.
  EXPECT_EQ(joined(b::kMarkRowPhrases),
            " mark anyone| mark any | mark the ones| mark those| flag | warn me| turn red| turns red| go red| goes red|"
            " in red| highlight| colour the ones| color the ones| show me which ones are over| stand out");
  // " over " cannot be found in " overdue", which is why that word has its own entry. " late" has
  // no closing blank and is also contained in " later" and " latest".
  EXPECT_EQ(joined(b::kComparisonPhrases),
            " over | more than | under | less than | below | above | late| overdue| past | longer than| older than|"
            " within | at least | run out| ran over| empty| missing");
  EXPECT_EQ(joined(b::kViewChangePhrases),
            " only | sort| order| flag| hide | highlight| colour| color| filter| first| top | rows");
  // Longer openings stand before the shorter ones they begin with: "work out the number of ", then
  // "work out the ", then "work out ". A search that takes the first match would otherwise stop at
  // the short one and leave "the number of" in the rest. Only "show the cost" lacks a closing
  // blank, and it follows "show the cost of ".
  EXPECT_EQ(joined(b::kWorkOutPrefixes),
            "work out the number of |work out how many |work out the |work out |calculate the number of |"
            "calculate the |calculate |show the number of |show how many |show the total |show the cost of |"
            "show the cost|add up the |compute the ");
  EXPECT_EQ(joined(b::kShowOnlyPhrases),
            " show me the ones| show the ones| show only| only the ones| only show| which ones| the ones that|"
            " the ones with| those that| those with| that have no| which have no| that still need| list the ones|"
            " just the ones");
  EXPECT_EQ(joined(b::kCountWordsStarts), "number of|count of|how many|total number|tally of");
  EXPECT_EQ(joined(b::kPerGroupPhrases), " each | per | by | at each | in each | on each | for each ");
  EXPECT_EQ(joined(b::kVoiceNoteFragments), "record|note|voice|audio");
  EXPECT_EQ(joined(b::kWheelSliceFragments), "slice|size|chance");
  // "kilomet" fits both kilometre and kilometer. " km" needs a blank before it, so "5 km" contains
  // it and "5km" does not.
  EXPECT_EQ(joined(b::kDistanceFragments), "kilomet| km|distance|mile|total|run|how far");
  EXPECT_EQ(joined(b::kDescriptionWords), "should|must|the app|the tool|screen|page|feature|i want|we need");
  EXPECT_EQ(joined(b::kBonusWords), "add|adds|plus|gets|extra|bonus");
  EXPECT_EQ(joined(b::kByHandPhrases),
            " let me change| let me move| let me edit| let me fix| let me correct| change it by hand| change one|"
            " move one| by hand| change it myself| fix it myself| let me alter| let me put it under");
  // The note openings are matched by their bytes.
  EXPECT_EQ(b::kWorkOutAskOpening.size(), 44U);
  // These sizes count bytes, not characters, so a character outside ASCII adds two or more.
  // Rewording an opening to another length means changing its number here.
  EXPECT_EQ(b::kLookUpAskOpening.size(), 43U);
  EXPECT_EQ(b::kWritingAskOpening.size(), 33U);
  EXPECT_EQ(b::kRemindAskOpening.size(), 34U);
}

}  // namespace
