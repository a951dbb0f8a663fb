#pragma once
// QR codes of short texts (pairing and share addresses) as SVG pictures.
// libqrencode makes the symbol; the picture is drawn here.

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::bridge {

// What stands in for the code when a text is too long for any QR symbol.
inline constexpr std::string_view kEmptyQrSvg = "<svg width='180' height='180'></svg>";

// The modules of the QR code of the text's bytes (error correction level M,
// the smallest version that holds it, the most compact mix of numeric,
// alphanumeric and byte segments, the mask by the standard's penalty rules),
// row by row, true for dark; empty when version 40 cannot hold it.
std::vector<std::vector<bool>> qr_modules(std::string_view text);

// The code as one line of SVG: a white square of side W = (n + 8) x u pixels
// (n modules a side, a quiet zone of four, u = max(1, ceil(180 / (n + 8))))
// with one "#141414" path of a square sub-path per dark module, in row
// order. kEmptyQrSvg when the text cannot be encoded. Never fails.
std::string render_qr_svg(std::string_view text);

}  // namespace quorvel::bridge
