#pragma once
// A planned program and the plan check's verdict, as the planner, the check
// and the engine pass them around. Their stored and answered JSON forms come
// with the program runtime.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvel/core/records.hpp"

namespace quorvel::core {

// The plan check's verdict; fields in declaration order.
struct SuperCheckReport {
  bool is_valid = false;
  bool deterministic_checks_passed = false;
  bool llm_review_passed = false;
  std::vector<std::string> warnings_or_errors;

  bool operator==(const SuperCheckReport&) const = default;
};

// One connector the person must allow before a program runs.
struct ManifestEntry {
  std::string connector_id;
  std::string display_name;
  std::string reason;
  std::vector<std::string> permissions_required;
  // For a connector that only answers with example data: what the person
  // is told it will not do (none for one that does its work).
  std::optional<std::string> example_answer = std::nullopt;

  bool operator==(const ManifestEntry&) const = default;
};

namespace program_status {
struct Draft {
  bool operator==(const Draft&) const = default;
};
struct AwaitingManifestApproval {
  bool operator==(const AwaitingManifestApproval&) const = default;
};
struct Executing {
  std::uint64_t current_step = 0;
  bool operator==(const Executing&) const = default;
};
struct Completed {
  bool operator==(const Completed&) const = default;
};
struct Failed {
  std::string reason;
  bool operator==(const Failed&) const = default;
};
}  // namespace program_status

// Where a program stands; the variants in their order.
using ProgramStatus = std::variant<program_status::Draft, program_status::AwaitingManifestApproval,
                                   program_status::Executing, program_status::Completed, program_status::Failed>;

// Fields in declaration order.
struct ProgramBlueprint {
  std::string program_id;
  std::string user_goal;
  std::vector<PlanStep> steps;
  std::vector<ManifestEntry> required_manifest;
  SuperCheckReport superintendent;
  ProgramStatus status;
  // When the goal names a time to repeat it ("every Monday"), which tasks
  // do not keep: what the person is told about that on the plan and the
  // run (none otherwise).
  std::optional<std::string> schedule_note = std::nullopt;

  bool operator==(const ProgramBlueprint&) const = default;
};

}  // namespace quorvel::core
