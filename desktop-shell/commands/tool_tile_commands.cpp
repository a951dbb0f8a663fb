#include "quorvel/commands/tool_tile_commands.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "quorvel/core/error.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/time.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/big_numbers.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/row_flags.hpp"
#include "quorvel/factory/tool_apps.hpp"
#include "quorvel/factory/worked_columns.hpp"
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
  w.key("total_label");
  w.string(tile.total_label);
  w.key("total_unit");
  w.string(tile.total_unit);
  w.key("total_others");
  if (tile.total && tile.total_other_rows > 0) {
    w.begin_object();
    w.key("rows");
    w.number(tile.total_other_rows);
    w.key("currencies");
    w.begin_array();
    for (const std::string& code : tile.total_other_currencies) w.string(code);
    w.end_array();
    w.end_object();
  } else {
    w.null();
  }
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
  core::Result<std::string> text = co_await std::move(reading);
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

namespace {

const json::Value& member_of(const json::Value& object, std::string_view key) {
  static const json::Value none;
  if (!object.is_object()) return none;
  const auto it = object.find(key);
  return it == object.end() ? none : *it;
}

std::vector<std::string> texts_of(const json::Value& props, std::string_view key) {
  std::vector<std::string> out;
  const json::Value& list = member_of(props, key);
  if (list.is_array())
    for (const json::Value& entry : list)
      if (entry.is_string()) out.push_back(entry.get<std::string>());
  return out;
}

bool listed(std::span<const std::string> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> key_pieces(std::string_view key) {
  std::vector<std::string> pieces;
  std::string piece;
  for (const char c : key) {
    if (c == '_') {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      piece.clear();
    } else {
      piece.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Name pieces of figures that do not add up, as the table's footer reads
// them: rates and figures per something, averages, ratings, scores, levels,
// readings, measurements of a body or a place and ages, intervals.
constexpr std::string_view kNotAddedPieces[] = {
    "rate",         "rates",   "per",      "each",        "avg",       "average",  "mean",        "ratio",
    "rating",       "ratings", "star",     "stars",       "score",     "scores",   "mood",        "grade",
    "rank",         "level",   "percent",  "percentage",  "pct",       "age",      "temperature", "temp",
    "pulse",        "bpm",     "bmi",      "speed",       "pace",      "reading",  "readings",    "measurement",
    "measurements", "weight",  "weights",  "height",      "heights",   "systolic", "diastolic",   "bp",
    "pressure",     "glucose", "sugar",    "cholesterol", "oxygen",    "spo2",     "saturation",  "humidity",
    "odometer",     "every",   "interval", "intervals",   "frequency", "often"};
constexpr std::string_view kDaysCountedPieces[] = {"until", "till", "left", "to", "since", "ago", "remaining"};
constexpr std::string_view kPriceNames[] = {"price", "prices", "unit_cost", "cost_price", "sale_price", "retail_price"};
constexpr std::string_view kUnitNames[] = {"unit", "units", "measure", "unit_of_measure", "uom"};
constexpr std::string_view kQuantityPieces[] = {"quantity", "quantities", "qty",    "count",  "stock", "units",
                                                "number",   "left",       "pieces", "on_hand", "in_stock", "how_many"};

template <std::size_t N>
bool one_of(std::string_view word, const std::string_view (&words)[N]) {
  return std::find(std::begin(words), std::end(words), word) != std::end(words);
}

bool names_what_does_not_add_up(std::string_view column) {
  const std::vector<std::string> pieces = key_pieces(column);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (one_of(pieces[i], kNotAddedPieces)) return true;
    if (i + 1 < pieces.size() && pieces[i] == "unit" && pieces[i + 1] == "price") return true;
    if (i + 1 < pieces.size() && (pieces[i] == "day" || pieces[i] == "days") && one_of(pieces[i + 1], kDaysCountedPieces))
      return true;
  }
  return false;
}

bool names_a_quantity(std::string_view column) {
  const std::vector<std::string> pieces = key_pieces(column);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (one_of(pieces[i], kQuantityPieces)) return true;
    if (i + 1 < pieces.size() && one_of(pieces[i] + "_" + pieces[i + 1], kQuantityPieces)) return true;
  }
  return false;
}

// Whether a worked-out figure adds up: not a share, a count of days from
// or to today, years between two days, or an average or latest value of
// another list.
bool worked_adds_up(const json::Value& entry) {
  const std::string op(member_of(entry, "op").is_string() ? member_of(entry, "op").get<std::string>() : "");
  if (op == "divide" || op == "years_between" || op == "days_until_yearly" || op == "next_yearly" || op == "time_in" ||
      op == "running_total" || op == "running_balance")
    return false;
  if (op == "days_between") {
    const json::Value& of = member_of(entry, "of");
    return !(of.is_array() && std::any_of(of.begin(), of.end(), [](const json::Value& e) { return e == "today"; }));
  }
  if (op == "from_list") {
    const json::Value& take = member_of(entry, "take");
    return take == "count" || take == "sum";
  }
  return true;
}

// Whether a table's column adds up to something, as its footer decides.
bool adds_up(std::string_view column, const core::WidgetNode& table, std::span<const json::Value> entries,
             std::span<const core::WidgetNode> widgets) {
  const bool compared = std::any_of(widgets.begin(), widgets.end(), [&](const core::WidgetNode& part) {
    return part.widget_type == "data.comparator" && part.binding_key == table.binding_key;
  });
  if (compared || names_what_does_not_add_up(column)) return false;
  const std::vector<std::string> columns = texts_of(table.props, "columns");
  // Quantities beside a column of their units are of unlike things.
  if (names_a_quantity(column) && !one_of(column, kUnitNames) &&
      std::any_of(columns.begin(), columns.end(),
                  [&](const std::string& c) { return c != column && one_of(c, kUnitNames); }))
    return false;
  if (one_of(column, kPriceNames)) {
    if (std::any_of(columns.begin(), columns.end(), [&](const std::string& c) { return c != column && names_a_quantity(c); }))
      return false;
    for (const json::Value& entry : entries) {
      const json::Value& of = member_of(entry, "of");
      if (member_of(entry, "op") == "multiply" && of.is_array() &&
          std::any_of(of.begin(), of.end(), [&](const json::Value& e) { return e == column; }))
        return false;
    }
  }
  for (const json::Value& entry : entries)
    if (member_of(entry, "key") == column) return worked_adds_up(entry);
  return true;
}

// The column a chart or a table of totals adds up, as "list.column": its
// mapped value. (A big number is the tile's figure itself.)
std::optional<std::pair<std::string, std::string>> figure_column(const core::WidgetNode& part) {
  if (part.widget_type == "viz.metric") return std::nullopt;
  if (!part.widget_type.starts_with("viz.") && part.widget_type != "data.pivot") return std::nullopt;
  if (member_of(part.props, "agg") == "count") return std::nullopt;
  const json::Value& value = member_of(member_of(part.props, "fields"), "value");
  const json::Value& field = value.is_string() ? value : member_of(part.props, "value_field");
  if (!field.is_string()) return std::nullopt;
  return std::pair{part.binding_key, field.get<std::string>()};
}

// The figures of a revision just saved, worked out from the rows the save
// holds: once, by the blocking pool or by the first tile that asks for them
// before the pool got to them, whichever comes first.
class SavedTileWork {
 public:
  explicit SavedTileWork(std::string revision, std::move_only_function<void()> job)
      : revision_(std::move(revision)), job_(std::move(job)) {}

  const std::string& revision() const { return revision_; }

  // Does the work unless it is done or being done.
  void run_if_waiting() { run(false); }
  // The same, then waits until whoever does it is done.
  void run_or_wait() { run(true); }

 private:
  void run(bool wait) {
    std::unique_lock lock(mutex_);
    if (state_ == State::Waiting) {
      state_ = State::Running;
      auto job = std::move(job_);
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      state_ = State::Done;
      done_.notify_all();
      return;
    }
    if (wait) done_.wait(lock, [this] { return state_ == State::Done; });
  }

  enum class State { Waiting, Running, Done };
  const std::string revision_;
  std::mutex mutex_;
  std::condition_variable done_;
  State state_ = State::Waiting;
  std::move_only_function<void()> job_;
};

// What tile_figures worked out, kept per tool for the revision of the data it
// was worked out from (and the blueprint and day it was worked out for): the
// Tools page asks for the tiles in view again and again, while a big tool's
// data, which takes several times a load to read into a value, seldom
// changes in between.
class TileCache {
 public:
  struct Key {
    std::string revision;
    std::string blueprint;  // the revision of the blueprint's text
    std::chrono::year_month_day today;
    bool operator==(const Key&) const = default;
  };

  // `read_as_data`, when given, is told whether the figures were worked
  // out from bytes that read as the tool's data (an object).
  std::optional<TileFigures> find(const std::string& tool, const Key& key, bool* read_as_data = nullptr) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(tool);
    if (it == kept_.end() || !(it->second.key == key)) return std::nullopt;
    if (read_as_data != nullptr) *read_as_data = it->second.data;
    return it->second.figures;
  }

  // Whether a tile of the tool was worked out in this process: the Tools
  // page has shown it, and will again.
  bool shown(const std::string& tool) {
    std::lock_guard lock(mutex_);
    return kept_.contains(tool);
  }

  void keep(const std::string& tool, Key key, TileFigures figures, bool read_as_data = true) {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = kept_.try_emplace(tool);
    if (fresh) {
      order_.push_back(tool);
      if (order_.size() > kMostKept) {
        kept_.erase(order_.front());
        work_.erase(order_.front());
        order_.pop_front();
      }
    }
    it->second = Entry{std::move(key), std::move(figures), read_as_data};
  }

  // The work on a revision just saved takes the place of any on an earlier
  // one that has not begun: only the latest save's figures are asked for.
  void queue(const std::string& tool, std::shared_ptr<SavedTileWork> work) {
    std::lock_guard lock(mutex_);
    work_[tool] = std::move(work);
  }
  // The work queued for that revision of the tool, if any.
  std::shared_ptr<SavedTileWork> work_on(const std::string& tool, std::string_view revision) {
    std::lock_guard lock(mutex_);
    auto it = work_.find(tool);
    if (it == work_.end() || it->second->revision() != revision) return nullptr;
    return it->second;
  }
  // Whether `work` is still the tool's latest.
  bool latest(const std::string& tool, const SavedTileWork* work) {
    std::lock_guard lock(mutex_);
    auto it = work_.find(tool);
    return it != work_.end() && it->second.get() == work;
  }
  void forget_work(const std::string& tool, const SavedTileWork* work) {
    std::lock_guard lock(mutex_);
    auto it = work_.find(tool);
    if (it != work_.end() && it->second.get() == work) work_.erase(it);
  }

 private:
  // A tile's figures are a few numbers and labels: a page of thousands of
  // tools keeps them all.
  static constexpr std::size_t kMostKept = 16384;
  struct Entry {
    Key key;
    TileFigures figures;
    bool data = true;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> kept_;
  std::deque<std::string> order_;
  std::unordered_map<std::string, std::shared_ptr<SavedTileWork>> work_;
};

TileCache& tile_cache() {
  static TileCache cache;
  return cache;
}

// The tile cache's name of a tool: tools of other stores in this process may
// have the same ids.
std::string cache_name(const factory::FactoryFolders& folders, std::string_view app_id) {
  std::string tool = folders.project_apps.native();
  tool += '\0';
  tool += app_id;
  return tool;
}

std::string blueprint_revision(const core::AppBlueprint& blueprint) {
  auto text = core::app_blueprint_to_json(blueprint);
  return text ? factory::data_revision(*text) : std::string();
}

void take_figures(ToolTile& tile, TileFigures figures) {
  tile.row_count = figures.row_count;
  tile.total = figures.total;
  tile.total_label = std::move(figures.total_label);
  tile.total_unit = std::move(figures.total_unit);
  tile.total_other_rows = figures.total_other_rows;
  tile.total_other_currencies = std::move(figures.total_other_currencies);
  tile.flagged = std::move(figures.flagged);
}

}  // namespace

TileFigures tile_figures(std::span<const core::WidgetNode> widgets, const json::Value& data,
                         std::chrono::year_month_day today) {
  TileFigures figures;
  std::vector<const core::WidgetNode*> tables;
  for (const core::WidgetNode& part : widgets) {
    if (part.widget_type != "data.grid" || !member_of(data, part.binding_key).is_array()) continue;
    const bool seen = std::any_of(tables.begin(), tables.end(),
                                  [&](const core::WidgetNode* t) { return t->binding_key == part.binding_key; });
    if (!seen) tables.push_back(&part);
  }
  // The rows are those of the lists the tool's tables show: a checklist's
  // items of a list of its own are no rows of the table, and are not added
  // to them. While the tables hold none, they are those of every list a view
  // of rows shows (a trip's packing list before any stop is in).
  std::vector<std::string> shown;
  for (const core::WidgetNode& part : widgets) {
    if (!part.widget_type.starts_with("data.") || !member_of(data, part.binding_key).is_array()) continue;
    if (!listed(shown, part.binding_key)) shown.push_back(part.binding_key);
  }
  for (const core::WidgetNode* table : tables) figures.row_count += member_of(data, table->binding_key).size();
  if (figures.row_count == 0)
    for (const std::string& list : shown) figures.row_count += member_of(data, list).size();
  if (tables.empty()) {
    const std::vector<const json::Value*> rows = tile_rows(data);
    if (shown.empty()) figures.row_count = rows.size();
    figures.total = tile_total(rows);
  }

  figures.flagged = factory::app_flag_notices(widgets, data, today);
  // The tool's own figure: its first big number, as its page shows it.
  const auto big = std::find_if(widgets.begin(), widgets.end(), [](const core::WidgetNode& part) {
    return part.widget_type == "viz.metric" && part.formula && !core::unicode::trim(*part.formula).empty();
  });
  if (big != widgets.end()) {
    if (auto figure = factory::big_number_figure(*big, widgets, data, today)) {
      figures.total = figure->value;
      if (!figure->label.empty()) figures.total_label = std::move(figure->label);
      figures.total_unit = std::move(figure->unit);
      figures.total_other_rows = figure->other_rows;
      figures.total_other_currencies = std::move(figure->other_currencies);
      return figures;
    }
  }

  // The money column: the one a chart or a table of totals adds up, else the
  // first of the first table that declares money columns whose figures add
  // up.
  const core::WidgetNode* money_table = nullptr;
  std::string money_column;
  for (const core::WidgetNode& part : widgets) {
    const auto figure = figure_column(part);
    if (!figure) continue;
    const auto table = std::find_if(tables.begin(), tables.end(),
                                    [&](const core::WidgetNode* t) { return t->binding_key == figure->first; });
    if (table == tables.end() || !listed(texts_of((*table)->props, "money_columns"), figure->second)) continue;
    // A chart of a running balance draws it; its values do not add up.
    const std::vector<json::Value> table_entries = factory::worked_out_entries(**table, data);
    if (!adds_up(figure->second, **table, table_entries, widgets)) continue;
    money_table = *table;
    money_column = figure->second;
    break;
  }
  std::vector<json::Value> entries;
  if (money_table != nullptr) entries = factory::worked_out_entries(*money_table, data);
  const bool declares_money = std::any_of(tables.begin(), tables.end(), [](const core::WidgetNode* t) {
    return !texts_of(t->props, "money_columns").empty();
  });
  for (const core::WidgetNode* table : tables) {
    if (money_table != nullptr) break;
    const std::vector<std::string> money = texts_of(table->props, "money_columns");
    if (money.empty()) continue;
    entries = factory::worked_out_entries(*table, data);
    for (const std::string& column : money) {
      if (!adds_up(column, *table, entries, widgets)) continue;
      money_table = table;
      money_column = column;
      break;
    }
    break;
  }
  if (money_table != nullptr) {
    const auto& stored = member_of(data, money_table->binding_key).get_ref<const json::Value::array_t&>();
    const std::vector<json::Value> worked = factory::work_out_rows(stored, entries, data, today);
    double sum = 0.0;
    bool any = false;
    for (const json::Value& row : worked) {
      const auto figure = factory::cell_number(member_of(row, money_column));
      if (!figure) continue;
      sum += *figure;
      any = true;
    }
    if (any) {
      figures.total = std::round(sum * 100.0) / 100.0;
      std::string own(core::unicode::trim(member_of(money_table->props, "currency").is_string()
                                              ? member_of(money_table->props, "currency").get_ref<const std::string&>()
                                              : std::string()));
      factory::OtherCurrencies others = factory::other_currencies(worked, own.empty() ? "AUD" : own);
      figures.total_other_rows = others.rows;
      figures.total_other_currencies = std::move(others.currencies);
    }
  } else if (!tables.empty() && !declares_money) {
    std::vector<const json::Value*> rows;
    for (const core::WidgetNode* table : tables)
      for (const json::Value& row : member_of(data, table->binding_key)) rows.push_back(&row);
    figures.total = tile_total(rows);
  }
  return figures;
}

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
  const factory::FactoryFolders& folders = factory.folders();
  const std::string tool = cache_name(folders, app_id);
  TileCache::Key key{{}, {}, today};
  if (blueprint) key.blueprint = blueprint_revision(*blueprint);
  // Known without a read while data.json is the file the store last noted.
  if (auto known = factory::known_data_revision(folders, app_id)) {
    key.revision = std::move(*known);
    // A revision just saved is worked out from the rows the save held.
    if (auto work = tile_cache().work_on(tool, key.revision)) work->run_or_wait();
    if (auto kept = tile_cache().find(tool, key)) {
      take_figures(tile, std::move(*kept));
      return tile;
    }
  }
  auto read = factory::read_data_text(folders, app_id);
  if (!read) {
    tile.data_problem = factory::failure_text(read.error());
    return tile;
  }
  key.revision = read->revision;
  bool read_as_data = false;
  if (auto kept = tile_cache().find(tool, key, &read_as_data)) {
    // The same bytes as before (written again by another program).
    if (read_as_data) factory::note_data_text_read(folders, *read);
    take_figures(tile, std::move(*kept));
    return tile;
  }
  auto data = factory::parse_tool_data(read->text);
  read->text = {};
  if (!data) {
    tile.data_problem = factory::failure_text(data.error());
    return tile;
  }
  // Only bytes read as the tool's data may stand for its current revision:
  // a save over any others keeps them aside first.
  read_as_data = data->is_object();
  if (read_as_data) factory::note_data_text_read(folders, *read);
  const std::span<const core::WidgetNode> widgets =
      blueprint ? std::span<const core::WidgetNode>(blueprint->widgets) : std::span<const core::WidgetNode>();
  TileFigures figures = tile_figures(widgets, *data, today);
  take_figures(tile, figures);
  tile_cache().keep(tool, std::move(key), std::move(figures), read_as_data);
  return tile;
}

namespace {

// After a save of a tool whose tile was shown, the next tile's figures are
// worked out from the saved rows on the blocking pool, instead of from
// data.json read again into a value (several times a load for a big tool).
factory::EphemeralFactory::DataSaved work_out_saved_tiles(std::weak_ptr<const factory::EphemeralFactory> store) {
  return [store](std::string_view app_id, const std::string& revision, const json::SharedValue& data) {
    auto tools = store.lock();
    if (!tools) return;
    std::string tool = cache_name(tools->folders(), app_id);
    if (!tile_cache().shown(tool)) return;
    auto work =
        std::make_shared<SavedTileWork>(revision, [store, tool, id = std::string(app_id), revision, data]() mutable {
          if (auto tools = store.lock()) {
            // A tile of a tool whose blueprint cannot be read says why when
            // it is asked for.
            if (auto blueprint = tools->load_blueprint(id)) {
              TileCache::Key key{revision, blueprint_revision(*blueprint), core::local_today()};
              TileFigures figures = tile_figures(blueprint->widgets, data.get(), key.today);
              tile_cache().keep(tool, std::move(key), std::move(figures));
            }
          }
          // The rows may be the last copy of a big tool's data: whoever ran
          // this (a tile waiting for it) does not wait for them to be freed.
          boost::asio::post(core::blocking_pool(), [rows = std::move(data)] {});
        });
    tile_cache().queue(tool, work);
    boost::asio::post(core::blocking_pool(), [work = std::move(work), tool = std::move(tool)] {
      // A later save's work took its place: its rows are the ones to work
      // out.
      if (tile_cache().latest(tool, work.get())) work->run_if_waiting();
      tile_cache().forget_work(tool, work.get());
    });
  };
}

}  // namespace

core::Result<std::string> tool_tiles_to_json(std::span<const ToolTile> tiles) {
  std::string out;
  json::Writer w(out, json::Style::Compact);
  w.begin_array();
  for (const ToolTile& tile : tiles) write_tile(w, tile);
  w.end_array();
  if (w.failed()) return std::unexpected(core::CoreError::validation(w.error()));
  return out;
}

void register_tool_tile_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("load_tool_tiles", load_tool_tiles);
  if (const auto& tools = dispatcher.state().factory) tools->data_saved = work_out_saved_tiles(tools);
}

}  // namespace quorvel::commands
