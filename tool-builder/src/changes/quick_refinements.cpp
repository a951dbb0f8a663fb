/*
 * Settles a few plainly worded change requests by editing parts in ordinary synchronous code. The
 * tries run in a fixed order: picture extras, rounding, hiding ticked rows, then a standing
 * instruction for a writing button. After the picture case they share one copy of the former parts
 * and report through a list of notes, where an empty list hands the request to the next try. The
 * first try with notes is traced and becomes the result. When none has any, the caller gets
 * nullopt and the result held in the state has not been moved.
 */
#include "change_kit.hpp"
#include "quorvel/builder/changes/change_tool.hpp"
#include "quorvel/builder/collections/part_views.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/phrases/wiring_words.hpp"
#include "quorvel/builder/phrases/worked_out_answers.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/part_finders.hpp"
#include "quorvel/builder/words/part_tests.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

constexpr std::size_t kAskedChars = 200;
constexpr std::size_t kInstructionChars = 600;

void trace_refine(std::string_view request, json::Value change) {
  trace_build_step("refine", json::Value::object({{"asked", clip_chars(request, kAskedChars)},
                                                  {"changes", json::Value::array({std::move(change)})}}));
}

// Moves the result out of the state, so the caller must not rely on state.result afterwards. The
// description is cleared, and new notes go after those the result already held.
ToolBuildResult refined(ChangeState& state, std::vector<core::WidgetNode> parts, std::vector<std::string> notes) {
  ToolBuildResult answer = std::move(state.result);
  answer.widgets = std::move(parts);
  answer.description.reset();
  answer.notes.insert(answer.notes.end(), notes.begin(), notes.end());
  return answer;
}

// Hides ticked rows of the first plain table behind a new tick column.
std::vector<std::string> hide_rows(std::vector<core::WidgetNode>& parts, std::string_view name) {
  const core::WidgetNode* found = find_plain_grid_part(parts);
  if (found == nullptr) return {};
  // The finder hands back a const pointer into this same vector; its distance from the start gives
  // the index needed to reach the part for writing.
  core::WidgetNode& table = parts[static_cast<std::size_t>(found - parts.data())];
  if (!table.props.is_object()) return {};
  std::vector<std::string> columns = json_string_list_at(table.props, "columns");
  std::vector<std::string> ticks = json_string_list_at(table.props, "tick_columns");
  const std::string key(name);
  // Both lists are checked before adding, so asking twice for the same tick column does not list
  // it twice.
  if (std::find(columns.begin(), columns.end(), key) == columns.end()) columns.push_back(key);
  if (std::find(ticks.begin(), ticks.end(), key) == ticks.end()) ticks.push_back(key);
  table.props["columns"] = columns;
  table.props["tick_columns"] = ticks;
  // Overwrites whatever condition "only" held before: the table keeps a single row condition, now
  // on the tick column.
  table.props["only"] = json::Value::object({{"column", key}, {"value", ""}, {"when", "not_ticked"}});
  return {"“" + table.title + "” has a new tick column, “" + kit::spaced(key) +
          "”. Tick a row and it is kept but no longer shown here or in the parts that show these rows; “Show all” "
          "brings them back."};
}

// Drops full stops from the end only, so "Be brief..." gives "Be brief" and a text of nothing but
// stops gives an empty string. Callers add their own stop or closing quote after it.
std::string without_trailing_stops(std::string_view text) {
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

// A standing instruction for the one writing button the request is about:
// the request joins what each of its model actions is told.
std::vector<std::string> writing_rule(std::vector<core::WidgetNode>& parts, std::string_view request,
                                      std::string_view padded) {
  if (!asks_to_avoid_a_word(padded)) return {};
  const std::vector<std::size_t> writers = filter_unlocked_parts_asking_model(parts, 0);
  // A part picked out by the request's words wins. Failing that, a lone writer is taken; with two
  // or more and none picked out, nothing is changed, since the rule could belong to any of them.
  std::optional<std::size_t> target = parts_mention_word(writers, parts, padded);
  if (!target && writers.size() == 1) target = writers.front();
  if (!target) return {};
  core::WidgetNode& part = parts[*target];
  const std::string clipped = clip_chars(request, kAskedChars);
  // What a button is told is never cut to make room: an instruction that
  // would pass the most it can hold keeps its words, and the rule is not
  // added to it.
  bool told_now = false;
  bool full = false;
  // Props that are not an object yield end() here, so the test below fails and the iterator is
  // never dereferenced.
  const auto actions = part.props.is_object() ? part.props.find("actions") : part.props.end();
  if (actions != part.props.end() && actions->is_array())
    for (json::Value& action : *actions) {
      if (!action_is_ask_model(action)) continue;
      const auto with = action.find("with");
      const std::string had = with != action.end() && with->is_string()
                                  ? without_trailing_stops(core::unicode::trim(with->get_ref<const std::string&>()))
                                  : std::string();
      // The stop and space are put back between old and new: "Be brief." with the request "Never
      // say cheap" becomes "Be brief. Never say cheap". An action told nothing so far gets the
      // clipped request alone.
      std::string told = had.empty() ? clipped : had + ". " + clipped;
      // Counted in characters, not bytes, with exactly 600 still allowed. A 448-character
      // instruction, the two joining characters and a 150-character request just fit; one
      // character more is refused.
      if (core::unicode::char_count(told) > kInstructionChars) {
        full = true;
        // Goes on to the next action instead of stopping, as a shorter instruction on the same
        // button may still have room.
        continue;
      }
      action["with"] = std::move(told);
      told_now = true;
    }
  std::vector<std::string> notes;
  if (told_now) notes.push_back("“" + part.title + "” is now also told: “" + without_trailing_stops(clipped) + "”");
  // This note also makes the list non-empty, so a rule that found no room still counts as answered
  // and quick_refinement returns a result.
  if (full)
    notes.push_back("“" + part.title + "” was left as it is: what it is told already fills most of the " +
                    std::to_string(kInstructionChars) + " characters it can hold, so “" +
                    without_trailing_stops(clipped) + "” was not added.");
  return notes;
}

}  // namespace

