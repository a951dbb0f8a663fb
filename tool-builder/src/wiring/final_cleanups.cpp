// The end of the wiring pass: notes that the wiring made untrue are removed,
// a new tool is asked to check its sums, parts that cannot work or that keep
// a second record of what a table keeps are dropped, working keys are taken
// off and the pass's links are written into parts.

#include <algorithm>
#include <array>

#include "quorvel/builder/collections/json_strings.hpp"
#include "quorvel/builder/collections/note_droppers.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/phrases/button_actions.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/json_members.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Closes the wiring pass in two entry points: clean_up_notes removes notes that the parts now
// contradict and asks for the sums to be checked, and finish_wiring drops parts, takes off working
// keys and writes links. Both work on the shared WiringPass, whose changed flag switches off the
// steps meant for a new tool. Order matters in finish_wiring: the auto_write and auto_lookup marks
// must last until drop_parts_without_model has used them, and the service stamp columns are set on
// the parts that remain.
constexpr std::array<std::string_view, 5> kChoosingKinds{"draw", "pick_random", "pick_next", "group_up", "deal"};
constexpr std::array<std::string_view, 1> kModelKind{"ask_model"};
constexpr std::array<std::string_view, 1> kServiceKind{"use_service"};
// Matched against a padded, lowercased title. A leading space alone matches the start of a word,
// so " answer" also finds "Answers", while " type " and " your " match whole words only.
constexpr std::array<std::string_view, 7> kAnswerBoxWords{" entry",    " answer", " guess", " attempt",
                                                          " response", " type ",  " your "};
constexpr std::array<std::string_view, 4> kAskedReminders{" remind me", " alert me", " notify me", " warn me"};
constexpr std::string_view kNoPayerNote =
    "You asked for who owes whom to be worked out. That needs a list that says who paid for each thing and how "
    "much; none of this tool's lists has both, so it was left off. Ask for a column for who paid, then ask again.";
// drop_parts_without_model recognises this note by its opening words, so a change to them has to
// be made there as well.
constexpr std::string_view kNoLookUpNote =
    "You asked for something to be found or looked up. None of the sources Quorvel has gives that, so it is yours "
    "to fill in.";

bool any_note_starting(const std::vector<std::string>& notes, std::string_view start) {
  return std::any_of(notes.begin(), notes.end(), [&](const std::string& note) { return note.starts_with(start); });
}

// Gathers the distinct worked-out formulas of the tables in the order they are met and puts them
// in one note. Tables with an "only" member are passed over.
void formula_check_note(WiringPass& pass) {
  std::vector<std::string> formulas;
  for (const core::WidgetNode& table : pass.parts) {
    if (table.widget_type != "data.grid" || kit::has_member(table.props, "only")) continue;
    const json::Value& worked = json_member(table.props, "worked_out");
    if (!worked.is_array()) continue;
    for (const json::Value& entry : worked)
      if (auto text = worked_out_formula_text(entry); text && !kit::listed(formulas, *text))
        formulas.push_back(std::move(*text));
  }
  // The shared start "Check the sum" recognises both the singular and the plural note, so a second
  // one is not added.
  if (formulas.empty() || any_note_starting(pass.notes, "Check the sum")) return;
  std::string joined;
  for (const std::string& formula : formulas) {
    if (!joined.empty()) joined += "; ";
    joined += formula;
  }
  // Two formulas A and B give "Check the sums: A; B. Each is shown under its table", a single one
  // "Check the sum: A. It is shown under its table".
  const bool one = formulas.size() == 1;
  pass.notes.push_back("Check the " + std::string(one ? "sum" : "sums") + ": " + joined + ". " +
                       std::string(one ? "It is" : "Each is") +
                       " shown under its table, where Change lets you type it the way it should be.");
}

