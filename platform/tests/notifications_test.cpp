/*
 * Runs show_notification against small shell scripts that QUORVEL_NOTIFIER puts in the notifier's
 * place, and checks the exact arguments and error texts. Each test writes its script into a
 * temporary folder of its own, and the guard that sets the variable has to live until the call
 * under test has returned.
 */
#include "quorvel/platform/notifications.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quorvel/testing/support.hpp"

namespace quorvel::platform {
namespace {

using quorvel::core::CoreError;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

std::filesystem::path script(const TempDir& dir, const std::string& body) {
  const auto path = dir / "notifier.sh";
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(Notifications, NotifierGetsTitleAndBodyAsArguments) {
  TempDir dir;
  const auto record = dir / "args.txt";
  // The script appends one line per argument, so the record shows where each argument ends. `--`
  // comes before a title that begins with a dash, and `$(plan)` must arrive unexpanded.
  EnvGuard notifier("QUORVEL_NOTIFIER",
                    script(dir, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\n")
                        .string());
  ASSERT_TRUE(show_notification("-Trip $(plan)", "Overdue: 3.").has_value());
  EXPECT_EQ(read_file(record), "--app-name=Quorvel\n--\n-Trip $(plan)\nOverdue: 3.\n");
}

TEST(Notifications, FailuresCarryTheirReason) {
  TempDir dir;
  {
    EnvGuard notifier("QUORVEL_NOTIFIER", script(dir, "exit 3\n").string());
    const auto shown = show_notification("t", "b");
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error(), CoreError::process("Quorvel could not show the notice: the notifier ended with code 3"));
  }
  {
    EnvGuard notifier("QUORVEL_NOTIFIER", script(dir, "sleep 5\n").string());
    // 50 ms against a script that sleeps 5 s, so the time limit is what ends the call.
    const auto shown = show_notification("t", "b", std::chrono::milliseconds(50));
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error(),
              CoreError::process("Quorvel could not show the notice: the notifier did not answer in time"));
  }
  EnvGuard notifier("QUORVEL_NOTIFIER", (dir / "missing").string());
  const auto shown = show_notification("t", "b");
  ASSERT_FALSE(shown.has_value());
  EXPECT_TRUE(shown.error().message().starts_with("Quorvel could not show the notice: ")) << shown.error().message();
}

}  // namespace
}  // namespace quorvel::platform
