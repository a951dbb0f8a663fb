#pragma once
// The running program's version, fixed when the program is built.

#include <string_view>

namespace quorvel::shell {

inline constexpr std::string_view kAppVersion = "0.5.1";

}  // namespace quorvel::shell
