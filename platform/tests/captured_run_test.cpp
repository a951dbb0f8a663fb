// A child run to its end with a time limit: its output, its exit, and the
// kill at the limit.

#include <gtest/gtest.h>

#include "quorvel/platform/process.hpp"

namespace quorvel::platform {
namespace {

using namespace std::chrono_literals;

Command shell(std::string script) {
  return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}};
}

TEST(CapturedRun, KeepsBothStreamsAndTheExit) {
  // Far more than a pipe holds on each stream, written at once: neither
  // stream may block the other.
  auto run = run_captured(shell("head -c 300000 /dev/zero | tr '\\0' o; head -c 300000 /dev/zero | tr '\\0' e >&2; "
                                "echo; exit 3"),
                          20s);
  ASSERT_TRUE(run.has_value()) << run.error().text();
  EXPECT_EQ(run->status, ExitStatus::exited_with(3));
  EXPECT_EQ(run->out, std::string(300000, 'o') + "\n");
  EXPECT_EQ(run->err, std::string(300000, 'e'));
  EXPECT_FALSE(run->timed_out);

  auto capped = run_captured(shell("echo 0123456789"), 20s, 4);
  ASSERT_TRUE(capped.has_value());
  EXPECT_EQ(capped->out, "0123");
  EXPECT_TRUE(capped->status.success());
}

TEST(CapturedRun, AChildPastItsLimitIsKilled) {
  const auto started = std::chrono::steady_clock::now();
  // Its output closed, still running: the limit holds as well.
  for (const char* script : {"echo begun; sleep 30", "exec >/dev/null 2>&1; sleep 30"}) {
    auto run = run_captured(shell(script), 300ms);
    ASSERT_TRUE(run.has_value());
    EXPECT_TRUE(run->timed_out) << script;
    EXPECT_TRUE(run->status.signaled()) << script;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(CapturedRun, AProgramThatCannotStartIsAnError) {
  EXPECT_FALSE(run_captured(Command{.program = "/nonexistent/program"}, 1s).has_value());
}

}  // namespace
}  // namespace quorvel::platform
