// The page log: what a page could not do, one line each in the logs folder,
// with no secret in it and no flood from a page failing in a loop. (That
// the real window's pages reach it is the window smoke test's.)

#include "quorvel/shell/page_log.hpp"

#include <sys/stat.h>

#include <sstream>

#include "quorvel/testing/support.hpp"
#include "shell_support.hpp"

namespace shell_test {
namespace {

std::vector<std::string> lines_of(const fs::path& file) {
  std::istringstream in(quorvel::testing::read_file(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(PageLog, ATextKeepsNoSecretAndStaysOnOneLine) {
  const std::vector<std::string> secrets = {"pairing-7f3a9c21", "short"};
  const std::string key(40, 'k');
  struct Case {
    std::string text;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"fetch http://127.0.0.1:4100/api/apps?token=abc123&x=1 failed", "fetch http://127.0.0.1:4100/api/apps?token=…&x=1 failed"},
      {"Bearer pairing-7f3a9c21 was refused", "Bearer … was refused"},
      {"key=" + key + " and " + key, "key=… and …"},
      {"monkey=kept password=hunter2", "monkey=kept password=…"},
      {"a short word stays", "a short word stays"},
      {"TypeError: x is undefined\n    at draw (index.js:3:9)\r\n", "TypeError: x is undefined |     at draw (index.js:3:9) | "},
      {"tab\tand\x01" "bell", "tab and bell"},
      {"app-weekend-itinerary keeps its name", "app-weekend-itinerary keeps its name"},
  };
  for (const Case& c : cases) EXPECT_EQ(quorvel::shell::page_log_text(c.text, secrets), c.want) << c.text;
  // Cut on a character's edge: "é" is two bytes and is not halved.
  EXPECT_EQ(quorvel::shell::page_log_text("abé", {}, 3), "ab");
}

TEST(PageLog, ProblemsGoToThePagesLogOfTheLogsFolderAndAFloodIsCut) {
  quorvel::testing::TempDir dir;
  quorvel::testing::EnvGuard logs("QUORVEL_LOGS_DIR", (dir / "Logs").string());
  const fs::path file = quorvel::shell::page_log_file();
  EXPECT_EQ(file, dir / "Logs" / "pages.log");
  quorvel::shell::add_page_log_secret("instance-0c1d2e3f");
  quorvel::shell::record_page_problem("tool", "console",
                                      "The app dialog could not read the tool Error: instance-0c1d2e3f\nat x");
  auto lines = lines_of(file);
  ASSERT_EQ(lines.size(), 1u);
  // "<time> <process> <window> <kind>: <text>"
  EXPECT_EQ(lines[0].substr(21), "app tool console: The app dialog could not read the tool Error: … | at x");
  EXPECT_EQ(lines[0][10], 'T');
  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  for (std::size_t i = 0; i < quorvel::shell::kPageLogLinesAMinute + 5; ++i)
    quorvel::shell::record_page_problem("main", "error", "again " + std::to_string(i));
  lines = lines_of(file);
  EXPECT_EQ(lines.size(), quorvel::shell::kPageLogLinesAMinute);
  EXPECT_NE(lines.back().find("again " + std::to_string(quorvel::shell::kPageLogLinesAMinute - 2)), std::string::npos);
}

}  // namespace
}  // namespace shell_test
