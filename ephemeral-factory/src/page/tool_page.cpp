#include "quorvel/factory/tool_page.hpp"

#include <string>
#include <string_view>

#include "page/page_assets.hpp"
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/theme_checks.hpp"

namespace quorvel::factory {
namespace {

// What every tool page holds, and a page a tool was made with does not: the
// grid its parts are drawn into and the blueprint they are drawn from.
constexpr std::string_view kPartsGrid = "<div id=\"app-grid\" class=\"grid\"></div>";
constexpr std::string_view kBlueprintConstant = "const INITIAL_BLUEPRINT = ";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
  }
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

// A JSON text fit to stand inside a script element: "<" occurs only inside
// strings there, and its escape reads back as the same character, so no text
// can close the element or open a comment. The line and paragraph
// separators, which end a line in older script engines, are escaped too.
std::string script_safe(std::string json_text) {
  replace_all(json_text, "<", "\\u003c");
  replace_all(json_text, "\xE2\x80\xA8", "\\u2028");
  replace_all(json_text, "\xE2\x80\xA9", "\\u2029");
  return json_text;
}

// A JavaScript string literal holding `text`. Text that is not valid UTF-8
// cannot be quoted; it becomes the empty string.
std::string script_string(std::string_view text) {
  std::string out;
  if (!core::json::append_quoted(out, text)) out = "\"\"";
  return script_safe(std::move(out));
}

// The theme value that goes into the page: its own when it passes the theme
// checks, else the default theme's.
const std::string& checked(std::string_view key, const std::string& value, const std::string& fallback) {
  return library::theme_value_allowed(key, value) ? value : fallback;
}

void add_variable(std::string& out, std::string_view name, const std::string& value) {
  out += "      ";
  out += name;
  out += ": ";
  out += value;
  out += ";\n";
}

}  // namespace

std::string render_tool_page(const core::AppBlueprint& blueprint) {
  auto json_text = core::app_blueprint_to_json(blueprint);
  const std::string blueprint_text = script_safe(json_text ? std::move(*json_text) : std::string("{}"));

  std::string title = blueprint.title;
  replace_all(title, "<", "&lt;");

  const core::AppTheme& theme = blueprint.theme;
  const core::AppTheme fallback = core::default_app_theme();

  std::string out;
  out.reserve(8 * 1024 + page::parts_script().size() + page::parts_style_sheet().size() + blueprint_text.size());
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n";
  out += "  <meta charset=\"UTF-8\">\n";
  out += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n";
  out += "  <title>";
  out += title;
  out += "</title>\n  <style>\n    :root {\n";
  add_variable(out, "--app-bg", checked("canvas_bg", theme.canvas_bg, fallback.canvas_bg));
  add_variable(out, "--app-card", checked("card_bg", theme.card_bg, fallback.card_bg));
  add_variable(out, "--app-ink", checked("text_color", theme.text_color, fallback.text_color));
  add_variable(out, "--app-muted", checked("muted_color", theme.muted_color, fallback.muted_color));
  add_variable(out, "--app-accent", checked("accent_color", theme.accent_color, fallback.accent_color));
  add_variable(out, "--app-border", checked("border_color", theme.border_color, fallback.border_color));
  add_variable(out, "--app-font", checked("font_family", theme.font_family, fallback.font_family));
  add_variable(out, "--app-radius", checked("border_radius", theme.border_radius, fallback.border_radius));
  out += "    }\n";
  out += page::base_style_sheet();
  out += page::parts_style_sheet();
  out += "\n";
  out += page::style_switch_text(theme.style);
  out += "  </style>\n</head>\n<body>\n";
  out += "  <div class=\"shell\">\n    ";
  out += kPartsGrid;
  out += "\n  </div>\n";
  out += "  <script>\n    ";
  out += kBlueprintConstant;
  out += blueprint_text;
  out += ";\n";
  out += page::parts_script();
  out += "\n";
  out += page::page_data_script();
  out += page::page_render_script();
  out += "  </script>\n</body>\n</html>\n";
  return out;
}

bool is_tool_page(std::string_view page) {
  return page.find(kPartsGrid) != std::string_view::npos && page.find(kBlueprintConstant) != std::string_view::npos;
}

std::string page_with_app_script(std::string_view page, std::string_view app_id, std::uint16_t bridge_port) {
  const std::string script = page::app_script(script_string(app_id), std::to_string(bridge_port));
  // A page's tags are read in any letter case, as a browser reads them: a
  // page written with "</HEAD>" gets the script in its head too, not in
  // front of its document type, where it would put the page in quirks mode.
  const std::string lower = core::ascii_lower(page);
  std::size_t at = std::string_view::npos;
  for (std::string_view marker : {std::string_view("</head>"), std::string_view("</body>")}) {
    at = lower.find(marker);
    if (at != std::string_view::npos) break;
  }
  if (at == std::string_view::npos) {
    // With neither, the script opens the page, after a document type it
    // starts with.
    at = 0;
    const std::size_t first = lower.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && lower.compare(first, 9, "<!doctype") == 0) {
      const std::size_t type_end = lower.find('>', first);
      if (type_end != std::string::npos) at = type_end + 1;
    }
  }
  std::string out;
  out.reserve(page.size() + script.size() + 2);
  out.append(page.substr(0, at));
  out += script;
  out += '\n';
  out.append(page.substr(at));
  return out;
}

std::string_view extension_frame_csp() {
  // "sandbox" keeps the page in an opaque origin even when it is opened
  // directly, so it can never use the bridge's routes as its own.
  return "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
         "img-src data: blob:; font-src data:; base-uri 'none'; form-action 'none'";
}

}  // namespace quorvel::factory
