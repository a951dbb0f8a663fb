#pragma once
// The wiring pass: the step of the tool builder that makes a tool's chosen
// lists and parts work together (companion parts, links between lists, the
// per-part wiring, button actions, clean-ups). This header holds what every
// step shares: the pass's inputs and working state, the part at hand in the
// per-part loop, the mechanics of adding parts, and the entry points of the
// steps that the frame runs in order.
//
// The pass changes the tool in place and reports nothing; a model question
// that fails takes its step's default, and a stop asked by the person ends
// the pass at the next position of the per-part loop.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/builder/recipes/button_wiring.hpp"
#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The pass's record of one list of the tool, made from its table part at the
// start: `part_id` is the table part's id, `column_labels` its described
// columns ("date (date), item, cost (number), paid (tick)").
using ToolList = BuilderList;

// A service a button may call: id, what it needs and gives, its description
// and whether it sends (changes something at the service).
using OutsideSource = ServiceEntry;

// A pick action taken off a button that also reveals, kept for the "Next"
// buttons.
struct SetAsidePick {
  std::string button;
  core::json::Value action;
};

// The tool as the pass changes it: its parts, in order, and its notes for
// the person, in order. Both are borrowed for the pass.
struct WiredTool {
  std::vector<core::WidgetNode>& parts;
  std::vector<std::string>& notes;
};

// Everything the pass holds from its start to its end. Steps read and change
// it; nothing of it outlives the pass.
struct WiringPass {
  ModelAccess& model;
  std::vector<core::WidgetNode>& parts;
  std::vector<std::string>& notes;
  std::string_view request;  // as the person wrote it
  std::span<const OutsideSource> sources;
  // Absent for a new tool; for a changed tool the ids of the parts to wire
  // (an empty list wires nothing).
  std::optional<std::span<const std::string>> changed;
  const std::atomic<bool>* stop = nullptr;  // the build's stop flag; null: never stopped

  std::vector<ToolList> lists{};  // one per list, made at the start, never added or removed

  // The prepared texts of the early additions (new tools only): the request
  // lower-cased, line feeds and , . ; : ( ) as blanks, padded with one blank
  // at each end; the timer text also has " at a time", " each time" and
  // " every time" made blanks.
  std::string phrase_text{};
  std::string timer_text{};

  // The working lists of the common stage.
  std::vector<RowsOfLink> rows_of{};
  std::vector<LinkPair> own_links{};    // (part id, link object)
  std::vector<std::string> pickable{};  // keys of lists whose rows a part lets the person pick
  std::vector<SetAsidePick> set_aside{};

  // Today's date for the steps that date things; none: the local clock.
  std::optional<std::chrono::year_month_day> today{};

  bool new_tool() const { return !changed.has_value(); }
  // True for a new tool; for a changed tool, whether the id is among the
  // changed part ids.
  bool wires(std::string_view id) const;
  bool stopped() const { return stop != nullptr && stop->load(); }
  const ToolList& first_list() const { return lists.front(); }
  const ToolList& last_list() const { return lists.back(); }
  // The first list of the page, else the first list; null without lists.
  const ToolList* list_of_page(std::string_view page) const;
  // The record with the key, or null.
  ToolList* list_with_key(std::string_view key);
};

// A part as the per-part loop hands it to its step: its position in the
// tool, a copy taken when the position was visited (the values before the
// step's own changes), its page and a copy of its list. A step writes its
// changes into pass.parts[at].
struct PartAtHand {
  std::size_t at = 0;
  core::WidgetNode part;
  std::string page;
  ToolList list;
};

// ---- the pass ---------------------------------------------------------------

// Wires the tool. `changed` absent: a new tool (early additions, then the
// common stage over every part); given: a changed tool, only those parts.
// A tool without a table of two or more columns is left as it is.
boost::asio::awaitable<void> wire_tool(ModelAccess& model, WiredTool tool, std::string_view request,
                                       std::span<const OutsideSource> sources,
                                       std::optional<std::span<const std::string>> changed,
                                       const std::atomic<bool>* stop = nullptr);

// The pass's records of the tool's lists: one per data.grid part whose props
// "columns" holds at least two strings, the first part of each binding key.
std::vector<ToolList> tool_lists_of(std::span<const core::WidgetNode> parts);

// ---- mechanics shared by the steps ---------------------------------------------

// Lays the grid out again: runs of consecutive parts with the same page each
// flow over 12 columns from row 1, column 1; spans are kept (0 as 1, column
// spans above 12 as 12). A page that comes back after another page's parts
// goes on below its earlier run, so no two parts of a page share a cell.
void lay_out_page_grid(std::vector<core::WidgetNode>& parts);

// A new part cloned from `like`: the id, kind, title and binding given, note
// and formula emptied, the title unlocked, the spans set and props a fresh
// object holding only "page" when `like` has a page.
core::WidgetNode new_part_like(const core::WidgetNode& like, std::string id, std::string widget_type, std::string title,
                               std::string binding_key, std::uint8_t col_span, std::uint8_t row_span);