// Any value other than "round_up" gets the nearest-number wording. With "round_up", the title
// "Jobs" and the names "total" and "tax", the note reads: Rounded up to the next whole number in
// “Jobs”: total, tax.
std::string rounded_note(std::string_view rounding, std::string_view title, std::span<const std::string> names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  const std::string_view how =
      rounding == "round_up" ? "Rounded up to the next whole number" : "Rounded to the nearest whole number";
  // Built by appending: GCC 12 warns falsely about a chain of temporaries.
  std::string note(how);
  note.append(" in “").append(title).append("”: ").append(joined).append(".");
  return note;
}

// Edits the tables in place and writes one note for each table where some column took the rounding
// step. Locked tables are passed over, and an empty list tells the caller that nothing was
// rounded.
std::vector<std::string> round_worked_out_columns(std::vector<core::WidgetNode>& parts, std::string_view padded,
                                                  std::string_view rounding) {
  std::vector<std::string> notes;
  for (core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid" || is_locked(part)) continue;
    const std::vector<std::string> names = add_rounding_step_to_worked_out(part, padded, rounding);
    if (!names.empty()) notes.push_back(rounded_note(rounding, part.title, names));
  }
  return notes;
}

std::string cannot_round_down_note(std::string_view title) {
  std::string note = "“";
  note.append(title).append(
      "” was left as it is: Quorvel rounds the figures a table works out to the nearest whole number, or up to the "
      "next one, but not down.");
  return note;
}

// Changes no part; it only explains. Tables without worked-out columns get no note, so a request
// to round down where nothing is worked out stays open for the later tries.
std::vector<std::string> cannot_round_down(std::span<const core::WidgetNode> parts) {
  std::vector<std::string> notes;
  for (const core::WidgetNode& part : parts) {
    if (part.widget_type != "data.grid" || is_locked(part) || !part.props.is_object()) continue;
    const auto worked = part.props.find("worked_out");
    if (worked != part.props.end() && worked->is_array() && !worked->empty())
      notes.push_back(cannot_round_down_note(part.title));
  }
  return notes;
}

std::optional<ToolBuildResult> quick_refinement(ChangeState& state) {
  const std::vector<core::WidgetNode>& former = state.former.widgets;
  const auto picture = std::find_if(former.begin(), former.end(),
                                    [](const core::WidgetNode& w) { return w.widget_type == "media.picture_work"; });
  if (picture != former.end()) {
    if (std::optional<std::string> note = asks_marked_picture_extras(state.request_text, *picture)) {
      trace_refine(state.request_text, json::Value::object({{"change", "already_there"}, {"part", picture->id}}));
      // Passes the former parts on as they were: this answer only adds a note.
      return refined(state, former, {std::move(*note)});
    }
  }

  static constexpr std::array<std::string_view, 5> kMarks = {".", ",", "?", "'", "’"};
  const std::string padded = padded_form(state.request_text, kMarks);
  std::vector<core::WidgetNode> parts = former;
  std::vector<std::string> notes;
  // A later try runs only while the notes are empty and sets this again, so at the trace below it
  // names the try that wrote the notes.
  std::string_view route;
  if (const std::optional<std::string> rounding = rounding_from_words(padded)) {
    notes = round_worked_out_columns(parts, padded, *rounding);
    route = "round";
  } else if (asks_to_round_down(padded)) {
    notes = cannot_round_down(parts);
    route = "round_down";
  }
  if (notes.empty()) {
    if (const std::optional<std::string_view> name = asks_to_hide_rows(padded)) {
      notes = hide_rows(parts, *name);
      route = "cross_off";
    }
  }
  if (notes.empty()) {
    // The request goes in twice: as typed, because those words are stored with the button, and
    // padded, for matching phrases.
    notes = writing_rule(parts, state.request_text, padded);
    route = "writing_rule";
  }
  // The edited copy is dropped here and nothing has been traced, so the caller can carry on from
  // the state as it stood.
  if (notes.empty()) return std::nullopt;
  trace_refine(state.request_text, json::Value::object({{"change", std::string(route)}}));
  return refined(state, std::move(parts), std::move(notes));
}

}  // namespace quorvel::builder
