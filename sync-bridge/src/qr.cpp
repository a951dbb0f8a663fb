/*
 * Turns text into a QR code and draws it as a standalone SVG string. The text is encoded by
 * libqrencode and copied into a square grid, row by row, with true for a dark module. The renderer
 * adds a margin, scales the grid by a whole number and writes the dark cells as one path. A failed
 * encoding passes between the two steps as an empty grid, which yields a fixed fallback image.
 */
#include "quorvel/bridge/qr.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include <qrencode.h>

namespace quorvel::bridge {

namespace {

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::vector<std::vector<bool>> qr_modules(std::string_view text) {
  std::unique_ptr<QRcode, QrFree> code;
  if (text.find('\0') == std::string_view::npos && !text.empty()) {
    // Mixed segments, case kept; QR_MODE_8 as the hint keeps kanji out, so
    // the bytes stay the text's UTF-8 bytes.
    const std::string terminated(text);
    code.reset(QRcode_encodeString(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  } else {
    // A C string cannot carry a NUL; an empty text is one byte segment of
    // length zero. Both are whole byte segments.
    code.reset(QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                                 QR_ECLEVEL_M));
  }
  std::vector<std::vector<bool>> modules;
  // The encoder returns null when, for example, the text is too long for the largest symbol.
  if (!code) return modules;
  const int width = code->width;
  modules.assign(static_cast<std::size_t>(width), std::vector<bool>(static_cast<std::size_t>(width), false));
  // Each module is one byte, and only its lowest bit tells dark from light.
  for (int y = 0; y < width; ++y)
    for (int x = 0; x < width; ++x)
      modules[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = (code->data[y * width + x] & 1) != 0;
  return modules;
}

std::string render_qr_svg(std::string_view text) {
  const auto modules = qr_modules(text);
  if (modules.empty()) return std::string(kEmptyQrSvg);
  constexpr int kQuiet = 4;
  const int cells = static_cast<int>(modules.size()) + 2 * kQuiet;
  // Rounded up, so the side is at least 180: 21 modules make 29 cells, 208 / 29 gives 7, and the
  // side is 203.
  const int unit = std::max(1, (180 + cells - 1) / cells);
  const std::string side = std::to_string(cells * unit);
  const std::string u = std::to_string(unit);

  std::string svg;
  svg.reserve(64 + modules.size() * modules.size() * 12);
  svg += R"(<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width=")";
  svg += side + R"(" height=")" + side + R"(" viewBox="0 0 )" + side + " " + side +
         R"(" shape-rendering="crispEdges"><rect x="0" y="0" width=")" + side + R"(" height=")" + side +
         R"(" fill="#FFFFFF"/><path fill="#141414" d=")";
  for (std::size_t row = 0; row < modules.size(); ++row) {
    const std::string y = std::to_string((static_cast<int>(row) + kQuiet) * unit);
    for (std::size_t col = 0; col < modules.size(); ++col) {
      if (!modules[row][col]) continue;
      const std::string x = std::to_string((static_cast<int>(col) + kQuiet) * unit);
      // One closed square per dark module: at unit 7 the top left one is "M28 28h7v7H28V28".
      svg += 'M';
      svg += x;
      svg += ' ';
      svg += y;
      svg += 'h';
      svg += u;
      svg += 'v';
      svg += u;
      svg += 'H';
      svg += x;
      svg += 'V';
      svg += y;
    }
  }
  svg += R"("/></svg>)";
  return svg;
}

}  // namespace quorvel::bridge
