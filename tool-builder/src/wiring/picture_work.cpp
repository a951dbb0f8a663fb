// One picture-work part carrying the tools the person uses on a picture; it
// takes the place of marked-picture parts and of buttons that only spoke of
// picture work.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/collections/counts_and_finds.hpp"
#include "quorvel/builder/collections/part_filters.hpp"
#include "quorvel/builder/collections/part_pickers.hpp"
#include "quorvel/builder/phrases/picture_work.hpp"
#include "quorvel/builder/recipes/request_readers.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/column_props.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/widgets.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Puts one media.picture_work part on the page when the phrase text names picture tools, and
// clears away the parts it stands in for. The tool list decides everything that follows: the
// props, the title and the words used to find what value to keep. Everything it reads and changes
// sits in the WiringPass: parts are removed and added, and notes may be dropped. The order
// matters, since the insert position is only right once the old parts are gone.
constexpr std::array<std::string_view, 3> kAngleWords{"angle", "degree", "bend"};
constexpr std::array<std::string_view, 7> kAreaWords{"area", "square", "m2", "sqm", "size", "length", "metres"};
// Matched against lower-cased notes. The leading space makes a match begin at a word, while the
// open end lets " click" also find "clicks".
constexpr std::array<std::string_view, 6> kPictureButtonNoteWords{" load ", " click", " measure",
                                                                  " trace", " stamp", " save the"};
constexpr std::string_view kButtonNoteOpening = "You asked for a button";

// Notes that said a picture button was missing, now that the picture work
// does what they asked.
void drop_picture_button_notes(std::vector<std::string>& notes) {
  // A note goes only if it has both the opening, matched with its capitals, and a picture word:
  // "You asked for a button to measure it" is dropped, "You asked for a button to print" stays.
  std::erase_if(notes, [](const std::string& note) {
    if (!note.starts_with(kButtonNoteOpening)) return false;
    const std::string lowered = core::unicode::to_lower(note);
    return std::any_of(kPictureButtonNoteWords.begin(), kPictureButtonNoteWords.end(),
                       [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
  });
}

}  // namespace

// Leaves the pass untouched when no tools are found or a picture part is already there, so a
// second run adds nothing.
void add_picture_work(WiringPass& pass) {
  const std::optional<std::vector<std::string>> tools = picture_work_from_words(pass.phrase_text);
  if (!tools) return;
  if (std::any_of(pass.parts.begin(), pass.parts.end(),
                  [](const core::WidgetNode& part) { return part.widget_type == "media.picture_work"; }))
    return;
  const std::vector<std::string> replaced = marked_picture_ids(pass.parts);
  const auto holds = [&](std::string_view name) {
    return std::find(tools->begin(), tools->end(), name) != tools->end();
  };

  json::Value props = {{"tools", kit::texts_array(*tools)}};
  // Angle words win when both kinds of tool are asked for, and every tool set without "angle" uses
  // the area words. The spans give arrays of three and seven words one type.
  const std::span<const std::string_view> value_words =
      holds("angle") ? std::span<const std::string_view>(kAngleWords) : std::span<const std::string_view>(kAreaWords);
  if (std::optional<json::Value> keep = marked_picture_props_json(value_words, pass.lists))
    props["keep"] = std::move(*keep);
  if (holds("stamp")) {
    // One counted thing gives no choice between stamps, so the prop is set from two upwards.
    const std::vector<std::string> stamps = counted_thing_phrase(pass.request);
    if (stamps.size() >= 2) props["stamps"] = kit::texts_array(stamps);
  }

  const std::vector<std::string> spare = filter_by_title_speaks_of_marking(pass.parts);
  if (!spare.empty()) {
    trace_build_step("picture_buttons_dropped", json::Value{{"parts", kit::texts_array(spare)}});
    remove_widgets_in_list(pass.parts, spare);
    // Runs only when spare buttons were really taken off; otherwise the notes stay as they are.
    drop_picture_button_notes(pass.notes);
  }

  core::WidgetNode part;
  // The id is picked while the replaced parts are still listed, so it is checked against theirs
  // too.
  part.id = unused_part_id("picture", pass.parts);
  part.widget_type = "media.picture_work";
  part.title = picture_work_title(*tools);
  part.binding_key = "picture_" + part.id;
  part.grid = {.col = 1, .row = 1, .col_span = 12, .row_span = 5};
  part.props = std::move(props);
  trace_build_step("part_added", json::Value{{"in_place_of", kit::texts_array(replaced)},
                                             {"kind", "media.picture_work"},
                                             {"tools", kit::texts_array(*tools)}});
  remove_widgets_in_list(pass.parts, replaced);
  // Counted after both removals, because a position taken earlier could point past its place in
  // the shortened list.
  const std::size_t at = leading_heading_count(pass.parts);
  // The new part joins the page of the first part left; with none left, no page is set.
  if (!pass.parts.empty()) library::set_widget_page(part, library::widget_page(pass.parts.front()));
  place_new_part(pass.parts, at, std::move(part));
}

}  // namespace quorvel::builder
