#pragma once
// The glyph document, embedded at build time from the front end's icon source
// (see front-end/scripts/README.md); the same run writes the front end's icon
// table, so the two always hold the same glyphs in the same order.

#include <string_view>

namespace quorvel::library::detail {

std::string_view glyph_document();

}  // namespace quorvel::library::detail
