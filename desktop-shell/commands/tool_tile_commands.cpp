#include "quorvel/commands/tool_tile_commands.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "quorvel/core/error.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/tool_apps.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using shell::CommandCall;
using shell::CommandTask;

namespace {

constexpr std::string_view kUsualRowLists[] = {"items", "records", "expenses", "activities", "stops"};
constexpr std::string_view kFigureKeys[] = {"amount", "cost", "value"};

void write_tile(json::Writer& w, const ToolTile& tile) {
  w.begin_object();
  w.key("app_id");
  w.string(tile.app_id);
  w.key("icon");
  if (tile.icon)
    core::write_tool_icon(w, *tile.icon);
  else
    w.null();
  w.key("accent_color");
  w.string(tile.accent_color);
  w.key("part_count");
  w.number(tile.part_count);
  w.key("made");
  w.boolean(tile.made);
  w.key("row_count");
  w.number(tile.row_count);
  w.key("total");
  if (tile.total)
    w.number(*tile.total);
  else
    w.null();
  w.key("flagged");
  w.begin_array();
  for (const factory::FlagTally& tally : tile.flagged) {
    w.begin_object();
    w.key("tone");
    w.string(tally.tone);
    w.key("label");
    w.string(tally.label);
    w.key("count");
    w.number(tally.count);
    w.end_object();
  }
  w.end_array();
  w.key("blueprint_problem");
  w.optional_string(tile.blueprint_problem);
  w.key("data_problem");
  w.optional_string(tile.data_problem);
  w.end_object();
}

CommandTask load_tool_tiles(CommandCall& call) {
  auto app_ids = call.args.texts("appIds");
  if (!app_ids) co_return std::unexpected(std::move(app_ids.error()));
  const factory::EphemeralFactory& mini_apps = *call.state.factory;
  const std::vector<std::string>& ids = *app_ids;
  const std::chrono::year_month_day today = core::local_today();
  // Three files a tool: off the runtime's threads.
  auto reading = core::spawn_blocking([&mini_apps, &ids, today] {
    std::vector<ToolTile> tiles;
    tiles.reserve(ids.size());
    for (const std::string& id : ids) tiles.push_back(read_tool_tile(mini_apps, id, today));
    return tool_tiles_to_json(tiles);
  });
  json::JsonResult<std::string> text = co_await std::move(reading);
  co_return shell::reply_json(std::move(text));
}

}  // namespace

std::vector<const json::Value*> tile_rows(const json::Value& data) {
  std::vector<const json::Value*> rows;
  if (!data.is_object()) return rows;
  for (std::string_view key : kUsualRowLists) {
    const auto it = data.find(key);
    if (it == data.end() || !it->is_array() || it->empty()) continue;
    for (const json::Value& row : *it) rows.push_back(&row);
    return rows;
  }
  for (const auto& [key, value] : data.items()) {
    if (key.starts_with("__") || !value.is_array() || value.empty()) continue;
    if (!std::all_of(value.begin(), value.end(), [](const json::Value& row) { return row.is_object(); })) continue;
    for (const json::Value& row : value) rows.push_back(&row);
  }
  return rows;
}

