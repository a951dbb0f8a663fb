#include "quorvel/factory/tool_app_icons.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/factory/tool_apps.hpp"
#include "quorvel/testing/support.hpp"
#include "toolapps_support.hpp"

namespace quorvel::factory {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using toolapps_test::base64;
using toolapps_test::kData;
using toolapps_test::put_file;

const std::string kSignature("\x89PNG\r\n\x1a\n", 8);

std::uint32_t u32le(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8) |
         (static_cast<unsigned char>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24);
}

std::uint32_t u32be(const std::string& b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<unsigned char>(b[at + 1]) << 16) | (static_cast<unsigned char>(b[at + 2]) << 8) |
         static_cast<unsigned char>(b[at + 3]);
}

// The eight pictures the front end sends; each size's bytes differ (the
// fixture followed by the size's digits) so that a misplaced image shows.
std::vector<IconPicture> eight_sizes() {
  const std::string png = read_file(kData / "tool-icon-1px.png");
  std::vector<IconPicture> out;
  for (std::uint32_t size : {16u, 24u, 32u, 48u, 64u, 128u, 256u, 512u}) {
    out.push_back({size, png + std::to_string(size)});
  }
  return out;
}

std::vector<std::string> icns_types(const std::string& icns) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= icns.size(); at += u32be(icns, at + 4)) types.push_back(icns.substr(at, 4));
  return types;
}

TEST(ToolAppsIcons, PictureMustBeAPng) {
  const std::string header = kSignature + std::string(16, 'x');  // 24 bytes
  const core::Result<std::string> unreadable = std::unexpected(
      core::CoreError::validation(std::string(kIconPictureUnreadable)).marked(core::CoreError::Mark::Worded));
  EXPECT_EQ(decode_icon_picture(base64(header), true), unreadable);
  EXPECT_EQ(decode_icon_picture(base64(header + "y"), true), header + "y");
  const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + std::string(40, 'j');
  EXPECT_EQ(decode_icon_picture(base64(jpeg), true), unreadable);
  // The 64-pixel text is not a PNG and is not tested as one.
  EXPECT_EQ(decode_icon_picture(base64(jpeg), false), jpeg);
  EXPECT_EQ(decode_icon_picture("not base64!", false), unreadable);
}

// The golden files were written by a separate small script straight from the
// two containers' byte layouts, not by this code.
TEST(ToolAppsIcons, GoldenIcoAndIcnsOfTheEightSizes) {
  const auto pictures = eight_sizes();
  const std::string ico = write_ico(pictures);
  EXPECT_EQ(ico, read_file(kData / "tool-icon-8-sizes.ico"));
  const std::string icns = icns_from_pngs(pictures);
  EXPECT_EQ(icns, read_file(kData / "tool-icon-8-sizes.icns"));

  // What the golden bytes hold, spelled out.
  ASSERT_GE(ico.size(), 6u + 16 * 7);
  EXPECT_EQ(ico[4], 7);
  EXPECT_EQ(u32le(ico, 6 + 12), 118u);  // first image offset: 6 + 16 * 7
  const std::size_t entry_256 = 6 + 16 * 6;
  EXPECT_EQ(ico[entry_256], 0);
  EXPECT_EQ(ico[entry_256 + 1], 0);
  EXPECT_EQ(ico.find(pictures.back().bytes), std::string::npos);  // 512 only in the ICNS
  EXPECT_EQ(icns_types(icns), (std::vector<std::string>{"ic11", "ic12", "ic07", "ic08", "ic13", "ic09", "ic14"}));
  EXPECT_EQ(u32be(icns, 4), icns.size());
}

TEST(ToolAppsIcons, ContainerEdgeCases) {
  const std::string png = read_file(kData / "tool-icon-1px.png");
  {
    // No 32-pixel picture: no ic11.
    const std::vector<IconPicture> pics = {{16, png}, {64, png}, {256, png}};
    EXPECT_EQ(icns_types(icns_from_pngs(pics)), (std::vector<std::string>{"ic12", "ic08", "ic13"}));
  }
  {
    // Two 64-pixel pictures: both in the ICO in request order, only the first in the ICNS.
    const std::vector<IconPicture> pics = {{64, png + "first"}, {64, png + "second"}};
    const std::string ico = write_ico(pics);
    EXPECT_EQ(ico[4], 2);
    EXPECT_LT(ico.find(png + "first"), ico.find(png + "second"));
    const std::string icns = icns_from_pngs(pics);
    EXPECT_EQ(icns_types(icns), std::vector<std::string>{"ic12"});
    EXPECT_NE(icns.find(png + "first"), std::string::npos);
    EXPECT_EQ(icns.find(png + "second"), std::string::npos);
  }
  {
    // One 256-pixel PNG of L bytes: 8 + 2 * (L + 8).
    const std::vector<IconPicture> pics = {{256, png}};
    const std::string icns = icns_from_pngs(pics);
    EXPECT_EQ(icns.size(), 8 + 2 * (png.size() + 8));
    EXPECT_EQ(icns_types(icns), (std::vector<std::string>{"ic08", "ic13"}));
  }
  {
    // Nothing in range: an ICO with a header only, an ICNS with its magic and length.
    const std::vector<IconPicture> pics = {{8, png}, {1024, png}};
    EXPECT_EQ(write_ico(pics), std::string("\0\0\1\0\0\0", 6));
    EXPECT_EQ(icns_from_pngs(pics), std::string("icns\0\0\0\x08", 8));
  }
}

TEST(ToolAppsIcons, SaveAndReadTheSixtyFourPixelPicture) {
  TempDir tmp;
  const fs::path base = tmp / "data" / "project_apps";
  const std::string rgba(kToolIconRgbaBytes, '\x7f');

  EXPECT_EQ(save_tool_icon_rgba(base, "app-1", base64(rgba.substr(1))), std::nullopt);
  EXPECT_FALSE(fs::exists(tool_app_dir(base, "app-1") / "icon-64.rgba"));
  EXPECT_EQ(save_tool_icon_rgba(base, "app-1", "not base64"), std::nullopt);

  EXPECT_EQ(save_tool_icon_rgba(base, "app-1", " " + base64(rgba) + "\n"), rgba);
  EXPECT_EQ(tool_app_dir(base, "app-1"), tmp / "data" / "tool-apps" / "app-1");
  EXPECT_EQ(read_tool_icon_rgba(base, "app-1"), rgba);

  put_file(tool_app_dir(base, "app-1") / "icon-64.rgba", rgba + "x");
  EXPECT_EQ(read_tool_icon_rgba(base, "app-1"), std::nullopt);
  EXPECT_EQ(read_tool_icon_rgba(base, "app-2"), std::nullopt);
  // An id that is not a tool app's never reaches the disk.
  EXPECT_EQ(save_tool_icon_rgba(base, "", base64(rgba)), std::nullopt);
  EXPECT_EQ(save_tool_icon_rgba(base, "../x", base64(rgba)), std::nullopt);
}

TEST(ToolAppsIcons, SaveAnswersTheBytesWhenTheFolderCannotBeMade) {
  TempDir tmp;
  // The tool-apps folder's place is taken by a file.
  put_file(tmp / "tool-apps", "not a folder");
  const fs::path base = tmp / "project_apps";
  const std::string rgba(kToolIconRgbaBytes, '\x01');
  EXPECT_EQ(save_tool_icon_rgba(base, "app-1", base64(rgba)), rgba);
  EXPECT_FALSE(fs::exists(tool_app_dir(base, "app-1")));
}

}  // namespace
}  // namespace quorvel::factory
