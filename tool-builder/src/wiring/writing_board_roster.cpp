// A box for writing at length about the picked row, a board whose cards
// move between stages, a roster grid, and the counter settings the words
// give.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/phrases/counter_settings.hpp"
#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/service_records.hpp"
#include "quorvel/library/widgets.hpp"
#include "wiring/wiring_kit.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 34> kLongWritingPhrases{
    " write at length",  " at length",      " room to write",   " space to write",   " long page",
    " written out",      " write it out",   " typed up",        " type up",          " type out",
    " full description", " write properly", " whole text",      " full text",        " write up ",
    " long notes",       " page for each",  " page of notes",   " a page for ",      " write as much",
    " paragraphs",       " out in full",    " written in full", " long description", " write a lot",
    " page of writing",  " proper notes",   " detailed notes",  " the whole bit",    " whole story",
    " full story",       " long write",     " essay",           " write freely"};
constexpr std::array<std::string_view, 3> kNotLongWritingPhrases{" paid in full", " at length of", " full length"};
constexpr std::array<std::string_view, 9> kRosterPhrases{
    " roster",        " rota ",          " timetable",      " hours each day", " hours for each day",
    " hours per day", " a name in each", " who is on each", " who works each"};

constexpr std::array<std::string_view, 10> kDayOrTimePieces{"day",  "days",  "weekday", "time",  "times",
                                                             "when", "start", "shift",   "slot", "hour"};

// A clone of the first list's part placed just after it; `key_prefix` set:
// bound to the prefix and the new id.
void add_after_first_list(WiringPass& pass, std::string_view prefix, std::string_view kind, std::string_view title,
                          std::string_view key_prefix, std::uint8_t row_span, bool per_row, json::Value traced) {
  const std::optional<std::size_t> at = position_of_part_id(pass.parts, pass.first_list().part_id);
  if (!at) return;
  const core::WidgetNode& like = pass.parts[*at];
  std::string id = unused_part_id(prefix, pass.parts);
  std::string key = key_prefix.empty() ? like.binding_key : std::string(key_prefix) + id;
  core::WidgetNode part =
      new_part_like(like, std::move(id), std::string(kind), std::string(title), std::move(key), 12, row_span);
  if (per_row) part.props["per_row"] = true;
  traced["kind"] = kind;
  traced["page"] = library::widget_page(like);
  trace_build_step("part_added", std::move(traced));
  place_new_part(pass.parts, *at + 1, std::move(part));
}

// Whether the list's rows already say on which day or at what time each
// thing is: then the list is the roster, and a grid beside it would be a
// second one with data of its own.
bool keeps_days_or_times(const ToolList& list) {
  if (!collect_json_strings_flat(list.spec, "date_columns").empty()) return true;
  for (const std::string& column : list.columns)
    for (std::string_view piece : kit::pieces(column))
      if (kit::equals_any(piece, kDayOrTimePieces)) return true;
  return false;
}

}  // namespace

void add_writing_board_and_roster(WiringPass& pass) {
  if (contains_any_phrase(kLongWritingPhrases, pass.phrase_text) &&
      !contains_any_phrase(kNotLongWritingPhrases, pass.phrase_text) &&
      !wiring_kit::has_kind(pass.parts, "input.markdown"))
    add_after_first_list(pass, "markdown", "input.markdown", "Written for the one picked", "scratchpad_md_", 3, true,
                         json::Value{{"for", "writing at length"}});
  if (asks_for_board(pass.phrase_text) && !wiring_kit::has_kind(pass.parts, "data.kanban"))
    add_after_first_list(pass, "kanban", "data.kanban", "Board", "", 3, false, json::Value::object());
  if (contains_any_phrase(kRosterPhrases, pass.phrase_text) && !wiring_kit::has_kind(pass.parts, "input.tick_grid") &&
      !keeps_days_or_times(pass.first_list()))
    add_after_first_list(pass, "tick_grid", "input.tick_grid", "Roster", "tick_grid_", 3, false, json::Value::object());

  core::ToolChange change;
  change.widgets = std::move(pass.parts);
  set_counter_targets(pass.request, change);
  pass.parts = std::move(change.widgets);
}

}  // namespace quorvel::builder
