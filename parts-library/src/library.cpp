/*
 * Builds the parts library in layers: built-in parts first, then modules and templates, then the
 * user's folder on top. Unreadable built-in content is an error that ends the program once the
 * shared library or settings are asked for, while problems in the folder are only logged as
 * warnings. Both shared objects are built on first use and kept for the life of the process, and
 * the overloads without a library argument use them. The remaining functions look up parts, merge
 * their options and lay widgets out on a twelve-column grid.
 */
#include "quorvel/library/library.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "quorvel/core/folders.hpp"
#include "quorvel/library/user_folder.hpp"

namespace quorvel::library {
namespace {

// Parts this version does not draw: entries with these ids are left out of
// the built-in content, and pieces naming them are taken off groups and pages.
constexpr std::string_view kLeftOutParts[] = {
    "text.accordion",        "data.gantt",         "viz.heatmap",          "viz.funnel",
    "viz.scatter",           "mobile.scanner",     "mobile.location",      "layout.split",
    "layout.tabs",           "layout.repeater",    "text.kpi_callout",     "data.kv",
    "data.directory",        "data.itinerary_day", "data.comparison_matrix", "data.kanbantable_split",
    "viz.breakdown",         "viz.sparkgrid",      "viz.waterfall",        "viz.radar",
    "text.stat_ribbon",      "viz.pareto",         "viz.sankey_flow",      "input.pomodoro",
    "input.unit_converter",  "input.checklist_adder", "input.quick_expense_bar", "media.pdf",
    "action.import_paste",   "mobile.voice",       "action.formula",       "action.gate",
    "action.calculator",     "action.approvals",   "action.roi_break_even", "action.whatif_scenario_matrix",
    "action.duplicate_detector",
};

bool left_out(std::string_view id) {
  return std::find(std::begin(kLeftOutParts), std::end(kLeftOutParts), id) != std::end(kLeftOutParts);
}

void remove_left_out_pieces(std::vector<Piece>& pieces) {
  std::erase_if(pieces, [](const Piece& p) { return left_out(p.kind); });
}

// The clone copies the default logger's sinks and level at the first call, so a default logger
// installed later is not picked up here.
spdlog::logger& library_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("inference_engine::library");
  return *logger;
}

[[noreturn]] void stop_program(const std::string& message) {
  library_log().critical("{}", message);
  // abort() skips destructors and exit handlers, so a message still in a buffer would be lost
  // without this flush.
  library_log().flush();
  std::abort();
}

}  // namespace

// Templates lose undrawn pieces page by page, then the pages left empty, and vanish when no page
// remains. A module needs at least two pieces afterwards: one with three pieces, two of them
// undrawn, is dropped. Any other level is judged by its own id.
std::optional<Part> drop_undrawn_template_parts(Part part) {
  if (part.level == "template") {
    for (auto& page : part.pages) remove_left_out_pieces(page.parts);
    std::erase_if(part.pages, [](const TemplatePage& page) { return page.parts.empty(); });
    if (part.pages.empty()) return std::nullopt;
    return part;
  }
  if (part.level == "module") {
    remove_left_out_pieces(part.parts);
    if (part.parts.size() > 1) return part;
    return std::nullopt;
  }
  if (left_out(part.id)) return std::nullopt;
  return part;
}

core::Result<PartsLibrary> builtin_parts_library() {
  using core::CoreError;
  auto parts = read_library_file(builtin_parts_document());
  if (!parts) return std::unexpected(CoreError::storage("the built-in parts library is valid JSON: " + parts.error().message()));
  PartsLibrary library;
  // Kinds are gathered before the next loop because it moves the parts away, and the whole list
  // must be ready before check_part sees modules and templates.
  for (const auto& p : parts->parts) {
    if (p.level == "control" || p.level == "visual") library.drawable_kinds.push_back(p.id);
  }
  for (auto& p : parts->parts) {
    if (auto kept = drop_undrawn_template_parts(std::move(p))) add_library_part(library, std::move(*kept));
  }
  const std::pair<std::string_view, std::string_view> documents[] = {
      {"modules.json", builtin_modules_document()},
      {"templates.json", builtin_templates_document()},
  };
  for (const auto& [name, text] : documents) {
    auto file = read_library_file(text);
    if (!file) return std::unexpected(CoreError::storage(std::string(name) + " is not valid JSON: " + file.error().message()));
    for (auto& p : file->parts) {
      auto kept = drop_undrawn_template_parts(std::move(p));
      // An entry that check_part objects to is skipped on its own, whereas a document that cannot
      // be read fails the whole build.
      if (!kept || check_part(library.drawable_kinds, *kept)) continue;
      add_library_part(library, std::move(*kept));
    }
  }
  // Counted before build_parts_library loads the user's folder, so the number covers built-in
  // entries alone.
  library.builtin_part_count = library.parts.size();
  return library;
}

core::Result<OptionsMap> parse_options_file() {
  auto file = read_options_file(builtin_options_document());
  if (!file) return std::unexpected(core::CoreError::storage("library/options.json is valid JSON: " + file.error().message()));
  return std::move(file->options);
}

