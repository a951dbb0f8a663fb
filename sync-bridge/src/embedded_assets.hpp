#pragma once
// Files the bridge carries (made into sources at build time).

#include <string_view>

namespace quorvel::bridge::detail {

std::string_view companion_page_template();
std::string_view figtree_400_woff2();
std::string_view figtree_600_woff2();
std::string_view poppins_600_woff2();

}  // namespace quorvel::bridge::detail
