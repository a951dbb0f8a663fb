#pragma once
// Changing a tool that already has parts from a request in plain words: the
// rules tried before the model, the model's short list of changes, the word
// rules that rewrite it, the carrying out of each change on a copy of the
// tool's parts, and the closing answer.
//
// The tool as it was is never changed; every step works on the parts of the
// working result. A locked part (props "locked": true) is never changed by
// any step. A stop pressed during a change ends it with the stop error and
// nothing of the change is answered.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/changes/build_context.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/part_choice.hpp"
#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::builder {

// The most changes taken from one answer of the model.
inline constexpr std::size_t kMostChanges = 5;
// The most characters of a change's words.
inline constexpr std::size_t kChangeWordsChars = 120;

// The seven kinds of change, in the order the model is offered them.
inline constexpr std::array<std::string_view, 7> kChangeKinds = {
    "add_part", "add_list", "change_part", "rename_part", "remove_part", "add_column", "remove_column"};

// Phrases that sort out what an added part really is (tested on the
// lower-cased words with a blank at each end).
inline constexpr std::array<std::string_view, 10> kCountingWords = {
    " count", " how many", " number of", " total", " sum of", " average", " in each ", " by ", " per ", " for each "};
inline constexpr std::array<std::string_view, 6> kSecondTableOpenings = {
    " a table of ", " a second table", " another table", " a table showing", " a table with only", " a separate table"};
inline constexpr std::array<std::string_view, 5> kNewListOpenings = {" a list of ", " a log of ", " a new list",
                                                                     " a list for ", " a record of each "};
inline constexpr std::array<std::string_view, 5> kAddSearchWords = {" search", " filter box", " find by ",
                                                                    " look up by ", " look for a "};
inline constexpr std::array<std::string_view, 3> kAddRecordingWords = {" voice", " sound", " recording"};
inline constexpr std::array<std::string_view, 9> kHistoryOpenings = {
    " to log a ",    " to log each ",    " to log every ", " that logs a ", " to log an ",
    " to record a ", " to record each ", " to add a ",     " to log my "};
inline constexpr std::array<std::string_view, 3> kHistoryWords = {" log ", " logs ", " record "};

// Phrases of a distance, and of the leg from one place to the next: together
// they ask for the distance from each place of a map to the next.
inline constexpr std::array<std::string_view, 6> kDistancePhrases = {" kilometre", " km ",      " kms ",
                                                                     " mile",      " distance", " how far"};
inline constexpr std::array<std::string_view, 9> kNextPlacePhrases = {
    " to the next", " to next",  " from each",     " between each",       " between stops",
    " from one to", " each leg", " from the last", " from the one before"};

// Phrases of a request for a second writing box, and how its name is read.
inline constexpr std::array<std::string_view, 6> kSeparateBoxWords = {" own box",    " separate",  " another box",
                                                                      " second box", " a box for", " its own"};
inline constexpr std::array<std::string_view, 5> kBoxNameOpenings = {"give the ", "put the ", "a box for the ",
                                                                     "a box for ", "separate the "};

// Kinds wired again from the words when their settings take nothing.
inline constexpr std::array<std::string_view, 10> kRewiredKinds = {
    "data.map",    "data.card",   "data.plan",   "data.steps",   "data.wheel",
    "data.detail", "data.letter", "data.settle", "action.press", "action.timer"};

// What a writing box already has for words its settings did not take: the
// first row whose phrases occur gives the note ({} is the box's title).
struct WritingBoxNote {
  std::span<const std::string_view> phrases;
  std::string_view note;
};
inline constexpr std::array<std::string_view, 5> kDiaryBoxPhrases = {" date", " diary", " dated", " each visit",
                                                                     " each time i add"};
inline constexpr std::array<std::string_view, 5> kSearchBoxPhrases = {" search", " look for", " find ",
                                                                      " which ones mention", " which have "};
inline constexpr std::array<std::string_view, 5> kPrintBoxPhrases = {" print", " big type", " large type", " pulpit",
                                                                     " read from"};
inline constexpr std::array<std::string_view, 4> kWordCountBoxPhrases = {" how many words", " word count",
                                                                         " number of words", " how long it is"};
