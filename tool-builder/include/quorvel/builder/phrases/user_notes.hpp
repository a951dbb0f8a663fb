#pragma once
// The texts a build hands back to the person besides the tool: notes on asks
// that no tool can meet, the better reminders note for a tool that flags
// rows, the error of a stopped build, and the one-sentence description of a
// new tool from its parts.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/phrases/model_failure.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::builder {

// The phrases of each kind of unmet ask, in the order they are tried (over the
// request lower-cased, line breaks and , . ; : ( ) made blanks, one blank at
// each end).
// Asks for a reminder letter, email, notice, note or card: each becomes " letter"
// before the groups are tried, so they read as writing, not as reminders.
inline constexpr std::array<std::string_view, 9> kReminderThingPhrases{
    " reminder letter",  " reminder email",    " reminder notice", " reminder note", " reminder card",
    " letter reminding", " letters reminding", " email reminding", " note reminding"};
inline constexpr std::array<std::string_view, 13> kRemindAskPhrases{
    " remind",     " reminder", " notify me", " notifies me", " alert me", " an alert", " set an alarm",
    " alarm when", " alarm if", " nudge",     " ping me",     " warn me",  " buzz me"};
inline constexpr std::array<std::string_view, 25> kMessageAskPhrases{
    " text the ",         " text them",       " text me",        " sms",
    " send an email",     " email them",      " email the ",     " emails the ",
    " send a message",    " message them",    " whatsapp",       " sends the ",
    " sends it to",       " sends out ",      " sends a ",       " emails it",
    " email it to",       " and send ",       " then send ",     " and email ",
    " then email ",       " send a reminder", " send the claim", " ask the neighbour",
    " asks the neighbour"};
inline constexpr std::array<std::string_view, 14> kOtherDeviceAskPhrases{
    " share with",  " shared with", " everyone can",     " each member can",
    " members can", " parents can", " from their phone", " from their own",
    " sign up",     " sign-up",     " sign themselves",  " log in",
    " online form", " vote"};
inline constexpr std::array<std::string_view, 5> kToScaleAskPhrases{" to scale", " drag ", " shaded map", " true size",
                                                                    " true sizes"};
inline constexpr std::array<std::string_view, 44> kWorkOutAskPhrases{" run the draw",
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
                                                                     " whose turn"};
// Figures that no big number works out: it adds up, counts, averages or
// takes the highest or lowest of a list's rows. Also read in the titles of
// big numbers, which are then left off (set_metric_figures).
inline constexpr std::array<std::string_view, 12> kUnmadeFigureAskPhrases{
    " streak",        " median",         " rank",           " percentile",     " standard deviation", " std dev",
    " days in a row", " weeks in a row", " times in a row", " moving average", " rolling average",    " mode of"};
inline constexpr std::array<std::string_view, 6> kPresetAskPhrases{" presets",      " preset ",  " preset times",
                                                                   " set times to", " times to choose from", " quick times"};
inline constexpr std::array<std::string_view, 12> kTurningRotaAskPhrases{
    " turning each week", " turns each week",  " turning every week", " turns every week",
    " rotating weekly",   " rotates weekly",   " rotate weekly",      " rotating each week",
    " rotates each week", " in turn each week", " moves on each week", " turns weekly"};
inline constexpr std::array<std::string_view, 9> kLookUpAskPhrases{" look up ",     " looks up ",   " find me ",
                                                                   " finds me ",    " search the ", " fetch",
                                                                   " check online", " pulls in ",   " pull in "};
inline constexpr std::array<std::string_view, 27> kWritingAskPhrases{" write the letter",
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
                                                                     " rewrite"};

inline constexpr std::string_view kRemindersNote =
    "You asked to be reminded or warned. Quorvel does not send reminders yet: the dates are in the tool, and "
    "nothing will tell you when one comes round.";
inline constexpr std::string_view kMessagesNote =
    "You asked for messages to be sent. Quorvel does not send texts or emails yet.";
inline constexpr std::string_view kOtherDevicesNote =
    "You asked for other people to use this from their own devices. A device on the same network as this "
    "computer can open the tool: with the tool in use, press Share. It cannot be reached from outside your "
    "network.";
inline constexpr std::string_view kToScaleNote =
    "You asked for a plan drawn to scale, or things to drag into place. A tool can hold a picture of a plan and "
    "let you mark places on it; it does not draw to scale or let things be dragged about yet.";
inline constexpr std::string_view kWorkOutNote =
    "You asked for the tool to work something out or choose for you (a plan, a draw, who goes with whom). A tool "
    "keeps the lists, adds them up and flags rows; it does not plan or choose yet, so that part is yours to fill "
    "in.";
