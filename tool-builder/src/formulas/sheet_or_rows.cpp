// Sheet or rows: the tool's empty working-out parts are planned and given
// their formulas; a new tool without one, whose request types figures in to
// be told an answer, is asked about twice, and only two answers of "sheet"
// turn it into a working-out sheet. Every failed ask leaves the tool as it is.

#include <algorithm>
#include <string>

#include "formula_kit.hpp"
#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/formulas/sheet_formulas.hpp"
#include "quorvel/builder/formulas/working_out_sheets.hpp"
#include "quorvel/builder/phrases/metric_figures.hpp"
#include "quorvel/builder/phrases/workings_on_tool.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/sheet_forms.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Fills empty working-out parts and decides whether a tool without such a part should become a
// sheet. decide_sheet_or_rows runs the steps in order: fill_empty_sheets first, then a check of
// the words of the request, then asked_is_sheet, and last build_sheet. Both ways of making a sheet
// plan it first, have write_all_formulas fill in the sums, and only then change the tool. The tool
// and the notes are shared by all steps and changed in place, and the stop flag is looked at
// between the longer steps.
constexpr std::uint32_t kSheetOrRowsTokens = 20;
// Limits on how much of the request is sent, counted by clip_chars; the question of kind gets more
// of it than the formula writer does.
constexpr std::size_t kSheetOrRowsRequestChars = 900;
constexpr std::size_t kFormulaRequestChars = 600;
// The two asks differ only in this opening, so a "sheet" that hangs on the wording is less likely
// to be given twice. The first label is the one the prompt's examples use.
constexpr std::string_view kFirstLabel = "The person wrote: ";
constexpr std::string_view kSecondLabel = "What the person wants, in their own words: ";

// The key "it_is" and its two words must stay in step with sheet_or_rows_schema and with the
// comparisons in asked_is_sheet.
constexpr std::string_view kSheetOrRowsPrompt =
    "A person describes a tool they want. Say which of two kinds it is. Reply with JSON only:\n"
    "{\"it_is\":\"sheet\"} or {\"it_is\":\"rows\"}\n"
    "\n"
    "\"sheet\": a calculator for one job. The person types a few figures into the same boxes each time and reads the "
    "answers worked out from them. Nothing is added to a list: the next job is typed over the last. A sheet whose "
    "result is kept or printed afterwards (each quote kept) is still a sheet.\n"
    "\n"
    "\"rows\": the tool keeps a list that grows. Each payment, visit, reading, animal, member, player or item is one "
    "more row, and the figures are worked out for each row or added up over the rows.\n"
    "Words that mean rows: \"each one as it arrives\", \"every week\", \"as they come back\", \"a log\", \"a record\", "
    "\"running total\", \"who\", and naming many things of one kind (each mob, each kind of soap, each cabinet, each "
    "room, every picker).\n"
    "\n"
    "Examples.\n"
    "The person wrote: I pour slabs. I want to type in the length, width and depth and get the cubic metres of "
    "concrete and the cost.\n"
    "{\"it_is\":\"sheet\"}\n"
    "The person wrote: I log every trip in the work ute with the date, where to and the kilometres, and want the "
    "total kilometres for the tax year.\n"
    "{\"it_is\":\"rows\"}\n"
    "The person wrote: Customers ask what a curtain will cost. I put in the width and the drop of the window and the "
    "price of the fabric and it tells me the metres to cut and the price.\n"
    "{\"it_is\":\"sheet\"}\n"
    "The person wrote: For each kind of jam I put in what the fruit, sugar and jars cost and how many jars I get, and "
    "want to see what each jar costs me.\n"
    "{\"it_is\":\"rows\"}\n"
    "The person wrote: Each week I type in every driver's deliveries and it tells me what to pay each of them.\n"
    "{\"it_is\":\"rows\"}\n"
    "The person wrote: I never know how much paint to buy. I enter the size of the walls and the number of coats and "
    "get the litres and the tins.\n"
    "{\"it_is\":\"sheet\"}\n"
    "The person wrote: A calculator for fence quotes. I put in the length of the fence and the height and it tells "
    "me the posts, the rails and the price. Keep each quote so I can look back.\n"
    "{\"it_is\":\"sheet\"}\n"
    "The person wrote: I put in my marks as they come back and it tells me my average so far.\n"
    "{\"it_is\":\"rows\"}";

json::Value sheet_or_rows_schema() {
  return json::Value{{"type", "object"},
                     {"properties", {{"it_is", {{"type", "string"}, {"enum", json::Value::array({"sheet", "rows"})}}}}},
                     {"required", json::Value::array({"it_is"})},
                     {"additionalProperties", false}};
}

// The request lower-cased, line breaks and , . ; : ( ) made blanks, one blank
// at each end.
std::string sheet_words(std::string_view request) {
  // With the added blanks, a word at either end is set off like one in the middle. Blanks are not
  // merged: "Length, width." becomes " length  width  ", with two blanks wherever a mark stood
  // beside one.
  std::string words = " " + core::unicode::to_lower(request) + " ";
  for (char& c : words)
    if (c == '\n' || c == '\r' || c == ',' || c == '.' || c == ';' || c == ':' || c == '(' || c == ')') c = ' ';
  return words;
}

