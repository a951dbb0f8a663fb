#pragma once
// Putting texts into the rule side's page templates safely, and the
// templates the program carries.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "quorvel/core/html_text.hpp"

namespace quorvel::fallback::detail {

// The embedded page templates (cmake/embed.cmake).
std::string_view renovation_tracker_asset();
std::string_view trip_plan_asset();

// Text for HTML content or a quoted attribute: & < > " ' escaped.
using core::html_text;

// A JSON string literal that is safe inside a <script> element: "<", ">"
// and "&" as \u escapes (so "</script>" or "<!--" cannot end or bend the
// element), U+2028 and U+2029 escaped, malformed UTF-8 replaced.
std::string script_string(std::string_view text);

// The template with each placeholder replaced in one pass: a replacement
// text is never searched for placeholders again.
std::string fill_template(std::string_view page,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace quorvel::fallback::detail
