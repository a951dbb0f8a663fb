/*
 * Converts blueprints and the records nested in them between C++ structs, JSON text and
 * json::Value trees. Each record type has a key table, a reader, a streaming writer and a value
 * builder, and these four must agree on names and fields. On the way in, read_struct matches a key
 * against the table and hands its position to the reader's switch; the readers are templates, so
 * text and value trees follow the same rules. On the way out, record_io runs the writer for text,
 * while the value builders fill a tree directly. A new field has to be added to all four, and to
 * records_equal where the type has one.
 */
#include "quorvel/core/blueprint.hpp"

#include <string>
#include <utility>

#include "quorvel/core/json_read.hpp"
#include "record_io.hpp"

namespace quorvel::core {
namespace {

using json::StructShape;
using record_io::required;

// A key's position in this array is the field number that the switch in read_grid_rect receives,
// so reordering keys means renumbering the cases. The other tables below are tied to their readers
// in the same way.
constexpr std::string_view kGridKeys[] = {"col", "row", "col_span", "row_span"};
// The last argument lists, by position in the key array, the fields that must be present; here
// that is all four.
constexpr StructShape kGrid{"WidgetGridRect", kGridKeys, required({0, 1, 2, 3})};

constexpr std::string_view kWidgetKeys[] = {"id",   "widget_type", "title", "title_locked",    "binding_key",
                                            "grid", "props",       "note",  "connector_pipes", "formula"};
// Not required are title_locked (3), props (6), note (7), connector_pipes (8) and formula (9). A
// widget that lacks them still reads, and those members keep the defaults of WidgetNode.
constexpr StructShape kWidget{"WidgetNode", kWidgetKeys, required({0, 1, 2, 4, 5})};

constexpr std::string_view kRegionKeys[] = {"id", "title", "note", "widget_ids", "bounds"};
// All five keys are required, so a region without a remark still has to carry its note key, if
// only with an empty string.
constexpr StructShape kRegion{"RegionAnnotation", kRegionKeys, required({0, 1, 2, 3, 4})};

constexpr std::string_view kFormulaKeys[] = {"id", "target_state_key", "expression", "description"};
constexpr StructShape kFormula{"DeterministicFormula", kFormulaKeys, required({0, 1, 2, 3})};

constexpr std::string_view kPageKeys[] = {"id", "title", "show_as"};
// show_as (2) may be missing; read_tool_page sets its default before reading.
constexpr StructShape kPage{"ToolPage", kPageKeys, required({0, 1})};

constexpr std::string_view kIconKeys[] = {"glyph", "color", "image"};
// No field is required, so {} counts as an icon. That differs from null, which read_optional_icon
// turns into no icon.
constexpr StructShape kIcon{"ToolIcon", kIconKeys, 0};

constexpr std::string_view kThemeKeys[] = {"id",          "name",          "canvas_bg",    "card_bg",
                                           "text_color",  "muted_color",   "accent_color", "border_color",
                                           "font_family", "border_radius", "style"};
// Only style (10) may be missing. The ten others have to come with the theme itself, because
// read_app_theme does not fill gaps from default_app_theme.
constexpr StructShape kTheme{"AppTheme", kThemeKeys, required({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})};

constexpr std::string_view kBlueprintKeys[] = {"app_id",
                                               "title",
                                               "description",
                                               "mode",
                                               "theme",
                                               "global_prompt",
                                               "widgets",
                                               "regions",
                                               "connector_pipes",
                                               "deterministic_formulas",
                                               "state_schema",
                                               "pages",
                                               "icon",
                                               "notify_flagged",
                                               "shared_on_network",
                                               "share_code",
                                               "updated_at"};
// Only app_id, title, description and updated_at are required. A key put into the middle of the
// array shifts the numbers after it, so this 16 and the cases in read_app_blueprint would have to
// move along; a key added at the end leaves them alone.
constexpr StructShape kBlueprint{"AppBlueprint", kBlueprintKeys, required({0, 1, 2, 16})};

// ---- readers ------------------------------------------------------------------

template <class Src>
bool read_grid_rect(Src& src, WidgetGridRect& out) {
  // Starting from a fresh record keeps values of an earlier read out of the result when the caller
  // passes a used object. The other record readers begin the same way, which is also what gives
  // missing optional keys their defaults.
  out = WidgetGridRect{};
  return src.read_struct(kGrid, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return json::read_uint(src, out.col, json::kU8);
      // The row has the wider 16-bit bound, the other three numbers the 8-bit one: 300 fits as a
      // row but not as a column or a span.
      case 1: return json::read_uint(src, out.row, json::kU16);
      case 2: return json::read_uint(src, out.col_span, json::kU8);
      case 3: return json::read_uint(src, out.row_span, json::kU8);
      default: return true;
    }
  });
}

