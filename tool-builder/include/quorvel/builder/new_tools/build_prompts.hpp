#pragma once
// The instructions of the decisions that shape a new tool: its outline, the
// lists it keeps, a ready-made page's table and the needs of one page.

#include <string_view>

namespace quorvel::builder {

std::string_view tool_outline_prompt();      // "tool_outline"
std::string_view lists_kept_prompt();        // "lists_kept"
std::string_view template_columns_prompt();  // "template_columns"
std::string_view page_needs_prompt();        // "page_needs"

}  // namespace quorvel::builder
