#pragma once
// The plan check: fixed rules over the steps (numbering, connectors that
// exist, references that point back) and the engine's review of the whole
// plan, merged into one report.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::runtime {

struct RuleResult {
  bool passed = true;
  // In the order they were found.
  std::vector<std::string> problems;
};

// Without a registry the connector rule is skipped. Never fails.
RuleResult check_plan_rules(std::span<const core::PlanStep> steps, const connectors::SharedConnectorRegistry* registry);

// Both halves always run; a failed review fails the check with its error.
// The blueprint is borrowed until the task completes.
boost::asio::awaitable<core::Result<core::SuperCheckReport>> run_super_check(
    std::shared_ptr<engine::EngineService> engine, const core::ProgramBlueprint& blueprint,
    std::shared_ptr<connectors::SharedConnectorRegistry> registry);

}  // namespace quorvel::runtime
