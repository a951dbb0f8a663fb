#include "quorvel/core/regex.hpp"

#include <gtest/gtest.h>

namespace quorvel::core {
namespace {

TEST(Regex, UnicodeClassesAndWordBoundaries) {
  // \s takes a no-break space and \b sees "é" as a word character, which
  // ASCII-only engines get wrong.
  Regex spaced(R"(\$\s*([0-9]+))");
  auto m = spaced.search("costs $\u00A0250 in all");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[1].text, "250");

  Regex word(R"(\bcafé\b)");
  EXPECT_TRUE(word.contains("a café, then"));
  EXPECT_FALSE(word.contains("cafés"));
  // [0-9] stays ASCII even with UCP.
  Regex digits("^[0-9]+$");
  EXPECT_FALSE(digits.contains("\u0663\u0664"));
}

TEST(Regex, LeftmostFirstGroupsAndUnmatchedGroups) {
  Regex r("(a|ab)(c)?");
  auto m = r.search("xabc");
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)[0].text, "a");
  EXPECT_EQ((*m)[0].begin, 1u);
  EXPECT_FALSE((*m)[2].matched);
  EXPECT_EQ(m->size(), 3u);
}

TEST(Regex, CaseInsensitiveAndSearchAll) {
  Regex r("qf\\s*0?([0-9]{2,4})", true);
  auto all = r.search_all("QF 012 and qf1 and Qf0345");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0][1].text, "12");
  EXPECT_EQ(all[1][1].text, "345");
  // Empty matches advance by whole characters.
  Regex empty("x*");
  EXPECT_EQ(empty.search_all("é").size(), 2u);
}

TEST(Regex, BadPatternMatchesNothing) {
  Regex bad("(unclosed");
  EXPECT_FALSE(bad.valid());
  EXPECT_FALSE(bad.error().empty());
  EXPECT_FALSE(bad.search("unclosed"));
}

}  // namespace
}  // namespace quorvel::core
