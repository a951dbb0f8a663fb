// The icon picked with no engine: only the tool's name counts.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorvel/engine/choose_icon.hpp"
#include "quorvel/library/glyph_list.hpp"

namespace {

using quorvel::engine::choose_icon_without_engine;

TEST(ChooseIconWithoutEngine, TheNameAloneDecides) {
  const struct {
    const char* name;
    const char* what_for;
    std::optional<std::string> glyph;
  } cases[] = {
      {"Calendar", "", "calendar"},
      {"Alarm clock", "", "alarm-clock"},
      // What the tool is for is not read, however well it would match.
      {"Our plans", "a calendar of every clock and alarm", std::nullopt},
      {"Calendar", "an alarm clock", "calendar"},
      // A blank name gives no icon, whatever what-for says.
      {"", "calendar", std::nullopt},
      {"   \t", "calendar", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_icon_without_engine(c.name, c.what_for), c.glyph) << c.name << " / " << c.what_for;
}

TEST(ChooseIconWithoutEngine, IsTheStemMatchOfTheUntrimmedName) {
  for (const char* name : {"  Weekly shopping list  ", "money box savings", "the and for", "Hive inspections"})
    EXPECT_EQ(choose_icon_without_engine(name, "anything"), quorvel::library::best_glyph_for_words(name)) << name;
}

}  // namespace
