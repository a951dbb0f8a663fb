// One button that splits people into pairs or teams, draws at random or
// passes a turn on; what it does is worked out with the other buttons.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/word_tests.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace {

// Adds one press button after the grid part when the request speaks of pairs, teams, a random pick
// or a turn, and no part is a press button yet. The request is padded and lowercased, and
// draw_title turns it into a title or into nothing, which ends the work. The button is modelled on
// the grid part, bound to the same list, and gets no actions here; it carries the start of the
// request as its note.
constexpr std::array<std::string_view, 7> kPairPhrases{" into pairs",      " in pairs",   " pair them",  " pair up",
                                                       " pairs at random", " into teams", " into groups"};
constexpr std::array<std::string_view, 13> kRandomPickPhrases{
    " at random",         " out of the hat", " out of a hat",    " draws a ",     " draw a ",
    " picks a ",          " pick a name",    " pick one for me", " pick the two", " picks one",
    " choose one for me", " picks tonight",  " pick tonight"};
constexpr std::array<std::string_view, 5> kTurnPhrases{" whose turn", " moves to the next", " move to the next",
                                                       " next in order", " goes to the next"};
constexpr std::size_t kNoteChars = 300;

// The order of the tests settles overlaps: "split us into teams at random" also holds a random
// phrase, but the pair phrases come first, so the title is "Draw the teams" and not "Draw". Teams
// likewise win over groups when both words occur.
std::optional<std::string> draw_title(std::string_view text) {
  if (contains_any_phrase(kPairPhrases, text)) {
    if (text.find(" team") != std::string_view::npos) return "Draw the teams";
    if (text.find(" group") != std::string_view::npos) return "Draw the groups";
    return "Draw the pairs";
  }
  if (contains_any_phrase(kRandomPickPhrases, text)) return "Draw";
  if (contains_any_phrase(kTurnPhrases, text)) return "Done, next";
  return std::nullopt;
}

}  // namespace

void add_draw_button(WiringPass& pass) {
  const bool has_button = std::any_of(pass.parts.begin(), pass.parts.end(),
                                      [](const core::WidgetNode& part) { return part.widget_type == "action.press"; });
  if (has_button) return;
  std::optional<std::string> title = draw_title(padded_lower_request(pass.request));
  if (!title) return;
  const std::optional<std::size_t> table_at = position_of_grid_part(pass.parts);
  if (!table_at) return;
  // A reference into pass.parts, so the button is finished before place_new_part is handed the
  // vector.
  const core::WidgetNode& table = pass.parts[*table_at];
  core::WidgetNode button =
      new_part_like(table, unused_part_id("press", pass.parts), "action.press", *title, table.binding_key, 3, 1);
  button.note = clip_chars(pass.request, kNoteChars);
  trace_build_step("button_added", core::json::Value{{"title", *title}});
  place_new_part(pass.parts, *table_at + 1, std::move(button));
}

}  // namespace quorvel::builder
