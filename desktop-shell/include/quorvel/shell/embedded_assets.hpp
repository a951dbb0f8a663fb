#pragma once
// The front end the program carries: every file of the built front end,
// brotli-compressed at build time and kept in the executable, served from
// memory to the app's windows (the quorvel scheme) and to the companion
// bridge (its asset hook). Nothing of the user interface is read from disk.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::shell {

struct EmbeddedAsset {
  // Absolute from the web root: "/index.html", "/assets/index-BKxYa18c.js".
  std::string_view path;
  std::string_view brotli;
  std::size_t size = 0;  // decompressed
};

// The table compiled into the program (the quorvel_embedded_front_end
// library); and the default window icon as PNG bytes.
std::span<const EmbeddedAsset> embedded_front_end();
std::string_view embedded_icon_png();

// A found asset, decompressed.
struct ResolvedAsset {
  // Its path in the table without the leading "/": "index.html".
  std::string name;
  std::string bytes;
  std::string mime_type;
  // The content security policy for pages (.html); empty for other files.
  std::string content_security_policy;
};

// The path as the table looks it up: query and fragment dropped, one
// trailing "/" dropped, percent-decoded (invalid UTF-8 replaced), the empty
// path "index.html", otherwise without its one leading "/".
std::string normalise_asset_path(std::string_view path);
// The MIME type for a file name by its extension (.html text/html, .js
// text/javascript, .css text/css, .woff2 font/woff2, .svg image/svg+xml,
// .png image/png, .json application/json); application/octet-stream else.
std::string_view mime_type_for(std::string_view name);

// Looks the normalised path up, then "<path>.html", "<path>/index.html" and
// "index.html"; decompresses the first that exists. None only when even the
// entry page is missing or its bytes do not decompress.
std::optional<ResolvedAsset> resolve_asset(std::span<const EmbeddedAsset> table, std::string_view path);

// Decompresses one brotli stream of a known size; none when it is not one.
std::optional<std::string> brotli_decompress(std::string_view packed, std::size_t size);

}  // namespace quorvel::shell
