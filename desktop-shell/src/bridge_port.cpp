// Where the shell keeps instance.json and bridge_port.txt; the port itself is
// chosen by the companion bridge.

#include "quorvel/shell/bridge_port.hpp"

#include "quorvel/factory/factory.hpp"

namespace quorvel::shell {

std::optional<std::filesystem::path> shell_state_folder() {
  auto folders = factory::open_default_factory_dirs(0);
  if (!folders) return std::nullopt;
  return folders->project_apps;
}

}  // namespace quorvel::shell
