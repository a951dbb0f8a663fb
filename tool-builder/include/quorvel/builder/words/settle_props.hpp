#pragma once
// Props worked out from a list's columns by rule: the who-owes-whom part's
// settle plan, a check log's columns, a row rule for unticked rows and the
// {"list", "column"} objects with which parts point at a column. Each gives
// nothing for an absent input.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

inline constexpr std::array<std::string_view, 7> kSharersFragments{"shared",  "split",    "between", "among",
                                                                   "sharers", "for_whom", "who_for"};
inline constexpr std::array<std::string_view, 4> kPayerWords{"payer", "paid_by", "who_paid", "paid"};
inline constexpr std::array<std::string_view, 8> kSettlePersonWords{"who",      "person", "name",  "member",
                                                                    "flatmate", "friend", "buyer", "by"};
inline constexpr std::array<std::string_view, 9> kPeopleWords{"person", "name",   "member", "flatmate", "friend",
                                                              "who",    "people", "player", "housemate"};
inline constexpr std::array<std::string_view, 3> kCheckTimeWords{"time", "finished", "at"};
inline constexpr std::array<std::string_view, 10> kCheckWhoWords{"who",    "by",       "person", "name",     "checker",
                                                                 "driver", "operator", "signed", "initials", "staff"};
inline constexpr std::array<std::string_view, 3> kCheckSkippedWords{"skipped", "missed", "not_done"};
inline constexpr std::array<std::string_view, 7> kCheckNoteWords{"note",    "notes",    "comment", "comments",
                                                                 "remarks", "problems", "faults"};

struct SettlePlan {
  std::string list;
  std::string payer;
  std::string amount;
  std::optional<std::string> among;
  std::optional<std::pair<std::string, std::string>> people;  // (people list key, its naming column)

  bool operator==(const SettlePlan&) const = default;
};

// An earlier decision the wiring pass holds for a who-owes-whom list.
struct SettleChoice {
  std::string list;
  std::string people_list;
  std::string people_column;
  std::string payer;
};

std::optional<SettlePlan> plan_settle_columns(const BuilderList* list, std::span<const SettleChoice> choices,
                                              std::span<const BuilderList> lists);
// {"list", "payer", "amount", "among" or null, "people": [key, column] or null}.
std::optional<core::json::Value> settle_props_json(const std::optional<SettlePlan>& plan);
// {"list", "date", "time", "who", "skipped", "note"}, each column key only
// when a column serves it. A list without a date column gets no "date".
std::optional<core::json::Value> check_log_props_json(const BuilderList* list);
std::optional<core::json::Value> list_column_json(const std::optional<std::pair<std::string, std::string>>& pair);
// The first (list, column) whose column, s run cut, equals the word cut.
std::optional<core::json::Value> list_column_json_for_word(std::optional<std::string_view> word,
                                                           std::span<const ListFirstColumn> pairs);
// {"column", "when": "not_ticked", "value": ""}.
std::optional<core::json::Value> not_ticked_rule_json(std::optional<std::string_view> tick_column);

}  // namespace quorvel::builder
