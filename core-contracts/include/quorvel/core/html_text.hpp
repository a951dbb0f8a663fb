#pragma once
// Text put into an HTML page: its content or a quoted attribute.

#include <string>
#include <string_view>

namespace quorvel::core {

// The text with & < > " ' escaped, the other bytes as they are.
std::string html_text(std::string_view text);

}  // namespace quorvel::core