// Nested records and list elements are read from the same src, so one body serves both TextSource
// and ValueSource. A false from a nested reader is passed straight back as the result for that
// field.
template <class Src>
bool read_widget_node(Src& src, WidgetNode& out) {
  out = WidgetNode{};
  return src.read_struct(kWidget, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.id);
      case 1: return src.read_string(out.widget_type);
      case 2: return src.read_string(out.title);
      case 3: return src.read_bool(out.title_locked);
      case 4: return src.read_string(out.binding_key);
      case 5: return read_grid_rect(src, out.grid);
      // props is taken over as a whole JSON value; its content has no key table here and is not
      // looked into.
      case 6: return src.read_value(out.props);
      case 7: return src.read_optional_string(out.note);
      case 8: return record_io::read_vector(src, out.connector_pipes, read_plan_step<Src>);
      case 9: return src.read_optional_string(out.formula);
      default: return true;
    }
  });
}

// The widget ids are read as plain strings. Matching them to widgets is not possible at this
// point, since the reader sees only the region and not the blueprint around it.
template <class Src>
bool read_region_annotation(Src& src, RegionAnnotation& out) {
  out = RegionAnnotation{};
  return src.read_struct(kRegion, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.id);
      case 1: return src.read_string(out.title);
      case 2: return src.read_string(out.note);
      case 3: return record_io::read_vector(src, out.widget_ids, record_io::read_text_element<Src>);
      case 4: return read_grid_rect(src, out.bounds);
      default: return true;
    }
  });
}

// The expression is carried as text only; reading a formula neither parses nor evaluates it.
template <class Src>
bool read_deterministic_formula(Src& src, DeterministicFormula& out) {
  out = DeterministicFormula{};
  return src.read_struct(kFormula, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.id);
      case 1: return src.read_string(out.target_state_key);
      case 2: return src.read_string(out.expression);
      case 3: return src.read_string(out.description);
      default: return true;
    }
  });
}

template <class Src>
bool read_tool_page(Src& src, ToolPage& out) {
  out = ToolPage{};
  // Must come after the reset, which would wipe it, and before read_struct, which overwrites it if
  // the key is there. {"id":"p1","title":"Main"} thus gets the show_as "tab".
  out.show_as = default_show_as();
  return src.read_struct(kPage, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.id);
      case 1: return src.read_string(out.title);
      case 2: return src.read_string(out.show_as);
      default: return true;
    }
  });
}

// With no required keys, a partial icon such as {"glyph":"x"} is accepted, and color and image
// stay as ToolIcon{} sets them.
template <class Src>
bool read_tool_icon(Src& src, ToolIcon& out) {
  out = ToolIcon{};
  return src.read_struct(kIcon, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.glyph);
      case 1: return src.read_string(out.color);
      case 2: return src.read_string(out.image);
      default: return true;
    }
  });
}

