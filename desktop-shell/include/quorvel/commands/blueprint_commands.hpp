#pragma once
// The tool editor's commands: read and store a tool's blueprint, switch it
// between draft and committed, and build or change it from a request.

#include <string>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// load_app_blueprint, save_app_blueprint, set_app_blueprint_mode,
// compile_app_blueprint_patch
void register_blueprint_commands(shell::Dispatcher& dispatcher);

// The answer of a tool change; fields in order.
struct PatchResult {
  core::AppBlueprint blueprint;
  core::json::Value updated_state;
  std::vector<std::string> file_notes;
};

// {"blueprint":...,"updated_state":...,"file_notes":[...]}, compact, the
// blueprint in its declared key order, the data's keys in byte order.
core::Result<std::string> patch_result_to_json(const PatchResult& result);

}  // namespace quorvel::commands