// The pointer leads into tool.widgets and may dangle once parts are added or removed, so look a
// part up just before using it. Null when no part has the id.
core::WidgetNode* part_with_id(core::AppBlueprint& tool, std::string_view id) {
  for (core::WidgetNode& part : tool.widgets)
    if (part.id == id) return &part;
  return nullptr;
}

bool is_kind(const core::WidgetNode& part, std::string_view kind) {
  return part.widget_type == kind;
}

// Counts up from 2 until an id is free: with w_workings and w_workings_2 taken it gives
// w_workings_3.
std::string free_sheet_id(const core::AppBlueprint& tool) {
  const auto taken = [&](const std::string& id) {
    return std::any_of(tool.widgets.begin(), tool.widgets.end(), [&](const core::WidgetNode& p) { return p.id == id; });
  };
  std::string id = "w_workings";
  for (int n = 2; taken(id); ++n) id = "w_workings_" + std::to_string(n);
  return id;
}

// The formulas of every result, written by the formula writer; its notes.
boost::asio::awaitable<std::vector<std::string>> write_all_formulas(const SheetBuild& build, std::string_view request,
                                                                    WorkingsSheet& sheet) {
  // Listing every result makes the writer work them all out anew. With no tool text passed, the
  // request itself serves as the sheet's description.
  const std::vector<std::string> keys = formula_kit::result_keys(sheet.results);
  const std::string clipped = clip_chars(request, kFormulaRequestChars);
  auto task = write_sheet_formula(build.model, clipped, std::nullopt, sheet.given, sheet.results, keys, {}, build.stop);
  // Awaited here rather than handed back, because the task refers to the local keys and clipped
  // text, which must live until it finishes.
  co_return co_await std::move(task);
}

struct EmptySheets {
  // True when there was at least one empty part, even if planning it failed.
  bool found = false;
  bool stopped = false;
};

// Step 1: the empty sheet parts, planned one at a time until a stop.
boost::asio::awaitable<EmptySheets> fill_empty_sheets(const SheetBuild& build, OptionalIds part_ids,
                                                      std::string_view request, core::AppBlueprint& tool,
                                                      std::vector<std::string>& notes) {
  // Ids are gathered up front instead of pointers, since the tool can change while the loop runs.
  const std::vector<std::string> ids = empty_workings_ids(tool.widgets, part_ids);
  for (const std::string& id : ids) {
    // Parts filled before the stop stay filled; stopped tells the caller to do nothing more.
    if (build.stop.load()) co_return EmptySheets{true, true};
    auto plan_task = plan_workings_sheet(build.model, request);
    std::optional<WorkingsSheet> sheet = co_await std::move(plan_task);
    // A part whose plan fails stays empty, and the next one is still tried.
    if (!sheet) continue;
    auto write_task = write_all_formulas(build, request, *sheet);
    std::vector<std::string> formula_notes = co_await std::move(write_task);
    // Looked up only after both awaits, so the pointer is fresh when it is written through.
    core::WidgetNode* part = part_with_id(tool, id);
    if (part == nullptr) continue;
    set_workings_props(*part, sheet->given, sheet->results);
    // A locked title is left alone, and an empty planned title does not wipe out the one already
    // there.
    if (!part->title_locked && !sheet->title.empty()) part->title = sheet->title;
    notes.insert(notes.end(), formula_notes.begin(), formula_notes.end());
    // The list of kept sheets is added only when no particular parts were asked for. Its title is
    // copied first, because adding to the tool may move the part that the pointer refers to.
    if (sheet->kept && !part_ids) {
      const std::string title = part->title + " kept";
      add_kept_workings_list(tool, id, title, sheet->given, sheet->results);
    }
  }
  co_return EmptySheets{!ids.empty(), false};
}

// Step 3: two asks, both "sheet". None when an ask fails.
boost::asio::awaitable<std::optional<bool>> asked_is_sheet(ModelAccess& model, std::string_view request) {
  const json::Value schema = sheet_or_rows_schema();
  const std::string words = clip_chars(request, kSheetOrRowsRequestChars);
  json::Value said = json::Value::array();
  // The second ask is made only after a first answer of "sheet"; a first "rows" settles it with
  // one request.
  for (std::string_view label : {kFirstLabel, kSecondLabel}) {
    const std::string user_text = std::string(label) + words;
    auto task = model.ask_model_json(kSheetOrRowsPrompt, user_text, "sheet_or_rows", schema, kSheetOrRowsTokens);
    auto answer = co_await std::move(task);
    // A failed ask gives no answer at all, which is different from false, and leaves no trace.
    if (!answer) co_return std::nullopt;
    const json::Value* it_is = answer->is_object() && answer->contains("it_is") ? &(*answer)["it_is"] : nullptr;
    // A reply without a usable "it_is" counts as "rows", the choice that leaves the tool as it is.
    said.push_back(it_is != nullptr && it_is->is_string() ? it_is->get<std::string>() : std::string("rows"));
    if (said.back() != "sheet") break;
  }
  // Worked out before said is moved into the trace. The answers "sheet", "rows" give false, and so
  // does a single "rows", since two entries are required.
  const bool sheet = said.size() == 2 && said[0] == "sheet" && said[1] == "sheet";
  trace_build_step("sheet_or_rows", json::Value{{"said", std::move(said)}});
  co_return sheet;
}

