#pragma once
// The program runtime's state: the engine, the connector registry and the
// event sender it was built with, and the table of programs by id. One per
// application, shared by every command task.
//
// The table holds the latest stored copy of each program. Its lock is held
// only for one lookup and copy, or for one store: never while anything is
// awaited, so a long run blocks no other command. Entries are added or
// replaced, never removed; the table lives in memory only.

#include <cstddef>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quorvel/connectors/registry.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/program_records.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::runtime {

struct ProgramTable {
  mutable std::shared_mutex lock;
  std::unordered_map<std::string, core::ProgramBlueprint> programs;
};

// The runs going on and the last one (program_runs.hpp).
struct ProgramRuns;

struct ProgramExecutor {
  std::shared_ptr<engine::EngineService> engine;
  std::shared_ptr<connectors::SharedConnectorRegistry> registry;
  core::EventBus events;
  std::shared_ptr<ProgramTable> programs;
  std::shared_ptr<ProgramRuns> runs;
};

// An executor with an empty table and no runs over shares of the
// application's engine, registry and event sender.
ProgramExecutor new_program_executor(std::shared_ptr<engine::EngineService> engine,
                                     std::shared_ptr<connectors::SharedConnectorRegistry> registry,
                                     core::EventBus events);

// Stores a copy under its program_id, replacing an entry with that id.
void store_program(const ProgramExecutor& executor, const core::ProgramBlueprint& program);
// A copy of the program stored under exactly `program_id`, or none.
std::optional<core::ProgramBlueprint> find_program(const ProgramExecutor& executor, std::string_view program_id);
std::size_t stored_program_count(const ProgramExecutor& executor);

}  // namespace quorvel::runtime
