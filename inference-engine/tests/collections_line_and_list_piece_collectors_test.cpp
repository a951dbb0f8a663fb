// The line collectors of long texts.

#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/builder/collections/line_and_list_piece_collectors.hpp"

namespace {

using Lines = std::vector<std::string_view>;

TEST(CollectNonblankLinesAll, TrimsAndSkipsBlankLines) {
  struct Case {
    std::string_view text;
    Lines lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\n\r\n \u3000 \n", {}},
      {"one", {"one"}},
      {"Cafe Roma\n\nflat white $4.50", {"Cafe Roma", "flat white $4.50"}},
      {"  a  \r\nb\r\n\n", {"a", "b"}},
      // A carriage return inside a line is white space only at its ends.
      {"x\ry\n", {"x\ry"}},
      {"\u00a0kept inside\u00a0words\u00a0\n", {"kept inside\u00a0words"}},
      {"same\nsame", {"same", "same"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quorvel::builder::collect_nonblank_lines_all(c.text), c.lines);
  }
}

}  // namespace
