/*
 * Sets what the app's pages may load, how the main window is built and how a request on the app's
 * own scheme is answered. build_app_context comes first: it refuses an asset table without an
 * entry page, so scheme_answer works from a context that has one. scheme_answer then looks the
 * path up, may put another embedded page in place of the entry page, and wraps the result with its
 * headers.
 */
#include "quorvel/shell/app_config.hpp"
#include "quorvel/core/compiler_warnings.hpp"

#include "quorvel/core/entry_pages.hpp"
#include "quorvel/core/map_services.hpp"

namespace quorvel::shell {

namespace {

std::string make_policy() {
  // The tile origin goes into img-src alone and the search origin into connect-src alone. A map
  // service used in another way, such as tiles fetched by script, would need its origin in that
  // directive too.
  const std::string tiles(core::map_tile_origin());
  const std::string geocoding(core::map_search_origin());
  // Our IPC is a script message handler, not an address, so connect-src
  // needs no origin for it; the app's own scheme is 'self'.
  return "default-src 'self'; "
         "script-src 'self'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: " +
         tiles +
         "; "
         "font-src 'self' data:; "
         "media-src 'self' data: blob:; "
         "connect-src 'self' http://127.0.0.1:* ws://127.0.0.1:* " +
         geocoding +
         "; "
         "frame-src 'self' blob: http://127.0.0.1:*; "
         "object-src 'none'; "
         "base-uri 'self'; "
         "form-action 'self'";
}

}  // namespace

const std::string& content_security_policy() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::string policy = make_policy();
  return policy;
}

bool is_bridge_page(std::string_view address, std::uint16_t port) {
  return port != 0 && platform::url_origin(address) == "http://127.0.0.1:" + std::to_string(port);
}

QUORVEL_GCC_STRING_COPY_WARNINGS_OFF
platform::WindowSpec main_window_spec() {
  platform::WindowSpec spec;
  spec.label = "main";
  spec.title = std::string(kProductName);
  spec.url = std::string(kAppOrigin) + "/index.html";
  spec.width = 1360;
  spec.height = 880;
  spec.min_width = 1024;
  spec.min_height = 700;
  spec.resizable = true;
  // The declaration keeps the frame; the page draws its own bar, so the
  // window is built without it.
  spec.decorations = false;
  spec.visible = true;
  spec.focused = true;
  return spec;
}
QUORVEL_GCC_STRING_COPY_WARNINGS_ON

bool window_has_capability(std::string_view label) {
  return label == "main" || label == "tool" || label.starts_with("miniapp-");
}

core::Result<AppContext> build_app_context(std::span<const EmbeddedAsset> assets, std::string_view icon_png) {
  bool has_entry = false;
  for (const EmbeddedAsset& asset : assets) has_entry = has_entry || asset.path == "/index.html";
  if (!has_entry) return std::unexpected(core::CoreError::not_found("the embedded front end has no index.html"));
  // The context refers to the caller's asset array, which must outlive it; only the icon's bytes
  // are copied.
  return AppContext{assets, std::string(icon_png), {}};
}

std::optional<platform::SchemeAnswer> scheme_answer(const AppContext& context, std::string_view path) {
  auto asset = resolve_asset(context.assets, path);
  if (!asset) return std::nullopt;
  if (asset->name == core::kEntryPage) {
    const std::string_view page = core::entry_page_for(path, core::EntryWindow::app_window);
    // The entry page stays as it is when the path maps to it anyway, or when model_sheet_first is
    // set and answers true.
    if (page != core::kEntryPage && !(context.model_sheet_first && context.model_sheet_first())) {
      // A front end built without that page keeps its one entry page.
      if (auto opened = resolve_asset(context.assets, page); opened && opened->name == page) asset = std::move(opened);
    }
  }
  platform::SchemeAnswer answer;
  answer.status = 200;
  answer.mime_type = asset->mime_type;
  answer.bytes = std::move(asset->bytes);
  if (!asset->content_security_policy.empty())
    answer.headers.emplace_back("Content-Security-Policy", asset->content_security_policy);
  // With nosniff a browser keeps to the type given above, so a wrong mime_type would stop scripts
  // and styles from loading.
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Cache-Control", "no-store");
  return answer;
}

}  // namespace quorvel::shell
