#pragma once
// What the change steps share beside the builder's kit: how much of the
// request a part's settings are told.

#include <cstddef>

namespace quorvel::builder::change_kit {

// How much of the request follows a change's words when a part's settings
// are worked out for it.
inline constexpr std::size_t kSettingsChars = 300;

}  // namespace quorvel::builder::change_kit
