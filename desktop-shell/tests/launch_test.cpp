// Starting an outside program without waiting: the arguments arrive as
// given (no shell sees them), and a program that cannot start is reported.

#include <thread>

#include "quorvel/shell/launch.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

TEST(LaunchTest, ArgumentsArriveUnchangedAndAMissingProgramIsReported) {
  TempDir dir;
  const fs::path script = dir / "record.sh";
  write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT.part\" && mv \"$OUT.part\" \"$OUT\"\n");
  fs::permissions(script, fs::perms::owner_all);
  EnvGuard out("OUT", (dir / "args.txt").string());

  ASSERT_TRUE(shell::launch_detached(script.string(), {"--tool", "app-x; rm -rf /", "$(id)", "two words"}));
  std::string seen;
  for (int i = 0; i < 200 && seen.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    seen = read_file(dir / "args.txt");
  }
  EXPECT_EQ(seen, "--tool\napp-x; rm -rf /\n$(id)\ntwo words\n");

  EXPECT_FALSE(shell::launch_detached((dir / "no-such-program").string(), {}));
  EXPECT_TRUE(shell::own_executable().has_value());
}

}  // namespace
}  // namespace shell_test
