/*
 * Checks which addresses may be handed to another program, and that addresses, folders and the
 * arguments of detached programs arrive exactly as given. A shell script named by QUORVEL_OPENER
 * takes the opener's place and writes its arguments to a record file. The tests poll for that
 * record instead of expecting it as soon as the call returns. An opener or program that cannot be
 * started must come back as an error.
 */
#include "quorvel/platform/open_outside.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "quorvel/core/folders.hpp"
#include "quorvel/testing/support.hpp"

namespace quorvel::platform {
namespace {

using quorvel::core::CoreError;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using quorvel::testing::write_file;

// A stand-in opener that records its arguments, one per line, into
// `record` (written under another name first, so it appears whole).
std::filesystem::path write_recorder(const TempDir& dir, const std::filesystem::path& record) {
  const auto script = dir / "opener.sh";
  // The `: >` creates the temporary file even without arguments, so a record appears in that case
  // too, empty.
  write_file(script, "#!/bin/sh\n: > '" + record.string() + ".tmp'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" +
                         record.string() + ".tmp'; done\nmv '" + record.string() + ".tmp' '" + record.string() +
                         "'\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

std::string wait_for_record(const std::filesystem::path& record) {
  // Up to 500 tries 10 ms apart, about five seconds. Existence is enough to go on, because the
  // script renames the finished file into place.
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return read_file(record);
}

TEST(OutsideAddress, CheckAcceptsAndRefuses) {
  struct Case {
    std::string address;
    // nullopt means refused. Otherwise this is the address to be returned, with the outer
    // whitespace gone and upper and lower case kept.
    std::optional<std::string> expected;
  };
  const std::string long_ok = "https://a.example/" + std::string(6000 - 18, 'x');
  const std::vector<Case> cases = {
      {"  HTTPS://Example.org/A?b=1  ", "HTTPS://Example.org/A?b=1"},
      {"\thttp://x.example/\n", "http://x.example/"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"tel:+123", "tel:+123"},
      {"SMS:+123", "SMS:+123"},
      {"ms-windows-store://pdp/?id=1", "ms-windows-store://pdp/?id=1"},
      {"ms-windows-store:pdp", std::nullopt},
      {"ms-windows-store:/pdp", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"http:/x.example", std::nullopt},
      {"https://a.example/a b", std::nullopt},
      {"https://a.example/a\tb", std::nullopt},
      {"https://a.example/a\nb", std::nullopt},
      {"https://a.example/\"", std::nullopt},
      {"https://a.example/'", std::nullopt},
      {"https://a.example/`", std::nullopt},
      {"https://a.example/\x7f", std::nullopt},
      {"https://a.example/\xc2\x85x", std::nullopt},  // U+0085 inside, a C1 control
      {"https://a.example/\xc2\xa0x", "https://a.example/\xc2\xa0x"},  // U+00A0 inside is no control
      {"", std::nullopt},
      {long_ok, long_ok},
      {long_ok + "x", std::nullopt},
  };
  for (const auto& c : cases) {
    // The label is cut to 60 characters so that a failure of a 6000-character case stays readable.
    EXPECT_EQ(checked_outside_address(c.address), c.expected) << c.address.substr(0, 60);
  }
}

TEST(OutsideAddress, OpenerGetsTheTrimmedAddressAsOneArgumentWithoutAShell) {
  TempDir dir;
  const auto record = dir / "args.txt";
  const auto marker = dir / "ran";
  EnvGuard opener("QUORVEL_OPENER", write_recorder(dir, record).string());
  // Shell syntax inside an address stays text: nothing runs it.
  const std::string address = "https://a.example/x?q=$(touch${IFS}" + marker.string() + ")&r=;id|cat>" +
                              marker.string() + "#frag";
  ASSERT_TRUE(open_address_outside("  " + address + " ").has_value());
  EXPECT_EQ(wait_for_record(record), address + "\n");
  // Looked at only after the record has come, when the opener has surely run. A shell would have
  // made this file through the command substitution or through the redirection.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(OutsideAddress, RefusedAddressStartsNothing) {
  TempDir dir;
  const auto record = dir / "args.txt";
  EnvGuard opener("QUORVEL_OPENER", write_recorder(dir, record).string());
  const auto refused = open_address_outside("file:///etc/passwd");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            CoreError::validation("That is not an address a tool can open.").marked(CoreError::Mark::Worded));
  // A missing record proves nothing right after the call, so an opener started by mistake gets 100
  // ms to write one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(OutsideAddress, MissingOpenerIsReported) {
  TempDir dir;
  EnvGuard opener("QUORVEL_OPENER", (dir / "no-such-opener").string());
  const auto address = open_address_outside("https://a.example/");
  ASSERT_FALSE(address.has_value());
  EXPECT_EQ(address.error(),
            CoreError::process("The address could not be opened on this computer.").marked(CoreError::Mark::Worded));
  const auto folder = open_folder_outside(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error(), CoreError::process("The folder could not be opened on this computer."));
}

TEST(OutsideAddress, FolderIsOneArgument) {
  TempDir dir;
  const auto record = dir / "args.txt";
  EnvGuard opener("QUORVEL_OPENER", write_recorder(dir, record).string());
  // The folder is not created: the test is about its path reaching the opener whole, with the
  // spaces, the semicolon and the dollar sign.
  const auto folder = dir / "a folder; with $HOME";
  ASSERT_TRUE(open_folder_outside(folder).has_value());
  EXPECT_EQ(wait_for_record(record), folder.string() + "\n");
}

TEST(StartDetached, ArgumentsArriveAsGivenWithNoShellBetween) {
  TempDir dir;
  const auto record = dir / "args.txt";
  const auto program = write_recorder(dir, record);
  // A shell on the way would split or expand these four arguments, and the record would then
  // differ from the four lines expected below.
  ASSERT_TRUE(start_detached(program.string(), {"--tool", "app-x; rm -rf /", "$(id)", "two words"}).has_value());
  EXPECT_EQ(wait_for_record(record), "--tool\napp-x; rm -rf /\n$(id)\ntwo words\n");
  ASSERT_TRUE(quorvel::core::own_executable().has_value());
  EXPECT_TRUE(std::filesystem::is_regular_file(*quorvel::core::own_executable()));
}

TEST(StartDetached, FindsProgramsInPathAndReportsMissingOnes) {
  EXPECT_TRUE(start_detached("true", {}).has_value());
  const auto missing = start_detached("quorvel-no-such-program-here", {});
  ASSERT_FALSE(missing.has_value());
  // The failed lookup is reported by the start itself, as an error code, and not by a child that
  // starts and then ends badly.
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
  TempDir dir;
  write_file(dir / "plain.txt", "not a program");
  // The path exists, but the test gives the file no execute permission, so finding it must not be
  // enough.
  EXPECT_FALSE(start_detached((dir / "plain.txt").string(), {}).has_value());
}

}  // namespace
}  // namespace quorvel::platform
