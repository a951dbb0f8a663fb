// A button that has the model write for the person, and one that looks
// things up at an outside source; the button steps give them their actions.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/phrases/lookup_words.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::builder {

namespace {

constexpr std::array<std::string_view, 10> kWritingTitleWords{
    " write", " draft", " tidy", " fix", " reword", " rewrite", " translate", " summar", " generate", " make "};

bool is_writing_button(const core::WidgetNode& part) {
  if (part.widget_type != "action.press") return false;
  const std::string title = " " + core::unicode::to_lower(part.title) + " ";
  return std::any_of(kWritingTitleWords.begin(), kWritingTitleWords.end(),
                     [&](std::string_view word) { return title.find(word) != std::string::npos; });
}

// A button cloned from the first list's part, marked with `mark`; placed
// after that part, or at its place when `before`.
void add_marked_button(WiringPass& pass, std::string_view title, std::string_view mark, bool before) {
  const std::optional<std::size_t> at = position_of_part_id(pass.parts, pass.first_list().part_id);
  if (!at) return;
  const core::WidgetNode& like = pass.parts[*at];
  core::WidgetNode button = new_part_like(like, unused_part_id("press", pass.parts), "action.press", std::string(title),
                                          like.binding_key, 4, 1);
  button.props[std::string(mark)] = true;
  trace_build_step("part_added", core::json::Value{{"kind", "action.press"}, {"title", title}});
  place_new_part(pass.parts, before ? *at : *at + 1, std::move(button));
}

}  // namespace

void add_writing_and_look_up_buttons(WiringPass& pass) {
  const std::optional<std::string_view> job = asks_for_writing_job(pass.phrase_text);
  if (job && std::none_of(pass.parts.begin(), pass.parts.end(), is_writing_button))
    add_marked_button(pass, *job, "auto_write", false);
  if (asks_to_fetch(pass.phrase_text) && !pass.sources.empty() && !any_fetch_button_part(pass.parts))
    add_marked_button(pass, "Look it up", "auto_lookup", true);
}

}  // namespace quorvel::builder
