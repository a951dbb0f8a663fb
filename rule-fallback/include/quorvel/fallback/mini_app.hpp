#pragma once
// The mini app made by rule when no model answers: a trip plan, the
// renovation tracker example or an expense tracker, chosen from the request.

#include <string>
#include <string_view>

#include "quorvel/core/service_records.hpp"

namespace quorvel::fallback {

// The rule twin of synthesize_mini_app: picks the trip-plan page, the
// renovation example or an expense tracker for the request. Never fails.
core::SynthesizedMiniApp fallback_mini_app(const core::MiniAppRequest& request);

// An expense tracker made from the request: the rows read from the prompt
// (or one row for an amount it names), its budget, on the renovation page.
core::SynthesizedMiniApp fallback_expense_tracker(std::string_view title, std::string_view prompt);

// The trip-plan page of the example tool: itinerary_page with an empty prompt.
core::SynthesizedMiniApp example_itinerary_page(std::string_view title);

// A short title for a tracker made from a request: the first non-blank line
// from its first letter up to the first ".", ",", ":", ";" or "|" (not one
// inside a number or a time), upper-cased at the start, at most 45
// characters cut after a whole word; "Custom tracker" when nothing is left.
std::string custom_tracker_title(std::string_view prompt);

// The same rule under the name the widget chooser uses for a tool's title.
std::string rule_title_from_request(std::string_view request_text);

}  // namespace quorvel::fallback
