#pragma once
// The application event: one of thirteen variants, written as
// {"event_type": <variant name>, "payload": {<fields in order>}}.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::core {

// Where the text of one event that carries a tool's whole data is kept once
// it is written (see system_event_text).
struct EventTextCell;
std::shared_ptr<EventTextCell> new_event_text_cell();

namespace events {
struct BlueprintCreated {
  std::string program_id;
  std::string goal;
  std::uint64_t step_count = 0;
};
struct ManifestApprovalRequired {
  std::string program_id;
  std::vector<std::string> connectors;
};
struct StepExecuting {
  std::string program_id;
  std::uint64_t step_index = 0;
  std::string connector_id;
  std::string summary;
};
struct PipeResolved {
  std::string program_id;
  std::uint64_t step_index = 0;
  json::Value resolved_args;
};
struct StepCompleted {
  std::string program_id;
  std::uint64_t step_index = 0;
  json::Value output;
};
struct ProgramCompleted {
  std::string program_id;
};
struct MiniAppStateMutated {
  std::string app_id;
  // Shared: the whole data of a tool, which every listener reads.
  json::SharedValue updated_state;
  std::string source;
  // Not a field of the event: its text once written, shared by every copy
  // of it, so that the whole data is written once however many listen.
  std::shared_ptr<EventTextCell> text = new_event_text_cell();
};
struct OutboxItemProcessed {
  std::string item_id;
  std::string target_app_id;
  std::string status;
  json::Value extracted;
};
struct BuildProgress {
  std::string app_id;
  std::uint32_t done = 0;
  std::uint32_t total = 0;
  std::string label;
};
struct ModelDownloadProgress {
  std::string artifact_key;
  std::string repo_id;
  std::string filename;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::string status;
};
struct SidecarStateChanged {
  bool running = false;
  std::uint16_t port = 0;
  std::string reason;
};
struct WorkerProgressLog {
  std::string phase;
  std::string message;
  std::optional<std::string> detail;
  std::string timestamp;
};
struct BlueprintUpdated {
  std::string app_id;
  AppBlueprint blueprint;
  json::Value updated_state;
};
}  // namespace events

using SystemEvent = std::variant<events::BlueprintCreated, events::ManifestApprovalRequired, events::StepExecuting,
                                 events::PipeResolved, events::StepCompleted, events::ProgramCompleted,
                                 events::MiniAppStateMutated, events::OutboxItemProcessed, events::BuildProgress,
                                 events::ModelDownloadProgress, events::SidecarStateChanged,
                                 events::WorkerProgressLog, events::BlueprintUpdated>;

// The variant's name, as "event_type" carries it.
std::string_view system_event_name(const SystemEvent& event);
// Compact JSON text; fails only for a text that is not valid UTF-8.
Result<std::string> system_event_to_json(const SystemEvent& event);
// The same text, for writing the event out to each of its listeners: an
// event that carries a tool's whole data (MiniAppStateMutated) is written by
// its first caller only, and every later call for it or a copy of it answers
// that one text (a copy whose fields were changed is written afresh); any
// other event is written at each call.
Result<std::shared_ptr<const std::string>> system_event_text(const SystemEvent& event);

}  // namespace quorvel::core
