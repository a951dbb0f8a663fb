// The shell's folder for the bridge port and the instance record.

#include "quorvel/shell/bridge_port.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

TEST(BridgePortTest, TheShellsFolderIsTheFactorysProjectApps) {
  TempDir dir;
  EnvGuard data("QUORVEL_DATA_DIR", (dir / "root").string());
  EnvGuard examples("QUORVEL_EXAMPLE_TOOLS", "off");
  EXPECT_EQ(shell::shell_state_folder(), dir / "root" / "data" / "project_apps");
  EXPECT_TRUE(fs::is_directory(dir / "root" / "data" / "project_apps"));
}

}  // namespace
}  // namespace shell_test
