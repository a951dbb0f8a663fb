#pragma once

// The page of a tool: the generated HTML document of a tool built from parts,
// and the app script that every app page gets (its app id, window.AppAPI and
// the live event feed).

#include <cstdint>
#include <string>
#include <string_view>

#include "quorvel/core/blueprint.hpp"

namespace quorvel::factory {

// The page of a tool built from parts, without the app script: the main
// window's drawing of each part, style sheet and scripts inline (a map loads
// the map library from the bridge that serves the page). Theme values that
// fail the library's theme checks are replaced by the default theme's
// values. Never fails.
std::string render_tool_page(const core::AppBlueprint& blueprint);

// Whether `page` is one render_tool_page made (with or without the app
// script), rather than a page a tool was made with.
bool is_tool_page(std::string_view page);

// `page` with the app script placed before its first "</head>", else before
// its first "</body>" (in any letter case), else in front of it, after a
// document type it starts with. `bridge_port` is the companion
// bridge's port, used when the page is not served over http(s). Never fails.
std::string page_with_app_script(std::string_view page, std::string_view app_id,
                                 std::uint16_t bridge_port);

// The Content-Security-Policy that the pages of extension parts (/ext/<kind>)
// must be served with: inline script and style only, no network, no forms,
// no navigation of the tool page.
std::string_view extension_frame_csp();

}  // namespace quorvel::factory
