#pragma once
// The model's answers for a worked-out column (a column worked out from the
// others of its row) judged two ways, by value on sample figures and by
// shape; the kind such a column holds; the one-line text of a stored
// recipe; and the rules a change uses to ask for such a column or for a
// rounding of it.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

// A rounding up is asked for with one of these ...
inline constexpr std::array<std::string_view, 9> kRoundUpPhrases{" round up",      " rounded up",  " rounds up",
                                                                 " round them up", " round it up", " round the ",
                                                                 " next whole",    " next dollar", " next full "};
// ... together with one of these.
inline constexpr std::array<std::string_view, 4> kUpPhrases{" up ", " next whole", " next dollar", " next full "};
// A plain rounding.
inline constexpr std::array<std::string_view, 8> kRoundPhrases{" round ",         " rounded",       " whole number",
                                                               " nearest dollar", " nearest whole", " no cents",
                                                               " without cents",  " no decimals"};
// Column names that are worked out by their name alone.
inline constexpr std::array<std::string_view, 22> kWorkedOutNamePieces{
    "total",   "days_until", "days_left", "days_away",  "days_to",  "days_since", "in_pounds", "in_dollars",
    "in_aud",  "in_gbp",     "in_euros",  "difference", "balance",  "per_week",   "per_day",   "remaining",
    "left_to", "profit",     "margin",    "converted",  "combined", "sum"};
// Words that ask for a column to be worked out ...
inline constexpr std::array<std::string_view, 18> kWorkOutColumnPhrases{" works out",
                                                                        " worked out",
                                                                        " work out ",
                                                                        " calculate",
                                                                        " add up ",
                                                                        " adds up ",
                                                                        " times the ",
                                                                        " multiplied",
                                                                        " minus ",
                                                                        " plus the ",
                                                                        " rounded up",
                                                                        " round up",
                                                                        " divided by",
                                                                        " percent",
                                                                        " per cent",
                                                                        " tell me how many",
                                                                        " how much it comes to",
                                                                        " comes to"};
// ... unless the name is one the person types.
inline constexpr std::array<std::string_view, 4> kTypedColumnPieces{"date", "deadline", "name", "note"};
// Words that ask how many days are left.
inline constexpr std::array<std::string_view, 4> kDaysAwayPhrases{" how many days", " days away", " days left",
                                                                  " days until"};

// The answer worked out on the sample values (one (column, number) pair per
// number column; the first pair of a name counts): "add", "subtract",
// "multiply" or "divide" of a, b and the further operands, then the steps.
// None when a column has no sample, for another operation or step, a
// division by 0, or a result that is not finite.
std::optional<double> parse_worked_out_steps(const core::json::Value& answer,
                                             std::span<const std::pair<std::string, double>> samples);

// Whether two answers describe the same recipe: the same operation and steps,
// the same fixed number, and the same operands (in any order for "add" and
// "multiply").
bool read_worked_out_record(const core::json::Value& first, const core::json::Value& second);

// "number", "money" or "date" for the new column, or none when its operands
// do not fit the operation. `number_like` are (name, holds) pairs.
std::optional<std::string> worked_out_result_kind(std::string_view op, std::string_view a, std::string_view b,
                                                  std::span<const ColumnSpec> number_like,
                                                  std::span<const std::string> date_columns);

// "total price = price x quantity, rounded" for a stored entry of an
// arithmetic operation over two or more operands; none otherwise.
std::optional<std::string> worked_out_formula_text(const core::json::Value& entry);

// "round_up", "round" or none for the change's words; rounding down is
// never added, so words that ask for it ("round down", "round the figures
// down") give none.
std::optional<std::string> rounding_from_words(std::string_view words);
// Whether the words ask to round figures down: "round down", "rounded
// down", or a word of rounding followed by "down" and no "up".
bool asks_to_round_down(std::string_view words);

// Gives the worked-out columns the change names (all of them when it names
// none) one rounding step at the end in place of any earlier one; columns
// brought in from another list are left alone. Answers the names of the
// columns that got the step.
std::vector<std::string> add_rounding_step_to_worked_out(core::WidgetNode& part, std::string_view words,
                                                         std::string_view rounding);

// Whether a change that adds the column asks for it to be worked out, by its
// name or by the change's words (lower-cased, one blank at each end).
bool asks_for_worked_out_column(std::string_view words, std::string_view name);

}  // namespace quorvel::builder
