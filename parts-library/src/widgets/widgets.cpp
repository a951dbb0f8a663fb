// Widgets from chosen library parts and the list operations built on them.

#include "quorvel/library/widgets.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "quorvel/library/collectors.hpp"
#include "quorvel/library/orderings.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/library/key_text.hpp"
#include "quorvel/library/library.hpp"

namespace quorvel::library {

namespace {

namespace json = core::json;
namespace unicode = core::unicode;
using core::WidgetNode;

// Applied before a missing table and banner are added, so a single page can reach eleven parts
// before repeats are removed.
constexpr std::size_t kOnePageParts = 9;
constexpr std::size_t kPartsPerPage = 8;
// Limits how many of the given parts one append call looks at, counting those it then skips.
constexpr std::size_t kAppendedParts = 6;

std::string_view list_key(bool activities) { return activities ? "activities" : "expenses"; }
// Goes with list_key: the two joined by a dot, as in "expenses.amount", are the text that
// widget_for_part looks for in a formula.
std::string_view amount_column(bool activities) { return activities ? "cost" : "amount"; }

// The part id after its last ".", which names the widget ids of the part.
std::string_view id_tail(std::string_view kind) {
  const auto dot = kind.rfind('.');
  return dot == std::string_view::npos ? kind : kind.substr(dot + 1);
}

// For "viz.bar" and 3 this gives "w_bar_3". Kinds that share a tail differ only by the number, so
// the number has to be chosen to keep ids apart.
std::string widget_id(std::string_view kind, std::size_t number) {
  return fmt::format("w_{}_{}", id_tail(kind), number);
}

std::string_view metric_title(std::string_view shows) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTitles = {{
      {"gst", "GST included"},
      {"total", "Total"},
      {"count", "Number of rows"},
      {"lowest", "Lowest"},
      {"highest", "Highest"},
      {"average", "Average"},
  }};
  for (const auto& [key, title] : kTitles) {
    if (key == shows) return title;
  }
  // Also reached for "none", which summary_kind turns into a total, so title and formula agree.
  return "Total";
}

std::string_view default_title(std::string_view kind, std::string_view shows) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTitles = {{
      {"viz.bar", "By category"},
      {"viz.line", "Over time"},
      {"viz.donut", "Share by category"},
      {"viz.progress", "Budget used"},
      {"data.grid", "Rows"},
      {"data.map", "Route map"},
      {"data.pivot", "Totals by group"},
      {"data.kanban", "Status board"},
      {"data.timeline", "Timeline"},
      {"data.calendar", "Calendar"},
      {"data.checklist", "Checklist"},
      {"data.comparator", "Side by side"},
      {"data.invoice_preview", "Invoice preview"},
      {"layout.card", "Notes"},
      {"text.heading", "Section"},
      {"text.callout", "Notice"},
      {"media.gallery", "Photos"},
      {"media.dropzone", "Drop files here"},
      {"action.export", "Save or print"},
  }};
  // A metric's title depends on what it shows, so it is settled before the table of kinds is
  // searched.
  if (kind == "viz.metric") return metric_title(shows);
  for (const auto& [key, title] : kTitles) {
    if (key == kind) return title;
  }
  return "Overview";
}

// The summary a pivot table shows: named by the part, else read from how
// its title begins.
std::optional<std::string_view> pivot_aggregation(std::string_view shows, std::string_view title) {
  // The views returned here and below point at string literals, so they stay valid after the
  // function ends, unlike a view into the lowered title.
  for (std::string_view named : {"count", "lowest", "average", "highest"}) {
    if (shows == named) return named;
  }
  // Tried from the top, and the first match wins. The trailing space in "top " keeps "Topics" from
  // counting as highest, while "Top cities" does.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kPrefixes = {{
      {"average", "average"},
      {"mean ", "average"},
      {"count", "count"},
      {"number of", "count"},
      {"how many", "count"},
      {"highest", "highest"},
      {"best ", "highest"},
      {"top ", "highest"},
      {"lowest", "lowest"},
      {"cheapest", "lowest"},
  }};
  const std::string lower = unicode::to_lower(title);
  for (const auto& [prefix, agg] : kPrefixes) {
    if (std::string_view(lower).starts_with(prefix)) return agg;
  }
  return std::nullopt;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // The search goes on after the inserted text, so a replacement that contains the searched text,
  // such as "expenses.amount" to "expenses.amount_net", does not loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

