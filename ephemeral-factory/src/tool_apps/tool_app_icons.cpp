/*
 * Decodes icon pictures from base64, packs PNG pictures into ICO and ICNS containers in memory,
 * and keeps a raw RGBA picture in the tool app's folder. Both containers take the PNG bytes
 * unchanged and add only headers, little-endian for ICO and big-endian for ICNS. Saving and
 * reading the RGBA picture share one file name and one exact length, so a picture of another size
 * is neither stored nor returned.
 */
#include "quorvel/factory/tool_app_icons.hpp"

#include <array>
#include <fstream>
#include <iterator>
#include <system_error>

#include "quorvel/core/atomic_write.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/tool_apps.hpp"
#include "store/store_log.hpp"

namespace quorvel::factory {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::size_t kMinPngBytes = 25;

void put_u16le(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, each half low byte first: 0x01020304 is written as 04 03 02 01.
void put_u32le(std::string& out, std::uint32_t v) {
  put_u16le(out, v & 0xFFFF);
  put_u16le(out, v >> 16);
}

void put_u32be(std::string& out, std::uint32_t v) {
  out += static_cast<char>((v >> 24) & 0xFF);
  out += static_cast<char>((v >> 16) & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

struct IcnsRow {
  std::uint32_t size;
  std::array<std::string_view, 2> types;  // an empty second type writes nothing
};

// Sizes are in pixels. A row with two types stores the same picture twice, because ICNS keeps a
// plain 256 picture apart from a 128 one at double density.
constexpr std::array<IcnsRow, 5> kIcnsRows{{
    {32, {"ic11", ""}},
    {64, {"ic12", ""}},
    {128, {"ic07", ""}},
    {256, {"ic08", "ic13"}},
    {512, {"ic09", "ic14"}},
}};

core::CoreError icon_picture_unreadable() {
  return core::CoreError::validation(std::string(kIconPictureUnreadable)).marked(core::CoreError::Mark::Worded);
}

}  // namespace

core::Result<std::string> decode_icon_picture(std::string_view text, bool require_png) {
  auto bytes = core::decode_base64_strict(text);
  if (!bytes) return std::unexpected(icon_picture_unreadable());
  if (require_png && (bytes->size() < kMinPngBytes || !bytes->starts_with(kPngSignature))) {
    return std::unexpected(icon_picture_unreadable());
  }
  return std::move(*bytes);
}

std::string write_ico(std::span<const IconPicture> sorted) {
  std::vector<const IconPicture*> images;
  for (const IconPicture& p : sorted) {
    // ICO holds each dimension in one byte, so larger pictures have no place in it.
    if (p.size >= 16 && p.size <= 256) images.push_back(&p);
  }
  const auto count = static_cast<std::uint32_t>(images.size());
  std::string out;
  put_u16le(out, 0);
  put_u16le(out, 1);
  put_u16le(out, count);
  // Picture data begins after the 6-byte header and one 16-byte entry for each picture: with two
  // pictures the first starts at 6 + 32 = 38. The data loop below must keep the same order as the
  // entries, or the offsets point at the wrong picture.
  std::uint32_t offset = 6 + 16 * count;
  for (const IconPicture* p : images) {
    // 256 does not fit in a byte, and ICO writes it as 0.
    const auto dim = static_cast<char>(p->size < 256 ? p->size : 0);
    out += dim;
    out += dim;
    out += '\0';
    out += '\0';
    // One colour plane, then 32 bits a pixel.
    put_u16le(out, 1);
    put_u16le(out, 32);
    const auto length = static_cast<std::uint32_t>(p->bytes.size());
    put_u32le(out, length);
    put_u32le(out, offset);
    offset += length;
  }
  for (const IconPicture* p : images) out += p->bytes;
  return out;
}

std::string icns_from_pngs(std::span<const IconPicture> sorted) {
  std::string entries;
  for (const IcnsRow& row : kIcnsRows) {
    const IconPicture* found = nullptr;
    for (const IconPicture& p : sorted) {
      // The first picture of a size wins, so the order given decides between duplicates.
      if (p.size == row.size) {
        found = &p;
        break;
      }
    }
    if (found == nullptr) continue;
    for (const std::string_view type : row.types) {
      if (type.empty()) continue;
      entries += type;
      // An ICNS length counts its own 8 bytes of type and length: a PNG of 100 bytes is entered as
      // 108. The length of the whole file below follows the same rule.
      put_u32be(entries, static_cast<std::uint32_t>(found->bytes.size() + 8));
      entries += found->bytes;
    }
  }
  std::string out = "icns";
  put_u32be(out, static_cast<std::uint32_t>(entries.size() + 8));
  out += entries;
  return out;
}

std::optional<std::string> read_tool_icon_rgba(const fs::path& base, std::string_view app_id) {
  if (!is_valid_tool_app_id(app_id)) return std::nullopt;
  std::ifstream in(tool_app_dir(base, app_id) / "icon-64.rgba", std::ios::binary);
  if (!in) return std::nullopt;
  // One byte past the expected length is enough to tell a longer file.
  std::string bytes(kToolIconRgbaBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Asking for one byte too many makes a file of the right length end early and set the fail bit,
  // so the byte count decides and only bad() is tested.
  if (in.bad() || static_cast<std::size_t>(in.gcount()) != kToolIconRgbaBytes) return std::nullopt;
  bytes.resize(kToolIconRgbaBytes);
  return bytes;
}

std::optional<std::string> save_tool_icon_rgba(const fs::path& base, std::string_view app_id, std::string_view base64) {
  if (!is_valid_tool_app_id(app_id)) return std::nullopt;
  auto bytes = core::decode_base64_strict(base64);
  if (!bytes || bytes->size() != kToolIconRgbaBytes) return std::nullopt;
  const fs::path folder = tool_app_dir(base, app_id);
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Storing is a convenience for the next start; the window gets the picture
  // either way.
  if (!ec) store::log_unwritten(core::write_file_atomic(folder / "icon-64.rgba", *bytes), "the icon of " + std::string(app_id));
  return bytes;
}

}  // namespace quorvel::factory
