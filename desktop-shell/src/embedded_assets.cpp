/*
 * Finds a web file in a table of brotli-packed assets and unpacks it. resolve_asset cleans the
 * requested path, tries a few names in turn, then adds the MIME type and, for pages, the content
 * security policy.
 */
#include "quorvel/shell/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

#include "quorvel/core/unicode.hpp"
#include "quorvel/core/url.hpp"
#include "quorvel/shell/app_config.hpp"

namespace quorvel::shell {

namespace {

const EmbeddedAsset* find_exact(std::span<const EmbeddedAsset> table, std::string_view name) {
  for (const EmbeddedAsset& asset : table) {
    // Table paths start with a slash and names do not, hence the 1. The size test also makes
    // front() valid.
    if (asset.path.size() == name.size() + 1 && asset.path.front() == '/' && asset.path.substr(1) == name)
      return &asset;
  }
  return nullptr;
}

}  // namespace

std::string normalise_asset_path(std::string_view path) {
  // Cut before decoding, so an encoded %3F stays part of the name.
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = core::unicode::lossy_utf8(core::percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string_view mime_type_for(std::string_view name) {
  struct Kind {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},          {".woff2", "font/woff2"},
      {".svg", "image/svg+xml"}, {".png", "image/png"},      {".json", "application/json"},
  };
  for (const Kind& kind : kKinds) {
    if (name.size() > kind.extension.size() && name.ends_with(kind.extension)) return kind.mime;
  }
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view packed, std::size_t size) {
  std::string out(size, '\0');
  std::size_t written = size;
  const auto result = BrotliDecoderDecompress(packed.size(), reinterpret_cast<const std::uint8_t*>(packed.data()),
                                              &written, reinterpret_cast<std::uint8_t*>(out.data()));
  // Output longer than size is a decoder error; the second test catches shorter output.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || written != size) return std::nullopt;
  return out;
}

std::optional<ResolvedAsset> resolve_asset(std::span<const EmbeddedAsset> table, std::string_view path) {
  const std::string name = normalise_asset_path(path);
  const EmbeddedAsset* found = find_exact(table, name);
  // For settings the order is settings, settings.html, settings/index.html and last index.html, so
  // an unknown path gets the start page.
  if (found == nullptr) found = find_exact(table, name + ".html");
  if (found == nullptr) found = find_exact(table, name + "/index.html");
  if (found == nullptr) found = find_exact(table, "index.html");
  if (found == nullptr) return std::nullopt;
  auto bytes = brotli_decompress(found->brotli, found->size);
  if (!bytes) return std::nullopt;
  ResolvedAsset asset;
  // Taken from the file found, not the path asked for, so type and policy fit what is served.
  asset.name = std::string(found->path.substr(1));
  asset.bytes = std::move(*bytes);
  asset.mime_type = std::string(mime_type_for(asset.name));
  if (asset.name.ends_with(".html")) asset.content_security_policy = content_security_policy();
  return asset;
}

}  // namespace quorvel::shell
