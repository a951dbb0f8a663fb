#pragma once
// A big number's figure as the tool's page works it out, for what shows it
// without the page (the tool's tile): its formula over its list's rows as
// the table works them out today, kept to the rows its "where" passes; a
// running total or balance added up is its last value; a figure that
// follows a settle-up is what that settle-up moves between people. Pure:
// today is a parameter.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::factory {

// What a big number shows: its title, its value (to cents) and its unit:
// "AUD" for money, "plain" for a count or a plain number, else the unit
// its props name ("kg").
struct BigNumber {
  std::string label;
  double value = 0.0;
  std::string unit;
  // Of a figure of money, the rows it counts that are marked with another
  // currency than its unit, and those currencies in the order the rows
  // give them: counted as its own money, which its page says.
  std::uint64_t other_rows = 0;
  std::vector<std::string> other_currencies;

  bool operator==(const BigNumber&) const = default;
};

// The rows of `rows` marked ("currency") with another currency than `unit`,
// a figure's unit of money ("AUD", "$", a code), and those currencies in
// the order they come; none for a unit that is no money ("plain", "kg").
struct OtherCurrencies {
  std::uint64_t rows = 0;
  std::vector<std::string> currencies;
};
OtherCurrencies other_currencies(std::span<const core::json::Value> rows, std::string_view unit);

// The figure of a `viz.metric` part among the tool's parts over its data;
// none for another part, one without a formula, one whose formula does not
// read, one whose list holds no rows yet, and one that shows the name of the
// row with the highest or lowest value rather than a figure.
std::optional<BigNumber> big_number_figure(const core::WidgetNode& part, std::span<const core::WidgetNode> parts,
                                           const core::json::Value& data, std::chrono::year_month_day today);

// What a settle-up part moves between people over the rows, in cents: each
// cost shared evenly among everyone (or among the people its "among"
// column names), the shortfall of everyone who paid less than their
// share added up. 0 when the part names no payer or amount column.
std::int64_t settle_owed_cents(const core::WidgetNode& settle, std::span<const core::json::Value> rows,
                               const core::json::Value& data);

}  // namespace quorvel::factory