ChosenPart plain_part(std::string_view kind) {
  ChosenPart part;
  part.kind = std::string(kind);
  return part;
}

bool has_kind(std::span<const ChosenPart> parts, std::string_view kind) {
  return std::any_of(parts.begin(), parts.end(), [&](const ChosenPart& p) { return p.kind == kind; });
}

// Keeps the first part of the kind and drops the later ones.
std::string_view summary_kind(std::string_view shows) {
  // A figure asked to show nothing still needs a formula, so it gets the one for the total.
  return shows == "none" ? "total" : shows;
}

std::uint32_t bottom_of(const WidgetNode& w) {
  // Widened before adding so the sum cannot wrap. The result is the first row below the widget:
  // row 3 with a span of 2 gives 5.
  return static_cast<std::uint32_t>(w.grid.row) + static_cast<std::uint32_t>(w.grid.row_span);
}

// Rows are stored in 16 bits; a plain cast would turn 65536 into 0, whereas this stops at 65535.
std::uint16_t clamp_row(std::uint32_t row) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(row, 0xFFFF)); }

}  // namespace

// Turns one chosen part into a widget in three steps: title, then binding key by kind, then the
// column and summary it works on. The id is taken as given, so keeping ids unique is up to the
// caller.
WidgetNode widget_for_part(const PartsLibrary& library, const ChosenPart& part, std::string_view id, bool activities,
                           std::string_view banner_title, std::string_view banner_subtitle) {
  WidgetNode widget;
  widget.id = std::string(id);
  widget.widget_type = part.kind;
  widget.title = part.title.empty() ? std::string(default_title(part.kind, part.shows)) : part.title;
  // A banner title that is not blank wins even over a title chosen for the part itself.
  if (part.kind == "text.banner" && !unicode::trim(banner_title).empty()) widget.title = std::string(banner_title);
  widget.title_locked = false;
  // Only a starting size; the page builders below hand their widgets to place_parts_in_rows
  // afterwards.
  widget.grid = core::WidgetGridRect{1, 1, 6, 2};
  widget.props = json::Value::object();

  const std::string_view kind = part.kind;
  if (kind == "text.banner") {
    widget.binding_key = "subtitle";
    widget.props["eyebrow"] = "Overview";
    widget.props["subtitle"] = banner_line(banner_subtitle);
  } else if (kind == "layout.card") {
    // The widget id is part of the key so that two cards on one tool keep separate notes, for
    // example "notes_w_card_3".
    widget.binding_key = fmt::format("notes_{}", id);
    widget.props["description"] = "";
  } else if (kind == "text.heading") {
    widget.binding_key = "section_subtitle";
    widget.props["subtitle"] = "";
    widget.props["badge"] = "";
  } else if (kind == "text.callout") {
    widget.binding_key = "callout_message";
  } else if (kind == "viz.progress") {
    widget.binding_key = "budget_total";
  } else if (kind == "viz.metric") {
    widget.binding_key = std::string(list_key(activities));
  } else if (const Part* found = find_part(library, kind);
             found != nullptr && found->reads == "own" && !found->key.empty()) {
    // Inputs get the widget id added, so key "rate" on "w_number_2" becomes "rate_w_number_2" and
    // two inputs of the same kind do not share a value. Other parts with their own key use it as
    // it stands.
    widget.binding_key = kind.starts_with("input.") ? fmt::format("{}_{}", found->key, id) : found->key;
  } else {
    widget.binding_key = std::string(list_key(activities));
  }

  const std::string_view column = unicode::trim(part.of);
  if (kind == "viz.metric") {
    if (auto formula = summary_formula_text(summary_kind(part.shows), activities)) {
      if (!column.empty()) {
        // The formula text is written for the usual amount column, and a chosen column is swapped
        // in: with the column "tax", "expenses.amount" becomes "expenses.tax". If no formula comes
        // back, the widget's formula is left alone.
        replace_all(*formula, fmt::format("{}.{}", list_key(activities), amount_column(activities)),
                    fmt::format("{}.{}", list_key(activities), column));
      }
      widget.formula = std::move(*formula);
    }
  } else if (!column.empty()) {
    // Other kinds have no formula here, so the chosen column travels in the props instead.
    widget.props["value_field"] = std::string(column);
  }

  if (kind == "data.pivot") {
    // Uses the finished title, which may be the default. "Totals by group" matches no prefix, so
    // agg is then left unset.
    if (auto agg = pivot_aggregation(part.shows, widget.title)) widget.props["agg"] = std::string(*agg);
  }
  return widget;
}