// A blueprint's icon: null for none, anything else is read as the icon.
template <class Src>
bool read_optional_icon(Src& src, std::optional<ToolIcon>& out) {
  // Two answers come back from read_null: the return value says whether reading worked, is_null
  // whether a null was found. Mixing them up would take a read error for an icon.
  bool is_null = false;
  if (!src.read_null(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  // The optional needs a value before read_tool_icon can fill it through a reference. If that read
  // fails, out is left holding an unfinished icon, so its content counts only when true is
  // returned.
  out.emplace();
  return read_tool_icon(src, *out);
}

// ---- writers ------------------------------------------------------------------

void write_grid_rect(json::Writer& w, const WidgetGridRect& r) {
  // The writer is driven as a stream: each key call has to be followed by exactly one value. The
  // names are spelled out again here rather than taken from kGridKeys, so a renamed key must be
  // changed in both places and in grid_rect_value.
  w.begin_object();
  w.key("col");
  w.number(r.col);
  w.key("row");
  w.number(r.row);
  w.key("col_span");
  w.number(r.col_span);
  w.key("row_span");
  w.number(r.row_span);
  w.end_object();
}

void write_widget_node(json::Writer& w, const WidgetNode& n) {
  w.begin_object();
  w.key("id");
  w.string(n.id);
  w.key("widget_type");
  w.string(n.widget_type);
  w.key("title");
  w.string(n.title);
  w.key("title_locked");
  w.boolean(n.title_locked);
  w.key("binding_key");
  w.string(n.binding_key);
  w.key("grid");
  write_grid_rect(w, n.grid);
  w.key("props");
  w.value(n.props);
  // The key is written whether or not there is a note, as with formula below, so a written widget
  // has all ten keys. Only a theme's style is ever left out of the output.
  w.key("note");
  w.optional_string(n.note);
  w.key("connector_pipes");
  w.begin_array();
  for (const auto& step : n.connector_pipes) write_plan_step(w, step);
  w.end_array();
  w.key("formula");
  w.optional_string(n.formula);
  w.end_object();
}

// Writes all the keys that kRegion requires, the empty ones too; skipping an empty note or list
// would produce text that read_region_annotation could not take back.
void write_region_annotation(json::Writer& w, const RegionAnnotation& r) {
  w.begin_object();
  w.key("id");
  w.string(r.id);
  w.key("title");
  w.string(r.title);
  w.key("note");
  w.string(r.note);
  w.key("widget_ids");
  w.begin_array();
  for (const auto& id : r.widget_ids) w.string(id);
  w.end_array();
  w.key("bounds");
  write_grid_rect(w, r.bounds);
  w.end_object();
}

void write_deterministic_formula(json::Writer& w, const DeterministicFormula& f) {
  w.begin_object();
  w.key("id");
  w.string(f.id);
  w.key("target_state_key");
  w.string(f.target_state_key);
  w.key("expression");
  w.string(f.expression);
  w.key("description");
  w.string(f.description);
  w.end_object();
}

void write_tool_page(json::Writer& w, const ToolPage& p) {
  w.begin_object();
  w.key("id");
  w.string(p.id);
  w.key("title");
  w.string(p.title);
  w.key("show_as");
  w.string(p.show_as);
  w.end_object();
}

// Brackets the items itself and leaves each element to the given writer, which must write exactly
// one value. An empty list still comes out as [], so the key before it never lacks its value.
template <class T, class Write>
void write_list(json::Writer& w, const std::vector<T>& list, Write write) {
  w.begin_array();
  for (const auto& item : list) write(w, item);
  w.end_array();
}

// ---- JSON values ------------------------------------------------------------------

json::Value grid_rect_value(const WidgetGridRect& r) {
  json::Value v = json::Value::object();
  // Braces allow only a widening conversion, so the four small numbers all reach the tree as the
  // same unsigned 64-bit type, and a member changed to a signed type would stop compiling.
  v["col"] = std::uint64_t{r.col};
  v["row"] = std::uint64_t{r.row};
  v["col_span"] = std::uint64_t{r.col_span};
  v["row_span"] = std::uint64_t{r.row_span};
  return v;
}

// An unset text becomes an explicit null under its key, not a missing key. Text that is set but
// empty stays an empty string, so the two remain apart.
json::Value optional_text_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

json::Value text_list_value(const std::vector<std::string>& list) {
  // Starting from an array rather than a default value makes an empty list come out as [].
  json::Value v = json::Value::array();
  for (const auto& text : list) v.push_back(text);
  return v;
}

// The tree counterpart of write_list: to_value builds one element, and the order of the list is
// kept.
template <class T, class ToValue>
json::Value list_value(const std::vector<T>& list, ToValue to_value) {
  json::Value v = json::Value::array();
  for (const auto& item : list) v.push_back(to_value(item));
  return v;
}

// Has to give the same members as write_widget_node. The two are separate code, so a field added
// to one alone would make the text and the tree of the same widget differ.
json::Value widget_node_value(const WidgetNode& n) {
  json::Value v = json::Value::object();
  v["id"] = n.id;
  v["widget_type"] = n.widget_type;
  v["title"] = n.title;
  v["title_locked"] = n.title_locked;
  v["binding_key"] = n.binding_key;
  v["grid"] = grid_rect_value(n.grid);
  v["props"] = n.props;
  v["note"] = optional_text_value(n.note);
  v["connector_pipes"] = list_value(n.connector_pipes, plan_step_to_value);
  v["formula"] = optional_text_value(n.formula);
  return v;
}

json::Value region_annotation_value(const RegionAnnotation& r) {
  json::Value v = json::Value::object();
  v["id"] = r.id;
  v["title"] = r.title;
  v["note"] = r.note;
  v["widget_ids"] = text_list_value(r.widget_ids);
  v["bounds"] = grid_rect_value(r.bounds);
  return v;
}

json::Value deterministic_formula_value(const DeterministicFormula& f) {
  json::Value v = json::Value::object();
  v["id"] = f.id;
  v["target_state_key"] = f.target_state_key;
  v["expression"] = f.expression;
  v["description"] = f.description;
  return v;
}

json::Value tool_page_value(const ToolPage& p) {
  json::Value v = json::Value::object();
  v["id"] = p.id;
  v["title"] = p.title;
  v["show_as"] = p.show_as;
  return v;
}

json::Value tool_icon_value(const ToolIcon& i) {
  json::Value v = json::Value::object();
  v["glyph"] = i.glyph;
  v["color"] = i.color;
  v["image"] = i.image;
  return v;
}

json::Value app_theme_value(const AppTheme& t) {
  json::Value v = json::Value::object();
  v["id"] = t.id;
  v["name"] = t.name;
  v["canvas_bg"] = t.canvas_bg;
  v["card_bg"] = t.card_bg;
  v["text_color"] = t.text_color;
  v["muted_color"] = t.muted_color;
  v["accent_color"] = t.accent_color;
  v["border_color"] = t.border_color;
  v["font_family"] = t.font_family;
  v["border_radius"] = t.border_radius;
  // Follows the rule of write_app_theme, so that a theme without a style lacks the key in the tree
  // as well as in the text.
  if (!t.style.is_null()) v["style"] = t.style;
  return v;
}

}  // namespace

// Stands outside the unnamed namespace, unlike the writers for grids, widgets, regions, formulas
// and pages, so it can be called from elsewhere. A change to its keys reaches those callers as
// well as the blueprint's icon.
void write_tool_icon(json::Writer& w, const ToolIcon& i) {
  w.begin_object();
  w.key("glyph");
  w.string(i.glyph);
  w.key("color");
  w.string(i.color);
  w.key("image");
  w.string(i.image);
  w.end_object();
}

// The theme a blueprint gets when its JSON has no theme key. It fills the ten required members, so
// it can be written and read back; style is left as AppTheme sets it.
AppTheme default_app_theme() {
  AppTheme theme;
  theme.id = "clean-daylight";
  theme.name = "Clean Daylight";
  theme.canvas_bg = "#F8FAFC";
  theme.card_bg = "#FFFFFF";
  theme.text_color = "#0F172A";
  theme.muted_color = "#64748B";
  theme.accent_color = "#2563EB";
  theme.border_color = "#E2E8F0";
  theme.font_family = "Inter, system-ui, sans-serif";
  theme.border_radius = "10px";
  return theme;
}

// Keeps the fallback for show_as in one place. It is applied while reading, so a ToolPage built in
// code does not get it from here.
std::string default_show_as() {
  return "tab";
}

// ---- equality -------------------------------------------------------------------

bool records_equal(const WidgetNode& a, const WidgetNode& b) {
  // props is compared as JSON through json_equal, the other members with ==. A member left out of
  // this chain would let a change to it pass as no change.
  return a.id == b.id && a.widget_type == b.widget_type && a.title == b.title && a.title_locked == b.title_locked &&
         a.binding_key == b.binding_key && a.grid == b.grid && json::json_equal(a.props, b.props) && a.note == b.note &&
         a.connector_pipes == b.connector_pipes && a.formula == b.formula;
}

// Compares each member, id and name included: two themes with the same colours but different ids
// are not equal.
bool records_equal(const AppTheme& a, const AppTheme& b) {
  return a.id == b.id && a.name == b.name && a.canvas_bg == b.canvas_bg && a.card_bg == b.card_bg &&
         a.text_color == b.text_color && a.muted_color == b.muted_color && a.accent_color == b.accent_color &&
         a.border_color == b.border_color && a.font_family == b.font_family && a.border_radius == b.border_radius &&
         json::json_equal(a.style, b.style);
}

bool records_equal(const AppBlueprint& a, const AppBlueprint& b) {
  // With the sizes known to be equal, indexing b.widgets in the loop stays in range. Widgets are
  // compared by position, so the same widgets in another order make the blueprints unequal.
  if (a.widgets.size() != b.widgets.size()) return false;
  for (std::size_t i = 0; i < a.widgets.size(); ++i) {
    if (!records_equal(a.widgets[i], b.widgets[i])) return false;
  }
  // updated_at takes part as well, so two blueprints with the same content but different stamps
  // are unequal. A caller who wants to compare content alone must first make the stamps the same.
  return a.app_id == b.app_id && a.title == b.title && a.description == b.description && a.mode == b.mode &&
         records_equal(a.theme, b.theme) && a.global_prompt == b.global_prompt && a.regions == b.regions &&
         a.connector_pipes == b.connector_pipes && a.deterministic_formulas == b.deterministic_formulas &&
         json::json_equal(a.state_schema, b.state_schema) && a.pages == b.pages && a.icon == b.icon &&
         a.notify_flagged == b.notify_flagged && a.shared_on_network == b.shared_on_network &&
         a.share_code == b.share_code && a.updated_at == b.updated_at;
}

// ---- AppTheme ---------------------------------------------------------------------

template <class Src>
bool read_app_theme(Src& src, AppTheme& out) {
  out = AppTheme{};
  return src.read_struct(kTheme, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.id);
      case 1: return src.read_string(out.name);
      case 2: return src.read_string(out.canvas_bg);
      case 3: return src.read_string(out.card_bg);
      case 4: return src.read_string(out.text_color);
      case 5: return src.read_string(out.muted_color);
      case 6: return src.read_string(out.accent_color);
      case 7: return src.read_string(out.border_color);
      case 8: return src.read_string(out.font_family);
      case 9: return src.read_string(out.border_radius);
      // Like a widget's props, style is kept as a whole JSON value without a shape of its own.
      case 10: return src.read_value(out.style);
      default: return true;
    }
  });
}
// The template's body is only in this source file, so callers elsewhere can link against just
// these two sources. Another kind of source needs its own line here.
template bool read_app_theme(json::TextSource&, AppTheme&);
template bool read_app_theme(json::ValueSource&, AppTheme&);

