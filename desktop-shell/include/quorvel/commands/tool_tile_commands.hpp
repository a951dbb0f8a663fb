#pragma once
// The Tools page's tiles: what a tile shows of its tool (its icon, whether it
// is an app, its parts and rows, their total and the rows its table rules
// flag), read for many tools in one call. The page asks for the tiles it has
// in view, so a page of thousands of tools reads only what is seen.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/factory/flag_notices.hpp"

namespace quorvel::factory {
class EphemeralFactory;
}

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// One tile. A blueprint that cannot be read leaves the icon, accent, parts
// and flags empty and says why in blueprint_problem; data that cannot be
// read leaves the rows, total and flags empty and says why in data_problem.
struct ToolTile {
  std::string app_id;
  std::optional<core::ToolIcon> icon;  // the blueprint's own icon
  std::string accent_color;            // the look's accent colour
  std::uint64_t part_count = 0;
  bool made = false;  // the tool is a standalone app
  std::uint64_t row_count = 0;
  std::optional<double> total;  // none: no figure to show
  std::string total_label = "Total";
  std::string total_unit = "AUD";  // "AUD" (money), "plain" or a unit such as "kg"
  // Of a total of money, the rows it counts that are in another currency,
  // and which currencies (answered as total_others, null when none).
  std::uint64_t total_other_rows = 0;
  std::vector<std::string> total_other_currencies;
  std::vector<factory::FlagTally> flagged;
  std::optional<std::string> blueprint_problem;
  std::optional<std::string> data_problem;
};

// A tool's rows when no table names its lists: the first of `items`,
// `records`, `expenses`, `activities`, `stops` that holds a non-empty list;
// else every non-empty list of objects under a key not beginning "__",
// joined. None for data that is not an object.
std::vector<const core::json::Value*> tile_rows(const core::json::Value& data);
// The sum over the rows of each one's first `amount`, `cost` or `value` that
// is a number other than 0; none when no row has one.
std::optional<double> tile_total(std::span<const core::json::Value* const> rows);

// What a tile works out of a tool's data.
struct TileFigures {
  std::uint64_t row_count = 0;
  std::optional<double> total;
  std::string total_label = "Total";
  std::string total_unit = "AUD";
  std::uint64_t total_other_rows = 0;
  std::vector<std::string> total_other_currencies;
  std::vector<factory::FlagTally> flagged;
};

// The tile's figures of the tool's parts over its data on `today`: the rows
// of every list a table shows (or `tile_rows` when no table shows one); the
// figure the tool itself shows: its first big number as the page works it
// out (big_numbers.hpp), under its title and in its unit; without one (or
// when it shows a row's name, does not read or has no rows yet) the total
// "Total" of the tool's money column, which is the one its charts
// or tables of totals add up, else the first money column of its first
// table whose figures add up (not a price of one, a rate, a running
// balance, an interval, nor figures of things compared side by side), with
// the table's worked-out columns worked out (`tile_total` when no table
// names a money column); the rows that total counts in another currency
// than its own (the table's, else AUD), as the page says of them; and the
// rows the tables' rules flag. Pure.
TileFigures tile_figures(std::span<const core::WidgetNode> widgets, const core::json::Value& data,
                         std::chrono::year_month_day today);

// The tile of one tool, its flags for `today`. Reads its files: run it on
// the blocking pool. What comes of the data is worked out once for each
// revision of it (and of the blueprint, and each day); reading data.json
// notes its revision in the store's book only when it reads as data.
ToolTile read_tool_tile(const factory::EphemeralFactory& factory, std::string_view app_id,
                        std::chrono::year_month_day today);

// The answer: a list of {app_id, icon, accent_color, part_count, made,
// row_count, total, total_label, total_unit, flagged: [{tone, label,
// count}], blueprint_problem, data_problem}, compact, in that key order.
core::Result<std::string> tool_tiles_to_json(std::span<const ToolTile> tiles);

// load_tool_tiles: `appIds`, a list of tool ids; answers their tiles in the
// order asked. A tool that is not there has both problems, never a failure
// of the whole call. Once a tool's tile was shown, each save of its data has
// the next tile's figures worked out from the rows the save held (the
// state's factory's data_saved hook), on the blocking pool.
void register_tool_tile_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