// Inserts the part at the position (clamped to the end) and lays the grid
// out again.
void place_new_part(std::vector<core::WidgetNode>& parts, std::size_t at, core::WidgetNode part);

// Adds the columns to every table of the list with the key (a date column
// also to its "date_columns", a number column to its "number_columns") and
// to the pass's record of the list, so later steps see them. A column the
// table has is not added twice.
void add_columns_to_list(WiringPass& pass, const std::string& key, const std::vector<ColumnSpec>& added);

// Appends the text to the array under the key (made when it is missing or
// null), unless the array holds it already.
void append_text_once(core::json::Value& object, std::string_view key, std::string_view text);

// The list's record takes the settings of its table, the first one bound to
// it, so later steps read what the table now shows.
void set_spec_from_table(ToolList& record, std::span<const core::WidgetNode> parts);

// Asks one question of the model. Any failure, and an answer that is not an
// object, gives none; the step then takes its default.
boost::asio::awaitable<std::optional<core::json::Value>> ask_wiring_question(ModelAccess& model, std::string_view name,
                                                                             std::string_view system_prompt,
                                                                             std::string_view user_text,
                                                                             const core::json::Value& schema,
                                                                             std::uint32_t max_tokens);

// "The user wrote: " and the request with its white space made single blanks,
// cut to `limit` characters.
std::string user_wrote(std::string_view request, std::size_t limit);

// The request lower-cased and padded with one blank at each end (the later
// steps' text; punctuation kept).
std::string padded_lower_request(std::string_view request);

// ---- the steps, in the order the frame runs them ---------------------------------
// Early additions (new tools only).
void add_stopwatch(WiringPass& pass);
void drop_spare_stopwatches(WiringPass& pass);
void date_progress_targets(WiringPass& pass);
void add_tap_counter(WiringPass& pass);
void add_booking_chart_and_wheel(WiringPass& pass);
void add_writing_and_look_up_buttons(WiringPass& pass);
void add_picture_work(WiringPass& pass);
boost::asio::awaitable<void> add_paste_rows(WiringPass& pass);
void add_writing_board_and_roster(WiringPass& pass);
void add_steps_and_settle_parts(WiringPass& pass);
void keep_one_costs_list(WiringPass& pass);
void add_plan_and_letter_parts(WiringPass& pass);
void tidy_letters(WiringPass& pass);
void add_recordings(WiringPass& pass);
void add_counting_buttons(WiringPass& pass);
void add_draw_button(WiringPass& pass);

// Lists that belong to lists (new and changed tools).
void find_rows_of_links(WiringPass& pass);
boost::asio::awaitable<void> wire_belongs(WiringPass& pass);

// The per-part loop and the kind steps it runs.
// Ends early (false) when the build was stopped.
boost::asio::awaitable<bool> wire_each_part(WiringPass& pass);
boost::asio::awaitable<void> wire_card(WiringPass& pass, const PartAtHand& hand);
boost::asio::awaitable<void> wire_board(WiringPass& pass, const PartAtHand& hand);
void wire_map(WiringPass& pass, const PartAtHand& hand);
void wire_plan(WiringPass& pass, const PartAtHand& hand);
void wire_wheel(WiringPass& pass, const PartAtHand& hand);
void wire_steps(WiringPass& pass, const PartAtHand& hand);
void wire_settle(WiringPass& pass, const PartAtHand& hand);
boost::asio::awaitable<void> wire_letter(WiringPass& pass, const PartAtHand& hand);
void wire_timer(WiringPass& pass, const PartAtHand& hand);
void wire_booking_chart(WiringPass& pass, const PartAtHand& hand);
void wire_picture_work(WiringPass& pass, const PartAtHand& hand);
void wire_marked_picture(WiringPass& pass, const PartAtHand& hand);
// Parts bound to the tool's own list instead of figures of their own: a
// tap counter's counts become rows of the list ("tally"), a tick grid takes
// its rows from the list, a countdown to the list's next date counts to it.
void wire_tap_counter_to_list(WiringPass& pass, const PartAtHand& hand);
void wire_tick_grid_to_list(WiringPass& pass, const PartAtHand& hand);
void wire_countdown_to_list(WiringPass& pass, const PartAtHand& hand);
// A part of the parts library: its content once or for each row.
boost::asio::awaitable<void> wire_own_content(WiringPass& pass, const PartAtHand& hand);
// A button: the actions question and answer, the button rules, the service
// fit checks and the button's own wiring.
boost::asio::awaitable<void> wire_button(WiringPass& pass, const PartAtHand& hand);

// After the loop, in this order.
boost::asio::awaitable<void> wire_row_filters(WiringPass& pass);
void review_buttons(WiringPass& pass);
void add_next_buttons(WiringPass& pass);
void add_row_buttons(WiringPass& pass);
void add_cards_and_detail(WiringPass& pass);
void add_daily_and_yearly_columns(WiringPass& pass);
void clean_up_notes(WiringPass& pass);
void finish_wiring(WiringPass& pass);

}  // namespace quorvel::builder
