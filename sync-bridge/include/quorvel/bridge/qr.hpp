#pragma once
// QR codes of short texts (addresses) as SVG pictures.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// The modules of the QR code of `text` (byte mode, error correction level
// M, the smallest version that holds it, mask chosen by the standard's
// penalty rules), row by row, true for dark; empty when the text is longer
// than version 40 holds.
std::vector<std::vector<bool>> qr_modules(std::string_view text);

// An SVG picture `size` by `size` pixels of the QR code of `text` with a
// quiet zone of four modules, dark modules "#141414" on "#FFFFFF"; empty
// text when the code cannot be made.
std::string qr_svg(std::string_view text, int size = 180);

}  // namespace quorvel::bridge
