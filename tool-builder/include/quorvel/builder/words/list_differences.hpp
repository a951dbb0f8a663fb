#pragma once
// Texts of one list that are not in another (each filter keeps the order of
// the first list; the "next" forms give the next passing entry from `pos`
// and move `pos` past it), the filter that takes back the "You asked ..."
// notes a finished tool answers after all, and two one-line pickers.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/workings_sheet.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// The openings of the notes on asks a new tool cannot meet yet.
inline constexpr std::string_view kWorkOutAskOpening = "You asked for the tool to work something out";
inline constexpr std::string_view kLookUpAskOpening = "You asked for the tool to look something up";
inline constexpr std::string_view kWritingAskOpening = "You asked for words to be written";
inline constexpr std::string_view kRemindAskOpening = "You asked to be reminded or warned";

using TextTriple = std::array<std::string, 3>;

void texts_not_listed_nor_given(std::vector<std::string>& texts, std::span<const std::string> list,
                                std::string_view text);
std::optional<std::string_view> next_column_in_neither(std::span<const std::string> texts, std::size_t& pos,
                                                       std::span<const std::string> first,
                                                       std::span<const std::string> second);
void texts_in_neither_lists_b(std::vector<std::string>& texts, std::span<const std::string_view> first,
                              std::span<const std::string> second);
// Keeps the texts not in the list that are some result's key.
void result_keys_not_listed(std::vector<std::string>& texts, std::span<const std::string> list,
                            std::span<const ResultFigure> results);
void records_with_first_text_not_listed(std::vector<TextTriple>& records, std::span<const std::string> list);
std::optional<std::string> next_new_text(std::span<const std::optional<std::string>> texts, std::size_t& pos,
                                         std::span<const std::string> list);
// The next key among the first n results that is not in the list.
std::optional<std::string> next_name_not_listed(std::span<const ResultFigure> results, std::size_t& pos, std::size_t n,
                                                std::span<const std::string> list);
// Appends (text, a, b) for each pair (a, b).
void triples_with_given_text(std::span<const std::pair<std::string, std::string>> pairs, std::string_view text,
                             std::vector<TextTriple>& out);

// What the built tool does after all.
struct CoveredAsks {
  bool has_workings = false;     // a part of kind action.workings
  bool warns_on_result = false;  // a workings result with a "warn" object
  bool warns_on_time = false;    // a part with "warn_minutes_left" or "alarm_after_minutes"
  bool changed_tool = false;     // the tool had parts before the request
};
// Drops the notes that the facts answer.
void notes_without_covered_asks(std::vector<std::string>& notes, const CoveredAsks& facts);
// A copy of the first action that adds one.
std::optional<core::json::Value> first_add_one_action(std::span<const core::json::Value> actions);

}  // namespace quorvel::builder
