#pragma once

// Fixed texts of the tool page, kept one asset a file.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"

namespace quorvel::factory::page {

// Rules of the page's style element after the :root rule, each line indented
// by four spaces and ending in a line break: the page's frame (its grid and
// cards); what the parts draw inside the cards is styled by the parts' own
// style sheet.
std::string_view base_style_sheet();

// The main window's part drawing for the page (the front end's
// src/tool-page/, built into a plain script that defines QuorvelToolPage)
// and the parts' style sheet, both fit to stand inline.
std::string_view parts_script();
std::string_view parts_style_sheet();

// The lines that the theme's style switches add to the end of the sheet.
std::string style_switch_text(const core::json::Value& style);

// The tool page's script after the INITIAL_BLUEPRINT constant and the parts'
// drawing, in the order the page carries it: the page's state and helpers
// (page_data.js) and the rendering and start-up (page_render.js). The files
// are compiled in byte for byte, indentation included.
std::string_view page_data_script();
std::string_view page_render_script();

// app_api.js: the page's AppAPI, with the holes __APP_ID__ (a script string
// literal) and __BRIDGE_PORT__ (twice).
std::string_view app_script_template();

// The app script element with its holes filled: the app id as a script
// string literal and the bridge port.
std::string app_script(std::string_view app_id_literal, std::string_view port);

}  // namespace quorvel::factory::page
