// Steps of the wiring pass whose work is not built yet: each leaves the tool
// as it is. Whoever builds a step removes its entry here.

#include "quorvel/builder/wiring/wiring_pass.hpp"

namespace quorvel::builder {

// ---- early additions ----
boost::asio::awaitable<void> add_paste_rows(WiringPass&) {
  co_return;
}

// ---- kind steps ----
boost::asio::awaitable<void> wire_card(WiringPass&, const PartAtHand&) {
  co_return;
}
boost::asio::awaitable<void> wire_board(WiringPass&, const PartAtHand&) {
  co_return;
}

// ---- built on the wiring-late branch ----
void wire_wheel(WiringPass&, const PartAtHand&) {}
void wire_steps(WiringPass&, const PartAtHand&) {}
void wire_settle(WiringPass&, const PartAtHand&) {}
boost::asio::awaitable<void> wire_letter(WiringPass&, const PartAtHand&) {
  co_return;
}
void wire_timer(WiringPass&, const PartAtHand&) {}
void wire_booking_chart(WiringPass&, const PartAtHand&) {}
void wire_picture_work(WiringPass&, const PartAtHand&) {}
void wire_marked_picture(WiringPass&, const PartAtHand&) {}
boost::asio::awaitable<void> wire_own_content(WiringPass&, const PartAtHand&) {
  co_return;
}
boost::asio::awaitable<void> wire_button(WiringPass&, const PartAtHand&) {
  co_return;
}
boost::asio::awaitable<void> wire_row_filters(WiringPass&) {
  co_return;
}
void review_buttons(WiringPass&) {}
void add_next_buttons(WiringPass&) {}
void add_row_buttons(WiringPass&) {}
void add_cards_and_detail(WiringPass&) {}
void add_daily_and_yearly_columns(WiringPass&) {}
void clean_up_notes(WiringPass&) {}
void finish_wiring(WiringPass&) {}

}  // namespace quorvel::builder
