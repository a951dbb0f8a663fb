#pragma once
// The parts a tool build starts from, chosen by rule from the request's
// words; with no model this is the whole answer of a build.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/core/service_records.hpp"

namespace quorvel::fallback {

// The change for `request` on `tool`: data seeded with the rows found in the
// request and its attached files (also as activities when they are a trip's
// day rows or the words name a trip, an itinerary or a numbered day; and a
// "budget_total"), the starting parts of the request's scope plus, for the
// whole tool, one part for each kind of request word (kanban, checklist,
// quotes, calendar, timer, camera, voice, map, gauge, calculator, donut,
// pivot, invoice preview), a two-step source/sink pipe when the request has
// connected sources or speaks of folders, e-mail or invoices, the two fixed
// formulas, and a title, description and theme where the words give them.
// The words of the parts, the trip, the pipe and the budget count only as
// words of their own or with an "s"; a new tool's look is read from words
// inside longer words too (theme_from_words).
// `connectors` are the registered connectors in the caller's order (the first
// is the pipe's source). `data` gives the columns of the tool's table that
// the words may name: a big number's column, a pie chart's or a totals
// table's grouping and amount ("a pie chart of the fees by venue"). Never
// fails.
core::ToolChange fallback_choose_widgets(const core::AppBlueprint& tool, const core::CompilePatchRequest& request,
                                         const core::json::Value& data,
                                         std::span<const core::ConnectorDescriptor> connectors);

// The rule twin of building or changing a tool, which the engine calls when
// no model answers: exactly what fallback_choose_widgets answers for the
// same four inputs.
core::ToolChange fallback_build_or_change_tool(const core::AppBlueprint& tool, const core::CompilePatchRequest& request,
                                               const core::json::Value& data,
                                               std::span<const core::ConnectorDescriptor> connectors);

// What the rules say of the parts a request refuses when they leave the tool
// as it was: a part it names that is locked, or that the tool has none of
// ("The tool has no map to take away."). None when the words refuse no part.
std::vector<std::string> fallback_refusal_notes(const core::AppBlueprint& tool, std::string_view prompt);

// The columns a request names as what its rows hold ("a log of climbs with
// the crag, grade and date" names crag, grade and date), as column keys, in
// their order: the items of a list after "with" (or "of each", "showing",
// "columns for"), up to a word that starts something else ("on a map").
std::vector<std::string> columns_named_in_request(std::string_view prompt);

// The note for a tool built by rule whose table lacks columns the request
// named ("… has no column for crag or grade …"); none when it has them all.
std::optional<std::string> missing_columns_note(const std::vector<core::WidgetNode>& parts,
                                                const core::json::Value& data, std::string_view prompt);

// Whether a whole-tool change of a tool that has parts meets a rule with
// `request`: a keyword part it lacks, rows or a budget in the words or
// files, a source/sink pipe, a theme or a name. The part notes' own formulas
// are left out: they were the tool's before these words. Any other scope, or
// a tool with no parts, meets a rule.
bool fallback_words_meet_a_rule(const core::AppBlueprint& tool, const core::CompilePatchRequest& request,
                                std::span<const core::ConnectorDescriptor> connectors);

}  // namespace quorvel::fallback
