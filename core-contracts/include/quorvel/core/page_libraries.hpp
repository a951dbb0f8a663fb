#pragma once
// Where a page finds the libraries the program carries (the bridge serves
// them beside every page); nothing else may load code into a page.

#include <string_view>

namespace quorvel::core {

inline constexpr std::string_view kVendoredLeafletStyle = "/assets/vendor/leaflet/leaflet.css";
inline constexpr std::string_view kVendoredLeafletScript = "/assets/vendor/leaflet/leaflet.js";
inline constexpr std::string_view kVendoredChartScript = "/assets/vendor/chart.js/chart.umd.js";

}  // namespace quorvel::core