WidgetNode widget_for_part(const ChosenPart& part, std::string_view id, bool activities, std::string_view banner_title,
                           std::string_view banner_subtitle) {
  return widget_for_part(parts_library(), part, id, activities, banner_title, banner_subtitle);
}

// Builds a one-page tool: cut to the limit, add a missing table and banner, drop repeats, sort,
// make the widgets, then place them. No parts gives nullopt rather than a page with just a banner
// and a table.
std::optional<std::vector<WidgetNode>> order_page_parts(const PartsLibrary& library, std::span<const ChosenPart> parts,
                                                        bool activities, std::string_view banner_title,
                                                        std::string_view banner_subtitle) {
  if (parts.empty()) return std::nullopt;
  std::vector<ChosenPart> chosen(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(
                                                                     std::min(parts.size(), kOnePageParts)));
  // Looked for after the cut, so a table chosen in tenth place is lost along with its title and a
  // plain one stands in for it.
  if (!has_kind(chosen, "data.grid")) chosen.push_back(plain_part("data.grid"));
  if (!has_kind(chosen, "text.banner")) chosen.push_back(plain_part("text.banner"));
  std::vector<std::string> kept_kinds;
  keep_first_grid_and_banner(chosen, kept_kinds);
  // One figure per summary of a column.
  std::vector<std::string> figures;
  dedupe_metric_choices(chosen, figures);

  // Sorting comes before the widgets are made and placed, so the order chosen here is what those
  // steps work from.
  sort_parts_by_kind(library, chosen);
  std::vector<WidgetNode> widgets =
      collect_dotted_parts(library, chosen, {activities, banner_title, banner_subtitle});
  place_parts_in_rows(library, widgets, 1);
  return widgets;
}

std::optional<std::vector<WidgetNode>> order_page_parts(std::span<const ChosenPart> parts, bool activities,
                                                        std::string_view banner_title,
                                                        std::string_view banner_subtitle) {
  return order_page_parts(parts_library(), parts, activities, banner_title, banner_subtitle);
}

std::vector<WidgetNode> page_widgets_from_parts(const PartsLibrary& library, std::span<const ChosenPage> pages,
                                                bool activities, std::string_view banner_title,
                                                std::string_view banner_subtitle, bool add_table) {
  // Works on a copy, since parts are trimmed and added below while the caller's pages must stay as
  // they are.
  std::vector<ChosenPage> work(pages.begin(), pages.end());
  bool any_table = false;
  // page_has_table starts afresh for each page, while any_table carries over from page to page.
  // The latter decides below whether a table has to be added.
  for (auto& page : work) {
    bool page_has_table = false;
    trim_page_banners_and_grids(page.parts, page_has_table, any_table);
  }
  std::vector<WidgetNode> result;
  // Also guards the front() call that follows, which needs at least one page.
  if (work.empty()) return result;
  work.front().parts.push_back(plain_part("text.banner"));
  if (add_table && !any_table) work.front().parts.push_back(plain_part("data.grid"));

  for (const auto& page : work) {
    std::vector<ChosenPart> chosen(page.parts.begin(), page.parts.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                                page.parts.size(), kPartsPerPage)));
    sort_parts_by_kind(library, chosen);
    std::vector<WidgetNode> made =
        collect_page_part_widgets(library, chosen, {activities, banner_title, banner_subtitle}, result.size());
    // Each page is laid out from row 1 by itself, so widgets of different pages can hold the same
    // cells; the page set below tells them apart.
    place_parts_in_rows(library, made, 1);
    for (auto& w : made) {
      set_widget_page(w, page.page);
      result.push_back(std::move(w));
    }
  }
  return result;
}

std::vector<WidgetNode> page_widgets_from_parts(std::span<const ChosenPage> pages, bool activities,
                                                std::string_view banner_title, std::string_view banner_subtitle,
                                                bool add_table) {
  return page_widgets_from_parts(parts_library(), pages, activities, banner_title, banner_subtitle, add_table);
}

