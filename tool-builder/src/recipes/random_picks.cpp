// Random-pick and draw buttons: a fair turn-taking draw when the request asks
// for everyone to have a turn, a backward next when the words say so, or a
// pick that leaves out recently picked or ticked rows (and stamps the
// picked row with today's date).

#include <array>

#include "button_rules.hpp"
#include "quorvel/builder/collections/json_filters.hpp"
#include "quorvel/builder/recipes/action_rules.hpp"
#include "words/word_kit.hpp"

namespace quorvel::builder {

namespace {

constexpr std::array<std::string_view, 6> kReversePhrases{" in reverse",      " reverse order", " backwards",
                                                          " go back through", " back through",  " previous "};
constexpr std::array<std::string_view, 11> kRecentPhrases{
    " in the last ",     " in the past ",  " last week", " past week",      " last few days", " recently",
    " two days running", " days in a row", " lately",    " last fortnight", " last month"};
constexpr std::array<std::string_view, 6> kTurnWords{"picked", "had", "eaten", "used", "chosen", "done"};
constexpr std::array<std::string_view, 9> kTwoToTenWords{"two",   "three", "four", "five", "six",
                                                         "seven", "eight", "nine", "ten"};

using Value = core::json::Value;

std::optional<std::uint32_t> first_number(std::string_view text) {
  std::size_t pos = 0;
  return next_digit_run_number(text, pos);
}

// The joined text holds the count as a word: " three ", else " 3 ".
bool joined_names_count(std::string_view joined, std::uint32_t n) {
  if (n >= 2 && n <= 10 && kit::contains(joined, " " + std::string(kTwoToTenWords[n - 2]) + " ")) return true;
  return kit::contains(joined, " " + std::to_string(n) + " ");
}

Value draw_action(const Value& action, const TitledListSpec& list, bool column_known, std::string_view joined,
                  std::vector<Value>& result) {
  const std::string_view column = kit::text_of(action, "column");
  const Value& spec = list.spec;
  Value draw{{"do", "draw"}, {"list", list.key}};
  std::string into(kit::text_of(action, "into"));
  const bool ticked = kit::array_holds(spec, "tick_columns", column);
  bool marked = false;
  if (column_known && ticked && names_away_column(column)) {
    into = std::string(column);
  } else if (column_known && kit::array_holds(spec, "number_columns", column)) {
    draw["marks"] = column;
    draw["counts"] = true;
    marked = true;
  } else if (column_known && ticked) {
    draw["marks"] = column;
    marked = true;
  }
  if (!marked) {
    const std::vector<std::string> ticks = kit::owned_texts_of(spec, "tick_columns");
    if (auto turn = find_turn_taken_column(ticks, into)) {
      draw["marks"] = *turn;
    } else {
      draw["marks"] = "had_a_turn";
      draw["adds_tick"] = "had_a_turn";
    }
  }
  const std::string_view marks = kit::text_of(draw, "marks");
  if (kit::listed(list.columns, into) && kit::array_holds(spec, "tick_columns", into) && into != marks) {
    const bool only_ticked = names_present_column(into) && !names_away_column(into);
    draw[only_ticked ? "among_ticked" : "unless_ticked"] = into;
  }
  if (const auto n = first_number(action_with_text(action)); n && *n >= 2 && *n <= 20 && joined_names_count(joined, *n))
    draw["count"] = *n;
  std::erase_if(result, [&](const Value& other) { return !keeps_action_not_setting_marks(draw, other); });
  return draw;
}

// Words of a date column that keeps when a row was last picked or had.
constexpr std::array<std::string_view, 16> kLastTimeWords{"last", "picked",  "had",  "eaten",  "used",    "chosen",
                                                          "done", "drawn",   "turn", "played", "visited", "cooked",
                                                          "seen", "watched", "worn", "tried"};

// The date column a pick leaves recent rows out by, and stamps with today's
// date on every pick: the first that is not the list's first column, else
// the first; only a column whose name says it keeps when the row was last
// picked or had (a birthday, a joining day or the day a log's row is about
// would be written over).
std::optional<std::string> stamp_column(const TitledListSpec& list) {
  std::vector<std::string_view> dates = kit::texts_of(list.spec, "date_columns");
  std::erase_if(dates, [](std::string_view date) { return !kit::piece_equals_any(date, kLastTimeWords); });
  const std::string_view first = list.columns.empty() ? std::string_view() : std::string_view(list.columns.front());
  for (std::string_view date : dates)
    if (date != first) return std::string(date);
  if (dates.empty()) return std::nullopt;
  return std::string(dates.front());
}

// "in the last 10 days": the first day count of 1 to 399, else a fortnight
// 14, a month 30, or 7.
std::uint32_t recent_days(std::string_view joined) {
  const std::vector<std::string_view> words = kit::white_words(joined);
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (words[i] != "days" && words[i] != "nights") continue;
    const auto n = kit::whole_u32(words[i - 1]);
    if (!n) continue;
    if (*n >= 1 && *n <= 399) return *n;
    break;
  }
  if (kit::contains(joined, " fortnight")) return 14;
  if (kit::contains(joined, " month")) return 30;
  return 7;
}

void rebuilt_pick(const Value& action, const TitledListSpec& list, bool column_known, std::string_view joined,
                  std::vector<Value>& result) {
  const std::string_view column = kit::text_of(action, "column");
  const Value& spec = list.spec;
  Value pick{{"do", "pick_random"}, {"list", list.key}};
  const bool date_column = column_known && kit::array_holds(spec, "date_columns", column);
  const auto stamp = stamp_column(list);
  const auto date_stamp = [&](std::string_view date) {
    return Value{{"do", "set"}, {"list", list.key}, {"column", date}, {"to", "today"}};
  };
  if (kit::contains_any(joined, kRecentPhrases) && !date_column && stamp) {
    pick["unless_recent"] = Value{{"column", *stamp}, {"days", recent_days(joined)}};
    if (column_known && kit::array_holds(spec, "tick_columns", column) && !kit::contains_any(column, kTurnWords))
      pick["unless_ticked"] = column;
    result.push_back(std::move(pick));
    result.push_back(date_stamp(*stamp));
    return;
  }
  if (column_known && kit::array_holds(spec, "tick_columns", column)) {
    pick["unless_ticked"] = column;
  } else if (date_column) {
    const auto n = first_number(action_with_text(action));
    pick["unless_recent"] = Value{{"column", column}, {"days", n && *n != 0 ? *n : 7u}};
    result.push_back(std::move(pick));
    result.push_back(date_stamp(column));
    return;
  }
  result.push_back(std::move(pick));
}

}  // namespace