inline constexpr std::array<WritingBoxNote, 4> kWritingBoxNotes = {{
    {kDiaryBoxPhrases,
     "The writing box “{}” has a button under it, Add today's date: it puts the date on a line of its own at the end, "
     "to write under, so the page reads as a diary."},
    {kSearchBoxPhrases,
     "Type the word in the filter box above the table: it looks in every row and in what is written for each row in "
     "its writing box, and shows only the rows that have it."},
    {kPrintBoxPhrases,
     "The writing box “{}” has Print and Print large under it: Print large prints what is written in big type, to "
     "read from at arm's length."},
    {kWordCountBoxPhrases, "The writing box “{}” says how many words it holds, under the box."},
}};

// Words that turn "equals N" into "above N - 1" in a new row rule.
inline constexpr std::array<std::string_view, 6> kAtLeastWords = {" reach", " or more",  " at least",
                                                                  " hits ", " gets to ", " passes "};

// A table change that names a tick column: the phrase before the column's
// name, and the words before it that mean the rows not ticked.
inline constexpr std::array<std::string_view, 5> kTickPhrases = {" ticked as ", " marked as ", " ticked for ",
                                                                 " flagged as ", " marked "};
inline constexpr std::array<std::string_view, 13> kNotTickedWords = {
    " not",    " arent", " aren't",    " isnt", " isn't",     " un",        " without",
    " except", " hide",  " leave out", " drop", " dont show", " don't show"};

// Which rows a table shows: words of rows with some left, the date tests
// that ground a filter by themselves, and the words that narrow the table
// itself rather than ask for a view.
inline constexpr std::array<std::string_view, 13> kStockWords = {
    " some left",      " any left",  " at least one", " still have", " still got", " in stock",   " not run out",
    " more than none", " left over", " with some",    " have left",  " got left",  " one or more"};
inline constexpr std::array<std::string_view, 9> kDateTests = {
    "past", "soon", "ahead", "today", "yesterday", "this_week", "this_year", "older_than", "this_month"};
inline constexpr std::array<std::string_view, 10> kNarrowingWords = {" only ",     " just ",     " hide ",   " filter",
                                                                     " leave out", " without ",  " except ", " narrow",
                                                                     " dont show", " don t show"};
inline constexpr std::array<std::string_view, 5> kWideningWords = {" across all", " all the ", " every ", " everything",
                                                                   " everyone"};

// Words that may ask for a column the table shows to be worked out from a
// second list instead.
inline constexpr std::array<std::string_view, 8> kRollupWords = {" show ",  " now ",     " latest", " current",
                                                                 " so far", " how many", " total",  " last "};

// Words that ask for each run of taps to be kept as a row.
inline constexpr std::array<std::string_view, 11> kKeptTapWords = {
    " keep each",  " save each",    " record each",     " keep every",     " look back",    " each sample",
    " each count", " each session", " earlier samples", " earlier counts", " keep a record"};

// Words of a figure that counts only the rows ticked.
inline constexpr std::array<std::string_view, 7> kTickedFigureWords = {
    " tick ", " ticked ", " the ones i tick", " tick off ", " select ", " mark the ones", " choose the ones"};

// One list of the tool as the change request describes it: one entry per
// table part, in the order of the parts.
struct ChangeList {
  std::string name;    // the table's binding key
  std::string page{};  // its props "page", else empty
  std::vector<std::string> columns;
};

// The state one change request keeps from its start to its answer.
// A column a change took out of a list: its key, the list, and the title
// of the list's table.
struct TakenColumn {
  std::string key;
  std::string list;
  std::string table;
};

struct ChangeState {
  const BuildContext& engine;
  const core::AppBlueprint& former;
  const core::CompilePatchRequest& request;
  std::span<const ServiceEntry> connected_sources;  // the sources the request names
  ToolBuildResult result;

