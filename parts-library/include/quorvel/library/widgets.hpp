#pragma once
// Turning library parts chosen for a tool into placed widgets: one widget per
// part, the widget lists of new tools of one or several pages, parts added
// below an existing tool, a plain re-flow of a tool's grid, and the page a
// widget sits on. Pure computations over records in memory.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/blueprint.hpp"
#include "quorvel/library/parts_library.hpp"

namespace quorvel::library {

// A part chosen for a tool before it has a widget.
struct ChosenPart {
  std::string kind;           // the part id, such as "viz.metric"
  std::string title;          // wanted title; may be empty
  std::string shows = "none"; // summary of a figure part
  std::string of;             // the column the part shows; may be empty
};

// The chosen parts of one page of a tool.
struct ChosenPage {
  std::string page;
  std::vector<ChosenPart> parts;
};

// `activities` names the tool's shared list: "activities"/"cost" when set,
// "expenses"/"amount" otherwise. The banner texts are used by "text.banner"
// only; callers other than the page builders pass empty texts.
core::WidgetNode widget_for_part(const PartsLibrary& library, const ChosenPart& part, std::string_view id,
                                 bool activities, std::string_view banner_title, std::string_view banner_subtitle);
core::WidgetNode widget_for_part(const ChosenPart& part, std::string_view id, bool activities,
                                 std::string_view banner_title, std::string_view banner_subtitle);

// The widgets of a new one-page tool (with a table and a banner added when
// missing); none when there are no parts.
std::optional<std::vector<core::WidgetNode>> order_page_parts(const PartsLibrary& library,
                                                              std::span<const ChosenPart> parts, bool activities,
                                                              std::string_view banner_title,
                                                              std::string_view banner_subtitle);
std::optional<std::vector<core::WidgetNode>> order_page_parts(std::span<const ChosenPart> parts, bool activities,
                                                              std::string_view banner_title,
                                                              std::string_view banner_subtitle);

// The widgets of a new tool of several pages, page after page; `add_table`
// puts a table on the first page when no page holds one.
std::vector<core::WidgetNode> page_widgets_from_parts(const PartsLibrary& library, std::span<const ChosenPage> pages,
                                                      bool activities, std::string_view banner_title,
                                                      std::string_view banner_subtitle, bool add_table);
std::vector<core::WidgetNode> page_widgets_from_parts(std::span<const ChosenPage> pages, bool activities,
                                                      std::string_view banner_title, std::string_view banner_subtitle,
                                                      bool add_table);

// Appends widgets for (at most the first six of) the parts below everything
// the tool has; a second banner or table is not added.
void append_menu_parts(const PartsLibrary& library, std::vector<core::WidgetNode>& widgets,
                       std::span<const ChosenPart> parts, bool activities);
void append_menu_parts(std::vector<core::WidgetNode>& widgets, std::span<const ChosenPart> parts, bool activities);

// Lays every widget out again, in list order, on twelve columns, each with
// its own span.
void flow_widget_grid(std::vector<core::WidgetNode>& widgets);

// The text under props "page"; empty when there is none.
std::string widget_page(const core::WidgetNode& widget);
// Writes props "page"; an empty page id changes nothing.
void set_widget_page(core::WidgetNode& widget, std::string_view page);

}  // namespace quorvel::library
