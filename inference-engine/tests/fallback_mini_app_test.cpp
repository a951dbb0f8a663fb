#include <gtest/gtest.h>

#include <string>

#include "quorvel/engine/fallback/mini_app.hpp"

namespace quorvel::engine {
namespace {

struct TitleCase {
  std::string prompt;
  std::string title;
};

TEST(CustomTrackerTitle, NamesTheTrackerFromTheFirstContentLine) {
  const TitleCase cases[] = {
      {"- 3 tools, for the garage", "Tools"},
      {"12345", "Custom tracker"},
      {"", "Custom tracker"},
      {" \n\t\r\n  ", "Custom tracker"},
      {"\n\nweekly groceries|shop", "Weekly groceries"},
      {"\r\n  track receipts. And more", "Track receipts"},
      {"monthly bills\nsecond line", "Monthly bills"},
      // Nothing but punctuation after the first letter's cut leaves nothing.
      {"1. 2. 3.", "Custom tracker"},
      // The first letter may be any alphabetic character; upper-casing can
      // grow the first character ("ß" becomes "SS").
      {"42 ßtraße tolls", "SStraße tolls"},
      {"-- élan budget", "Élan budget"},
      {"ábc", "Ábc"},
      // A first character and 44 more, counted in characters, not bytes.
      {std::string("a") + std::string(60, 'b'), std::string("A") + std::string(44, 'b')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(custom_tracker_title(c.prompt), c.title) << c.prompt;
  }
}

TEST(CustomTrackerTitle, CountsCharactersNotBytesAndKeepsTheRestUnchanged) {
  std::string tail;
  for (int i = 0; i < 50; ++i) tail += "é";
  const std::string title = custom_tracker_title("z" + tail);
  std::string want = "Z";
  for (int i = 0; i < 44; ++i) want += "é";
  EXPECT_EQ(title, want);
  // Only the first character changes case.
  EXPECT_EQ(custom_tracker_title("hello WORLD"), "Hello WORLD");
  // The first non-blank line decides even when a later one would be nicer.
  EXPECT_EQ(custom_tracker_title("   \n#1\nGarden"), "Custom tracker");
}

TEST(CustomTrackerTitle, IsTheRuleTitleOfARequest) {
  for (const char* text : {"- 3 tools, for the garage", "", "\n\nweekly groceries|shop", "42"}) {
    EXPECT_EQ(rule_title_from_request(text), custom_tracker_title(text)) << text;
  }
}

}  // namespace
}  // namespace quorvel::engine