  std::string request_text{};  // the prompt, trimmed
  std::string description{};   // the former tool's description
  bool activities = false;     // the tool's main list is "activities", not "expenses"
  std::vector<ChangeList> lists{};
  std::vector<core::json::Value> changes{};
  std::string page{};                 // the page for new parts
  std::vector<ColumnSpec> columns{};  // the figures columns offered to part choices
  std::uint32_t total = 0;            // the number of changes
  bool changed = false;
  bool longest_since = false;
  std::vector<std::size_t> handled{};    // changes met by the settings pass
  std::vector<std::size_t> unchanged{};  // changes that made no difference
  // The kept state keys of the settings chosen (the tool's change record
  // has no field for them yet).
  std::vector<std::string> kept_keys{};
  std::vector<TakenColumn> taken_columns{};  // the columns the changes took out

  std::vector<core::WidgetNode>& parts() { return result.widgets; }
  bool stopped() const { return engine.stopped(); }
};

// One change's four fields, each a text trimmed (missing or not a text:
// empty).
struct ChangeFields {
  std::string change;
  std::string part;
  std::string list;
  std::string words;
};
ChangeFields change_fields(const core::json::Value& change);
// A made-up change with all four fields.
core::json::Value made_change(std::string_view change, std::string_view part, std::string_view list,
                              std::string_view words);

// ---- the pipeline ------------------------------------------------------------------

// Changes the tool from the request. Answers the changed tool, the tool as
// it was with one note why nothing changed, or none (the build step then
// builds the tool anew). The only error is the stop error: a stop pressed
// during the change answers it, and nothing of the change is kept.
// `connected_sources` are the sources the request names (its own
// `connected_sources`), each with the values it needs and gives.
boost::asio::awaitable<core::Result<std::optional<ToolBuildResult>>> change_tool(
    ToolBuildResult result, const BuildContext& engine, const core::AppBlueprint& former,
    const core::CompilePatchRequest& request, std::span<const ServiceEntry> connected_sources);

// ---- the steps ----------------------------------------------------------------------

// The small refinements rules carry out at once (a marked picture that
// already does it, rounding, hiding rows behind a tick column, a standing
// instruction for a writing button); none when none applies.
std::optional<ToolBuildResult> quick_refinement(ChangeState& state);

// The tool's lists, one per table part.
std::vector<ChangeList> change_lists(std::span<const core::WidgetNode> parts);
// The "tool_changes" texts and schema for the tool as it was.
std::string tool_changes_user_text(const core::AppBlueprint& tool, std::string_view request);
core::json::Value tool_changes_schema(const core::AppBlueprint& tool);
std::string_view tool_changes_prompt();
// The changes of a "tool_changes" answer that fit the tool: at most five,
// each an object whose kind is one of the seven, whose part is an unlocked
// part of the tool (not a banner) or "none", whose list is one of the
// tool's lists or "none", and whose words are a text, cut to 120
// characters. Others are left out.
std::vector<core::json::Value> checked_tool_changes(const core::json::Value& answer, const core::AppBlueprint& tool);
// Asks the model for the list of changes; none when the ask fails.
boost::asio::awaitable<std::optional<std::vector<core::json::Value>>> ask_tool_changes(ChangeState& state);

// The word rules over the list of changes, ending with the "refine" trace.
void rewrite_changes(std::vector<core::json::Value>& changes, const core::AppBlueprint& tool, std::string_view request);
// The latest-row column and its sort for "which has waited longest".
void longest_since_column(ChangeState& state);

// The settings pass over the requested changes, before the change loop.
boost::asio::awaitable<void> settings_pass_over_changes(ChangeState& state);
// Carries out each change not met by the settings pass, then works out the
// unchanged list.
boost::asio::awaitable<void> run_change_loop(ChangeState& state);

boost::asio::awaitable<void> add_part_change(ChangeState& state, const ChangeFields& change);
boost::asio::awaitable<void> change_part_change(ChangeState& state, const ChangeFields& change);
boost::asio::awaitable<void> column_change(ChangeState& state, const ChangeFields& change,
                                           const core::json::Value& raw);

