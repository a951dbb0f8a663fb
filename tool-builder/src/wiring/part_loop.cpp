/*
 * Goes through the parts of a tool twice, first all but the buttons and then the buttons, and
 * hands each to the one wiring step for its widget type. A part is passed over when the pass
 * doesn't wire it, when it is marked settled, or when its page has no list. Each step gets the
 * shared pass to change and a copy of the part and its list to read, and is awaited before the
 * next starts, so later steps see what earlier ones left in the pass.
 */
#include <string_view>
#include <utility>

#include "quorvel/builder/wiring/wiring_pass.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

namespace {

// `other` has no row in the table of kind_of: it stands for the press button and for every type
// the table doesn't know.
enum class Kind {
  card,
  board,
  map,
  plan,
  wheel,
  steps,
  settle,
  letter,
  timer,
  booking_chart,
  picture_work,
  marked_picture,
  tap_counter,
  tick_grid,
  countdown,
  other
};

// Types are matched whole, and data.card and data.detail share a kind and so the same step.
Kind kind_of(std::string_view widget_type) {
  static constexpr std::pair<std::string_view, Kind> kKinds[] = {
      {"data.card", Kind::card},
      {"data.detail", Kind::card},
      {"data.kanban", Kind::board},
      {"data.map", Kind::map},
      {"data.plan", Kind::plan},
      {"data.wheel", Kind::wheel},
      {"data.steps", Kind::steps},
      {"data.settle", Kind::settle},
      {"data.letter", Kind::letter},
      {"action.timer", Kind::timer},
      {"data.booking_chart", Kind::booking_chart},
      {"media.picture_work", Kind::picture_work},
      {"media.marked_picture", Kind::marked_picture},
      {"input.tap_counter", Kind::tap_counter},
      {"input.tick_grid", Kind::tick_grid},
      {"input.countdown", Kind::countdown},
  };
  for (const auto& [name, kind] : kKinds)
    if (name == widget_type) return kind;
  return Kind::other;
}

// Only a true boolean counts. wire_paste_rows sets this mark on its box and button, which keeps
// this loop from wiring them over.
bool is_settled(const core::WidgetNode& part) {
  if (!part.props.is_object()) return false;
  const auto found = part.props.find("settled");
  return found != part.props.end() && found->is_boolean() && found->get<bool>();
}

// g++ 12 miscompiles some co_await shapes: every awaited task is a local.
boost::asio::awaitable<void> wire_by_kind(WiringPass& pass, const PartAtHand& hand) {
  // There is no default, so a compiler that checks switches can point at a kind added without a
  // step. Only some steps are awaited; the plain calls finish on the spot.
  switch (kind_of(hand.part.widget_type)) {
    case Kind::card: {
      auto step = wire_card(pass, hand);
      co_await std::move(step);
      break;
    }
    case Kind::board: {
      auto step = wire_board(pass, hand);
      co_await std::move(step);
      break;
    }
    case Kind::map: wire_map(pass, hand); break;
    case Kind::plan: wire_plan(pass, hand); break;
    case Kind::wheel: wire_wheel(pass, hand); break;
    case Kind::steps: wire_steps(pass, hand); break;
    case Kind::settle: wire_settle(pass, hand); break;
    case Kind::letter: {
      auto step = wire_letter(pass, hand);
      co_await std::move(step);
      break;
    }
    case Kind::timer: wire_timer(pass, hand); break;
    case Kind::booking_chart: wire_booking_chart(pass, hand); break;
    case Kind::picture_work: wire_picture_work(pass, hand); break;
    case Kind::marked_picture: wire_marked_picture(pass, hand); break;
    case Kind::tap_counter: wire_tap_counter_to_list(pass, hand); break;
    case Kind::tick_grid: wire_tick_grid_to_list(pass, hand); break;
    case Kind::countdown: wire_countdown_to_list(pass, hand); break;
    case Kind::other: {
      // Anything that is neither a button nor in the table goes to wire_own_content, which returns
      // at once for types it doesn't handle.
      if (hand.part.widget_type == "action.press") {
        auto step = wire_button(pass, hand);
        co_await std::move(step);
      } else {
        auto step = wire_own_content(pass, hand);
        co_await std::move(step);
      }
      break;
    }
  }
}

}  // namespace

boost::asio::awaitable<bool> wire_each_part(WiringPass& pass) {
  // Steps change parts in place but never add or remove one, so every
  // position keeps a part for both passes.
  const std::size_t count = pass.parts.size();
  // For a button, a map and a wheel in that order, the map and the wheel are wired first and the
  // button last, with their bindings and pickable lists already in the pass.
  for (const bool buttons : {false, true}) {
    for (std::size_t at = 0; at < count; ++at) {
      // Asked before every part. A stop gives false and leaves the parts wired so far as they are.
      if (pass.stopped()) co_return false;
      if (at >= pass.parts.size()) break;
      const core::WidgetNode& part = pass.parts[at];
      if ((part.widget_type == "action.press") != buttons) continue;
      if (!pass.wires(part.id)) continue;
      if (is_settled(part)) continue;
      PartAtHand hand;
      hand.at = at;
      // Copies, so a step can write to pass.parts[at] and still read the part as it was before.
      // They live in this coroutine until the step is awaited, which the references handed down
      // rely on.
      hand.part = part;
      hand.page = library::widget_page(part);
      const ToolList* list = pass.list_of_page(hand.page);
      if (list == nullptr) continue;
      hand.list = *list;
      auto step = wire_by_kind(pass, hand);
      co_await std::move(step);
    }
  }
  co_return true;
}

}  // namespace quorvel::builder
