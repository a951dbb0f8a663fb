/*
 * Runs the wiring of a tool from start to finish and holds the helpers its steps share for making,
 * placing and widening parts. wire_tool reads the tables into ToolList records, lets a new tool
 * gain its extra parts, wires each part, and then runs the steps that need the wired result. All
 * steps work on one WiringPass, so each sees the parts and lists as the steps before left them.
 * The records copy table props, so a step that adds columns must update both, as
 * add_columns_to_list does. The steps run one after another, and their order matters.
 */
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/phrases/timer_words.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/kind_labels.hpp"
#include "quorvel/core/compiler_warnings.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/widgets.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::size_t kGridColumns = 12;

// Forgiving by design of its checks: props that are no object, a missing key or a value that is no
// array give an empty result, and items that are not strings are skipped.
std::vector<std::string> string_items(const json::Value& props, std::string_view key) {
  std::vector<std::string> out;
  if (!props.is_object()) return out;
  const auto found = props.find(std::string(key));
  if (found == props.end() || !found->is_array()) return out;
  for (const json::Value& item : *found)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

// Line feeds and , . ; : ( ) read as blanks, padded: the phrase text.
std::string phrase_text_of(std::string_view request) {
  // Each mark is swapped for one blank, not removed, so "Tap it, please." becomes " tap it  please
  // ". The double blank keeps a phrase from matching across the comma.
  std::string text = unicode::to_lower(request);
  for (char& c : text)
    if (c == '\n' || c == ',' || c == '.' || c == ';' || c == ':' || c == '(' || c == ')') c = ' ';
  return " " + text + " ";
}

using kit::replace_all;

// Takes its own copy, so phrase_text stays whole. The wordings removed speak of occasions, not of
// timing: "every time each child taps" holds " time each ", which would otherwise count as asking
// for a timer.
std::string timer_text_of(std::string text) {
  text = without_clock_times(text);
  replace_all(text, " at a time", " ");
  replace_all(text, " each time", " ");
  replace_all(text, " every time", " ");
  return text;
}

// g++ 12 miscompiles some co_await shapes: every awaited task is a local.
boost::asio::awaitable<void> early_additions(WiringPass& pass) {
  // Both texts must be filled before any step below, since the steps read them, and timer_text is
  // derived from phrase_text.
  pass.phrase_text = phrase_text_of(pass.request);
  pass.timer_text = timer_text_of(pass.phrase_text);
  add_stopwatch(pass);
  drop_spare_stopwatches(pass);
  date_progress_targets(pass);
  add_tap_counter(pass);
  add_booking_chart_and_wheel(pass);
  add_writing_and_look_up_buttons(pass);
  add_picture_work(pass);
  auto paste = add_paste_rows(pass);
  co_await std::move(paste);
  add_writing_board_and_roster(pass);
  add_steps_and_settle_parts(pass);
  keep_one_costs_list(pass);
  add_plan_and_letter_parts(pass);
  tidy_letters(pass);
  add_recordings(pass);
  add_counting_buttons(pass);
  add_draw_button(pass);
}

}  // namespace

// With no set of changed ids every part is wired; with an empty set none is.
bool WiringPass::wires(std::string_view id) const {
  if (!changed) return true;
  return std::find(changed->begin(), changed->end(), id) != changed->end();
}

// Falls back to the first list when the page has none, so the result is null only if there are no
// lists. The pointer goes stale if lists grows.
const ToolList* WiringPass::list_of_page(std::string_view page) const {
  if (lists.empty()) return nullptr;
  for (const ToolList& list : lists)
    if (list.page == page) return &list;
  return &lists.front();
}

// Unlike list_of_page there is no fallback: an unknown key gives null, which callers must check.
ToolList* WiringPass::list_with_key(std::string_view key) {
  for (ToolList& list : lists)
    if (list.key == key) return &list;
  return nullptr;
}

