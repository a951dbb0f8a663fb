// The build trace file and the one-line clipping of texts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quorvel/builder/words/build_trace.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using Value = quorvel::core::json::Value;

// No check can look for a path the variable never held, so the test looks at the whole folder: it
// must stay empty after all three values.
TEST(TraceBuildStep, NothingIsWrittenWhileTheVariableIsUnsetOrBlank) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  // The empty optional leaves the variable unset, which is a different state from being set to an
  // empty text. The third value holds blanks and a tab alone, and is empty once trimmed.
  for (const std::optional<std::string>& value :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{" \t "}}) {
    EnvGuard guard("QUORVEL_BUILD_TRACE", value);
    builder::trace_build_step("file", Value{{"file", "a.txt"}});
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TraceBuildStep, AppendsOneSortedCompactLinePerCallToTheTrimmedPath) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  // The line already there tells appending from truncating: a step that opened the file afresh
  // would lose "earlier".
  quorvel::testing::write_file(path, "earlier\n");
  // Without trimming, the blanks and the line break would be part of the file name, and the file
  // at the plain path would still hold "earlier" alone.
  EnvGuard guard("QUORVEL_BUILD_TRACE", "  " + path.string() + " \n");
  builder::trace_build_step("s", Value{{"b", 1}, {"a", "x"}});
  // Keys are given out of order at both levels, so the expected line shows the sorting reaching
  // into nested objects. It also fixes the writing of values: null is kept, 2.0 keeps its decimal,
  // é stays as it is, and a quote is escaped while a slash is not.
  builder::trace_build_step("file", Value{{"purpose", nullptr}, {"ratio", 2.0}, {"nested", {{"z", 1}, {"y", "é/\""}}}});
  EXPECT_EQ(read_file(path),
            "earlier\n"
            "{\"a\":\"x\",\"b\":1,\"step\":\"s\"}\n"
            "{\"nested\":{\"y\":\"é/\\\"\",\"z\":1},\"purpose\":null,\"ratio\":2.0,\"step\":\"file\"}\n");
}

// The fields are laid over the step's name, so "other" replaces "icon". An array, a text and a
// null have no keys to lay over it, yet each call still writes its line.
TEST(TraceBuildStep, AFieldNamedStepWinsAndFieldsThatAreNoObjectAddNothing) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  EnvGuard guard("QUORVEL_BUILD_TRACE", path.string());
  builder::trace_build_step("icon", Value{{"step", "other"}});
  builder::trace_build_step("icon", Value::array({1, 2}));
  builder::trace_build_step("icon", Value("text"));
  builder::trace_build_step("icon", Value());
  EXPECT_EQ(read_file(path), "{\"step\":\"other\"}\n{\"step\":\"icon\"}\n{\"step\":\"icon\"}\n{\"step\":\"icon\"}\n");
}