// Adds parts below the existing widgets, which keep their ids and places. Only the added ones go
// through place_parts_in_rows.
void append_menu_parts(const PartsLibrary& library, std::vector<WidgetNode>& widgets, std::span<const ChosenPart> parts,
                       bool activities) {
  if (parts.empty()) return;
  std::uint32_t start_row = 1;
  if (!widgets.empty()) {
    start_row = 0;
    // Finds the lowest edge over all the widgets, since the last in the list need not be the
    // lowest. Rows 1 and 3 with spans 2 and 4 end at 3 and 7, so the new parts start at row 7.
    for (const auto& w : widgets) start_row = std::max(start_row, bottom_of(w));
  }

  std::unordered_set<std::string> ids;
  std::unordered_set<std::string> types;
  for (const auto& w : widgets) {
    ids.insert(w.id);
    types.insert(w.widget_type);
  }
  std::vector<WidgetNode> added;
  for (const ChosenPart& part : parts.first(std::min(parts.size(), kAppendedParts))) {
    // A tool has one banner and one table.
    if ((part.kind == "text.banner" || part.kind == "data.grid") && types.contains(part.kind)) continue;
    // Starts from the count so far plus one, but after a removal that number may still be in use,
    // so it is raised until the id is free. With two widgets left and "w_bar_3" taken, a new bar
    // becomes "w_bar_4".
    std::size_t number = widgets.size() + added.size() + 1;
    std::string id = widget_id(part.kind, number);
    while (ids.contains(id)) id = widget_id(part.kind, ++number);
    added.push_back(widget_for_part(library, part, id, activities, {}, {}));
    // Recorded at once, as is the kind below, so later parts of the same call are checked against
    // this one too. The id is moved only after the widget has been made from it.
    ids.insert(std::move(id));
    types.insert(part.kind);
  }
  place_parts_in_rows(library, added, clamp_row(start_row));
  for (auto& w : added) widgets.push_back(std::move(w));
}

void append_menu_parts(std::vector<WidgetNode>& widgets, std::span<const ChosenPart> parts, bool activities) {
  append_menu_parts(parts_library(), widgets, parts, activities);
}

// Lays the widgets out from left to right over twelve columns in list order, replacing their rows
// and columns. The page property is not consulted, so widgets of several pages would flow as one
// list.
void flow_widget_grid(std::vector<WidgetNode>& widgets) {
  std::uint32_t row = 1;
  std::uint32_t column = 1;
  std::uint32_t tallest = 1;
  for (auto& w : widgets) {
    // Brings the width into 1 to 12, so any widget fits on an empty row and a span of zero still
    // takes up a column.
    const std::uint32_t width = std::clamp<std::uint32_t>(w.grid.col_span, 1, 12);
    const std::uint32_t height = std::max<std::uint32_t>(w.grid.row_span, 1);
    // column is the next free one, so 13 means a full row. Two widgets of width 6 fill it (7 + 6 =
    // 13); a third of width 4 gives 17 and wraps. If the first two are 2 and 3 high, it starts at
    // row 1 + 3 = 4.
    if (column + width > 13) {
      row += tallest;
      column = 1;
      tallest = height;
    } else {
      tallest = std::max(tallest, height);
    }
    w.grid.col = static_cast<std::uint8_t>(column);
    w.grid.row = clamp_row(row);
    w.grid.col_span = static_cast<std::uint8_t>(width);
    w.grid.row_span = static_cast<std::uint8_t>(height);
    column += width;
  }
}

// Empty text means no page was set, and also covers props that are not an object or a page that is
// not a string.
std::string widget_page(const WidgetNode& widget) {
  if (!widget.props.is_object()) return {};
  const auto found = widget.props.find("page");
  if (found == widget.props.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

void set_widget_page(WidgetNode& widget, std::string_view page) {
  // An empty name changes nothing, so it cannot be used to clear a page set earlier.
  if (page.empty()) return;
  // Props that are not an object cannot hold a key, so they are replaced by an empty object and
  // whatever they held is dropped.
  if (!widget.props.is_object()) widget.props = json::Value::object();
  widget.props["page"] = std::string(page);
}

}  // namespace quorvel::library
