// The plan check's fixed rules and its merge with the engine's review.

#include "quorvel/runtime/super_check.hpp"

#include <algorithm>

#include "quorvel/core/regex.hpp"
#include "quorvel/runtime/run_context.hpp"
#include "quorvel/runtime/step_context.hpp"

namespace quorvel::runtime {

namespace {

// Looser than the references the runner resolves: any text that holds
// "$_OUTPUT_" and digits counts, whatever path follows.
const core::Regex& reference_pattern() {
  static const core::Regex pattern(R"(\$_OUTPUT_(\d+)(?:\.([a-zA-Z0-9_\.]+))?)");
  return pattern;
}

std::string step_text(std::uint64_t n) { return "Step " + std::to_string(n); }

// A reference must point at a step that runs before this one: a step that
// comes later, the step itself or a step the plan does not have leaves the
// setting that uses it empty when the step runs.
void check_references(std::string_view text, const core::PlanStep& step, std::span<const core::PlanStep> steps,
                      std::vector<std::string>& problems) {
  const std::uint64_t n = step.step_index;
  for (const core::RegexMatch& match : reference_pattern().search_all(text)) {
    const std::string_view digits = match[1].text;
    const std::optional<std::uint64_t> k = read_step_number(digits);
    if (!k) {
      problems.push_back(step_text(n) + " points at an earlier step in a way Quorvel cannot read: " +
                         std::string(digits));
      continue;
    }
    const bool exists = std::any_of(steps.begin(), steps.end(), [&](const core::PlanStep& s) { return s.step_index == *k; });
    if (exists && *k < n) continue;
    const std::string uses = step_text(n) + " uses what step " + std::to_string(*k) + " finds";
    if (*k == n) {
      problems.push_back(uses + ", but a step cannot use its own result.");
    } else if (!exists) {
      problems.push_back(uses + ". There is no step " + std::to_string(*k) + ".");
    } else {
      problems.push_back(uses + ", but step " + std::to_string(*k) + " runs after it.");
    }
  }
}

bool control_step(const core::PlanStep& step) {
  return step.connector_id == kLoopConnectorId || step.connector_id == kConditionConnectorId;
}

}  // namespace

RuleResult check_plan_rules(std::span<const core::PlanStep> steps,
                            const connectors::SharedConnectorRegistry* registry) {
  RuleResult result;
  if (steps.empty()) {
    result.problems.emplace_back("The plan has no steps.");
    result.passed = false;
    return result;
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const core::PlanStep& step = steps[i];
    const std::uint64_t p = i + 1;
    const std::uint64_t n = step.step_index;
    if (n != p)
      result.problems.push_back("The steps are out of order: step " + std::to_string(p) + " is numbered " +
                                std::to_string(n) + ".");
    if (registry != nullptr && !connectors::get_connector(*registry, step.connector_id))
      result.problems.push_back("Step " + std::to_string(n) + " uses something Quorvel does not have (" +
                                step.connector_id + ").");
    for (const std::string& dependency : step.depends_on) check_references(dependency, step, steps, result.problems);
    check_references(step.raw_intent, step, steps, result.problems);
    check_references(step.summary, step, steps, result.problems);
    // A loop goes over what an earlier step found; with none before it, it
    // would go over nothing and the run would end having done nothing.
    if (step.connector_id == kLoopConnectorId &&
        std::none_of(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(i),
                     [](const core::PlanStep& s) { return !control_step(s); }))
      result.problems.push_back(step_text(n) + " goes through a list, but no step before it finds one.");
  }
  result.passed = result.problems.empty();
  return result;
}

boost::asio::awaitable<core::Result<core::SuperCheckReport>> run_super_check(
    std::shared_ptr<engine::EngineService> engine, const core::ProgramBlueprint& blueprint,
    std::shared_ptr<connectors::SharedConnectorRegistry> registry) {
  RuleResult rules = check_plan_rules(blueprint.steps, registry.get());
  const std::vector<core::ConnectorDescriptor> listed = connectors::list_connectors_for_planner(*registry);
  auto task = engine->review_plan(blueprint, listed);
  core::Result<core::SuperCheckReport> review = co_await std::move(task);
  if (!review) co_return std::unexpected(std::move(review.error()));

  core::SuperCheckReport report;
  report.deterministic_checks_passed = rules.passed;
  report.llm_review_passed = review->llm_review_passed;
  report.is_valid = report.deterministic_checks_passed && report.llm_review_passed;
  report.warnings_or_errors = std::move(rules.problems);
  for (std::string& problem : review->warnings_or_errors) {
    const auto& list = report.warnings_or_errors;
    if (std::find(list.begin(), list.end(), problem) == list.end())
      report.warnings_or_errors.push_back(std::move(problem));
  }
  co_return report;
}

}  // namespace quorvel::runtime
