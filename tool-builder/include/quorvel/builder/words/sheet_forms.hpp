#pragma once
// A working-out sheet's figures in the forms the builder stores and shows
// the model: the props arrays "given" and "results", the lines that tell the
// model about the sheet, the sample values a proposed formula is tried on,
// and a table's worked-out steps in the answer form of the worked-out column
// decision. Numbers that are not finite become JSON null.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The step added to each further round of a sample row.
inline constexpr double kSampleRoundStep = 43.7;

using SampleRow = std::array<double, 12>;
using KeyedSample = std::vector<std::pair<std::string, double>>;

// [{"key", "name", "unit"?, "value"?}].
core::json::Value given_figures_json(std::span<const GivenFigure> figures);
// [{"key", "name", "sum", "unit"?, "warn"?: {"limit", "when"}}].
core::json::Value result_figures_json(std::span<const ResultFigure> figures);
// [{"name", "unit", "value" or null}].
core::json::Value workings_items_json(std::span<const GivenFigure> figures);
// [{"name", "sum"}].
core::json::Value sheet_sums_json(std::span<const ResultFigure> figures);
// "<name> (<unit>) = <value>"; the unit and the value only when there are.
std::vector<std::string> given_figure_lines(std::span<const GivenFigure> figures);
// "<name> (<unit>): <sum>"; the unit and the sum only when not empty.
std::vector<std::string> result_figure_lines(std::span<const ResultFigure> figures);
// Appends "\nThere is no figure called <name>." for each name.
void append_unknown_figure_lines(std::span<const std::string> names, std::string& out);
std::optional<std::string> first_result_key_listed(std::span<const ResultFigure> figures,
                                                   std::span<const std::string> texts);
// For each row, n numbers: row[k mod 12] + 43.7 × (k div 12).
std::vector<std::vector<double>> spread_sample_row(std::span<const SampleRow> rows, std::size_t n);
// For each sample list, (key of typed-in figure i, number i).
std::vector<KeyedSample> pair_sample_values_with_keys(std::span<const std::vector<double>> samples,
                                                      std::span<const GivenFigure> given);
// {"by", "do", "number"} per stored step: "by" is "a fixed number" for a
// number (then "number" holds it), the step's "by" otherwise, "none" when it
// has none.
std::vector<core::json::Value> worked_out_steps_from_json(const core::json::Value& steps);

}  // namespace quorvel::builder
