#pragma once
// The two public map services the program's pages may reach: the tile server
// of the map's pictures and the place search. The build takes them from the
// front end's front-end/src/logic/map-services.json, the one file the map
// part takes its addresses from too, so the pages' content security policies
// and the maps always name the same services.

#include <string_view>

namespace quorvel::core {

// The tile address with its {z}, {x} and {y} places, as the file gives it.
std::string_view map_tile_address();
// The name of the site whose map it is, for the map's attribution.
std::string_view map_site_name();
// The origins (scheme, host and port) of the tile server and the search.
std::string_view map_tile_origin();
std::string_view map_search_origin();

}  // namespace quorvel::core