core::Result<PartsLibrary> build_parts_library(const std::filesystem::path& folder,
                                               core::FunctionRef<void(std::string_view)> warn) {
  auto library = builtin_parts_library();
  if (!library) return library;
  for (const auto& problem : load_library_folder(*library, folder)) warn("parts library: " + problem);
  return library;
}

const PartsLibrary& parts_library() {
  // The folder is chosen and read once, on the first call; later changes to it or to the
  // environment variable do not reach this library.
  static const PartsLibrary library = [] {
    auto built = build_parts_library(library_dir(), [](std::string_view message) {
      library_log().warn("{}", message);
    });
    if (!built) stop_program(built.error().message());
    return std::move(*built);
  }();
  return library;
}

const OptionsMap& part_settings_map() {
  static const OptionsMap settings = [] {
    auto parsed = parse_options_file();
    if (!parsed) stop_program(parsed.error().message());
    return std::move(*parsed);
  }();
  return settings;
}

std::filesystem::path library_dir() {
  // A variable set to an empty string counts as unset.
  if (const char* dir = std::getenv("QUORVEL_LIBRARY_DIR"); dir != nullptr && *dir != '\0') {
    return std::filesystem::path(dir);
  }
  return core::data_dir() / "library";
}

const Part* find_part(std::string_view id) { return find_part(parts_library(), id); }

std::optional<std::string> part_page_text(const PartsLibrary& library, std::string_view id) {
  const Part* part = find_part(library, id);
  if (part == nullptr || part->page_text.empty()) return std::nullopt;
  return part->page_text;
}

std::vector<PartOption> options_of_part(const PartsLibrary& library, const OptionsMap& settings,
                                        std::string_view id) {
  std::vector<PartOption> out;
  if (const auto it = settings.find(std::string(id)); it != settings.end()) out = it->second;
  if (const Part* part = find_part(library, id)) {
    for (const auto& own : part->options) {
      // A part's own option replaces a shared one with the same prop and moves to the end: shared
      // a, b with own a gives b, then the part's a. An id unknown to both sources yields an empty
      // list.
      std::erase_if(out, [&](const PartOption& o) { return o.prop == own.prop; });
      out.push_back(own);
    }
  }
  return out;
}

std::vector<PartOption> options_of_part(std::string_view id) {
  return options_of_part(parts_library(), part_settings_map(), id);
}

OptionsMap all_part_options(const PartsLibrary& library, const OptionsMap& settings) {
  OptionsMap out;
  for (const auto& part : library.parts) {
    // Parts without options of their own get no entry, even when the settings hold some for their
    // id.
    if (!part.options.empty()) out[part.id] = options_of_part(library, settings, part.id);
  }
  return out;
}

OptionsMap all_part_options() { return all_part_options(parts_library(), part_settings_map()); }

std::uint8_t part_sort_key(const PartsLibrary& library, std::string_view id) {
  const Part* part = find_part(library, id);
  if (part != nullptr && (part->level == "control" || part->level == "visual")) return part->rank;
  return 9;
}

void place_parts_in_rows(const PartsLibrary& library, std::vector<core::WidgetNode>& widgets,
                         std::uint16_t start_row) {
  if (widgets.empty()) return;
  // Rows and columns count from 1, so a start row of 0 is treated as 1. The sums run in 32 bits to
  // keep them from wrapping before they are narrowed below.
  std::uint32_t row = start_row == 0 ? 1 : start_row;
  std::uint32_t col = 1;
  std::uint32_t tallest = 1;
  for (auto& w : widgets) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const Part* part = find_part(library, w.widget_type);
    // Controls and visuals take the library's span, overwriting what the widget carried; anything
    // else keeps its own, limited to 1 to 12 columns and at least one row.
    if (part != nullptr && (part->level == "control" || part->level == "visual")) {
      width = part->span[0];
      height = part->span[1];
    } else {
      width = std::clamp<std::uint32_t>(w.grid.col_span, 1, 12);
      height = std::max<std::uint32_t>(w.grid.row_span, 1);
    }
    // An exact fit stays: column 7 with width 6 ends at 12. After a widget 8 wide and 3 high at
    // row 2, one 6 wide would end at 14, so it moves to row 5, column 1, below the tallest widget
    // of the row it left.
    if (col + width - 1 > 12) {
      row += tallest;
      col = 1;
      tallest = 1;
    }
    w.grid.row = static_cast<std::uint16_t>(std::min<std::uint32_t>(row, 0xFFFF));
    w.grid.col = static_cast<std::uint8_t>(std::min<std::uint32_t>(col, 0xFF));
    w.grid.col_span = static_cast<std::uint8_t>(width);
    w.grid.row_span = static_cast<std::uint8_t>(height);
    tallest = std::max(tallest, height);
    col += width;
  }
}

void place_parts_in_rows(std::vector<core::WidgetNode>& widgets, std::uint16_t start_row) {
  place_parts_in_rows(parts_library(), widgets, start_row);
}

}  // namespace quorvel::library
