/*
 * Fixed instruction texts for four separate questions about a tool that a person describes in
 * their own words. Each text names the reply it expects, one small JSON object, and then shows
 * worked examples in that form. The member names and the line labels in the examples, such as
 * FIRST, SECOND, COLUMNS and NOW, are part of the format, so the code that fills in a question and
 * reads its answer has to agree with them. All of it is raw string text: line breaks and blank
 * lines count, and a note put between the quotes would become part of the prompt.
 */
#include "quorvel/builder/wiring/wiring_prompts.hpp"

namespace quorvel::builder {

// clang-format off
const std::string_view kPasteSplitsPrompt = R"(A person describes a tool they want built. They will paste text into it. Say which it is. Reply with JSON only: {"many": true} or {"many": false}.

"many" is true when ONE pasted text holds MANY items and the tool has to split it into the rows of a list: a newsletter into its dates, a bank statement into its lines, minutes into their action points, a recipe into its ingredients.
"many" is false when each pasted text IS one row: an email whose sender and phone are filled in, a letter that is explained, a review that gets a reply, a text that is translated or summarised.

The user wrote: I paste in the club newsletter and it gives me each date with what is on
{"many":true}

The user wrote: Enquiries that come in by email: I paste the email and a button fills in who it is from, their phone and the date they want
{"many":false}

The user wrote: I paste in letters from the bank and the landlord and want each one explained in simple words
{"many":false}

The user wrote: Paste the lines from my statement and have each one sorted into food, fuel or bills
{"many":true}

The user wrote: I paste a customer's review and it writes a reply
{"many":false})";

// The answer rests on what the rows are about, not on a column that already joins the lists:
// Visits (date, who_came) has no place column, yet the example answers true. A rewrite that points
// at the columns alone would lose that case.
const std::string_view kSecondListBelongsPrompt = R"(A tool in Quorvel, a desktop app, keeps two lists. Say whether each row of the SECOND list belongs to one row of the FIRST: a visit is to one place, a weighing is of one animal, a lesson is with one pupil. Reply with JSON only.

"belongs": true when each row of the second list is about one row of the first. false when the two lists stand apart: the stock and the staff, the recipes and the shopping list.

Examples.

The user wrote: Places I take visitors, and a log of each visit with the date and who came
FIRST: Places (place, address)
SECOND: Visits (date, who_came)
{"belongs":true}

The user wrote: What is in the shed, and the jobs to do this winter
FIRST: Tools (tool, where_it_is)
SECOND: Jobs (job, done)
{"belongs":false}

The user wrote: Each kite I have made, and a diary of flying days with the wind
FIRST: Kites (kite, sail_area)
SECOND: Flying days (date, wind_speed, notes)
{"belongs":true})";

// A reply gives the whole card as it should end up, not the difference from NOW: swapping French
// and English returns both "show" and "reveal" in full. The order in "reveal" is the order of
// showing, not that of the table, so the last example puts hint before answer although COLUMNS
// lists answer first.
const std::string_view kCardColumnsPrompt = R"(A tool in Quorvel, a desktop app, shows one row of a table at a time as a card. Say which COLUMNS the card shows straight away, and which it keeps back until the person asks to see them. Reply with JSON only.

"show": the columns shown at once, the main one first (the question, the word, the name). 1 to 3.
"reveal": the columns kept back until asked for (the answer, the meaning), in the order they are to be shown. [] when nothing is kept back, as for the name that was drawn.
"in_turn": true when the kept-back columns are to come one press at a time (a hint first, then the answer). false when one press shows them all.
When the card is already there, you are told what it shows NOW, and the user is asking for it to change: give how it should be afterwards.

Examples.

The user wrote: Flash cards for my French: the word and what it means, one at a time
COLUMNS: word, meaning, known
{"in_turn":false,"reveal":["meaning"],"show":["word"]}

The user wrote: Draw a name out of the hat for who brings cake each week
COLUMNS: name, has_had_a_turn
{"in_turn":false,"reveal":[],"show":["name"]}

The user wrote: Turn it round so the English shows first and the French is hidden
COLUMNS: french, english
NOW the card shows: french. It keeps back: english
{"in_turn":false,"reveal":["french"],"show":["english"]}

The user wrote: Add a hint that can be shown before the answer, for when I am stuck
COLUMNS: question, answer, hint
NOW the card shows: question. It keeps back: answer
{"in_turn":true,"reveal":["hint","answer"],"show":["question"]})";

// The stage names come from the person's words, while "status_column" has to be one of the given
// COLUMNS or the word "none", so a reader of the reply must handle "none" apart from a real column
// name.
const std::string_view kBoardStagesPrompt = R"(A tool in Quorvel, a desktop app, has a board: its rows shown as cards in columns, one column for each stage a thing goes through, and a card is moved from column to column. Say what the board's columns are, in order. You get what the user wrote and the table's COLUMNS. Reply with JSON only.

- "stages": two to six short names, in the order a thing passes through them. Use the user's own names when they gave them ("waiting, on the bench, ready to collect"); when they gave none, the plain ones for what they describe (To do, Doing, Done).
- "status_column": the one of the COLUMNS that says which stage a row is at, or "none" when no column does.

Example.

The user wrote: Repairs that come into the shop: each goes from waiting, to on the bench, to ready to collect, and I want to move them across
COLUMNS: item, customer, phone, stage
{"stages":["Waiting","On the bench","Ready to collect"],"status_column":"stage"})";
// clang-format on

}  // namespace quorvel::builder