inline constexpr std::string_view kUnmadeFigureNote =
    "You asked for a figure that a tool cannot work out yet, such as a streak, a median or a rank. A big number "
    "adds up, counts or averages the rows, or shows the highest or lowest of them, so that figure is not on the "
    "tool.";
inline constexpr std::string_view kPresetsNote =
    "You asked for set times to choose from on a timer. A stopwatch counts down from the minutes typed into it, "
    "one time at a time; it keeps no list of times to pick from, so type each time as you start it.";
inline constexpr std::string_view kTurningRotaNote =
    "You asked for a rota that moves on by itself each week. A tool keeps the rota as you write it; it does not "
    "move anyone on when the week turns, so change who is on at the start of each week.";
inline constexpr std::string_view kLookUpNote =
    "You asked for the tool to look something up or fetch it for you. A tool keeps what you put in it; it does "
    "not fetch things by itself yet.";
inline constexpr std::string_view kWritingNote =
    "You asked for words to be written, translated or checked for you. A tool holds what you type into it; it "
    "does not write or check text itself yet.";
// What replaces a reminders note once the tool flags its rows by rule.
inline constexpr std::string_view kFlaggedRemindersNote =
    "You asked to be reminded or warned. The rows are flagged in the table when they are due, the tool's tile on "
    "the Tools page shows how many, and Quorvel shows a notice on this computer while it is running. Nothing is "
    "sent to a phone or by email.";
inline constexpr std::string_view kBuildStoppedText = "The build was stopped. Nothing was changed.";

// One note for each kind of unmet ask the request text names, at most one a
// kind, in this order: reminders, messages, other people's devices, drawing
// to scale, working out or choosing, figures no big number works out,
// looking up, writing. None for a request
// that asks for none of them.
std::vector<std::string> notes_for_unmet_asks(std::string_view request_text);

// When a table of the tool flags rows by rule (a data.grid with non-empty
// props "row_rules"), every note that begins "You asked to be reminded or
// warned." becomes kFlaggedRemindersNote and, if one did, the tool is marked
// for notices on flagged rows.
void reminder_note(core::ToolChange& tool);

// Words of a request that flag a person or a thing by all its rows
// ("flag anyone I have spent more than $50 on", "any child who has spent
// more") ...
inline constexpr std::array<std::string_view, 7> kGroupFlagPhrases{
    " anyone ", " anybody ", " everyone ", " any person", " people who", " whoever ", " any of them"};
// ... or "any" or "each" and one word, then one of these.
inline constexpr std::array<std::string_view, 3> kGroupFlagFollowers{"who", "whose", "that"};
// ... which a table's row rules cannot do: each tests one row. The note says
// what the rule flags instead ({} the rule's label, then its column, its
// test and its limit, then the column of who a row is of), and, {} filled
// with a table of totals by that column, where the totals stand.
inline constexpr std::string_view kRowAtATimeNote =
    "A table flags one row at a time: \u201c{}\u201d flags each row whose {} is {} {}, not what the rows of each {} "
    "add up to.";
inline constexpr std::string_view kTotalsStandNote = " \u201c{}\u201d shows what each comes to.";

// When the request flags people or things by all their rows and a table's
// row rule limits one row's number (above or below), a note that says what
// the rule flags.
void row_at_a_time_note(core::ToolChange& tool, std::string_view request);

// The note of a new tool put together by rule because the model gave no
// outline, saying why: the description and its files too long for the
// model's context (with the two counts; building again would fail the same
// way), the model's answer cut off, an answer that does not fit what it was
// asked for (kOutlineUnusableNote), or no answer at all.
std::string rule_built_tool_note(const ModelFailure& failure);
inline constexpr std::string_view kOutlineUnusableNote =
    "The model's answer could not be used, so this tool was put together by rule and may not be what you "
    "described. Build again to have the model read your description.";
// A build some of whose other answers could not be used: those steps were
// settled by rule.
inline constexpr std::string_view kAnswersUnusableNote =
    "Some of the model's answers could not be used, so parts of this tool were settled by rule and may not be what "
    "you described.";

// A build some of whose other answers were cut off at their limit: those
// steps were settled by rule.
inline constexpr std::string_view kAnswersCutOffNote =
    "Some of the model's answers were cut off before they were complete, so parts of this tool were settled by rule "
    "and may not be what you described.";

// The error a build ends with when the person stopped it.
core::CoreError build_stopped_error();

// "A list of …" / "Lists of …, with …" from the tool's table titles (at most
// four), its first two figures, its charts and its row rules, cut to 150
// characters and ended with "."; replaces a present description. Nothing for
// a tool with no description, with a working-out sheet, or with no titled
// table.
void tool_outline_text(core::ToolChange& tool);

}  // namespace quorvel::builder
