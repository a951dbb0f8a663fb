#pragma once
// The icon files of a standalone tool app: decoding the pictures the front
// end draws, the ICO and ICNS containers made from them, and the raw 64-pixel
// picture the tool's own window shows.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/core/error.hpp"

namespace quorvel::factory {

inline constexpr std::string_view kIconPictureUnreadable = "The icon's picture could not be read.";
// 64 rows of 64 pixels, four bytes (R, G, B, A) each.
inline constexpr std::size_t kToolIconRgbaBytes = 64 * 64 * 4;

// One picture of the icon: the size the sender stated and the PNG's bytes.
struct IconPicture {
  std::uint32_t size = 0;
  std::string bytes;
};

// Decodes an icon text; with `require_png`, the bytes must also number at
// least 25 and begin with the PNG signature. Fails with a Validation error
// of kIconPictureUnreadable, marked Worded (shown as it stands).
core::Result<std::string> decode_icon_picture(std::string_view text, bool require_png);

// The ICO container of the pictures of 16 to 256 pixels, in list order
// (the list is sorted by size, equal sizes in request order).
std::string write_ico(std::span<const IconPicture> sorted);
// The ICNS container: for 32, 64, 128, 256 and 512 pixels the first picture
// of that size, under its types (ic11, ic12, ic07, ic08+ic13, ic09+ic14).
std::string icns_from_pngs(std::span<const IconPicture> sorted);

// The stored 64-pixel picture of a tool app ("icon-64.rgba" in its folder):
// exactly kToolIconRgbaBytes bytes, or none.
std::optional<std::string> read_tool_icon_rgba(const std::filesystem::path& base, std::string_view app_id);
// Checks and stores a 64-pixel picture given as Base64. None when the text
// does not decode, is not exactly kToolIconRgbaBytes bytes, or the app id is
// not a valid one; otherwise the bytes, also when storing them failed.
std::optional<std::string> save_tool_icon_rgba(const std::filesystem::path& base, std::string_view app_id,
                                               std::string_view base64);

}  // namespace quorvel::factory
