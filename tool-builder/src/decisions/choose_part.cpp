/*
 * Decides which library part goes in one place on a page, and with it the title, the figure to
 * show and the column it is worked out from. Two rules that read only the user's words come first
 * and can settle it at once. Otherwise the library is searched, a decision adapter may narrow the
 * list to one part, and the model answers in JSON under a schema built from that list. A missing
 * or unknown kind falls back to a choice made from the words. The model's answer is then corrected
 * against the user's words: the column first, then grouping, then the title.
 */
#include "quorvel/builder/decisions/choose_part.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "decision_kit.hpp"
#include "quorvel/builder/collections/column_choices.hpp"
#include "quorvel/builder/collections/column_labels.hpp"
#include "quorvel/builder/collections/library_collectors.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"
#include "quorvel/builder/decisions/metric_rows.hpp"
#include "quorvel/builder/decisions/search_words.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/phrases/named_columns.hpp"
#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/recipes/title_texts.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/decision_traces.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/fit.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/parts_library.hpp"
#include "quorvel/library/search.hpp"
#include "quorvel/library/stems.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

// How much of the user's need goes into the model's text, the adapter's context and the main
// trace. The word rules and the library search get the need uncut.
constexpr std::size_t kNeedChars = 240;
// A shorter cut for the small trace steps that note a changed column or a grouped total.
constexpr std::size_t kTraceNeedChars = 120;
// Limits only the search by the user's own words. The list made from it with the other words is
// not cut to this number here.
constexpr std::size_t kSearchedParts = 10;
constexpr std::uint32_t kChoiceTokens = 160;