void write_app_theme(json::Writer& w, const AppTheme& t) {
  w.begin_object();
  w.key("id");
  w.string(t.id);
  w.key("name");
  w.string(t.name);
  w.key("canvas_bg");
  w.string(t.canvas_bg);
  w.key("card_bg");
  w.string(t.card_bg);
  w.key("text_color");
  w.string(t.text_color);
  w.key("muted_color");
  w.string(t.muted_color);
  w.key("accent_color");
  w.string(t.accent_color);
  w.key("border_color");
  w.string(t.border_color);
  w.key("font_family");
  w.string(t.font_family);
  w.key("border_radius");
  w.string(t.border_radius);
  // A null style is no style at all: the member is left out, not written null.
  if (!t.style.is_null()) {
    w.key("style");
    w.value(t.style);
  }
  w.end_object();
}

// ---- AppBlueprint -------------------------------------------------------------------

template <class Src>
bool read_app_blueprint(Src& src, AppBlueprint& out) {
  out = AppBlueprint{};
  // Counts only when the theme key is missing. If it is there, read_app_theme resets the member
  // first, so a theme from the JSON is never mixed with colours of the default one.
  out.theme = default_app_theme();
  return src.read_struct(kBlueprint, [&](std::size_t field) -> bool {
    switch (field) {
      case 0: return src.read_string(out.app_id);
      case 1: return src.read_string(out.title);
      case 2: return src.read_string(out.description);
      // The mode is an enum-like value in the struct but a name in the JSON; the writer and the
      // value builder get that name from blueprint_mode_name, so it has to be one that
      // read_blueprint_mode takes.
      case 3: return read_blueprint_mode(src, out.mode);
      case 4: return read_app_theme(src, out.theme);
      case 5: return src.read_string(out.global_prompt);
      case 6: return record_io::read_vector(src, out.widgets, read_widget_node<Src>);
      case 7: return record_io::read_vector(src, out.regions, read_region_annotation<Src>);
      case 8: return record_io::read_vector(src, out.connector_pipes, read_plan_step<Src>);
      case 9: return record_io::read_vector(src, out.deterministic_formulas, read_deterministic_formula<Src>);
      case 10: return src.read_value(out.state_schema);
      case 11: return record_io::read_vector(src, out.pages, read_tool_page<Src>);
      // The one nested record that may be null; the theme in case 4 goes straight to its record
      // reader.
      case 12: return read_optional_icon(src, out.icon);
      case 13: return src.read_bool(out.notify_flagged);
      case 14: return src.read_bool(out.shared_on_network);
      case 15: return src.read_string(out.share_code);
      case 16: return src.read_string(out.updated_at);
      default: return true;
    }
  });
}
template bool read_app_blueprint(json::TextSource&, AppBlueprint&);
template bool read_app_blueprint(json::ValueSource&, AppBlueprint&);

