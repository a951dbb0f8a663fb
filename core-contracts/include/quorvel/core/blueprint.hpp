#pragma once
// A tool's blueprint and the records it is made of, with their JSON forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"
#include "quorvel/core/records.hpp"

namespace quorvel::core {

struct WidgetGridRect {
  std::uint8_t col = 0;
  std::uint16_t row = 0;
  std::uint8_t col_span = 0;
  std::uint8_t row_span = 0;

  bool operator==(const WidgetGridRect&) const = default;
};

struct WidgetNode {
  std::string id;
  std::string widget_type;
  std::string title;
  bool title_locked = false;
  std::string binding_key;
  WidgetGridRect grid;
  json::Value props;  // null when unset
  std::optional<std::string> note;
  std::vector<PlanStep> connector_pipes;
  std::optional<std::string> formula;
};

struct RegionAnnotation {
  std::string id;
  std::string title;
  std::string note;
  std::vector<std::string> widget_ids;
  WidgetGridRect bounds;

  bool operator==(const RegionAnnotation&) const = default;
};

struct DeterministicFormula {
  std::string id;
  std::string target_state_key;
  std::string expression;
  std::string description;

  bool operator==(const DeterministicFormula&) const = default;
};

struct ToolPage {
  std::string id;
  std::string title;
  std::string show_as = "tab";

  bool operator==(const ToolPage&) const = default;
};

struct ToolIcon {
  std::string glyph;
  std::string color;
  std::string image;

  bool operator==(const ToolIcon&) const = default;
};

struct AppTheme {
  std::string id;
  std::string name;
  std::string canvas_bg;
  std::string card_bg;
  std::string text_color;
  std::string muted_color;
  std::string accent_color;
  std::string border_color;
  std::string font_family;
  std::string border_radius;
  json::Value style;  // null: left out of the written form
};

struct AppBlueprint {
  std::string app_id;
  std::string title;
  std::string description;
  BlueprintMode mode = BlueprintMode::Draft;
  AppTheme theme;  // readers give the default look when absent
  std::string global_prompt;
  std::vector<WidgetNode> widgets;
  std::vector<RegionAnnotation> regions;
  std::vector<PlanStep> connector_pipes;
  std::vector<DeterministicFormula> deterministic_formulas;
  json::Value state_schema;
  std::vector<ToolPage> pages;
  std::optional<ToolIcon> icon;
  bool notify_flagged = false;
  bool shared_on_network = false;
  std::string share_code;
  std::string updated_at;
};

AppTheme default_app_theme();
std::string default_show_as();

// Strict equality of records that hold JSON values (json_equal on those).
bool records_equal(const WidgetNode& a, const WidgetNode& b);
bool records_equal(const AppTheme& a, const AppTheme& b);
bool records_equal(const AppBlueprint& a, const AppBlueprint& b);

// ---- JSON forms --------------------------------------------------------------
Result<std::string> app_blueprint_to_json(const AppBlueprint& bp);
Result<std::string> app_blueprint_to_json_pretty(const AppBlueprint& bp);
// The whole text of blueprint.json: whitespace around the record, nothing else.
Result<AppBlueprint> app_blueprint_from_json(std::string_view text);
// The same for the stored file, where an object that names a key twice (in a
// part's settings, say) is refused: the member read would hide the other,
// and the next save would drop it.
Result<AppBlueprint> app_blueprint_from_slice(std::string_view text);
json::Value app_blueprint_to_value(const AppBlueprint& bp);
Result<AppBlueprint> app_blueprint_from_value(const json::Value& value);

// Every member is present: an absent note or formula is null, an empty list
// an empty array. For comparing snapshots of a part list by value.
json::Value widget_node_to_value(const WidgetNode& v);
json::Value grid_rect_to_value(const WidgetGridRect& v);

Result<std::string> widget_node_to_json(const WidgetNode& v);
Result<std::string> widget_node_to_json_pretty(const WidgetNode& v);
Result<WidgetNode> widget_node_from_json(std::string_view text);
Result<WidgetNode> widget_node_from_value(const json::Value& value);

Result<std::string> grid_rect_to_json(const WidgetGridRect& v);
Result<std::string> grid_rect_to_json_pretty(const WidgetGridRect& v);
Result<WidgetGridRect> grid_rect_from_json(std::string_view text);
Result<WidgetGridRect> grid_rect_from_value(const json::Value& value);

Result<std::string> region_annotation_to_json(const RegionAnnotation& v);
Result<std::string> region_annotation_to_json_pretty(const RegionAnnotation& v);
Result<RegionAnnotation> region_annotation_from_json(std::string_view text);
Result<RegionAnnotation> region_annotation_from_value(const json::Value& value);

Result<std::string> deterministic_formula_to_json(const DeterministicFormula& v);
Result<std::string> deterministic_formula_to_json_pretty(const DeterministicFormula& v);
Result<DeterministicFormula> deterministic_formula_from_json(std::string_view text);
Result<DeterministicFormula> deterministic_formula_from_value(const json::Value& value);

Result<std::string> app_theme_to_json(const AppTheme& v);
Result<std::string> app_theme_to_json_pretty(const AppTheme& v);
Result<AppTheme> app_theme_from_json(std::string_view text);
Result<AppTheme> app_theme_from_value(const json::Value& value);

Result<std::string> tool_icon_to_json(const ToolIcon& v);
Result<std::string> tool_icon_to_json_pretty(const ToolIcon& v);
Result<ToolIcon> tool_icon_from_json(std::string_view text);
Result<ToolIcon> tool_icon_from_value(const json::Value& value);

Result<std::string> tool_page_to_json(const ToolPage& v);
Result<std::string> tool_page_to_json_pretty(const ToolPage& v);
Result<ToolPage> tool_page_from_json(std::string_view text);
Result<ToolPage> tool_page_from_value(const json::Value& value);

// Building blocks for records that hold a blueprint (events, pages). The
// readers exist for json::TextSource and json::ValueSource.
void write_app_blueprint(json::Writer& w, const AppBlueprint& bp);
// Its members alone, for an answer that carries more beside them.
void write_app_blueprint_members(json::Writer& w, const AppBlueprint& bp);
void write_app_theme(json::Writer& w, const AppTheme& theme);
void write_tool_icon(json::Writer& w, const ToolIcon& icon);
template <class Src>
bool read_app_blueprint(Src& src, AppBlueprint& out);
template <class Src>
bool read_app_theme(Src& src, AppTheme& out);

}  // namespace quorvel::core
