// The passes that put a tool's widget list in order after a build.

#include "quorvel/library/tidy.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/word_phrases.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/library.hpp"
#include "quorvel/library/widgets.hpp"

namespace quorvel::library {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;
using core::WidgetNode;

// The type of a box that has been drawn but not yet turned into a real part.
constexpr std::string_view kDrawnBox = "sketch.box";
constexpr std::size_t kTitleFromWordsChars = 40;

// The same name serves as the binding key of widgets and as the list name inside formulas.
std::string_view list_key(bool activities) { return activities ? "activities" : "expenses"; }

// Views show data kept elsewhere. Finding one in a tool without a grid is what makes
// tidy_tool_widgets add a grid.
bool is_view(const WidgetNode& w) {
  return w.widget_type.starts_with("viz.") || w.widget_type == "data.timeline" || w.widget_type == "data.pivot";
}

bool contains(std::span<const std::string> ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Unlike is_word_char this takes the underscore too, so a name is not matched inside a longer one
// such as "my_expenses".
bool is_key_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return unicode::is_alphabetic(c) || unicode::is_numeric(c);
}

bool is_letter_or_digit(char32_t c) { return c != '_' && is_key_char(c); }

// The code point that ends just before byte `end`.
char32_t code_point_before(std::string_view text, std::size_t end) {
  // Needs end above 0, since end - 1 would wrap. Bytes of the form 10xxxxxx continue a UTF-8
  // character, so the loop steps back over them to its first byte.
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return unicode::decode_at(text, start);
}

// The callers here pass non-empty text only.
char32_t first_code_point(std::string_view text) {
  std::size_t pos = 0;
  return unicode::decode_at(text, pos);
}

// The kind names a part in the library, and shows names the summary it displays, or "none". The
// span refers to constant arrays that last as long as the program.
struct PhraseList {
  std::string_view kind;
  std::string_view shows;
  std::span<const std::string_view> phrases;
};

// The order of phrases within one list does not matter, as each gives the same kind. The order of
// the lists in kPhraseLists does.
constexpr std::array<std::string_view, 5> kDonut = {"donut", "pie", "share of", "split by", "proportion"};
constexpr std::array<std::string_view, 7> kLine = {"over time", "trend",     "line chart", "by month",
                                                   "by week",   "per month", "each month"};
constexpr std::array<std::string_view, 6> kBar = {"chart", "graph", "bars", "by category", "by type", "compare"};
constexpr std::array<std::string_view, 6> kChecklist = {"tick", "checklist", "to do", "to-do", "todo", "packing list"};
// Tried before the total phrases, so "total number of guests" becomes a count and not a sum.
constexpr std::array<std::string_view, 3> kCount = {"how many", "number of", "count"};
constexpr std::array<std::string_view, 3> kAverage = {"average", "mean", "typical"};
constexpr std::array<std::string_view, 1> kGst = {"gst"};
constexpr std::array<std::string_view, 5> kHighest = {"highest", "largest", "biggest", "most expensive", "maximum"};
constexpr std::array<std::string_view, 6> kLowest = {"lowest", "smallest", "cheapest", "least", "minimum", "soonest"};
constexpr std::array<std::string_view, 7> kTotal = {"total", "sum", "owed", "owing", "spent", "balance", "how much"};
// Tried after the total phrases, so "total budget" becomes a metric and "budget" alone a progress
// widget.
constexpr std::array<std::string_view, 3> kProgress = {"budget", "progress", "target"};
constexpr std::array<std::string_view, 6> kDropzone = {"drop", "upload", "attach", "import", "receipts go", "files"};
constexpr std::array<std::string_view, 3> kGallery = {"photo", "picture", "image"};
constexpr std::array<std::string_view, 1> kCalendar = {"calendar"};
constexpr std::array<std::string_view, 3> kTimeline = {"timeline", "in date order", "schedule"};
constexpr std::array<std::string_view, 3> kKanban = {"board", "status column", "kanban"};
constexpr std::array<std::string_view, 2> kMap = {"map", "route"};
constexpr std::array<std::string_view, 4> kExport = {"print", "export", "save as", "download"};
// These general words come near the end, so "list with a photo" asks for a gallery and not a grid.
constexpr std::array<std::string_view, 11> kGrid = {"list",    "table",    "rows",      "log",          "record",
                                                    "register", "each with", "who is", " with the ", " with their ",
                                                    " and who "};
constexpr std::array<std::string_view, 3> kHeading = {"title", "heading", "name of"};

// Tried in order; the first list with a phrase in the words wins.
constexpr std::array<PhraseList, 20> kPhraseLists = {{
    {"viz.donut", "none", kDonut},
    {"viz.line", "none", kLine},
    {"viz.bar", "none", kBar},
    {"data.checklist", "none", kChecklist},
    {"viz.metric", "count", kCount},
    {"viz.metric", "average", kAverage},
    {"viz.metric", "gst", kGst},
    {"viz.metric", "highest", kHighest},
    {"viz.metric", "lowest", kLowest},
    {"viz.metric", "total", kTotal},
    {"viz.progress", "none", kProgress},
    {"media.dropzone", "none", kDropzone},
    {"media.gallery", "none", kGallery},
    {"data.calendar", "none", kCalendar},
    {"data.timeline", "none", kTimeline},
    {"data.kanban", "none", kKanban},
    {"data.map", "none", kMap},
    {"action.export", "none", kExport},
    {"data.grid", "none", kGrid},
    {"text.heading", "none", kHeading},
}};

// A short title from a drawn box's words: the first line, trimmed, at most
// 40 characters, without trailing marks, its first character upper-cased.
std::string title_from_words(std::string_view words) {
  // Without a newline, find gives npos and the whole text is the line. "guest list:" followed by
  // more lines gives "Guest list".
  std::string_view line = words.substr(0, words.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  line = unicode::clip_chars(unicode::trim(line), kTitleFromWordsChars);
  // Drops whole characters from the end until a letter or digit is last. Marks at the start stay,
  // and a line made only of marks ends up empty.
  while (!line.empty() && !is_letter_or_digit(code_point_before(line, line.size()))) {
    std::size_t start = line.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    line = line.substr(0, start);
  }
  // Must come before the first character is decoded, as an empty line has none.
  if (line.empty()) return {};
  std::size_t first_end = 0;
  unicode::decode_at(line, first_end);
  // The upper-case form can take a different number of bytes, so the title is built anew instead
  // of changed in place.
  std::string title = unicode::to_upper(line.substr(0, first_end));
  title += line.substr(first_end);
  return title;
}

}  // namespace

// Replaces a name in a formula only where it stands by itself. Changing "expenses." to "rows_p2."
// turns SUM(expenses.amount) into SUM(rows_p2.amount) and leaves my_expenses.amount alone.
std::string replace_whole_references(std::string_view formula, std::string_view from, std::string_view to) {
  // Empty text would be found at each position, so the formula is returned as it is.
  if (from.empty()) return std::string(formula);
  // An edge is checked only when the searched text has a key character there. "expenses." ends in
  // a dot, so a field name may follow it directly, and "(expenses)" needs neither check.
  const bool check_before = is_key_char(first_code_point(from));
  const bool check_after = is_key_char(code_point_before(from, from.size()));
  std::string out;
  out.reserve(formula.size());
  std::size_t copied = 0;
  // The search moves on by one byte, so a rejected match does not hide one that overlaps it.
  for (std::size_t at = formula.find(from); at != std::string_view::npos; at = formula.find(from, at + 1)) {
    // Skips a match that begins inside text already replaced.
    if (at < copied) continue;
    if (check_before && at > 0) {
      const char32_t before = code_point_before(formula, at);
      // A dot in front means the name is a field of something else, as in trip.expenses, and must
      // stay.
      if (is_key_char(before) || before == '.') continue;
    }
    const std::size_t end = at + from.size();
    if (check_after && end < formula.size() && is_key_char(first_code_point(formula.substr(end)))) continue;
    out.append(formula.substr(copied, at - copied));
    out.append(to);
    // Everything before this point is already in the output; the text from here on is copied with
    // the next match or at the end.
    copied = end;
  }
  out.append(formula.substr(copied));
  return out;
}

// Gives the ids a change may touch. Global and single-widget scopes follow the tool's widget
// order, a region its own order. An unknown region or widget gives an empty list.
std::vector<std::string> widgets_in_patch_scope(const core::AppBlueprint& tool, const core::PatchScope& scope) {
  std::vector<std::string> ids;
  const auto has_widget = [&](std::string_view id) {
    return std::any_of(tool.widgets.begin(), tool.widgets.end(), [&](const WidgetNode& w) { return w.id == id; });
  };
  if (std::holds_alternative<core::PatchScope::Global>(scope.value)) {
    for (const auto& w : tool.widgets) ids.push_back(w.id);
  } else if (const auto* region = std::get_if<core::PatchScope::Region>(&scope.value)) {
    const auto found = std::find_if(tool.regions.begin(), tool.regions.end(),
                                    [&](const core::RegionAnnotation& r) { return r.id == region->region_id; });
    if (found != tool.regions.end()) {
      for (const auto& id : found->widget_ids) {
        // A region can name a widget the tool does not have, and such ids are left out.
        if (has_widget(id)) ids.push_back(id);
      }
    }
  } else if (const auto* control = std::get_if<core::PatchScope::Control>(&scope.value)) {
    for (const auto& w : tool.widgets) {
      if (w.id == control->widget_id) ids.push_back(w.id);
    }
  }
  return ids;
}

// Undoes what a build did to drawn boxes: widgets that were not in the earlier tool are removed,
// and each one that was a drawn box gets its earlier state back in full. Other widgets keep their
// new content, and an earlier widget that is now absent is not added again.
void restore_sketch_boxes(const core::AppBlueprint& before, std::vector<WidgetNode>& widgets) {
  const auto earlier = [&](std::string_view id) -> const WidgetNode* {
    // The pointer refers to the earlier tool, so erasing from the new list does not disturb it.
    const auto found = std::find_if(before.widgets.begin(), before.widgets.end(),
                                    [&](const WidgetNode& w) { return w.id == id; });
    return found == before.widgets.end() ? nullptr : &*found;
  };
  std::erase_if(widgets, [&](const WidgetNode& w) { return earlier(w.id) == nullptr; });
  for (auto& w : widgets) {
    const WidgetNode* old = earlier(w.id);
    // The test is on the earlier type, because the build may have given the widget another one.
    if (old != nullptr && old->widget_type == kDrawnBox) w = *old;
  }
}

// Picks the part a box's words ask for, taking the first list with a match. "pie chart by month"
// becomes a donut, because that list comes before the line and bar lists.
KindFromWords part_kind_from_words(std::string_view words) {
  // A phrase counts as words of its own: "accounts" asks for no count, a
  // "dashboard" for no board, "pieces" for no pie chart.
  const std::string normalised = core::words::normalised_words(words);
  for (const auto& list : kPhraseLists) {
    for (std::string_view phrase : list.phrases) {
      if (core::words::text_mentions_phrase(normalised, phrase))
        return {std::string(list.kind), std::string(list.shows)};
    }
  }
  // Words that match nothing still get a place: widget_for_sketch_box stores them as the card's
  // description.
  return {"layout.card", "none"};
}

// Swaps a drawn box for a real widget while keeping its id, grid place, note and page. When the
// kind is not in the library, or its part is neither a visual nor a control, the box is left
// untouched.
void widget_for_sketch_box(const PartsLibrary& library, WidgetNode& box, std::string_view kind, std::string_view shows,
                           std::string_view title, std::string_view column, bool activities) {
  const Part* part = find_part(library, kind);
  if (part == nullptr || (part->level != "visual" && part->level != "control")) return;
  // A box without a note counts as having empty words.
  const std::string words = box.note.value_or(std::string());

  ChosenPart chosen;
  chosen.kind = std::string(kind);
  chosen.shows = std::string(shows);
  chosen.of = std::string(column);
  // A title that is not blank wins. Otherwise only headings and cards take one from the words; for
  // other kinds the title is left unset for widget_for_part.
  if (!unicode::trim(title).empty()) {
    chosen.title = clean_first_line(title);
  } else if (kind == "text.heading" || kind == "layout.card") {
    chosen.title = title_from_words(words);
  }

  // The new widget takes over the box's id, so whatever refers to the box by id still finds it.
  WidgetNode widget = widget_for_part(library, chosen, box.id, activities, {}, {});
  widget.grid = box.grid;
  widget.note = box.note;
  set_widget_page(widget, widget_page(box));
  // The title holds at most 40 characters of the first line, so the description keeps the full
  // words.
  if (kind == "layout.card") widget.props["description"] = std::string(unicode::trim(words));
  // This has to come last: the id, grid, note and page are all read from the box before it is
  // overwritten.
  box = std::move(widget);
}

// Does the same with the shared library that parts_library() returns.
void widget_for_sketch_box(WidgetNode& box, std::string_view kind, std::string_view shows, std::string_view title,
                           std::string_view column, bool activities) {
  widget_for_sketch_box(parts_library(), box, kind, shows, title, column, activities);
}

// Gives the first row below all widgets of one page: a widget at row 3 spanning 2 rows gives 5. A
// page without widgets gives start_row, which is also the lowest possible result.
std::uint32_t page_bottom_row(std::span<const WidgetNode> widgets, std::uint32_t start_row, std::string_view page) {
  std::uint32_t bottom = start_row;
  for (const auto& w : widgets) {
    if (widget_page(w) != page) continue;
    // Both numbers are widened so that the sum has the type of bottom, as std::max needs two equal
    // types.
    bottom = std::max(bottom, static_cast<std::uint32_t>(w.grid.row) + static_cast<std::uint32_t>(w.grid.row_span));
  }
  return bottom;
}

// Works in two steps: drawn boxes with words become real widgets, then a grid is added if the tool
// shows data but has no table. The scope limits the first step only. The order matters, because a
// box that becomes a chart can call for the grid, and one that becomes a grid makes another
// needless.
void tidy_tool_widgets(const PartsLibrary& library, std::vector<WidgetNode>& widgets,
                       std::span<const std::string> scope_ids, bool add_table) {
  if (widgets.empty()) return;
  // Settled once, before any box changes, so all new widgets of this call use the same list. A box
  // that becomes a map below does not alter it.
  const bool activities = std::any_of(widgets.begin(), widgets.end(), [](const WidgetNode& w) {
    return w.binding_key == "activities" || w.widget_type == "data.map";
  });

  for (auto& w : widgets) {
    if (w.widget_type != kDrawnBox || !contains(scope_ids, w.id)) continue;
    // A box with no words gives nothing to choose from and stays as drawn.
    if (!w.note || unicode::trim(*w.note).empty()) continue;
    const KindFromWords choice = part_kind_from_words(*w.note);
    widget_for_sketch_box(library, w, choice.kind, choice.shows, {}, {}, activities);
  }

  if (!add_table) return;
  const auto first_view = std::find_if(widgets.begin(), widgets.end(), is_view);
  if (first_view == widgets.end()) return;
  // A grid on any page is enough, not only one on the page of the first view.
  if (std::any_of(widgets.begin(), widgets.end(), [](const WidgetNode& w) { return w.widget_type == "data.grid"; })) {
    return;
  }
  // The page is copied, so nothing depends on first_view once push_back may have moved the
  // widgets.
  const std::string page = widget_page(*first_view);
  // The grid goes below everything on the page of the first view, or at row 1 at the least.
  const std::uint32_t row = page_bottom_row(widgets, 1, page);

  // A number no widget of the tool uses yet: later merges go by id.
  std::size_t number = widgets.size() + 1;
  const auto taken = [&](const std::string& id) {
    return std::any_of(widgets.begin(), widgets.end(), [&](const WidgetNode& w) { return w.id == id; });
  };
  // With 4 widgets the first try is w_grid_5, then w_grid_6 if that is taken. The loop ends
  // because the tool has a finite number of ids.
  std::string id = fmt::format("w_grid_{}", number);
  while (taken(id)) id = fmt::format("w_grid_{}", ++number);

  ChosenPart table;
  table.kind = "data.grid";
  WidgetNode widget = widget_for_part(library, table, id, activities, {}, {});
  // The row is capped before the cast, since 65536 would otherwise become 0 in 16 bits.
  widget.grid = core::WidgetGridRect{1, static_cast<std::uint16_t>(std::min<std::uint32_t>(row, 0xFFFF)), 12, 3};
  set_widget_page(widget, page);
  widgets.push_back(std::move(widget));
}

// Tidies with the shared library that parts_library() returns.
void tidy_tool_widgets(std::vector<WidgetNode>& widgets, std::span<const std::string> scope_ids, bool add_table) {
  tidy_tool_widgets(parts_library(), widgets, scope_ids, add_table);
}

// Gives further pages a list of their own. The page of the first grid on the shared list keeps it;
// each other page with a grid or checklist on that list gets the key "rows_" and its page name. A
// second grid on page "p2" thus yields "rows_p2". The new keys are returned, pages with grids
// before those with only checklists.
std::vector<std::string> page_own_lists(std::vector<WidgetNode>& widgets, bool activities) {
  const std::string_view list = list_key(activities);
  std::vector<std::string> pages;
  const auto listed = [&](const std::string& page) { return std::find(pages.begin(), pages.end(), page) != pages.end(); };

  // Empty until a grid on the shared list is found; the first one in widget order decides.
  std::optional<std::string> main_page;
  for (const auto& w : widgets) {
    if (w.widget_type != "data.grid" || w.binding_key != list) continue;
    std::string page = widget_page(w);
    if (!main_page) {
      // Only one branch runs, so a page moved from here is not read afterwards.
      main_page = std::move(page);
    } else if (page != *main_page && !listed(page)) {
      pages.push_back(std::move(page));
    }
  }
  // Without a grid there is no main page to keep the shared list, so checklists alone cause no
  // split.
  if (!main_page) return {};
  // A second loop is needed because a checklist may stand before the first grid, when the main
  // page is not yet known.
  for (const auto& w : widgets) {
    if (w.widget_type != "data.checklist" || w.binding_key != list) continue;
    std::string page = widget_page(w);
    if (page != *main_page && !listed(page)) pages.push_back(std::move(page));
  }

  std::vector<std::string> keys;
  // These two forms match what summary_formula_text writes: a field as in SUM(expenses.amount) and
  // the bare list as in COUNT(expenses).
  const std::string list_dot = fmt::format("{}.", list);
  const std::string list_in_brackets = fmt::format("({})", list);
  for (const auto& page : pages) {
    std::string key = fmt::format("rows_{}", page);
    // Goes through all widgets of the page, so metrics and charts follow the grid or checklist to
    // the new list.
    for (auto& w : widgets) {
      if (widget_page(w) != page) continue;
      if (w.binding_key == list) w.binding_key = key;
      if (w.formula) {
        std::string formula = replace_whole_references(*w.formula, list_dot, fmt::format("{}.", key));
        // Works on the result of the first replacement, so a formula that uses both forms is
        // changed in both places.
        w.formula = replace_whole_references(formula, list_in_brackets, fmt::format("({})", key));
      }
    }
    keys.push_back(std::move(key));
  }
  return keys;
}

// Takes an object whose "update" array holds entries with an "id" and, if wanted, "title" and
// "shows". An entry that is malformed or names an unknown widget is skipped and the rest still
// apply. Nothing but titles and formulas is changed.
void apply_widget_updates(std::vector<WidgetNode>& widgets, const json::Value& answer, bool activities) {
  if (!answer.is_object() || widgets.empty()) return;
  const auto updates = answer.find("update");
  if (updates == answer.end() || !updates->is_array()) return;
  for (const auto& entry : *updates) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id == entry.end() || !id->is_string()) continue;
    // Widgets are found by id, and the first match is the one updated.
    const auto widget = std::find_if(widgets.begin(), widgets.end(),
                                     [&](const WidgetNode& w) { return w.id == id->get_ref<const std::string&>(); });
    if (widget == widgets.end()) continue;

    const auto title = entry.find("title");
    // A title that is missing, not text or empty after cleaning becomes an empty string, which
    // leaves the present title in place.
    const std::string cleaned =
        title != entry.end() && title->is_string() ? clean_first_line(title->get_ref<const std::string&>()) : "";
    // A locked title stays even when the entry offers a new one, but the formula below can still
    // change.
    if (!cleaned.empty() && !widget->title_locked) widget->title = cleaned;

    const auto shows = entry.find("shows");
    // "none" has no formula, so an entry without "shows" leaves the widget's formula alone.
    const std::string summary = shows != entry.end() && shows->is_string() ? shows->get<std::string>() : "none";
    if (widget->widget_type == "viz.metric" || widget->widget_type == "action.formula") {
      // The formula names the shared list. For a widget on a page with its own list,
      // page_own_lists has to run after this to move the reference to that list.
      if (auto formula = summary_formula_text(summary, activities)) widget->formula = std::move(*formula);
    }
  }
}

}  // namespace quorvel::library
