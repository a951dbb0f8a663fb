// The build trace file and the one-line clipping of texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvel/builder/phrases/build_trace_and_clipped_texts.hpp"
#include "quorvel/testing/support.hpp"

namespace {

namespace builder = quorvel::builder;
using quorvel::testing::EnvGuard;
using quorvel::testing::read_file;
using quorvel::testing::TempDir;
using Value = quorvel::core::json::Value;

// Runs trace_build_step against files in a temporary folder, and clip_chars against a table of
// texts and limits. The trace tests steer the function through the QUORVEL_BUILD_TRACE variable,
// so an EnvGuard must be alive during the calls it is meant for. What was written is then judged
// by reading the file back or by looking into the folder. clip_chars is checked by its return
// value alone.
TEST(TraceBuildStep, NothingIsWrittenWhileTheVariableIsUnsetOrBlank) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                  std::optional<std::string>{" \t "}}) {
    EnvGuard guard("QUORVEL_BUILD_TRACE", value);
    builder::trace_build_step("file", Value{{"file", "a.txt"}});
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(TraceBuildStep, AppendsOneSortedCompactLinePerCallToTheTrimmedPath) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  quorvel::testing::write_file(path, "earlier\n");
  // The blanks and the line feed around the path must be trimmed off, or the file read back below
  // would still hold just its first line.
  EnvGuard guard("QUORVEL_BUILD_TRACE", "  " + path.string() + " \n");
  builder::trace_build_step("s", Value{{"b", 1}, {"a", "x"}});
  builder::trace_build_step("file", Value{{"purpose", nullptr}, {"ratio", 2.0}, {"nested", {{"z", 1}, {"y", "é/\""}}}});
  // The earlier line survives because calls append. Keys come out sorted at both levels, 2.0 keeps
  // its fraction, and only the quote is escaped, not the é or the slash.
  EXPECT_EQ(read_file(path),
            "earlier\n"
            "{\"a\":\"x\",\"b\":1,\"step\":\"s\"}\n"
            "{\"nested\":{\"y\":\"é/\\\"\",\"z\":1},\"purpose\":null,\"ratio\":2.0,\"step\":\"file\"}\n");
}

// The step name is a default: a field called step replaces "icon" with "other", and an array, a
// text or null still yields a line with the step alone.
TEST(TraceBuildStep, AFieldNamedStepWinsAndFieldsThatAreNoObjectAddNothing) {
  TempDir dir;
  const auto path = dir / "trace.jsonl";
  EnvGuard guard("QUORVEL_BUILD_TRACE", path.string());
  builder::trace_build_step("icon", Value{{"step", "other"}});
  builder::trace_build_step("icon", Value::array({1, 2}));
  builder::trace_build_step("icon", Value("text"));
  builder::trace_build_step("icon", Value());
  EXPECT_EQ(read_file(path),
            "{\"step\":\"other\"}\n{\"step\":\"icon\"}\n{\"step\":\"icon\"}\n{\"step\":\"icon\"}\n");
}

TEST(TraceBuildStep, APathThatCannotBeOpenedIsPassedOverQuietly) {
  TempDir dir;
  {
    EnvGuard guard("QUORVEL_BUILD_TRACE", dir.path().string());  // a folder
    builder::trace_build_step("file", Value{{"file", "a"}});
  }
  {
    // The parent folder does not exist and must not be created, which the final emptiness check
    // would notice.
    EnvGuard guard("QUORVEL_BUILD_TRACE", (dir / "missing" / "trace.jsonl").string());
    builder::trace_build_step("file", Value{{"file", "a"}});
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ClipChars, CollapsesWhiteSpaceThenCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  // The limit counts characters of the collapsed text, so leading blanks use up none of it: 9
  // gives "one two t".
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
