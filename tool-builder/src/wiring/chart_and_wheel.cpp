// A booking chart beside the list that holds the bookings, and a spinning
// wheel beside the first list; both show their list's rows.

#include <string>

#include "quorvel/builder/phrases/booking_words.hpp"
#include "quorvel/builder/phrases/named_parts.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/builder/words/list_finders.hpp"
#include "quorvel/builder/words/wiring_fallbacks.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

namespace {

// A clone of the list's part placed just after it, traced as "part_added".
void add_beside(WiringPass& pass, const ToolList& list, std::string_view prefix, std::string_view kind,
                std::string_view title, std::uint8_t col_span) {
  const std::optional<std::size_t> at = position_of_part_id(pass.parts, list.part_id);
  if (!at) return;
  const core::WidgetNode& like = pass.parts[*at];
  const std::string page = library::widget_page(like);
  core::WidgetNode part = new_part_like(like, unused_part_id(prefix, pass.parts), std::string(kind), std::string(title),
                                        like.binding_key, col_span, 4);
  trace_build_step("part_added", core::json::Value{{"kind", kind}, {"page", page}});
  place_new_part(pass.parts, *at + 1, std::move(part));
}

}  // namespace

void add_booking_chart_and_wheel(WiringPass& pass) {
  if (asks_for_booking_chart(pass.phrase_text) && !any_booking_chart_part(pass.parts)) {
    const ToolList* list = find_list_with_two_dates(pass.lists);
    if (list == nullptr) list = first_list_with_dates(nullptr, pass.lists);
    if (list == nullptr) list = &pass.first_list();
    const ToolList chosen = *list;
    add_beside(pass, chosen, "booking_chart", "data.booking_chart", "Booking chart", 12);
  }
  if (asks_for_wheel(pass.phrase_text) && !any_wheel_part(pass.parts)) {
    const ToolList first = pass.first_list();
    add_beside(pass, first, "wheel", "data.wheel", "Wheel", 6);
  }
}

}  // namespace quorvel::builder
