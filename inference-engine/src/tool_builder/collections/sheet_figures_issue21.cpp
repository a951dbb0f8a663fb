#include "quorvel/builder/collections/sheet_figures_issue21.hpp"

#include <string>
#include <string_view>

namespace quorvel::builder {

namespace json = core::json;

namespace {

const json::Value* array_under(const json::Value& props, std::string_view key) {
  if (!props.is_object()) return nullptr;
  const auto it = props.find(key);
  return it != props.end() && it->is_array() ? &*it : nullptr;
}

std::string text_under(const json::Value& object, std::string_view key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool has_key(const json::Value& entry) {
  return entry.is_object() && !text_under(entry, "key").empty();
}

}  // namespace

std::vector<GivenFigure> given_figures_from_props(const json::Value& props) {
  std::vector<GivenFigure> figures;
  const json::Value* given = array_under(props, "given");
  if (!given) return figures;
  for (const json::Value& entry : *given) {
    if (!has_key(entry)) continue;
    GivenFigure figure{text_under(entry, "key"), text_under(entry, "name"), text_under(entry, "unit"), std::nullopt};
    if (const auto it = entry.find("value"); it != entry.end() && it->is_number()) figure.value = it->get<double>();
    figures.push_back(std::move(figure));
  }
  return figures;
}

std::vector<ResultFigure> result_figures_from_props(const json::Value& props) {
  std::vector<ResultFigure> figures;
  const json::Value* results = array_under(props, "results");
  if (!results) return figures;
  for (const json::Value& entry : *results) {
    if (!has_key(entry)) continue;
    ResultFigure figure{text_under(entry, "key"), text_under(entry, "name"), text_under(entry, "unit"),
                        text_under(entry, "sum"), std::nullopt};
    if (const auto it = entry.find("warn"); it != entry.end() && it->is_object()) {
      const auto when = it->find("when");
      const auto limit = it->find("limit");
      if (when != it->end() && when->is_string() && limit != it->end() && limit->is_string())
        figure.warn = FigureWarning{when->get<std::string>(), limit->get<std::string>()};
    }
    figures.push_back(std::move(figure));
  }
  return figures;
}

}  // namespace quorvel::builder