// Runs only for a new tool that has a card with a "check" member. Text and number inputs then go
// when their title sounds like an answer box, such as "Your guess"; other inputs stay.
void drop_answer_boxes(WiringPass& pass) {
  if (pass.changed) return;
  const bool checking_card = std::any_of(pass.parts.begin(), pass.parts.end(), [](const core::WidgetNode& part) {
    return part.widget_type == "data.card" && kit::has_member(part.props, "check");
  });
  if (!checking_card) return;
  const std::size_t before = pass.parts.size();
  std::erase_if(pass.parts, [](const core::WidgetNode& part) {
    return (part.widget_type == "input.text" || part.widget_type == "input.number") &&
           kit::contains_any(kit::padded_lower(part.title), kAnswerBoxWords);
  });
  const std::size_t dropped = before - pass.parts.size();
  if (dropped == 0) return;
  trace_build_step("answer_box_dropped", json::Value::object({{"dropped", dropped}}));
  lay_out_page_grid(pass.parts);
}

// A tick grid beside a list that keeps a tick on each dated row of the same
// things (the grid's own rows, or rows naming them: a habit's check-ins)
// keeps a second set of ticks: the grid's squares are its own, so it shows
// them unticked while the table shows the ticks. The table is the one record
// of them, and the grid is not made, unless the person asked for a grid by
// name: then the words decide.
void drop_tick_grids_beside_kept_ticks(WiringPass& pass) {
  if (pass.changed || kit::padded_lower(pass.request).find(" grid") != std::string::npos) return;
  const auto keeps_ticks = [&](const core::WidgetNode& part) {
    if (part.widget_type != "input.tick_grid" || kit::has_member(part.props, "levels")) return false;
    // An empty cell text counts as a tick grid, and a grid with levels or another kind of cell is
    // kept.
    const std::string_view cell = kit::text_of(part.props, "cell");
    if (!cell.empty() && cell != "tick") return false;
    const ToolList* rows = pass.list_with_key(kit::text_of(part.props, "rows_from"));
    if (rows == nullptr) return false;
    return std::any_of(pass.lists.begin(), pass.lists.end(), [&](const ToolList& list) {
      // If the grid's rows come from a list whose first column is "habit", a second list with the
      // columns "date", "habit" and "done" is about the same things. That list must itself hold
      // both a tick and a date column for the grid to go.
      const bool same_things =
          list.key == rows->key || (!rows->columns.empty() && kit::listed(list.columns, rows->columns.front()));
      return same_things && !collect_json_strings_flat(list.spec, "tick_columns").empty() &&
             !collect_json_strings_flat(list.spec, "date_columns").empty();
    });
  };
  const std::size_t before = pass.parts.size();
  std::erase_if(pass.parts, keeps_ticks);
  const std::size_t dropped = before - pass.parts.size();
  if (dropped == 0) return;
  trace_build_step("tick_grid_dropped", json::Value::object({{"dropped", dropped}}));
  lay_out_page_grid(pass.parts);
}

// The note is added only when a settle part was in fact removed, so the person learns why it is
// absent.
void drop_settles_without_payer(WiringPass& pass) {
  const std::vector<std::string> ids = settle_widgets_without_payer(pass.parts, pass.changed);
  if (ids.empty()) return;
  remove_widgets_in_list(pass.parts, ids);
  lay_out_page_grid(pass.parts);
  pass.notes.emplace_back(kNoPayerNote);
}

void tidy_props(WiringPass& pass) {
  for (core::WidgetNode& part : pass.parts) {
    // Props of any other type are replaced by an empty object, so the erasing and writing below
    // can rely on one.
    if (!part.props.is_object()) part.props = json::Value::object();
    json::Value& props = part.props;
    props.erase("rewire");
    // Only a boolean per_row is taken off; a value of another type stays.
    if (props.contains("per_row") && props["per_row"].is_boolean()) props.erase("per_row");
    props.erase("settled");
    props.erase("stands_alone");
    // The first link recorded for a part's id wins.
    for (const LinkPair& own : pass.own_links)
      if (own.first == part.id) {
        props["link"] = own.second;
        break;
      }
    if (part.widget_type != "data.grid") continue;
    // This runs after the part's own link is written, so for a table a rows_of link replaces it.
    for (const RowsOfLink& link : pass.rows_of)
      if (link.list == part.binding_key) {
        props["link"] = json::Value::object(
            {{"kind", "rows_of"}, {"from", link.from}, {"from_column", link.from_column}, {"by", link.by}});
        break;
      }
    if (kit::listed(pass.pickable, part.binding_key)) props["pickable"] = true;
  }
}