std::optional<double> tile_total(std::span<const json::Value* const> rows) {
  double sum = 0.0;
  bool any = false;
  for (const json::Value* row : rows) {
    if (!row->is_object()) continue;
    for (std::string_view key : kFigureKeys) {
      const auto it = row->find(key);
      if (it == row->end() || !it->is_number()) continue;
      const double figure = it->get<double>();
      if (figure == 0.0) continue;
      sum += figure;
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  return sum;
}

void figure_tile(ToolTile& tile, const core::Result<core::AppBlueprint>& blueprint, const json::Value& data,
                 std::chrono::year_month_day today) {
  const std::vector<const json::Value*> rows = tile_rows(data);
  tile.row_count = rows.size();
  tile.total = tile_total(rows);
  if (blueprint) tile.flagged = factory::app_flag_notices(blueprint->widgets, data, today);
}

namespace {

// What figure_tile worked out, kept per tool for the revision of the data it
// was worked out from (and the blueprint and day it was worked out for): the
// Tools page asks for the tiles in view again and again, while a big tool's
// data, which takes several times a load to read into a value, seldom
// changes in between.
class TileFigures {
 public:
  struct Key {
    std::string revision;
    std::string blueprint;  // the revision of the blueprint's text
    std::chrono::year_month_day today;
    bool operator==(const Key&) const = default;
  };

  std::optional<ToolTile> find(const std::string& tool, const Key& key) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(tool);
    if (it == kept_.end() || !(it->second.key == key)) return std::nullopt;
    return it->second.figures;
  }

  void keep(const std::string& tool, Key key, ToolTile figures) {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = kept_.try_emplace(tool);
    if (fresh) {
      order_.push_back(tool);
      if (order_.size() > kMostKept) {
        kept_.erase(order_.front());
        order_.pop_front();
      }
    }
    it->second = Entry{std::move(key), std::move(figures)};
  }

 private:
  // A tile's figures are a few numbers and labels: a page of thousands of
  // tools keeps them all.
  static constexpr std::size_t kMostKept = 16384;
  struct Entry {
    Key key;
    ToolTile figures;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> kept_;
  std::deque<std::string> order_;
};

TileFigures& tile_figures() {
  static TileFigures figures;
  return figures;
}

void take_figures(ToolTile& tile, ToolTile figures) {
  tile.row_count = figures.row_count;
  tile.total = figures.total;
  tile.flagged = std::move(figures.flagged);
}

}  // namespace

ToolTile read_tool_tile(const factory::EphemeralFactory& factory, std::string_view app_id,
                        std::chrono::year_month_day today) {
  ToolTile tile;
  tile.app_id = std::string(app_id);
  tile.made = factory::tool_app_made(factory, app_id).made;
  auto blueprint = factory.load_blueprint(app_id);
  if (blueprint) {
    tile.icon = blueprint->icon;
    tile.accent_color = blueprint->theme.accent_color;
    tile.part_count = blueprint->widgets.size();
  } else {
    tile.blueprint_problem = core::format_core_error(blueprint.error());
  }
  // Tools of other stores in this process may have the same ids.
  const factory::FactoryFolders& folders = factory.folders();
  std::string tool = folders.project_apps.native();
  tool += '\0';
  tool += app_id;
  TileFigures::Key key{{}, {}, today};
  if (blueprint) {
    if (auto text = core::app_blueprint_to_json(*blueprint)) key.blueprint = factory::data_revision(*text);
  }
  // Known without a read while data.json is the file the store last noted.
  if (auto known = factory::known_data_revision(folders, app_id)) {
    key.revision = std::move(*known);
    if (auto kept = tile_figures().find(tool, key)) {
      take_figures(tile, std::move(*kept));
      return tile;
    }
  }
  auto read = factory::read_data_text_noted(folders, app_id);
  if (!read) {
    tile.data_problem = core::format_core_error(read.error());
    return tile;
  }
  key.revision = read->revision;
  if (auto kept = tile_figures().find(tool, key)) {
    take_figures(tile, std::move(*kept));
    return tile;
  }
  auto data = json::parse(read->text);
  read->text = {};
  if (!data) {
    tile.data_problem = core::format_core_error(core::storage_error_from_json(data.error()));
    return tile;
  }
  ToolTile figures;
  figure_tile(figures, blueprint, *data, today);
  take_figures(tile, figures);
  tile_figures().keep(tool, std::move(key), std::move(figures));
  return tile;
}

json::JsonResult<std::string> tool_tiles_to_json(std::span<const ToolTile> tiles) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_array();
  for (const ToolTile& tile : tiles) write_tile(w, tile);
  w.end_array();
  if (w.failed()) return std::unexpected(w.error());
  return out;
}

void register_tool_tile_commands(shell::Dispatcher& dispatcher) { dispatcher.add("load_tool_tiles", load_tool_tiles); }

}  // namespace quorvel::commands
