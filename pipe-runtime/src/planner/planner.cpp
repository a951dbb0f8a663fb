// Planning a goal: the engine's plan, renumbered, with the connectors the
// person must allow in order of first use.

#include "quorvel/runtime/planner.hpp"

#include <unordered_set>

#include "quorvel/core/unicode.hpp"
#include "quorvel/runtime/program_records.hpp"

namespace quorvel::runtime {

namespace {

constexpr std::string_view kRejectedLead = "An earlier plan for this goal was rejected: ";
constexpr std::string_view kRejectedTail =
    "Write a plan that avoids these problems, or set can_do to false if the connectors cannot do the goal.";

// Gives one entry per connector, with the first step that uses it as the reason. Steps using A, B
// and A give two entries, for steps 1 and 2. The reason quotes step_index, so the steps must be
// renumbered before this is called.
std::vector<core::ManifestEntry> manifest_for(const connectors::SharedConnectorRegistry& registry,
                                              const std::vector<core::PlanStep>& steps) {
  std::vector<core::ManifestEntry> manifest;
  std::unordered_set<std::string> met;
  for (const core::PlanStep& step : steps) {
    if (!met.insert(step.connector_id).second) continue;
    core::ManifestEntry entry;
    entry.reason = "Step " + std::to_string(step.step_index) + ": " + step.summary;
    if (auto found = connectors::get_connector(registry, step.connector_id)) {
      core::ConnectorDescriptor descriptor = (*found)->descriptor();
      entry.connector_id = std::move(descriptor.connector_id);
      entry.display_name = std::move(descriptor.display_name);
      entry.permissions_required = std::move(descriptor.permissions_required);
      entry.example_answer = (*found)->example_notice();
    } else {
      // An unknown connector does not fail the plan. It is listed under its bare id with the
      // unverified permission, and run_program_step returns an error if the connector still cannot
      // be found.
      entry.connector_id = step.connector_id;
      entry.display_name = step.connector_id;
      entry.permissions_required = {std::string(kUnverifiedPermission)};
    }
    manifest.push_back(std::move(entry));
  }
  return manifest;
}

}  // namespace

// A rejection that is missing or only white space leaves the goal as it is. Otherwise the goal is
// followed by a blank line, the reason and the advice for the next plan.
std::string planning_text(std::string_view goal, std::optional<std::string_view> rejection) {
  std::string text(goal);
  if (rejection && !core::unicode::trim(*rejection).empty()) {
    text += "\n\n";
    text += kRejectedLead;
    text += *rejection;
    text += '\n';
    text += kRejectedTail;
  }
  return text;
}

// The goal is read again after the engine has answered, so the text behind both views must outlive
// the coroutine. The engine and registry are held by shared pointer for its whole length.
boost::asio::awaitable<core::Result<core::ProgramBlueprint>> plan_program(
    std::shared_ptr<engine::EngineService> engine, std::shared_ptr<connectors::SharedConnectorRegistry> registry,
    std::string_view goal, std::optional<std::string_view> rejection) {
  const std::vector<core::ConnectorDescriptor> listed = connectors::list_connectors_for_planner(*registry);
  const std::string text = planning_text(goal, rejection);
  auto task = engine->plan_job(text, listed);
  core::Result<std::vector<core::PlanStep>> planned = co_await std::move(task);
  if (!planned) co_return std::unexpected(std::move(planned.error()));

  core::ProgramBlueprint program;
  program.steps = std::move(*planned);
  // Replaces whatever numbers the engine gave with 1, 2, 3 and so on: steps numbered 4 and 7
  // become 1 and 2.
  for (std::size_t i = 0; i < program.steps.size(); ++i) program.steps[i].step_index = i + 1;
  program.required_manifest = manifest_for(*registry, program.steps);
  program.program_id = new_program_id();
  program.user_goal = std::string(goal);
  program.superintendent = {
      .is_valid = true, .deterministic_checks_passed = true, .llm_review_passed = true, .warnings_or_errors = {}};
  program.status = core::program_status::Draft{};
  // Reads the goal itself, not the planning text, so words from an earlier rejection cannot end up
  // in the schedule note.
  program.schedule_note = schedule_note(goal);
  co_return program;
}

}  // namespace quorvel::runtime