void write_app_blueprint(json::Writer& w, const AppBlueprint& bp) {
  w.begin_object();
  // The braces are written here and the members apart, so that write_app_blueprint_members can
  // also be used inside an object that has more keys.
  write_app_blueprint_members(w, bp);
  w.end_object();
}

// The caller must have opened an object and must close it afterwards. Other keys put into the same
// object must not repeat one of the seventeen written here.
void write_app_blueprint_members(json::Writer& w, const AppBlueprint& bp) {
  w.key("app_id");
  w.string(bp.app_id);
  w.key("title");
  w.string(bp.title);
  w.key("description");
  w.string(bp.description);
  w.key("mode");
  w.string(blueprint_mode_name(bp.mode));
  w.key("theme");
  write_app_theme(w, bp.theme);
  w.key("global_prompt");
  w.string(bp.global_prompt);
  w.key("widgets");
  write_list(w, bp.widgets, write_widget_node);
  w.key("regions");
  write_list(w, bp.regions, write_region_annotation);
  w.key("connector_pipes");
  write_list(w, bp.connector_pipes, write_plan_step);
  w.key("deterministic_formulas");
  write_list(w, bp.deterministic_formulas, write_deterministic_formula);
  w.key("state_schema");
  w.value(bp.state_schema);
  w.key("pages");
  write_list(w, bp.pages, write_tool_page);
  w.key("icon");
  // A missing icon is written as null, not dropped, and read_optional_icon turns that null back
  // into an empty optional.
  if (bp.icon) {
    write_tool_icon(w, *bp.icon);
  } else {
    w.null();
  }
  w.key("notify_flagged");
  w.boolean(bp.notify_flagged);
  w.key("shared_on_network");
  w.boolean(bp.shared_on_network);
  w.key("share_code");
  w.string(bp.share_code);
  w.key("updated_at");
  w.string(bp.updated_at);
}

