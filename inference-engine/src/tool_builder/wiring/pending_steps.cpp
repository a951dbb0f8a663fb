// Steps of the wiring pass whose work is not built yet: each leaves the tool
// as it is. Whoever builds a step removes its entry here.

#include "quorvel/builder/wiring/wiring_pass.hpp"

namespace quorvel::builder {

// clang-format off
boost::asio::awaitable<void> wire_letter(WiringPass&, const PartAtHand&) { co_return; }
void wire_timer(WiringPass&, const PartAtHand&) {}
void wire_booking_chart(WiringPass&, const PartAtHand&) {}
// clang-format on

}  // namespace quorvel::builder
