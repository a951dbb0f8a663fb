#pragma once

// Fixed texts of the tool page, kept one asset a file.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::factory::page {

// Rules of the page's style element after the :root rule, each line indented
// by four spaces and ending in a line break.
std::string_view base_style_sheet();
std::string_view chart_style_sheet();

// The lines that the theme's style switches add to the end of the sheet.
std::string style_switch_text(const core::json::Value& style);

// The formula language (the front end's logic/formula.js as a plain script
// defining QuorvelFormula), first in the tool page's script.
std::string_view formula_script();

// The tool page's script after the INITIAL_BLUEPRINT constant and the formula
// language, in the order the page carries it: the data helpers
// (page_data.js), the chart functions (charts.js) and the rendering and
// start-up (page_render.js). The files are compiled in byte for byte,
// indentation included.
std::string_view page_data_script();
std::string_view chart_script();
std::string_view page_render_script();

// app_api.js: the page's AppAPI, with the holes __APP_ID__ (a script string
// literal) and __BRIDGE_PORT__ (twice).
std::string_view app_script_template();

// The app script element with its holes filled: the app id as a script
// string literal and the bridge port.
std::string app_script(std::string_view app_id_literal, std::string_view port);

}  // namespace quorvel::factory::page