// Only a data.grid with at least two text columns becomes a list. When several tables share a
// binding key, the first in part order is kept and stands for them all.
std::vector<ToolList> tool_lists_of(std::span<const core::WidgetNode> parts) {
  std::vector<ToolList> lists;
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid") continue;
    std::vector<std::string> columns = string_items(part.props, "columns");
    if (columns.size() < 2) continue;
    const bool seen =
        std::any_of(lists.begin(), lists.end(), [&](const ToolList& list) { return list.key == part.binding_key; });
    if (seen) continue;
    ToolList list;
    list.part_id = part.id;
    list.key = part.binding_key;
    list.page = library::widget_page(part);
    list.title = part.title;
    const std::vector<std::string> dates = string_items(part.props, "date_columns");
    const std::vector<std::string> ticks = string_items(part.props, "tick_columns");
    const std::vector<std::string> numbers = string_items(part.props, "number_columns");
    std::string labels;
    for (const std::string& label : column_labels_with_kinds(columns, dates, ticks, numbers)) {
      if (!labels.empty()) labels += ", ";
      labels += label;
    }
    list.column_labels = std::move(labels);
    // Moved only here, after the labels have been built from the same vector.
    list.columns = std::move(columns);
    // A copy, not a link: later changes to the part's props reach the record only through
    // set_spec_from_table.
    list.spec = part.props;
    lists.push_back(std::move(list));
  }
  return lists;
}

// Fills each page from left to right in part order and starts a new row when a part does not fit.
// Parts of 6 by 1, 6 by 2 and 12 by 3 land at column 1 row 1, column 7 row 1 and column 1 row 3,
// because the first row is as tall as its tallest part.
void lay_out_page_grid(std::vector<core::WidgetNode>& parts) {
  // Each page keeps its own flow, so a page whose parts come back after
  // another page's run goes on below what it already holds.
  struct Flow {
    std::size_t row = 1;
    std::size_t next_col = 1;
    std::size_t tallest = 0;
  };
  std::map<std::string, Flow, std::less<>> flows;
  for (core::WidgetNode& part : parts) {
    Flow& flow = flows[library::widget_page(part)];
    // A width of 0 counts as 1 and one over 12 as 12, so a part always fits on a fresh row and a
    // wrap never happens on an empty one.
    const std::size_t span = std::clamp<std::size_t>(part.grid.col_span, 1, kGridColumns);
    const std::size_t height = std::max<std::size_t>(part.grid.row_span, 1);
    // From column 7 a width of 6 ends at 12 and fits; a width of 7 would end at 13 and wraps.
    if (flow.next_col + span - 1 > kGridColumns) {
      flow.row += flow.tallest;
      flow.next_col = 1;
      flow.tallest = 0;
    }
    part.grid.col = static_cast<std::uint8_t>(flow.next_col);
    // Rows past 65535 are held at that value, as the field has 16 bits and would otherwise wrap
    // round.
    part.grid.row = static_cast<std::uint16_t>(std::min<std::size_t>(flow.row, UINT16_MAX));
    flow.next_col += span;
    flow.tallest = std::max(flow.tallest, height);
  }
}

// Starts from a copy of like, so whatever is not reset here carries over, then clears what belongs
// to the old part alone: note, formula, title lock and props. The cell is still that of like until
// the page is laid out.
core::WidgetNode new_part_like(const core::WidgetNode& like, std::string id, std::string widget_type, std::string title,
                               std::string binding_key, std::uint8_t col_span, std::uint8_t row_span) {
  core::WidgetNode part = like;
  part.id = std::move(id);
  part.widget_type = std::move(widget_type);
  part.title = std::move(title);
  part.binding_key = std::move(binding_key);
  part.note.reset();
  part.formula.reset();
  part.title_locked = false;
  part.grid.col_span = col_span;
  part.grid.row_span = row_span;
  part.props = json::Value::object();
  // Has to follow the emptying of props, which would wipe any page kept there; the page is read
  // from like, which is unchanged.
  library::set_widget_page(part, library::widget_page(like));
  return part;
}

// A position past the end appends. References and iterators into parts must not be used
// afterwards, and every page is laid out again, not just the new part's.
void place_new_part(std::vector<core::WidgetNode>& parts, std::size_t at, core::WidgetNode part) {
  at = std::min(at, parts.size());
  parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), std::move(part));
  lay_out_page_grid(parts);
}