// Each mark is read before it is erased: the retain call decides by it which parts stay, and only
// then is it taken off those that remain.
void drop_parts_without_model(WiringPass& pass) {
  retain_auto_write_parts(pass.parts);
  for (core::WidgetNode& part : pass.parts)
    if (part.props.is_object()) part.props.erase("auto_write");

  const std::size_t before = pass.parts.size();
  retain_auto_lookup_parts(pass.parts);
  const bool removed = pass.parts.size() != before;
  if (removed && !any_note_starting(pass.notes, "You asked for something to be found or looked up"))
    pass.notes.emplace_back(kNoLookUpNote);
  bool had_lookup = false;
  // The erase count tells whether a remaining part carried the mark. Either that or a removed part
  // is reason enough to drop the look-up notes and lay out the page again.
  for (core::WidgetNode& part : pass.parts)
    if (part.props.is_object() && part.props.erase("auto_lookup") > 0) had_lookup = true;
  if (had_lookup || removed) {
    drop_look_up_notes(pass.notes);
    lay_out_page_grid(pass.parts);
  }
}

// A button that drafts a reminder makes the reminder notes needless, unless the request itself
// asks to be reminded, alerted, notified or warned; then they stay.
void drop_reminder_notes_for_drafts(WiringPass& pass) {
  const std::string request = kit::padded_lower(pass.request);
  const bool drafts_reminder = std::any_of(pass.parts.begin(), pass.parts.end(), [](const core::WidgetNode& part) {
    if (!kit::has_member(part.props, "actions")) return false;
    // The search relies on compact JSON, with no space after the colon. Both texts may stand
    // anywhere in the part's actions, not necessarily in the same one.
    const std::string text = kit::compact(json_member(part.props, "actions"));
    return kit::contains(text, "\"job\":\"draft\"") && kit::contains(text, "remind");
  });
  if (drafts_reminder && !kit::contains_any(request, kAskedReminders)) drop_reminder_notes(pass.notes);
}

}  // namespace

void clean_up_notes(WiringPass& pass) {
  // Found by searching the compact actions text for the quoted name, so it counts at whatever
  // depth it is nested.
  const bool next_in = std::any_of(pass.parts.begin(), pass.parts.end(), [](const core::WidgetNode& part) {
    return kit::has_member(part.props, "actions") &&
           kit::contains(kit::compact(json_member(part.props, "actions")), "\"next_in\"");
  });
  if (part_has_action_do(pass.parts, kChoosingKinds) || next_in) drop_work_out_or_choose_notes(pass.notes);
  if (part_has_action_do(pass.parts, kModelKind)) drop_writing_notes(pass.notes);
  // A settle part without a payer_column does not count here, so the notes about working out stay
  // for it.
  const bool settles = std::any_of(pass.parts.begin(), pass.parts.end(), [](const core::WidgetNode& part) {
    return part.widget_type == "data.settle" && kit::has_member(part.props, "payer_column");
  });
  if (settles) drop_work_out_or_choose_notes(pass.notes);
  const bool plan = std::any_of(pass.parts.begin(), pass.parts.end(),
                                [](const core::WidgetNode& part) { return part.widget_type == "data.plan"; });
  if (plan) drop_plan_to_scale_notes(pass.notes);
  if (part_has_action_do(pass.parts, kServiceKind)) drop_look_up_notes(pass.notes);
  if (!pass.changed) formula_check_note(pass);
}

// The three dropping steps come before tidy_props, so links and flags are written only into parts
// that got past them. Notes about buttons are dropped only for a changed tool, by the titles of
// press parts that have actions.
void finish_wiring(WiringPass& pass) {
  drop_answer_boxes(pass);
  drop_tick_grids_beside_kept_ticks(pass);
  drop_settles_without_payer(pass);
  tidy_props(pass);
  if (pass.changed) drop_button_and_fetch_notes(pass.notes, press_titles_with_actions(pass.parts));
  drop_parts_without_model(pass);
  set_service_stamp_columns(pass.parts);
  drop_reminder_notes_for_drafts(pass);
}

}  // namespace quorvel::builder
