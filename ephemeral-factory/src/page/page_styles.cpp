/*
 * Supplies the fixed frame rules of the tool page's style element and the extra rules that a
 * theme's style switches call for. render_tool_page puts the base sheet first, then the parts'
 * sheet, then the switch text, so a switch rule of equal specificity wins by coming later. Both
 * texts take their colours from the --app-* variables of the :root rule written before them. Of
 * the theme's own text only the filtered heading font gets into the output; the other switches
 * just choose among fixed rules.
 */
#include <string>
#include <string_view>

#include "page/page_assets.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::factory::page {
namespace {

// Keeps what may stand in a font-family list without leaving the rule:
// letters and digits of any script, space, comma, hyphen and apostrophe.
std::string heading_font_text(std::string_view value) {
  namespace unicode = core::unicode;
  std::string out;
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_at(value, pos);
    // decode_at has moved pos past what it read, so skipping a malformed sequence still advances
    // the loop.
    const bool well_formed = unicode::sequence_length(value, start) == pos - start;
    if (!well_formed) continue;
    // Double quotes are dropped and the names stay: "Fira Sans", serif becomes Fira Sans, serif.
    if (c == U' ' || c == U',' || c == U'-' || c == U'\'' || unicode::is_alphabetic(c) ||
        unicode::is_numeric(c)) {
      out.append(value.substr(start, pos - start));
    }
  }
  return out;
}

// A style that is no object, a missing key and a value that is no string all give nullptr, so each
// reads as a switch not set. The pointer leads into `style` and holds only while that value lives
// unchanged.
const std::string* string_member(const core::json::Value& style, const char* key) {
  if (!style.is_object()) return nullptr;
  auto it = style.find(key);
  if (it == style.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

std::string style_switch_text(const core::json::Value& style) {
  std::string out;
  if (const std::string* font = string_member(style, "heading_font")) {
    std::string filtered = heading_font_text(*font);
    // Text with nothing left but spaces would make an empty font-family declaration, so the rule
    // is left out.
    if (!core::unicode::trim(filtered).empty()) {
      out += "    .card-title, h1, h2 { font-family: ";
      out += filtered;
      out += "; }\n";
    }
  }
  if (const std::string* v = string_member(style, "heading_case"); v && *v == "upper") {
    out += "    .card-title { text-transform: uppercase; letter-spacing: 0.06em; font-size: 12px; }\n";
  }
  if (const std::string* v = string_member(style, "card_style")) {
    if (*v == "ink") {
      out += "    .card { border: 2px solid var(--app-ink); box-shadow: 4px 4px 0 var(--app-ink); }\n";
    } else if (*v == "flat") {
      // border-bottom has to follow border-color, which would otherwise make that edge transparent
      // too.
      out += "    .card { background: transparent; border-color: transparent; border-bottom: 1px solid "
             "var(--app-border); border-radius: 0; padding-inline: 4px; }\n";
    } else if (*v == "ruled") {
      out += "    .card { border-radius: 0; border-width: 0; border-top: 3px solid var(--app-accent); "
             "box-shadow: 0 1px 0 var(--app-border); }\n";
    } else if (*v == "shadow") {
      out += "    .card { border-color: transparent; box-shadow: 0 1px 2px rgb(0 0 0 / 0.08), 0 12px 28px "
             "-16px rgb(0 0 0 / 0.35); }\n";
    }
  }
  // Comes after card_style on purpose of the cascade: with "flat" and "compact" together, the
  // padding of 8px 12px here replaces flat's padding-inline of 4px.
  if (const std::string* v = string_member(style, "density")) {
    if (*v == "roomy") {
      out += "    .grid { gap: 20px; }\n    .card { padding: 20px 24px; gap: 12px; }\n";
    } else if (*v == "compact") {
      out += "    .grid { gap: 8px; }\n    .card { padding: 8px 12px; gap: 4px; }\n";
    }
  }
  // The base sheet's background shorthand resets background-image, so a pattern shows only because
  // it stands later.
  if (const std::string* v = string_member(style, "pattern")) {
    if (*v == "lines") {
      out += "    body { background-image: linear-gradient(color-mix(in srgb, var(--app-border) 70%, "
             "transparent) 1px, transparent 1px); background-size: 100% 28px; }\n";
    } else if (*v == "grid") {
      out += "    body { background-image: linear-gradient(color-mix(in srgb, var(--app-border) 55%, "
             "transparent) 1px, transparent 1px), linear-gradient(90deg, color-mix(in srgb, "
             "var(--app-border) 55%, transparent) 1px, transparent 1px); background-size: 24px 24px; }\n";
    } else if (*v == "dots") {
      out += "    body { background-image: radial-gradient(color-mix(in srgb, var(--app-muted) 40%, "
             "transparent) 1px, transparent 1.5px); background-size: 16px 16px; }\n";
    }
  }
  return out;
}

std::string_view base_style_sheet() {
  // The text starts right after the opening parenthesis, which keeps the first line's indentation.
  return R"CSS(    * { box-sizing: border-box; }
    body { margin: 0; padding: 24px; background: var(--app-bg); color: var(--app-ink); font-family: var(--app-font); font-size: 14px; line-height: 1.5; }
    .shell { max-width: 1320px; margin: 0 auto; }
    .grid { display: grid; grid-template-columns: repeat(12, minmax(0, 1fr)); grid-auto-rows: minmax(96px, auto); gap: 14px; }
    .card { background: var(--app-card); border: 1px solid var(--app-border); border-radius: var(--app-radius); padding: 16px; display: flex; flex-direction: column; gap: 8px; min-width: 0; }
    .card-title { font-size: 12.5px; font-weight: 600; color: var(--app-muted); }
    .card-body { flex: 1; min-width: 0; }
    input, select, textarea, button { font: inherit; color: inherit; }
    @media (max-width: 768px) { .card { grid-column: 1 / span 12 !important; grid-row: auto !important; } }
)CSS";
}

}  // namespace quorvel::factory::page
