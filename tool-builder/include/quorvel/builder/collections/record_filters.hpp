#pragma once
// In-place filters over the parts library's records and the records a build
// plans with: themes and settings about to be replaced, template pieces a
// tool cannot draw, repeated part choices on a page, and the planning
// records of dropped lists and figures. Each visits its records once, first
// to last, keeps the order of those that stay and removes every record its
// test rejects. Texts compare byte for byte.

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/collectors.hpp"
#include "quorvel/library/records.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::builder {

// A page part choice: kind, title, shows, of.
using PagePartChoice = library::ChosenPart;

// The filters over a page's chosen parts that the library's own page layout
// uses (quorvel/library/collectors.hpp).
using library::dedupe_metric_choices;
using library::keep_first_grid_and_banner;
using library::trim_page_banners_and_grids;
// A record of the new-tool step: a list key and what it planned for it.
using KeyedTexts = std::pair<std::string, std::vector<std::string>>;
using KeyedValues = std::pair<std::string, std::vector<core::json::Value>>;

// The kinds of template piece a tool cannot draw, in table order.
inline constexpr std::array<std::string_view, 37> kUndrawnKinds = {"text.accordion",
                                                                   "data.gantt",
                                                                   "viz.heatmap",
                                                                   "viz.funnel",
                                                                   "viz.scatter",
                                                                   "mobile.scanner",
                                                                   "mobile.location",
                                                                   "layout.split",
                                                                   "layout.tabs",
                                                                   "layout.repeater",
                                                                   "text.kpi_callout",
                                                                   "data.kv",
                                                                   "data.directory",
                                                                   "data.itinerary_day",
                                                                   "data.comparison_matrix",
                                                                   "data.kanbantable_split",
                                                                   "viz.breakdown",
                                                                   "viz.sparkgrid",
                                                                   "viz.waterfall",
                                                                   "viz.radar",
                                                                   "text.stat_ribbon",
                                                                   "viz.pareto",
                                                                   "viz.sankey_flow",
                                                                   "input.pomodoro",
                                                                   "input.unit_converter",
                                                                   "input.checklist_adder",
                                                                   "input.quick_expense_bar",
                                                                   "media.pdf",
                                                                   "action.import_paste",
                                                                   "mobile.voice",
                                                                   "action.formula",
                                                                   "action.gate",
                                                                   "action.calculator",
                                                                   "action.approvals",
                                                                   "action.roi_break_even",
                                                                   "action.whatif_scenario_matrix",
                                                                   "action.duplicate_detector"};

// Themes with the given theme's id.
void remove_themes_with_id(std::vector<core::AppTheme>& themes, const core::AppTheme& theme);
// Settings with the given setting's prop.
void remove_options_with_prop(std::vector<library::PartOption>& options, const library::PartOption& option);
// Pieces of a kind in kUndrawnKinds.
void remove_undrawn_kinds(std::vector<library::Piece>& pieces);
// Typed-in figures whose key is one of the names.
void remove_given_figures_in_list(std::vector<GivenFigure>& figures, std::span<const std::string> names);
// Keyed records whose key is one of the keys / is the key.
void remove_keyed_texts_of_lists(std::vector<KeyedTexts>& records, std::span<const std::string> keys);
void remove_keyed_values_of_lists(std::vector<KeyedValues>& records, std::span<const std::string> keys);
void remove_keyed_values_of_list(std::vector<KeyedValues>& records, std::string_view key);
// (name, value) pairs with that name.
void remove_named_numbers(std::vector<std::pair<std::string, double>>& pairs, std::string_view name);
// Named working records (the name first) with that name.
template <class Record>
void remove_entries_named(std::vector<Record>& records, std::string_view name) {
  std::erase_if(records, [&](const Record& r) { return std::string_view(std::get<0>(r)) == name; });
}

}  // namespace quorvel::builder
