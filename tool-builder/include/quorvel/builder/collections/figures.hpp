#pragma once
// The sequences through which the builder reads a working-out sheet's
// figures and a worked-out column's steps out of loosely typed JSON, with
// fixed defaults, so the sheet logic never meets a missing key. Each gives
// one item per call and nothing at the end; items are new values. Also the
// sheet a working-out part holds in its props, read through them.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/collections/cursor.hpp"
#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// Over a props "given" array: each entry with a non-empty text "key", as a
// typed-in figure (name and unit empty unless texts; value only for a
// number).
std::optional<GivenFigure> next_given_figure(const core::json::Value& given, Cursor& cursor);
// Over a props "results" array: each entry with a non-empty text "key", as a
// worked-out figure; a warning only when "warn" is an object whose "when"
// and "limit" are both texts.
std::optional<ResultFigure> next_result_figure(const core::json::Value& results, Cursor& cursor);
// The figures of a working-out part's props "given" / "results", collected
// from the two sequences above (absent or not arrays: none).
std::vector<GivenFigure> given_figures_from_props(const core::json::Value& props);
std::vector<ResultFigure> result_figures_from_props(const core::json::Value& props);
// Over keys: “<name>” of the changed sheet's typed-in figure for each key
// that the part's present sheet does not have typed in and the changed
// sheet does.
std::optional<std::string> next_new_given_figure_name(std::span<const std::string> keys,
                                                      const core::WidgetNode& workings_part,
                                                      std::span<const GivenFigure> changed_given, Cursor& cursor);
// Over keys: "<key> in <unit>" for each key whose figure has a unit (typed-in
// figures searched first).
std::optional<std::string> next_figure_unit_text(std::span<const std::string> keys, const WorkingsSheet& sheet,
                                                 Cursor& cursor);
// Over a "steps" array: "<do> <by-text>" per step (see step_texts).
std::optional<std::string> next_worked_out_step_text(const core::json::Value& steps, Cursor& cursor);

// The sheet of an action.workings part, from its props "given" and "results".
WorkingsSheet workings_from_part_props(const core::WidgetNode& part);
// Whether the part's sheet has (lacks) a typed-in figure with that key.
bool workings_has_given_named(const GivenFigure& figure, const core::WidgetNode& part);
bool workings_lacks_given_named(std::string_view key, const core::WidgetNode& part);

}  // namespace quorvel::builder
