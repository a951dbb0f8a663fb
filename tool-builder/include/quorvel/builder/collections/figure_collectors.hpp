#pragma once
// Collectors over a working-out sheet's figures: their keys, names and
// units in the combinations the sheet planner, the sheet change and the
// formula writer need, the notes on sums that could not be changed, and
// the step texts of a worked-out column. Output follows input order; every
// text is a new copy.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/list_differences.hpp"
#include "quorvel/builder/words/sheet_forms.hpp"
#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

using Texts = std::span<const std::string>;

// ---- keys and names --------------------------------------------------------------
std::vector<std::string> workings_given_keys(std::span<const GivenFigure> given);
std::vector<std::string> workings_result_keys(std::span<const ResultFigure> results);
std::vector<std::string> result_figure_names(std::span<const ResultFigure> results);
// The names of the first `count` figures.
std::vector<std::string> result_figure_names(std::span<const ResultFigure> results, std::size_t count);
std::vector<std::string> given_figure_names(std::span<const GivenFigure> given, std::size_t count);
// The lower-cased names of the first `count` typed-in figures without a value.
std::vector<std::string> names_of_unvalued_figures(std::span<const GivenFigure> given, std::size_t count);
// The typed-in keys, then the worked-out keys.
std::vector<std::string> workings_all_keys(const WorkingsSheet& sheet);
std::vector<std::string> result_keys_without_warning(std::span<const ResultFigure> results);
// The key of each worked-out figure whose key stands in `listed`.
std::vector<std::string> collect_result_keys_listed(std::span<const ResultFigure> results, Texts listed);
// The keys among the first `count` worked-out figures not in `listed`.
std::vector<std::string> collect_names_not_listed(const WorkingsSheet& sheet, std::size_t count, Texts listed);
// The keys figure_change_allowed accepts for the change: the worked-out keys
// before it, the answer, the keys that had no warning before, and the
// worked-out figures after the answer was read.
std::vector<std::string> filter_figures_change_allowed(Texts keys, Texts keys_before, const core::json::Value& answer,
                                                       Texts unwarned_before,
                                                       std::span<const ResultFigure> results_after);
// The keys the working-out part's sheet has no typed-in figure for.
std::vector<std::string> filter_figures_not_given(Texts keys, const core::WidgetNode& workings_part);
// While `on`, each text in no entry of `listed`; nothing when off.
std::vector<std::string> texts_not_listed_when(Texts texts, Texts listed, bool on);
std::vector<std::string> texts_other_than(Texts texts, std::string_view text);
// The typed-in keys then the texts of `more`, each one other than `text`.
std::vector<std::string> figure_keys_other_than(std::span<const GivenFigure> given, Texts more, std::string_view text);
// (key, sum) of each worked-out figure.
std::vector<std::pair<std::string, std::string>> result_keys_and_sums(std::span<const ResultFigure> results);
// (key, unit) views of every typed-in figure, then every worked-out figure.
std::vector<std::pair<std::string_view, std::string_view>> figure_key_unit_views(const WorkingsSheet& sheet);

// ---- labels, lines and notes --------------------------------------------------
// "<key> in <unit>" for each key whose figure has a unit.
std::vector<std::string> figure_unit_labels(Texts keys, const WorkingsSheet& sheet);
// “<name>” of each key's new typed-in figure that the part's sheet lacks.
std::vector<std::string> collect_new_given_names_quoted(Texts keys, const core::WidgetNode& workings_part,
                                                        std::span<const GivenFigure> changed_given);
std::vector<std::string> collect_given_figure_lines(std::span<const GivenFigure> given);
std::vector<std::string> collect_result_figure_lines(std::span<const ResultFigure> results);
// For each sample list, the typed-in keys paired with its numbers.
std::vector<KeyedSample> collect_sample_value_pairs(std::span<const std::vector<double>> samples,
                                                    std::span<const GivenFigure> given);
// The note for each key whose new sum failed: the figure keeps its earlier
// sum, or it has none yet. A key without a worked-out figure gives none.
std::vector<std::string> workings_not_changed_notes(Texts keys, std::span<const ResultFigure> results);
// The notes that notes_without_covered_asks keeps, moved, in order.
std::vector<std::string> retain_notes_not_covered(std::vector<std::string> notes, const CoveredAsks& facts);
// "<do> <by-text>" for each step of a worked-out column.
std::vector<std::string> step_texts(const core::json::Value& steps);

// The two notes, {} standing for the figure's name.
inline constexpr std::string_view kSumKeptNote =
    "\u201c{}\u201d is worked out as it was: Quorvel could not tell how to change its sum from that. Press Change "
    "under it to type the sum.";
inline constexpr std::string_view kSumMissingNote =
    "Quorvel could not tell how to work out \u201c{}\u201d from the figures on the sheet. Press Change under it and "
    "type the sum.";

}  // namespace quorvel::builder
