// The words of a goal that ask for it to be done again and again, which a
// task cannot keep: it runs when the person presses Run task, and programs
// live only as long as the program runs.

#include "quorvel/core/regex.hpp"
#include "quorvel/runtime/planner.hpp"

namespace quorvel::runtime {

namespace {

// "every Monday", "each week", "every 2 days", "on Fridays", "twice a
// month", "whenever", and "daily", "weekly" ... where they say when (at the
// end of a clause or before at, on, from ...), not in "my weekly budget".
const core::Regex& schedule_pattern() {
  static const core::Regex pattern(
      R"(\b(?:every|each)\s+(?:other\s+|second\s+)?)"
      R"((?:day|night|morning|afternoon|evening|week|weekday|weekend|fortnight|month|quarter|year|hour|)"
      R"(monday|tuesday|wednesday|thursday|friday|saturday|sunday)s?\b(?!\s+of\b))"
      R"(|\bevery\s+[0-9]+\s+(?:minute|hour|day|week|month|year)s?\b)"
      R"(|\bon\s+(?:mondays|tuesdays|wednesdays|thursdays|fridays|saturdays|sundays|weekdays|weekends)\b)"
      R"(|\b(?:once|twice)\s+(?:a|per|every)\s+(?:day|week|fortnight|month|year)\b)"
      R"(|\bwhenever\b)"
      R"(|\b(?:hourly|daily|nightly|weekly|fortnightly|monthly|quarterly|yearly|annually)\b)"
      R"((?=\s*(?:$|[.,;:!?)])|\s+(?:at|on|from|to|into|in|and|by|before|after)\b))",
      true);
  return pattern;
}

}  // namespace

std::optional<std::string> schedule_words(std::string_view goal) {
  const auto match = schedule_pattern().search(goal);
  if (!match) return std::nullopt;
  return std::string(match->groups[0].text);
}

std::optional<std::string> schedule_note(std::string_view goal) {
  const std::optional<std::string> words = schedule_words(goal);
  if (!words) return std::nullopt;
  return "Quorvel does not repeat tasks: this runs once each time you press Run task, not \u201C" + *words +
         "\u201D, and Quorvel forgets the task when it closes.";
}

}  // namespace quorvel::runtime