// Skips only the headings and banners at the very start: with heading, banner, list the sheet goes
// in third. With no parts, or nothing but headings and banners, it goes at the end.
void place_sheet_part(core::AppBlueprint& tool, core::WidgetNode part) {
  auto at = tool.widgets.begin();
  while (at != tool.widgets.end() && (is_kind(*at, "text.heading") || is_kind(*at, "text.banner"))) ++at;
  tool.widgets.insert(at, std::move(part));
}

// Step 4: the tool becomes a working-out sheet.
boost::asio::awaitable<void> build_sheet(const SheetBuild& build, std::string_view request, core::AppBlueprint& tool,
                                         std::vector<std::string>& notes) {
  auto plan_task = plan_workings_sheet(build.model, request);
  std::optional<WorkingsSheet> sheet = co_await std::move(plan_task);
  // Nothing in the tool has been touched up to here or at the check for a settled sum below, so
  // leaving at either point keeps the tool's lists.
  if (!sheet) co_return;
  auto write_task = write_all_formulas(build, request, *sheet);
  std::vector<std::string> formula_notes = co_await std::move(write_task);
  // One settled formula is enough to go ahead; the results without one are covered by the formula
  // notes.
  const bool any_sum =
      std::any_of(sheet->results.begin(), sheet->results.end(), [](const ResultFigure& r) { return !r.sum.empty(); });
  if (!any_sum) {
    trace_build_step("workings_left", json::Value{{"why", "no sum could be settled"}});
    co_return;
  }

  // Taken off only once the sheet is certain to be built, and before the new part goes in.
  const std::vector<std::string> taken_off = drop_lists_for_sheet(tool);
  core::WidgetNode part;
  part.id = free_sheet_id(tool);
  part.widget_type = "action.workings";
  part.title = sheet->title.empty() ? std::string("Working out") : sheet->title;
  part.binding_key = "workings";
  part.grid = core::WidgetGridRect{1, 1, 12, 3};
  part.props = json::Value::object();
  set_workings_props(part, sheet->given, sheet->results);
  // The id and title are copied before the part is moved into the tool, because the kept list
  // still needs them afterwards.
  const std::string id = part.id;
  const std::string kept_title = part.title + " kept";
  place_sheet_part(tool, std::move(part));
  if (sheet->kept) add_kept_workings_list(tool, id, kept_title, sheet->given, sheet->results);
  // Runs after both the sheet and its kept list are in place, so that both are grouped.
  group_widgets_by_page(tool.widgets);
  tool.description = workings_summary_line(sheet->given, sheet->results);
  // Old notes are dropped before the formula writer's are added; the other way round, the new ones
  // could be dropped as well.
  drop_work_out_notes(notes);
  notes.insert(notes.end(), formula_notes.begin(), formula_notes.end());

  json::Value taken = json::Value::array();
  for (const std::string& title : taken_off) taken.push_back(title);
  trace_build_step("workings_built", json::Value{{"given", sheet->given.size()},
                                                 {"results", sheet_sums_json(sheet->results)},
                                                 {"kept", sheet->kept},
                                                 {"taken_off", std::move(taken)}});
}

}  // namespace

std::string_view sheet_or_rows_prompt() {
  return kSheetOrRowsPrompt;
}

boost::asio::awaitable<void> decide_sheet_or_rows(const SheetBuild& build,
                                                  std::optional<std::span<const std::string>> part_ids,
                                                  std::string_view request, core::AppBlueprint& tool,
                                                  std::vector<std::string>& notes) {
  // Filling comes first, so the check below sees the tool as it stands after the empty parts were
  // dealt with.
  auto fill_task = fill_empty_sheets(build, part_ids, request, tool, notes);
  const EmptySheets sheets = co_await std::move(fill_task);
  if (sheets.stopped) co_return;
  const bool has_sheet_part = std::any_of(tool.widgets.begin(), tool.widgets.end(),
                                          [](const core::WidgetNode& p) { return is_kind(p, "action.workings"); });
  // A call for particular parts, or a tool that already has a working-out part, is never turned
  // into a sheet. Grouping is redone only if there were empty parts to fill.
  if (part_ids || has_sheet_part) {
    if (sheets.found) group_widgets_by_page(tool.widgets);
    co_return;
  }
  // The check on the words comes before the model is asked, so most of the cost is spared when the
  // request does not ask to type figures in and get an answer.
  if (!asks_to_type_and_work_out(sheet_words(request)) || build.stop.load()) co_return;
  auto ask_task = asked_is_sheet(build.model, request);
  const std::optional<bool> is_sheet = co_await std::move(ask_task);
  // A failed ask and a plain no end the same way, with the tool unchanged.
  if (!is_sheet || !*is_sheet) co_return;
  auto build_task = build_sheet(build, request, tool, notes);
  co_await std::move(build_task);
}

}  // namespace quorvel::builder