// to_text supplies the writer and hands back the text or an error. The compact and the pretty form
// use the same write function and differ only in the style passed.
Result<std::string> app_blueprint_to_json(const AppBlueprint& bp) {
  return record_io::to_text(bp, json::Style::Compact, write_app_blueprint);
}

Result<std::string> app_blueprint_to_json_pretty(const AppBlueprint& bp) {
  return record_io::to_text(bp, json::Style::Pretty, write_app_blueprint);
}

// The reader is a template, so the version for text has to be named when it is passed as a
// function.
Result<AppBlueprint> app_blueprint_from_json(std::string_view text) {
  return record_io::from_text<AppBlueprint>(text, read_app_blueprint<json::TextSource>);
}

// Reads with the same reader and required keys as app_blueprint_from_json but refuses repeated
// keys: {"title":"a","title":"b"} is an error here rather than a choice between the two. The other
// function leaves that policy to the default of from_text.
Result<AppBlueprint> app_blueprint_from_slice(std::string_view text) {
  return record_io::from_text<AppBlueprint>(text, read_app_blueprint<json::TextSource>, json::RepeatedKeys::Refused);
}

// This and the next function open the builders of the unnamed namespace to callers elsewhere;
// inside this file the builders are used directly.
json::Value widget_node_to_value(const WidgetNode& v) { return widget_node_value(v); }
json::Value grid_rect_to_value(const WidgetGridRect& v) { return grid_rect_value(v); }

