#pragma once
// Small pieces of address handling shared by the shell and the bridge.

#include <string>
#include <string_view>

namespace quorvel::core {

// "%41" and its kind decoded to the byte they name (either case of hex
// digit); a "%" without two hex digits after it stays as it is. The result
// is bytes: callers that need text check or replace invalid UTF-8.
std::string percent_decode(std::string_view text);

// Every byte but the unreserved ones (ASCII letters, digits, "-", ".", "_",
// "~") written as "%XX" (upper-case hex), so that the text comes back whole
// from a query value or a path segment.
std::string percent_encode_component(std::string_view text);

}  // namespace quorvel::core