// This text, part_choice_schema and part_choice_user_text have to agree. The four keys and the
// words "rows", "none", "count" and the rest are the ones the schema allows and choose_part
// compares with. The examples use the same line openings and the same "- id (name): about" form
// that part_choice_user_text writes. A change to one of them needs the same change in the others,
// or the examples will show the model a shape it is not given.
constexpr std::string_view kPartChoicePrompt =
    "You choose one part for one place on a page in Quorvel, a desktop app. You get what the tool is for, the "
    "columns of its table, what the user wants in this place, other words for what they mean, and a short list of "
    "PARTS. Reply with JSON only.\n"
    "\n"
    "Rules:\n"
    "1. \"kind\": the id of the one PART that best does what the user wants. Each PART is listed as its id, its "
    "name in brackets, and what it does. Read every PART before choosing, and choose the one whose name or "
    "description matches the user's own words most closely. A user often does not know what a part is called: when "
    "their own words match no PART, go by \"In other words\", which says the same thing in the words parts are "
    "named with. Prefer the simple part that does exactly the job over a bigger one that does more. A total, a "
    "count, an average or the highest is viz.metric: a figure worked out from the rows. A score or rating the user "
    "gives by hand (stars, out of five) is input.rating when it is on the list, not viz.metric. A list of things "
    "to tick off is data.checklist. A list or table of things with details about each is data.grid. Plain words to "
    "keep on the page, such as a reminder or instructions, is layout.card. One row shown large on its own, with "
    "part of it kept back until asked for (a flash card, a quiz question, the name that was drawn) is data.card "
    "when it is on the list. A button that picks a row, marks it, adds a row or opens a link is action.press when "
    "it is on the list. The picked row shown whole is data.detail when it is on the list. Quotes or options "
    "compared side by side is data.comparator when it is on the list. A part whose id starts with \"module.\" is a "
    "ready-made group of several controls: choose it when the user asks for it by name (\"a project board\", "
    "\"time and billing\") or asks for several of the things it holds at once. For one thing alone (only a table, "
    "only a total) choose the single part: a list of things with details about each (who, what, when) is "
    "data.grid, even when a module about the same subject is on the list.\n"
    "2. \"of\": for a figure or a chart of numbers, the table column it adds up or draws, chosen from the columns "
    "given. Use \"rows\" for a count of rows and for a part that is not about one number column.\n"
    "3. \"shows\": total, gst, average, count, highest or lowest when the part is a single figure (lowest for the "
    "cheapest, the least, the soonest). none for every other part.\n"
    "4. \"title\": a short plain title in sentence case, from the user's own words. Not a sentence.\n"
    "\n"
    "Examples.\n"
    "\n"
    "The tool: A list of car costs with a total and an average.\n"
    "Table columns: date (date), vendor (text), litres (number), amount (money)\n"
    "The user wants: the average cost of a fill\n"
    "In other words: average, mean, cost, figure\n"
    "PARTS:\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "- viz.bar (Bar chart): a bar chart of totals by category\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- layout.card (Section notes): a box of written notes, instructions or reminders\n"
    "{\"kind\":\"viz.metric\",\"of\":\"amount\",\"shows\":\"average\",\"title\":\"Average fill\"}\n"
    "\n"
    "The tool: A choir membership list with a count and a rehearsal reminder.\n"
    "Table columns: name (text), voice_part (text), phone (text)\n"
    "The user wants: how many members we have\n"
    "In other words: count, number, total, members\n"
    "PARTS:\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "- data.directory (Contacts): people or suppliers with their phone and email\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- layout.card (Section notes): a box of written notes, instructions or reminders\n"
    "{\"kind\":\"viz.metric\",\"of\":\"rows\",\"shows\":\"count\",\"title\":\"Members\"}\n"
    "\n"
    "The tool: A choir membership list with a count and a rehearsal reminder.\n"
    "Table columns: name (text), voice_part (text), phone (text)\n"
    "The user wants: Rehearsals are Thursdays 7pm at the hall. Bring your folder.\n"
    "In other words: reminder, notice, note, schedule\n"
    "PARTS:\n"
    "- data.calendar (Calendar): the rows on a calendar\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- layout.card (Section notes): a box of written notes, instructions or reminders\n"
    "{\"kind\":\"layout.card\",\"of\":\"rows\",\"shows\":\"none\",\"title\":\"Rehearsals\"}\n"
    "\n"
    "The tool: Volunteer hours for the op shop.\n"
    "Table columns: date (date), volunteer (text), hours (number)\n"
    "The user wants: volunteers and the hours each one did\n"
    "In other words: table, list, timesheet, hours\n"
    "PARTS:\n"
    "- input.pomodoro (Hours log): time a job and keep the hours\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- data.checklist (Checklist): a checklist of things to tick off\n"
    "{\"kind\":\"data.grid\",\"of\":\"rows\",\"shows\":\"none\",\"title\":\"Volunteer hours\"}\n"
    "\n"
    "The tool: Jobs for my gardening round.\n"
    "Table columns: client (text), date (date), hours (number), charge (money)\n"
    "The user wants: time and billing for each job: log the hours, get it signed and see the invoice\n"
    "In other words: timesheet, invoice, signature, billing\n"
    "PARTS:\n"
    "- module.time_and_billing (Time and billing): a heading, an hours log, a signature box, a break-even "
    "calculator and an invoice preview\n"
    "- input.pomodoro (Hours log): time a job and keep the hours\n"
    "- data.invoice_preview (Invoice preview): a printable tax invoice made from the rows\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "{\"kind\":\"module.time_and_billing\",\"of\":\"rows\",\"shows\":\"none\",\"title\":\"Time and billing\"}\n"
    "\n"
    "The tool: Jobs for my gardening round.\n"
    "Table columns: client (text), date (date), hours (number), charge (money)\n"
    "The user wants: what I have billed so far\n"
    "In other words: total, sum, invoiced, amount\n"
    "PARTS:\n"
    "- module.time_and_billing (Time and billing): a heading, an hours log, a signature box, a break-even "
    "calculator and an invoice preview\n"
    "- data.invoice_preview (Invoice preview): a printable tax invoice made from the rows\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "{\"kind\":\"viz.metric\",\"of\":\"charge\",\"shows\":\"total\",\"title\":\"Billed so far\"}\n"
    "\n"
    "The tool: Deliveries for the bakery.\n"
    "Table columns: shop (text), date (date), loaves (number)\n"
    "The user wants: note the spot I am standing in when I drop off\n"
    "In other words: location, place, gps, position\n"
    "PARTS:\n"
    "- mobile.location (Location stamp): add where you are to a row\n"
    "- data.map (Route map): a map of the places in the rows, with the route between them\n"
    "- layout.card (Section notes): a box of written notes, instructions or reminders\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "{\"kind\":\"mobile.location\",\"of\":\"rows\",\"shows\":\"none\",\"title\":\"Drop-off spot\"}\n"
    "\n"
    "The tool: Books I lend to friends.\n"
    "Table columns: book (text), friend (text), lent (date)\n"
    "The user wants: which book each friend has and when I lent it\n"
    "In other words: loans, lending, borrowed, list\n"
    "PARTS:\n"
    "- module.lending_shelf (Lending shelf): books out on loan with who has each, in date order, with a count "
    "still out\n"
    "- data.timeline (Timeline): the rows in date order, as a timeline\n"
    "- data.grid (Table): the table of rows, which the user edits; a list of things with details about each\n"
    "- viz.metric (Big number): one big figure worked out from the rows: a total, the GST, an average, a count or "
    "the highest amount\n"
    "{\"kind\":\"data.grid\",\"of\":\"rows\",\"shows\":\"none\",\"title\":\"Books on loan\"}";

// Starts from an array value, so a need without other words is traced as an empty list and not as
// null.
json::Value texts(std::span<const std::string> words) {
  json::Value list = json::Value::array();
  for (const std::string& word : words) list.push_back(word);
  return list;
}

using kit::joined;

// The columns as {name, holds} objects, as the phrase rules read them.
std::vector<json::Value> column_objects(std::span<const ColumnSpec> columns) {
  // columns_named_by_words takes its columns as JSON objects, so choose_part builds this list for
  // it. The order of the columns is kept.
  std::vector<json::Value> objects;
  for (const ColumnSpec& column : columns)
    objects.push_back(json::Value::object({{"holds", column.holds}, {"name", column.name}}));
  return objects;
}

// Limits "kind" to the ids on offer, so the model cannot name a part that was filtered out. The
// list must not be empty, since an enum without values can be met by no answer; choose_part
// returns before this call in that case.
json::Value part_choice_schema(std::span<const library::Part* const> offered, std::span<const ColumnSpec> columns) {
  std::vector<std::string> kinds;
  for (const library::Part* part : offered) kinds.push_back(part->id);
  std::vector<std::string> of;
  for (std::string_view name : figure_column_names(columns)) of.emplace_back(name);
  // Added after the figure columns, so the enum has a value even for a table with no such column.
  // choose_part turns it into an empty string before it returns.
  of.emplace_back("rows");
  json::Value properties = json::Value::object();
  properties["kind"] = enum_schema(kinds);
  properties["of"] = enum_schema(of);
  // These are the words that rule 3 of the prompt explains. choose_part and group_the_figure
  // compare with "none", "count" and "total" by spelling, so a renamed value has to change there
  // as well.
  properties["shows"] = enum_schema({"total", "gst", "average", "count", "highest", "lowest", "none"});
  properties["title"] = string_schema();
  return object_schema(std::move(properties), {"kind", "of", "shows", "title"});
}

// Used when a word rule has settled the part, so the trace lists that one kind as all that was
// offered. The figure is "none" and the column is empty, which is how a choice about no single
// column is written. The title stays as the rule gave it, because this path does not go through
// titled_by_need.
PartChoice named_outright(std::string_view need, std::string kind, std::string title) {
  trace_build_step("choose", json::Value::object({{"words", clip_chars(need, kNeedChars)},
                                                  {"chosen", kind},
                                                  {"chosen_by", "the words alone"},
                                                  {"offered", json::Value::array({kind})}}));
  return PartChoice{kind, kind, std::move(title), "none", std::string()};
}

// Words that open a need by naming the kind of part it asks for ("a big
// number of the weekly steps"); the title is what follows them.
constexpr std::array<std::string_view, 6> kPartKindOpenings{"big number of ", "big number showing ", "number showing ",
                                                            "line chart of ", "bar chart of ",       "chart of "};

// "the " then "a " repeats and the kind's name taken off the front (case
// kept), cleaned, the first letter upper-cased.
std::string title_from_need(std::string_view need) {
  // For "the a big number of the weekly steps", the two loops leave "big number of the weekly
  // steps", the opening comes off, then the second "the ", and "weekly steps" becomes "Weekly
  // steps". The order matters: an opening is only looked for at the very front, so the articles
  // before it have to go first.
  std::string_view text = unicode::trim(need);
  while (text.starts_with("the ")) text.remove_prefix(4);
  while (text.starts_with("a ")) text.remove_prefix(2);
  // At most one opening is removed, and no opening is the start of another, so their order in the
  // table does not matter. The comparison uses a lowered copy of the front, so "Bar chart of "
  // matches too while the rest keeps its own case.
  for (std::string_view opening : kPartKindOpenings)
    if (text.size() > opening.size() && unicode::to_lower(text.substr(0, opening.size())) == opening) {
      text.remove_prefix(opening.size());
      while (text.starts_with("the ")) text.remove_prefix(4);
      break;
    }
  return capitalise_first(library::clean_first_line(text));
}

// The need without the words that name a big number, so that "a big number
// of the spending" is not read as a count.
std::string without_kind_name(std::string_view lowered_need) {
  // The need has to be lowered already, because the search is for the lower-case phrase. After an
  // erase the search goes on from the same place, where the rest of the text has moved up. "a big
  // number of the spending" becomes "a the spending", which no longer holds "number of", the words
  // group_the_figure takes for a count.
  std::string text(lowered_need);
  for (std::size_t at = text.find("big number of "); at != std::string::npos; at = text.find("big number of ", at))
    text.erase(at, std::string_view("big number of ").size());
  return text;
}

// A part the answer left without a title is named by the need's words, never
// by the bare name of its kind; a chart's title names the period its need
// names, since the chart keeps to the period of its title, and so does a big
// number's, of the period we are in.
PartChoice titled_by_need(PartChoice choice, std::string_view need) {
  // An empty title has to be filled before the two period steps, because both build on the title
  // they find. With the order turned round, a title made from the need would miss them. Each way
  // out of choose_part after the search goes through here, the fallbacks as well as the model's
  // answer.
  if (choice.title.empty()) choice.title = title_from_need(need);
  if (draws_rows_as_chart(choice.kind)) choice.title = title_with_period_of(choice.title, need);
  if (choice.kind == "viz.metric") choice.title = figure_title_with_period_of(choice.title, need);
  return choice;
}

// A figure grouped by a period or a column becomes a table of totals by
// group.
void group_the_figure(std::string_view need, std::span<const ColumnSpec> columns, std::string& kind, std::string& title,
                      std::string& shows, std::string& of) {
  // Only a single figure can be split into groups. For other kinds the four strings, which are
  // passed by reference and changed in place, are left as they came.
  if (kind != "viz.metric") return;
  std::optional<std::string> by = split_by_words(need, columns);
  // "Who did the most chores" is no one figure: each person's, the most
  // first, is.
  const bool most = !by && (by = most_by_words(need, columns)).has_value();
  // most is set only when split_by_words found nothing, so a grouping the need spells out wins
  // over a "most" question. This change is made before the return below and stays even when that
  // return keeps the single figure.
  if (most && of != "rows" && !of.empty()) shows = "total";
  // Two reasons to leave the figure as it is: the need names nothing to group by, or
  // figure_given_for_each holds for this column and this grouping. The trace step comes after this
  // test, so it is written only for a figure that really becomes a table.
  if (!by || figure_given_for_each(of, *by)) return;
  trace_build_step("grouped_total", json::Value::object({{"words", clip_chars(need, kTraceNeedChars)}, {"by", *by}}));
  kind = "data.pivot";
  const std::vector<std::string> names = column_names(columns);
  const std::vector<std::string> dates = date_column_names(columns);
  // The title is kept if group_by_phrase can read a grouping from it with this table's columns. If
  // not, it is made again from the need, since the grouping was found in the need's words.
  if (!library::group_by_phrase(title, names, dates)) title = title_from_need(need);
  const std::string lowered = without_kind_name(unicode::to_lower(need));
  // Decides between counting rows and adding up a column. "how many jobs each month" starts with
  // "how many", so it counts, even if the model named a column. "a big number of the spending each
  // month" has lost its kind name by now, holds no "number of", and keeps its column unless the
  // answer was already a count or about rows.
  if (shows == "count" || of == "rows" || unicode::trim_start(lowered).starts_with("how many") ||
      lowered.find("number of") != std::string::npos) {
    of = "rows";
    shows = "count";
  }
}

}  // namespace

std::string_view part_choice_prompt() {
  return kPartChoicePrompt;
}

std::string part_choice_user_text(std::string_view about, std::span<const ColumnSpec> columns, std::string_view need,
                                  std::span<const std::string> other_words,
                                  std::span<const library::Part* const> offered) {
  // Writes the lines in the order and wording of the prompt's examples. "In other words" is left
  // out entirely when there are none, so the model never sees that line empty.
  const std::vector<std::string> labels = label_pairs_in_brackets(columns);
  std::string text = "The tool: " + std::string(about) + "\n";
  text += "Table columns: " + joined(labels, ", ") + "\n";
  text += "The user wants: " + clip_chars(need, kNeedChars) + "\n";
  if (!other_words.empty()) text += "In other words: " + joined(other_words, ", ") + "\n";
  text += "PARTS:\n";
  // The id comes first because it is what the model has to give back as "kind"; the name and
  // description are there for matching the user's words.
  for (const library::Part* part : offered) text += "- " + part->id + " (" + part->name + "): " + part->about + "\n";
  return text;
}

// g++ 12 miscompiles some co_await shapes, so every awaited task is a local.
boost::asio::awaitable<PartChoice> choose_part(ModelAccess& engine, std::string_view about,
                                               std::span<const ColumnSpec> columns, std::string_view need,
                                               bool offer_all) {
  // Both word rules run before anything is awaited, so a need they recognise costs no model call.
  // The special parts are asked first, so they win where a need would also pass as a table phrase.
  if (auto named = special_part_for_request(need)) co_return named_outright(need, named->kind, named->title);
  if (auto subject = table_phrase_parts(need)) co_return named_outright(need, "data.grid", *subject);

  auto words_task = suggest_search_words(engine, need);
  const std::vector<std::string> other_words = co_await std::move(words_task);
  const library::PartsLibrary& parts = library::parts_library();
  // The first list comes from the need alone. library_parts_for_words then takes it together with
  // the other words, and both lists go into the trace so that the effect of the other words can be
  // seen. The lists hold pointers to library parts and own none of them.
  const std::vector<const library::Part*> by_words = library::search_parts(parts, need, kSearchedParts);
  const std::vector<const library::Part*> found = library_parts_for_words(by_words, other_words);
  std::vector<const library::Part*> offered;
  // Unless everything may be offered, a part has to be of level "visual" or "control". A part of
  // another level still gets in when all the words of its name are in the need, so asking for a
  // ready-made group by name brings it onto the list.
  for (const library::Part* part : found)
    if (offer_all || part->level == "visual" || part->level == "control" ||
        library::all_name_words_in(part->name, need))
      offered.push_back(part);

  // Collects the trace while the choice is being made. It is handed over once, on whichever way
  // out is taken: trace_words_alone_choice for a fallback, or trace_choice for an answer.
  json::Value fields = json::Value::object();
  fields["words"] = clip_chars(need, kNeedChars);
  fields["other_words"] = texts(other_words);
  fields["by_words"] = decision_kit::ids_of(by_words);
  fields["found"] = decision_kit::ids_of(found);
  // Taken before the adapter can cut the list down, so the trace shows what there was to choose
  // from and not only the part that was left.
  fields["offered"] = decision_kit::ids_of(offered);

  bool adapter_decided = false;
  // The adapter is asked only when the number of parts is within its bounds, both ends included.
  // With fewer or more, the model chooses from the whole list.
  if (offered.size() >= kFewestAdapterOptions && offered.size() <= kMostAdapterOptions) {
    const std::vector<AdapterOption> options = adapter_options(option_pairs_id_and_label(offered));
    std::string context =
        "A tool: " + std::string(about) + "\nIn one place on its page the user wants: " + clip_chars(need, kNeedChars);
    if (!other_words.empty()) context += "\nIn other words: " + joined(other_words, ", ");
    auto adapter_task = decide_with_adapter(engine, context, kPartChoiceQuestion, options);
    const std::optional<AdapterDecision> decision = co_await std::move(adapter_task);
    if (decision) {
      // The index counts the options, which were built from offered in its present order, so the
      // list must not be sorted or filtered between the two. The pointer is copied out here
      // because offered is replaced below.
      const library::Part* picked = offered[decision->index];
      fields["decision"] = picked->id;
      fields["probability"] = traced_probability(decision->probability);
      // The decision and its probability are traced either way, but only a sure one narrows the
      // list. After an unsure one the model still sees each part on offer.
      if (decision->probability >= kSureEnough) {
        // The model is asked even now, because the column, the figure and the title come from its
        // answer. With one id left in the enum, the kind is settled beforehand.
        offered = {picked};
        adapter_decided = true;
      }
    }
  }

  // Nothing to offer leaves the enum empty, which no answer can meet.
  if (offered.empty()) co_return titled_by_need(trace_words_alone_choice(need, fields), need);
  // Built after the narrowing, so the schema and the user text both hold the same final list.
  const json::Value schema = part_choice_schema(offered, columns);
  const std::string user_text = part_choice_user_text(about, columns, need, other_words, offered);
  const ModelJsonRequest ask_task_request{engine, kPartChoicePrompt, user_text, "part_choice", schema, kChoiceTokens};
  auto ask_task = ask_model_json(ask_task_request);
  const core::Result<json::Value> answer = co_await std::move(ask_task);
  const std::optional<std::string> kind = answer_text(answer, schema, "kind");
  // Covers an answer that gives no kind as well as an id the library does not know. Both get the
  // choice made from the words alone, with the trace fields gathered so far.
  if (!kind || library::find_part(*kind) == nullptr)
    co_return titled_by_need(trace_words_alone_choice(need, fields), need);
  // Names who settled the kind: the adapter if it cut the list to one part, otherwise the model,
  // even though the model's answer is read in both cases.
  trace_choice(fields, *kind, adapter_decided ? "the decision adapter" : "the model");

  std::string chosen = *kind;
  // A missing "of" or "shows" does not spoil the answer. It is read as "about the rows" and "no
  // figure", the same values the prompt gives for parts that are not a figure.
  std::string of = answer_text(answer, schema, "of").value_or("rows");
  std::string shows = answer_text(answer, schema, "shows").value_or("none");
  // The model may say "rows" although the need names a number column. For "none", "count" or
  // "total" the named column is then added up: "rows" with "count" and a need that names the
  // amount becomes a total of amount. An average, highest or lowest of "rows" is left alone. Where
  // no column is found, nothing changes.
  if (chosen == "viz.metric" && of == "rows" && (shows == "none" || shows == "count" || shows == "total")) {
    if (auto column = columns_named_by_words(need, column_objects(columns))) {
      trace_build_step("figure_column",
                       json::Value::object({{"words", clip_chars(need, kTraceNeedChars)}, {"column", *column}}));
      shows = "total";
      of = *column;
    }
  } else if (chosen == "viz.metric" && of != "rows") {
    // The one figure column the words name, where the answer names another
    // ("the balance for each month" answered with the income).
    if (auto column = columns_named_by_words(need, column_objects(columns)); column && *column != of) {
      trace_build_step("figure_column",
                       json::Value::object({{"words", clip_chars(need, kTraceNeedChars)}, {"column", *column}}));
      // Only the column is replaced. An average stays an average, now of the column the need
      // names, and a figure is put in only where the answer gave "none".
      of = *column;
      if (shows == "none") shows = "total";
    }
  }
  // An answer without a title gives an empty string here, which titled_by_need later fills from
  // the need.
  std::string title = library::clean_first_line(answer_text(answer, schema, "title").value_or(std::string()));
  // Has to come after the column is corrected, because it reads both the column and the figure,
  // and before "rows" is cleared on the next line, because it tests for that word.
  group_the_figure(need, columns, chosen, title, shows, of);
  // "rows" is a word for the model only. In the finished choice an empty column means the same, as
  // in named_outright.
  if (of == "rows") of.clear();
  // The title is finished last because its period steps depend on the final kind: a figure that
  // has become data.pivot no longer gets the one meant for viz.metric.
  co_return titled_by_need(PartChoice{chosen, chosen, std::move(title), std::move(shows), std::move(of)}, need);
}

}  // namespace quorvel::builder
