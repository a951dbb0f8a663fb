#pragma once
// The one-line texts of the entries the model's prompts list: connectors,
// the steps of a plan, the pieces of a ready-made group, internet services
// and the columns of a small job, and the step numbers a plan check offers.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/connector_records.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// "- {connector_id}: {description}" for every connector.
std::vector<std::string> connector_lines(std::span<const core::ConnectorDescriptor> connectors);
// The same line for each connector (in the connectors' order, once each)
// whose id one of the steps uses.
std::vector<std::string> plan_connector_lines(std::span<const core::ConnectorDescriptor> connectors,
                                              std::span<const std::string> step_connector_ids);
// "{step_index}. {connector_id} -> {raw_intent}" for every step.
std::vector<std::string> plan_step_lines(std::span<const core::PlanStep> steps);
// "{kind}: {title}" for every piece.
std::vector<std::string> piece_lines(std::span<const library::Piece> pieces);
// One line a service, as service_lines_for_prompt makes it.
std::vector<std::string> collect_service_lines(std::span<const ServiceEntry> services);
// One detail line per field of a small model job: the name with blanks for
// underscores, and the kinds when the field is the kinds column and there
// are two or more.
std::vector<std::string> option_lines_one_of(std::span<const std::string> fields, std::string_view kinds_column,
                                             std::span<const std::string> kinds_options);
// One line a column of a small model job, as option_lines_one_of makes it.
std::vector<std::string> collect_option_lines_one_of(std::span<const std::string> names, std::string_view choice_column,
                                                     std::span<const std::string> choices);
// Appends the step_index of every step, in decimal, after what `texts` holds.
void step_numbers_as_texts(std::vector<std::string>& texts, std::span<const core::PlanStep> steps);
// The present paths, the decision adapter's first.
std::vector<std::string> collect_option_pair(const std::optional<std::string>& decision_adapter,
                                             const std::optional<std::string>& writer_adapter);

}  // namespace quorvel::builder
