#pragma once
// The trip-plan mini app made by rule: a day-by-day page with a map, the
// stops read from the request (or two example stops) and the state's schema.

#include <string_view>

#include "quorvel/core/service_records.hpp"

namespace quorvel::fallback {

// The trip plan's own description, which says it is an example.
inline constexpr std::string_view kTripExampleDescription =
    "An example: a weekend away, day by day, with the stops on a map, what each costs and a packing list.";

// The trip plan for `title` ("Trip plan" when it is blank; kept as given
// otherwise) and the request text, whose rows become the stops; with no rows
// the two example stops in Melbourne. Never fails.
core::SynthesizedMiniApp itinerary_page(std::string_view title, std::string_view request);

}  // namespace quorvel::fallback