// Builds the tree without going through text. Its members must stay the same as in
// write_app_blueprint_members, or a blueprint would look different depending on the way it was
// turned into JSON.
json::Value app_blueprint_to_value(const AppBlueprint& bp) {
  json::Value v = json::Value::object();
  v["app_id"] = bp.app_id;
  v["title"] = bp.title;
  v["description"] = bp.description;
  v["mode"] = std::string(blueprint_mode_name(bp.mode));
  v["theme"] = app_theme_value(bp.theme);
  v["global_prompt"] = bp.global_prompt;
  v["widgets"] = list_value(bp.widgets, widget_node_value);
  v["regions"] = list_value(bp.regions, region_annotation_value);
  v["connector_pipes"] = list_value(bp.connector_pipes, plan_step_to_value);
  v["deterministic_formulas"] = list_value(bp.deterministic_formulas, deterministic_formula_value);
  v["state_schema"] = bp.state_schema;
  v["pages"] = list_value(bp.pages, tool_page_value);
  // Null stands for no icon, as in the written text, so the key is there in both cases.
  v["icon"] = bp.icon ? tool_icon_value(*bp.icon) : json::Value(nullptr);
  v["notify_flagged"] = bp.notify_flagged;
  v["shared_on_network"] = bp.shared_on_network;
  v["share_code"] = bp.share_code;
  v["updated_at"] = bp.updated_at;
  return v;
}

// Runs the same reader over a tree instead of text, so required keys, number bounds and defaults
// are those of app_blueprint_from_json.
Result<AppBlueprint> app_blueprint_from_value(const json::Value& value) {
  return record_io::from_value<AppBlueprint>(value, read_app_blueprint<json::ValueSource>);
}

// ---- nested records ------------------------------------------------------------------

Result<std::string> widget_node_to_json(const WidgetNode& v) {
  // From here on each nested record gets the same four functions: compact text, pretty text, from
  // text and from a value. They only pair a record with its writer or reader, so a rule for a
  // field belongs in those and not here.
  return record_io::to_text(v, json::Style::Compact, write_widget_node);
}
Result<std::string> widget_node_to_json_pretty(const WidgetNode& v) {
  return record_io::to_text(v, json::Style::Pretty, write_widget_node);
}
Result<WidgetNode> widget_node_from_json(std::string_view text) {
  return record_io::from_text<WidgetNode>(text, read_widget_node<json::TextSource>);
}
Result<WidgetNode> widget_node_from_value(const json::Value& value) {
  return record_io::from_value<WidgetNode>(value, read_widget_node<json::ValueSource>);
}

Result<std::string> grid_rect_to_json(const WidgetGridRect& v) {
  return record_io::to_text(v, json::Style::Compact, write_grid_rect);
}
Result<std::string> grid_rect_to_json_pretty(const WidgetGridRect& v) {
  return record_io::to_text(v, json::Style::Pretty, write_grid_rect);
}
Result<WidgetGridRect> grid_rect_from_json(std::string_view text) {
  // A rectangle read on its own meets the same bounds and required keys as one inside a widget or
  // region.
  return record_io::from_text<WidgetGridRect>(text, read_grid_rect<json::TextSource>);
}
Result<WidgetGridRect> grid_rect_from_value(const json::Value& value) {
  return record_io::from_value<WidgetGridRect>(value, read_grid_rect<json::ValueSource>);
}