// The list name `from` in a formula, where it stands before a full stop or
// alone in brackets, replaced by `to`; a longer name that holds it is kept.
std::string rebind_list_name(std::string_view formula, std::string_view from, std::string_view to);
// A big-number part given the figure a part choice names: the summary's
// formula over the part's own list, the choice's title (unless locked),
// and no row conditions.
void apply_metric_choice(core::WidgetNode& part, const PartChoice& choice, bool activities);
// Asks the part choice again for a big-number part the settings did not
// change; a choice of another kind leaves it as it is.
boost::asio::awaitable<void> metric_part_change(ChangeState& state, const ChangeFields& change, std::size_t at);
// With one of the at-least words in `text`, every rule "equals N" (a number,
// or a text that reads whole as one) becomes "above N - 1".
void at_least_rules(std::vector<core::json::Value>& rules, std::string_view text);
// The new rules appended to the table's "row_rules", each taking the place
// of the old rules on the same column with the same test.
void merge_row_rules(core::WidgetNode& table, std::vector<core::json::Value> rules);
// Marks the rows that meet the conditions the words ask for.
boost::asio::awaitable<void> row_rules_change(ChangeState& state, const ChangeFields& change, std::size_t at,
                                              const core::WidgetNode& before);
// The rows of a table narrowed to those ticked (or not) in a tick column the
// words name, the column added to the list's tables where it is missing;
// false when the words name no tick column.
bool tick_word_filter(ChangeState& state, const ChangeFields& change, std::size_t at);
// Which rows a table shows, from the row filter decision checked against
// the words: in place, a chooser, a view, hidden ticked rows, or a note.
boost::asio::awaitable<void> row_filter_change(ChangeState& state, const ChangeFields& change, std::size_t at,
                                               const core::WidgetNode& before, std::string_view kind);
// For an added column the list's table already shows: the column worked
// out from a second list when the roll-up decision gives an entry, else the
// note that the table has it.
boost::asio::awaitable<void> rollup_column_change(ChangeState& state, std::string_view key, std::string_view list);
// After the change loop: a part change that made no difference is offered
// to the part's settings; a table left as it was is offered to the settings
// of the other parts that show its list.
boost::asio::awaitable<void> settings_after_changes(ChangeState& state);
// The rules that make the changed tool hang together: a column that hides
// rows, date stamps on buttons, the gap between taps, tap counts kept as
// rows of a new table, and new figures of the ticked rows.
void follow_up_rules(ChangeState& state);
// A second writing box after the one at `at`, named from the request.
void add_separate_box(ChangeState& state, std::size_t at);

// Adds the column `key` of `list` to every unlocked part bound to the list
// that shows columns (boards aside): with its worked-out `entry`, or as a
// typed column of the kind `holds` gives (a "text" kind is read again from
// the column's name words).
void apply_added_column(ChangeState& state, std::string_view key, std::string_view list, std::string_view holds,
                        const std::optional<core::json::Value>& entry);
// Removes the column `key`, its kinds, its worked-out entries and those
// worked out from it, and its row rules, from every unlocked part bound to
// `list` that shows columns (boards aside); a part whose first column it is,
// and a table of fewer than three columns, keep it.
void remove_column_from_parts(ChangeState& state, std::string_view key, std::string_view list);
// The notes of the parts that still work out from a column the changes took
// out (a figure's formula, a chart's column setting, a figure the tool
// works out for a part): they are left as they are, and rows added from now
// on give them nothing.
std::vector<std::string> notes_of_parts_reading_taken_columns(const ChangeState& state,
                                                              std::span<const core::WidgetNode> parts);

// The request lower-cased, each of `blanked` (single characters, or "’")
// turned into a blank, with one blank at each end.
std::string padded_form(std::string_view request, std::span<const std::string_view> blanked);
// Adds the rounding step to the worked-out columns of every unlocked table
// of `parts` that the padded words name; one note per table that changed.
std::vector<std::string> round_worked_out_columns(std::vector<core::WidgetNode>& parts, std::string_view padded,
                                                  std::string_view rounding);
// The note for a table whose worked-out columns were rounded.
std::string rounded_note(std::string_view rounding, std::string_view title, std::span<const std::string> names);
// For words that ask to round down: nothing rounds down, so every unlocked
// table of `parts` that works figures out is left as it is, with a note
// that says so (one for each); none when no table works any out.
std::vector<std::string> cannot_round_down(std::span<const core::WidgetNode> parts);
// The note for one such table.
std::string cannot_round_down_note(std::string_view title);

// The answer after the loop and the later passes.
std::optional<ToolBuildResult> close_change(ChangeState& state);

}  // namespace quorvel::builder
