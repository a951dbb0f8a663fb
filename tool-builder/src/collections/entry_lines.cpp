/*
 * Writes connectors, plan steps, pieces, services and form fields as one text per entry.
 * connector_line fixes the form of a connector, so the full list and the list for a plan read the
 * same. Most functions build a new vector in input order, but step_numbers_as_texts adds to the
 * one it is given. Fields with a fixed set of options get those options written behind their name.
 */
#include "quorvel/builder/collections/entry_lines.hpp"

#include "quorvel/builder/words/prompt_lines.hpp"
#include "quorvel/builder/collections/text_lists.hpp"
#include "collections/text_set.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

// An id "mail" with the description "Sends letters" gives "- mail: Sends letters".
std::string connector_line(const core::ConnectorDescriptor& connector) {
  return "- " + connector.connector_id + ": " + connector.description;
}

}  // namespace

std::vector<std::string> connector_lines(std::span<const core::ConnectorDescriptor> connectors) {
  std::vector<std::string> lines;
  lines.reserve(connectors.size());
  for (const auto& connector : connectors) lines.push_back(connector_line(connector));
  return lines;
}

// The lines follow the order of connectors, not of the steps, and a connector used by several
// steps still gets one line per entry. A step id that matches no connector adds nothing.
std::vector<std::string> plan_connector_lines(std::span<const core::ConnectorDescriptor> connectors,
                                              std::span<const std::string> step_connector_ids) {
  const detail::TextSet used(step_connector_ids);
  std::vector<std::string> lines;
  for (const auto& connector : connectors)
    if (used.contains(connector.connector_id)) lines.push_back(connector_line(connector));
  return lines;
}

// The number shown is the step's own step_index, not its place in the span, so a plan whose first
// step has index 4 starts with "4. ".
std::vector<std::string> plan_step_lines(std::span<const core::PlanStep> steps) {
  std::vector<std::string> lines;
  lines.reserve(steps.size());
  for (const core::PlanStep& step : steps)
    lines.push_back(std::to_string(step.step_index) + ". " + step.connector_id + " -> " + step.raw_intent);
  return lines;
}

std::vector<std::string> piece_lines(std::span<const library::Piece> pieces) {
  std::vector<std::string> lines;
  lines.reserve(pieces.size());
  for (const library::Piece& piece : pieces) lines.push_back(piece.kind + ": " + piece.title);
  return lines;
}

std::vector<std::string> collect_service_lines(std::span<const ServiceEntry> services) {
  return service_lines_for_prompt(services);
}

// The result has one line per field, and lines[i] relies on that:
// texts_with_spaces_for_underscores must give its texts in the order of fields.
std::vector<std::string> option_lines_one_of(std::span<const std::string> fields, std::string_view kinds_column,
                                             std::span<const std::string> kinds_options) {
  std::vector<std::string> lines = texts_with_spaces_for_underscores(fields);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& field = fields[i];
    std::string& line = lines[i];
    // Compares the raw field and not the line, whose underscores are already spaces. For
    // "job_kind" with the options "repair" and "install" the line becomes "job kind (one of:
    // repair, install)". With fewer than two options there is nothing to choose between, so the
    // line stays as it is.
    if (field == kinds_column && kinds_options.size() >= 2) line += " (one of: " + kit::joined(kinds_options, ", ") + ")";
  }
  return lines;
}

std::vector<std::string> collect_option_lines_one_of(std::span<const std::string> names, std::string_view choice_column,
                                                     std::span<const std::string> choices) {
  return option_lines_one_of(names, choice_column, choices);
}

// Appends behind whatever texts already holds, so the caller can gather numbers from several
// places in one vector.
void step_numbers_as_texts(std::vector<std::string>& texts, std::span<const core::PlanStep> steps) {
  for (const core::PlanStep& step : steps) texts.push_back(std::to_string(step.step_index));
}

// Gives none, one or two entries, with the decision adapter first. A single entry doesn't show
// which of the two it came from.
std::vector<std::string> collect_option_pair(const std::optional<std::string>& decision_adapter,
                                             const std::optional<std::string>& writer_adapter) {
  std::vector<std::string> paths;
  if (decision_adapter) paths.push_back(*decision_adapter);
  if (writer_adapter) paths.push_back(*writer_adapter);
  return paths;
}

}  // namespace quorvel::builder