Result<std::string> region_annotation_to_json(const RegionAnnotation& v) {
  return record_io::to_text(v, json::Style::Compact, write_region_annotation);
}
Result<std::string> region_annotation_to_json_pretty(const RegionAnnotation& v) {
  return record_io::to_text(v, json::Style::Pretty, write_region_annotation);
}
Result<RegionAnnotation> region_annotation_from_json(std::string_view text) {
  return record_io::from_text<RegionAnnotation>(text, read_region_annotation<json::TextSource>);
}
Result<RegionAnnotation> region_annotation_from_value(const json::Value& value) {
  return record_io::from_value<RegionAnnotation>(value, read_region_annotation<json::ValueSource>);
}

Result<std::string> deterministic_formula_to_json(const DeterministicFormula& v) {
  return record_io::to_text(v, json::Style::Compact, write_deterministic_formula);
}
Result<std::string> deterministic_formula_to_json_pretty(const DeterministicFormula& v) {
  return record_io::to_text(v, json::Style::Pretty, write_deterministic_formula);
}
Result<DeterministicFormula> deterministic_formula_from_json(std::string_view text) {
  return record_io::from_text<DeterministicFormula>(text, read_deterministic_formula<json::TextSource>);
}
Result<DeterministicFormula> deterministic_formula_from_value(const json::Value& value) {
  return record_io::from_value<DeterministicFormula>(value, read_deterministic_formula<json::ValueSource>);
}

Result<std::string> app_theme_to_json(const AppTheme& v) {
  return record_io::to_text(v, json::Style::Compact, write_app_theme);
}
Result<std::string> app_theme_to_json_pretty(const AppTheme& v) {
  return record_io::to_text(v, json::Style::Pretty, write_app_theme);
}
// A theme read alone has no fallback: without one of its ten required keys the read does not
// succeed, whereas a blueprint may leave out its theme altogether.
Result<AppTheme> app_theme_from_json(std::string_view text) {
  return record_io::from_text<AppTheme>(text, read_app_theme<json::TextSource>);
}
Result<AppTheme> app_theme_from_value(const json::Value& value) {
  return record_io::from_value<AppTheme>(value, read_app_theme<json::ValueSource>);
}

Result<std::string> tool_icon_to_json(const ToolIcon& v) {
  return record_io::to_text(v, json::Style::Compact, write_tool_icon);
}
Result<std::string> tool_icon_to_json_pretty(const ToolIcon& v) {
  return record_io::to_text(v, json::Style::Pretty, write_tool_icon);
}
// Uses read_tool_icon and not read_optional_icon, so null has no special meaning here; the result
// is an icon or an error.
Result<ToolIcon> tool_icon_from_json(std::string_view text) {
  return record_io::from_text<ToolIcon>(text, read_tool_icon<json::TextSource>);
}
Result<ToolIcon> tool_icon_from_value(const json::Value& value) {
  return record_io::from_value<ToolIcon>(value, read_tool_icon<json::ValueSource>);
}

Result<std::string> tool_page_to_json(const ToolPage& v) {
  return record_io::to_text(v, json::Style::Compact, write_tool_page);
}
Result<std::string> tool_page_to_json_pretty(const ToolPage& v) {
  return record_io::to_text(v, json::Style::Pretty, write_tool_page);
}
// The default for show_as applies here too, so a page read without that key and written again
// comes out with "show_as" set to "tab".
Result<ToolPage> tool_page_from_json(std::string_view text) {
  return record_io::from_text<ToolPage>(text, read_tool_page<json::TextSource>);
}
Result<ToolPage> tool_page_from_value(const json::Value& value) {
  return record_io::from_value<ToolPage>(value, read_tool_page<json::ValueSource>);
}

}  // namespace quorvel::core
