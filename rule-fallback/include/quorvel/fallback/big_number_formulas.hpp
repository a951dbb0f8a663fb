#pragma once
// One part of a tool fitted to request words without the model: its
// big-number formula, a telling title and a few display settings.

#include <string_view>

#include "quorvel/core/blueprint.hpp"

namespace quorvel::fallback {

// Fits `widget` to `lower_text` (already lower-cased): the first formula
// rule with a word that stands in the text as a word of its own, in one of
// the forms the rule lists ("minimum" yes, "minutes" no), sets `formula` (a
// total, average, count, highest, lowest or the GST share, over
// expenses.amount, or activities.cost for a part bound to the activities or
// words that name a trip, an itinerary, an activity or a stage), and for all
// but the total the title when it is unlocked and still says "Metric" or "Formula". `props`
// leaves as a JSON object with "unit", "date_format", "show_gst", "sortable"
// and, for callouts and gauges, "message", "tone" and "target" set as the
// words ask. Never fails.
void metric_formulas_by_keyword(core::WidgetNode& widget, std::string_view lower_text);

}  // namespace quorvel::fallback
