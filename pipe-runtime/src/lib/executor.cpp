// The executor's state and its program table.

#include "quorvel/runtime/executor.hpp"

#include <mutex>

#include "quorvel/runtime/program_runs.hpp"

namespace quorvel::runtime {

// Each call makes new, empty program and run tables. They are held by shared pointer, so copies of
// the returned executor work on the same tables.
ProgramExecutor new_program_executor(std::shared_ptr<engine::EngineService> engine,
                                     std::shared_ptr<connectors::SharedConnectorRegistry> registry,
                                     core::EventBus events) {
  return ProgramExecutor{.engine = std::move(engine),
                         .registry = std::move(registry),
                         .events = std::move(events),
                         .programs = std::make_shared<ProgramTable>(),
                         .runs = std::make_shared<ProgramRuns>()};
}

// Takes the lock exclusively because it writes. A program with an id already in the table replaces
// the old one.
void store_program(const ProgramExecutor& executor, const core::ProgramBlueprint& program) {
  std::unique_lock lock(executor.programs->lock);
  executor.programs->programs.insert_or_assign(program.program_id, program);
}

// Returns a copy, so the caller can use it after the lock is released, and a later store_program
// does not change it. Readers share the lock.
std::optional<core::ProgramBlueprint> find_program(const ProgramExecutor& executor, std::string_view program_id) {
  std::shared_lock lock(executor.programs->lock);
  const auto found = executor.programs->programs.find(std::string(program_id));
  if (found == executor.programs->programs.end()) return std::nullopt;
  return found->second;
}

std::size_t stored_program_count(const ProgramExecutor& executor) {
  std::shared_lock lock(executor.programs->lock);
  return executor.programs->programs.size();
}

}  // namespace quorvel::runtime