// Widens every table with this key and then the matching record. Names already present are not
// added twice, so a repeated call adds nothing more.
void add_columns_to_list(WiringPass& pass, const std::string& key, const std::vector<ColumnSpec>& added) {
  if (added.empty()) return;
  for (core::WidgetNode& part : pass.parts) {
    if (part.widget_type != "data.grid" || part.binding_key != key || !part.props.is_object()) continue;
    for (const ColumnSpec& column : added) {
      append_text_once(part.props, "columns", column.name);
      if (column.holds == "date") append_text_once(part.props, "date_columns", column.name);
      if (column.holds == "number") append_text_once(part.props, "number_columns", column.name);
    }
  }
  ToolList* record = pass.list_with_key(key);
  if (record == nullptr) return;
  for (const ColumnSpec& column : added)
    if (!kit::listed(record->columns, column.name)) record->columns.push_back(column.name);
  record->column_labels = kit::joined(record->columns);
  // Comes last, because it copies the props of the table that the loop above has just widened.
  set_spec_from_table(*record, pass.parts);
}

void append_text_once(json::Value& object, std::string_view key, std::string_view text) {
  // Indexing creates a missing key as null, which then becomes an array. A value of another type
  // is left untouched.
  json::Value& items = object[std::string(key)];
  if (items.is_null()) items = json::Value::array();
  if (!items.is_array() || kit::holds_text(items, text)) return;
  items.push_back(std::string(text));
}

// Takes the first table with the record's key, the same one tool_lists_of picks; with no match the
// old spec stays.
void set_spec_from_table(ToolList& record, std::span<const core::WidgetNode> parts) {
  for (const core::WidgetNode& part : parts)
    if (part.widget_type == "data.grid" && part.binding_key == record.key) {
      record.spec = part.props;
      return;
    }
}

boost::asio::awaitable<std::optional<json::Value>> ask_wiring_question(ModelAccess& model, std::string_view name,
                                                                       std::string_view system_prompt,
                                                                       std::string_view user_text,
                                                                       const json::Value& schema,
                                                                       std::uint32_t max_tokens) {
  auto asked = model.ask_model_json(system_prompt, user_text, name, schema, max_tokens);
  core::Result<json::Value> answer = co_await std::move(asked);
  // A failed call and an answer that is no object look the same to the caller: no value.
  if (!answer || !answer->is_object()) co_return std::nullopt;
  co_return std::move(*answer);
}

std::string user_wrote(std::string_view request, std::size_t limit) {
  return "The user wrote: " + clip_chars(request, limit);
}

// Keeps punctuation, unlike phrase_text, so a phrase followed by a comma does not match one that
// ends in a blank.
std::string padded_lower_request(std::string_view request) {
  return " " + unicode::to_lower(request) + " ";
}

boost::asio::awaitable<void> wire_tool(ModelAccess& model, WiredTool tool, std::string_view request,
                                       std::span<const OutsideSource> sources,
                                       std::optional<std::span<const std::string>> changed,
                                       const std::atomic<bool>* stop) {
  WiringPass pass{.model = model,
                  .parts = tool.parts,
                  .notes = tool.notes,
                  .request = request,
                  .sources = sources,
                  .changed = changed,
                  .stop = stop,
                  .lists = tool_lists_of(tool.parts)};
  // Later steps take the first or last list without asking whether there is one, so a tool with no
  // list stops here.
  if (pass.lists.empty()) co_return;
  if (pass.new_tool()) {
    auto early = early_additions(pass);
    co_await std::move(early);
  }

  find_rows_of_links(pass);
  auto belongs = wire_belongs(pass);
  co_await std::move(belongs);
  auto loop = wire_each_part(pass);
  // A false result ends the wiring here: the filters, buttons, cards, note clean-up and closing
  // trace are all skipped.
  const bool went_through = co_await std::move(loop);
  if (!went_through) co_return;

  auto filters = wire_row_filters(pass);
  co_await std::move(filters);
  review_buttons(pass);
  add_next_buttons(pass);
  add_row_buttons(pass);
  add_cards_and_detail(pass);
  add_daily_and_yearly_columns(pass);
  clean_up_notes(pass);
  finish_wiring(pass);

  // Begun as an array, so a pass with nothing pickable is traced as an empty array, not as null.
  json::Value pickable = json::Value::array();
  for (const std::string& key : pass.pickable) pickable.push_back(key);
  trace_build_step("wired", json::Value{{"links", pass.own_links.size()},
                                        {"pickable", std::move(pickable)},
                                        {"rows_of", pass.rows_of.size()}});
}

}  // namespace quorvel::builder