// The calls give nothing back to check. An exception out of either would fail the test, and the
// empty folder at the end shows that the missing parent folder was not made.
TEST(TraceBuildStep, APathThatCannotBeOpenedIsPassedOverQuietly) {
  TempDir dir;
  {
    EnvGuard guard("QUORVEL_BUILD_TRACE", dir.path().string());  // a folder
    builder::trace_build_step("file", Value{{"file", "a"}});
  }
  {
    EnvGuard guard("QUORVEL_BUILD_TRACE", (dir / "missing" / "trace.jsonl").string());
    builder::trace_build_step("file", Value{{"file", "a"}});
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TraceBuildStep, ANewTraceIsForItsOwnerOnlyAndALinkIsNotFollowed) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  {
    EnvGuard guard("QUORVEL_BUILD_TRACE", path.string());
    builder::trace_build_step("file", Value{{"asked", "the person's words"}});
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits. A file created with 0666 under a umask of 022 would show
  // 0644 here and fail.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A link at the path (to a file elsewhere, or to nothing yet) is left alone.
  const auto elsewhere = dir / "elsewhere.txt";
  quorvel::testing::write_file(elsewhere, "kept\n");
  std::filesystem::create_symlink(elsewhere, dir / "link.jsonl");
  std::filesystem::create_symlink(dir / "not-there.txt", dir / "dangling.jsonl");
  // The two links fail in different ways if followed: the first would add a line to the file
  // elsewhere, the second would create the file it names.
  for (const char* name : {"link.jsonl", "dangling.jsonl"}) {
    EnvGuard guard("QUORVEL_BUILD_TRACE", (dir / name).string());
    builder::trace_build_step("file", Value{{"file", "a"}});
  }
  EXPECT_EQ(read_file(elsewhere), "kept\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "not-there.txt"));
}

TEST(TraceBuildStep, APipeWithoutAReaderDoesNotHoldTheBuild) {
  TempDir dir;
  const auto fifo = dir / "trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EnvGuard guard("QUORVEL_BUILD_TRACE", fifo.string());
  // A std::thread has no join with a time limit, so the promise, set once the step has returned,
  // gives the test something it can wait on for ten seconds.
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread step([&] {
    builder::trace_build_step("file", Value{{"file", "a"}});
    returned.set_value();
  });
  // It returns at once; one held on the pipe is let go by a reader opened
  // here, so that the test fails rather than hangs.
  const bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Both branches must join, as destroying a joinable thread ends the program. The reader is
  // opened without blocking, so this rescue cannot hang itself, and it is closed after the join so
  // that the step's write still finds a reader.
  if (!in_time) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    step.join();
    if (reader >= 0) ::close(reader);
  } else {
    step.join();
  }
  EXPECT_TRUE(in_time) << "the step waited for a reader of the trace pipe";
}

TEST(TraceBuildStep, LinesOfBuildsRunningAtOnceNeverMix) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  // The environment belongs to the whole process, so the guard is set before the first thread
  // starts and lasts until after the joins.
  EnvGuard guard("QUORVEL_BUILD_TRACE", path.string());
  // Each line is over 3000 bytes, so a line written in several pieces would have room to be broken
  // into by another thread.
  const std::string long_text(3000, 'x');
  std::vector<std::thread> builds;
  for (int b = 0; b < 4; ++b) {
    builds.emplace_back([&, b] {
      for (int i = 0; i < 200; ++i) builder::trace_build_step("s", Value{{"build", b}, {"i", i}, {"text", long_text}});
    });
  }
  for (auto& t : builds) t.join();
  std::istringstream lines(read_file(path));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    auto value = quorvel::core::json::parse(line);
    // This must stop the test, since the next check reads through the value.
    ASSERT_TRUE(value.has_value()) << line.substr(0, 80);
    EXPECT_EQ(value->at("text"), long_text);
    ++count;
  }
  // 4 builds of 200 steps each make 800 lines. The count catches lines lost whole, which the
  // checks on each line cannot see.
  EXPECT_EQ(count, 800);
}

TEST(ClipChars, CollapsesWhiteSpaceThenCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // The limit applies to the collapsed text: "one two three four" cut at 9 is "one two t", while
  // the raw text would have spent characters on its leading blanks.
  const std::vector<Case> cases = {
      {"  one\ntwo\tthree  four  ", 100, "one two three four"},
      {"  one\ntwo\tthree  four  ", 9, "one two t"},
      {"  one\ntwo\tthree  four  ", 8, "one two "},  // the cut may leave the joining blank
      {"  one\ntwo\tthree  four  ", 0, ""},
      {"", 5, ""},
      {" \u00a0\u2003\r\n", 5, ""},  // Unicode white space counts as white space
      {"a\u00a0b", 5, "a b"},
      {"héllo wörld", 7, "héllo w"},  // accented letters count once
      {"日本語のテキスト", 3, "日本語"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builder::clip_chars(c.text, c.limit), c.expected) << "text: " << c.text << " limit " << c.limit;
}

}  // namespace
