// QR codes as SVG: the picture's exact form, the symbol sizes that the
// segment choice gives, and codes read back by an independent decoder.

#include "quorvel/bridge/qr.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "quorvel/testing/support.hpp"

namespace quorvel::bridge {
namespace {

using quorvel::testing::TempDir;

TEST(Qr, PictureForm) {
  const std::string svg = render_qr_svg("hi");
  // 21 modules and the quiet zone: 29 cells of ceil(180 / 29) = 7 pixels.
  const std::string head =
      R"(<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="203" )"
      R"(height="203" viewBox="0 0 203 203" shape-rendering="crispEdges"><rect x="0" y="0" width="203" height="203" )"
      R"(fill="#FFFFFF"/><path fill="#141414" d="M28 28h7v7H28V28M35 28h7v7H35V28)";
  EXPECT_EQ(svg.substr(0, head.size()), head);
  EXPECT_TRUE(svg.ends_with(R"("/></svg>)"));
  EXPECT_EQ(svg.find('\n'), std::string::npos);
  // The finder's last module of the first row, then the next dark one is
  // to its right only after the separator: row 0 of the top-right finder.
  EXPECT_NE(svg.find("M70 28h7v7H70V28M"), std::string::npos);
  // The bottom-left finder's lower-left corner module: row 20, column 0.
  EXPECT_NE(svg.find("M28 168h7v7H28V168"), std::string::npos);
}

TEST(Qr, SizesFollowTheSymbol) {
  struct Case {
    std::string text;
    std::size_t modules;
    std::string width;
  };
  const Case cases[] = {
      {"hi", 21, "203"},
      {std::string(80, 'a'), 37, "180"},   // version 5: exactly 180 pixels
      {std::string(100, 'a'), 41, "196"},  // version 6: 4-pixel modules
      // Digits and upper-case letters go in their compact segments: 40 digits
      // would need version 3 as bytes, and fit version 2.
      {std::string(40, '7'), 25, "198"},
      {"HTTP://EXAMPLE.COM/ABC/DEF/GHI/JKLMNO", 25, "198"},
      {std::string(2331, 'a'), 177, "185"},  // version 40 holds 2,331 bytes at M
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qr_modules(c.text).size(), c.modules) << c.text.substr(0, 40);
    EXPECT_TRUE(render_qr_svg(c.text).find("width=\"" + c.width + "\" height=\"" + c.width + "\"") !=
                std::string::npos)
        << c.text.substr(0, 40);
  }
  EXPECT_TRUE(qr_modules(std::string(2332, 'a')).empty());
  EXPECT_EQ(render_qr_svg(std::string(2332, 'a')), "<svg width='180' height='180'></svg>");
  // A text holding a NUL is a code too; the encoder makes none of nothing.
  EXPECT_EQ(qr_modules(std::string("a\0b", 3)).size(), 21u);
  EXPECT_EQ(render_qr_svg(""), "<svg width='180' height='180'></svg>");
}

TEST(Qr, ReadsBackWithAnIndependentDecoder) {
  if (std::system("command -v zbarimg >/dev/null 2>&1 && command -v rsvg-convert >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "zbarimg (zbar-tools) and rsvg-convert (librsvg2-bin) are not installed";
  TempDir dir;
  const std::string texts[] = {
      "http://192.168.1.20:54321/companion?token=0f8c2d3e-5b6a-4c1d-9e2f-a1b2c3d4e5f6",
      "http://10.0.0.5:4317/shared?toolwindow=trip&title=Mums%20%20Caf%C3%A9&token=" + std::string(64, 'c'),
      "1234567890 ABCDEF and lower text 42",
  };
  for (const std::string& text : texts) {
    const auto svg = dir / "code.svg";
    const auto png = dir / "code.png";
    const auto out = dir / "read.txt";
    quorvel::testing::write_file(svg, render_qr_svg(text));
    const std::string command = "rsvg-convert -o '" + png.string() + "' '" + svg.string() + "' && zbarimg -q --raw '" +
                                png.string() + "' > '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << text;
    std::string read = quorvel::testing::read_file(out);
    while (!read.empty() && read.back() == '\n') read.pop_back();
    EXPECT_EQ(read, text);
  }
}

}  // namespace
}  // namespace quorvel::bridge
