// Parts added beside a list when the request asks for what they do: going
// through the rows one at a time, settling up, a plan to scale, a printed
// thing for each row.

#include <algorithm>
#include <string>
#include <string_view>

#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/phrases/printed_things.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/widgets.hpp"
#include "wiring/wiring_kit.hpp"

namespace quorvel::builder {

namespace {

// Adds companion parts to a tool's page, each placed directly after the list part it belongs to.
// Every addition takes the same path: the request's phrase text is tested, a list is chosen, and a
// Companion value carries the kind, id prefix, title, grid size and trace name to add_companion,
// which builds and places the part. A kind already among the parts is not added again. Only the
// title owns its text, because a printed thing's title is worked out at run time; the other texts
// are views of literals.
struct Companion {
  std::string_view kind;
  std::string_view prefix;
  std::string title;
  std::uint8_t col_span;
  std::uint8_t row_span;
  std::string_view trace;
};

void add_companion(WiringPass& pass, const ToolList& list, const Companion& what) {
  const std::optional<std::size_t> at = position_of_part_id(pass.parts, list.part_id);
  if (!at) return;
  // This refers to an element inside pass.parts, so the page and the new part are both taken from
  // it before place_new_part is handed the vector, where an insertion may move the elements.
  const core::WidgetNode& like = pass.parts[*at];
  const std::string page = library::widget_page(like);
  core::WidgetNode part = new_part_like(like, unused_part_id(what.prefix, pass.parts), std::string(what.kind),
                                        what.title, like.binding_key, what.col_span, what.row_span);
  trace_build_step(what.trace, core::json::Value{{"page", page}});
  place_new_part(pass.parts, *at + 1, std::move(part));
}

// Settling up needs amounts, so the first list with a non-empty number_columns array is preferred
// over the tool's first list, which is the fallback when no list has one.
const ToolList& first_list_with_numbers(const WiringPass& pass) {
  for (const ToolList& list : pass.lists) {
    if (!list.spec.is_object()) continue;
    const auto numbers = list.spec.find("number_columns");
    if (numbers != list.spec.end() && numbers->is_array() && !numbers->empty()) return list;
  }
  return pass.first_list();
}

}  // namespace

void add_steps_and_settle_parts(WiringPass& pass) {
  if (asks_one_at_a_time(pass.phrase_text) && !wiring_kit::has_kind(pass.parts, "data.steps")) {
    const ToolList list = pass.first_list();
    add_companion(pass, list, {"data.steps", "steps", "One at a time", 6, 3, "steps_added"});
  }
  if (asks_who_owes_whom(pass.phrase_text) && !wiring_kit::has_kind(pass.parts, "data.settle")) {
    const ToolList list = first_list_with_numbers(pass);
    add_companion(pass, list, {"data.settle", "settle", "Who owes whom", 6, 3, "settle_added"});
  }
}

void add_plan_and_letter_parts(WiringPass& pass) {
  if (asks_to_drag_to_scale(pass.phrase_text) && !wiring_kit::has_kind(pass.parts, "data.plan")) {
    const ToolList list = pass.first_list();
    add_companion(pass, list, {"data.plan", "plan", "Plan", 12, 4, "plan_added"});
  }
  std::optional<std::string> title = printed_thing_title(pass.phrase_text);
  if (!title || wiring_kit::has_kind(pass.parts, "data.letter")) return;
  // Both sides are lowercased, so the title "Invoice" finds a list titled "Unpaid invoices". When
  // no list title holds the wanted text, the tool's first list is used.
  const std::string wanted = core::unicode::to_lower(*title);
  const auto named = std::find_if(pass.lists.begin(), pass.lists.end(), [&](const ToolList& list) {
    return core::unicode::to_lower(list.title).find(wanted) != std::string::npos;
  });
  const ToolList list = named != pass.lists.end() ? *named : pass.first_list();
  add_companion(pass, list, {"data.letter", "letter", std::move(*title), 6, 3, "letter_added"});
}

}  // namespace quorvel::builder
