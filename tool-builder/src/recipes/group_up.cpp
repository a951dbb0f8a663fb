// A group-up button splits the rows into pairs, groups of a size or a number
// of teams, and writes each row's label into one column.

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "quorvel/core/unicode.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder::recipe {

namespace {

constexpr std::array<std::string_view, 3> kTeamWords{"teams", "sides", "squads"};
// The position carries the value: entry i means i + 2, so the words must stay in counting order
// from "two".
constexpr std::array<std::string_view, 5> kTeamCountWords{"two", "three", "four", "five", "six"};

// The number of teams a word before "teams", "sides" or "squads" gives: two
// to six as words, or 2 to 20 as digits (an optional "+").
std::optional<std::int64_t> team_count(std::string_view word) {
  for (std::size_t i = 0; i < kTeamCountWords.size(); ++i)
    if (word == kTeamCountWords[i]) return static_cast<std::int64_t>(i + 2);
  if (word.starts_with('-')) return std::nullopt;
  const auto n = kit::whole_i64(word);
  if (!n || *n < 2 || *n > 20) return std::nullopt;
  return n;
}

// Starts at the second word because the count stands just before the team word. A team word
// without a count does not end the search: "mix the teams into four teams" passes "the" and
// returns 4.
std::optional<std::int64_t> teams_in(std::string_view text) {
  const std::vector<std::string_view> words = kit::white_words(text);
  for (std::size_t i = 1; i < words.size(); ++i)
    if (kit::equals_any(words[i], kTeamWords))
      if (auto n = team_count(words[i - 1])) return n;
  return std::nullopt;
}

}  // namespace

// Builds one group_up action in three steps: how to split, which column gets the label, and which
// rows take part.
void group_up_rule(ButtonCall& call, const ActionContext& ctx) {
  const std::string_view with = kit::text_of(ctx.action, "with");
  std::size_t pos = 0;
  const auto first_number = next_digit_run_number(with, pos);
  // Only the first run of digits in "with" counts, and only from 2 to 12: "groups of 4" gives 4,
  // while "15" or no number gives pairs.
  const std::int64_t size = first_number && *first_number >= 2 && *first_number <= 12 ? *first_number : 2;
  Value action{{"do", "group_up"}, {"list", ctx.list}, {"size", size}};

  // The button's own words outrank the request, and the request outranks "with".
  std::optional<std::int64_t> groups = teams_in(call.button);
  if (!groups) groups = teams_in(" " + call.joined + " ");
  if (!groups) groups = teams_in(" " + core::unicode::to_lower(with) + " ");
  if (groups) {
    // The action is rebuilt, not extended, so it never carries both a size and a number of groups.
    action = Value{{"do", "group_up"}, {"list", ctx.list}, {"groups", *groups}};
    const std::vector<std::string> ticks = kit::owned_texts_of(ctx.record.spec, "tick_columns");
    if (auto spread = find_spread_column(ticks, call.joined)) action["spread"] = *spread;
  }

  const Value& spec = ctx.record.spec;
  const bool first = !ctx.record.columns.empty() && ctx.record.columns.front() == ctx.column;
  const bool typed = column_in_spec_lists(
      spec, std::array<std::string_view, 3>{"number_columns", "date_columns", "tick_columns"}, ctx.column);
  // The label may go into the proposed column only if that is a known text column and not the
  // first, which holds the row's name.
  if (ctx.column_known && !typed && !first) {
    action["into"] = ctx.column;
  } else {
    // A fallback name follows the split: "team" for a team count, "pair" for size 2 and "group"
    // for larger sizes. It is added only if the list lacks it.
    const std::string_view label = groups ? "team" : size == 2 ? "pair" : "group";
    action["into"] = label;
    if (!kit::listed(ctx.record.columns, label)) action["adds_column"] = label;
  }

  const std::string_view into = kit::text_of(ctx.action, "into");
  // A tick column named in "into" or proposed as the target is read as the mark of who takes part,
  // with "into" tried first.
  std::optional<std::string_view> taking_part;
  if (kit::listed(ctx.record.columns, into) && kit::array_holds(spec, "tick_columns", into))
    taking_part = into;
  else if (ctx.column_known && kit::array_holds(spec, "tick_columns", ctx.column))
    taking_part = ctx.column;
  if (taking_part) {
    // Rows are limited to the ticked ones only when the name speaks of presence and not of
    // absence. Any other tick name leaves the ticked rows out.
    const bool only_ticked = names_present_column(*taking_part) && !names_away_column(*taking_part);
    action[only_ticked ? "among_ticked" : "unless_ticked"] = *taking_part;
  }
  call.result.push_back(std::move(action));
}

}  // namespace quorvel::builder::recipe