bool names_away_column(std::string_view name) {
  return kit::contains_any(name, kNotTakingPartFragments);
}

bool names_present_column(std::string_view name) {
  return is_presence_word(name);
}

std::string_view action_with_text(const Value& action) {
  return kit::text_of(action, "with");
}

std::optional<std::uint32_t> next_digit_run_number(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] < '0' || text[pos] > '9')) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == start) break;
    if (const auto n = kit::whole_u32(text.substr(start, pos - start))) return n;
  }
  return std::nullopt;
}

void rewrite_pick_random_action(const Value& action, const TitledListSpec& list, bool column_known, bool repeat_wish,
                                std::string_view joined_text, std::string_view button_text,
                                std::vector<Value>& result) {
  const std::string_view column = kit::text_of(action, "column");
  const bool date_column = column_known && kit::array_holds(list.spec, "date_columns", column);
  if (kit::text_of(action, "do") == "draw" || (repeat_wish && !date_column)) {
    result.push_back(draw_action(action, list, column_known, joined_text, result));
    return;
  }
  if (kit::contains_any(button_text, kReversePhrases)) {
    result.push_back(Value{{"do", "pick_next"}, {"list", list.key}, {"back", true}});
    return;
  }
  rebuilt_pick(action, list, column_known, joined_text, result);
}

namespace recipe {

void pick_rule(ButtonCall& call, const ActionContext& ctx) {
  rewrite_pick_random_action(ctx.action, ctx.record, ctx.column_known, call.repeat_wish, call.joined, call.button,
                             call.result);
}

}  // namespace recipe

}  // namespace quorvel::builder
