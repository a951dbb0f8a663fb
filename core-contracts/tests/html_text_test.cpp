/*
 * Checks that html_text turns markup characters and both quote kinds into entities and leaves é
 * unchanged.
 */
#include "quorvel/core/html_text.hpp"

#include <gtest/gtest.h>

namespace core = quorvel::core;

TEST(HtmlText, EscapesWhatCouldEndATextOrAnAttribute) {
  EXPECT_EQ(core::html_text(R"(<b a="1">'&'</b>)"), "&lt;b a=&quot;1&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;");
  EXPECT_EQ(core::html_text("plain é"), "plain é");
  EXPECT_EQ(core::html_text(""), "");
}
