/*
 * Gathers the given and the result figures of a part's props into vectors, in the order the
 * readers find them.
 */
#include "quorvel/builder/collections/sheet_figures_issue21.hpp"

#include "quorvel/builder/collections/figures.hpp"
#include "quorvel/builder/collections/json_strings.hpp"

namespace quorvel::builder {

namespace json = core::json;

// The cursor starts at zero and belongs to this one pass; the reader's first empty answer ends the
// list.
std::vector<GivenFigure> given_figures_from_props(const json::Value& props) {
  std::vector<GivenFigure> figures;
  const json::Value& given = json_member(props, "given");
  Cursor cursor = 0;
  while (auto figure = next_given_figure(given, cursor)) figures.push_back(std::move(*figure));
  return figures;
}

std::vector<ResultFigure> result_figures_from_props(const json::Value& props) {
  std::vector<ResultFigure> figures;
  const json::Value& results = json_member(props, "results");
  Cursor cursor = 0;
  while (auto figure = next_result_figure(results, cursor)) figures.push_back(std::move(*figure));
  return figures;
}

}  // namespace quorvel::builder
