// The notices thread's rhythm on a fake clock: 20 s, a check, then a check
// every 300 s counted from the end of the one before.

#include <stdexcept>

#include "quorvel/shell/notices.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

TEST(NoticesThread, WaitsThenChecksEveryFiveMinutes) {
  struct Stop {};
  std::vector<std::string> steps;
  shell::NoticesTiming timing;
  timing.sleep = [&steps](std::chrono::milliseconds time) {
    steps.push_back("wait " + std::to_string(time.count()));
    if (steps.size() > 5) throw Stop{};
  };
  EXPECT_THROW(shell::notices_loop([&steps] { steps.push_back("check"); }, timing), Stop);
  EXPECT_EQ(steps, (std::vector<std::string>{"wait 20000", "check", "wait 300000", "check", "wait 300000", "check",
                                             "wait 300000"}));
}

}  // namespace
}  // namespace shell_test
