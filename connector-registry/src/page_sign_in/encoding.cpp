// The encoding rules of sign-in addresses, forms and queries, and the
// random values and challenge of a page sign-in.

#include <openssl/evp.h>

#include "quorvel/connectors/page_sign_in.hpp"
#include "quorvel/core/base64.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/core/uuid.hpp"

namespace quorvel::connectors {

namespace {

// The characters that may stand unescaped in any part of an address. The ranges are spelled out,
// so the locale has no say.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Appends to out, so a caller can put a name and "=" there first. It works byte by byte: a blank
// becomes "%20", never "+", and a two-byte UTF-8 letter becomes two escapes such as "%C3%A9".
void percent_encode_rest(std::string& out, std::string_view rest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (const char ch : rest) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0f];
    }
  }
}

std::string percent_encode_iter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  percent_encode_rest(out, text);
  return out;
}

std::string percent_encode(std::string_view text) {
  return percent_encode_iter(text);
}

// A "%" without two hex digits after it stays as written, so "100%" and "%zz" come back unchanged.
// Bytes are gathered first and made UTF-8 at the end, because one letter can be spread over
// several escapes.
std::string form_decode(std::string_view value) {
  std::string bytes;
  bytes.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '+') {
      bytes += ' ';
    } else if (c == '%' && i + 2 < value.size() && hex_digit(value[i + 1]) >= 0 && hex_digit(value[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(value[i + 1]) * 16 + hex_digit(value[i + 2]));
      // Together with the loop's own step this passes the three characters of the escape.
      i += 2;
    } else {
      bytes += c;
    }
  }
  return core::unicode::lossy_utf8(bytes);
}

// The first piece with this name wins, and a piece without "=" is skipped. Names are compared as
// written, not decoded. From "a=1&code=x%2By" the name "code" gives "x+y"; a second "=" would
// belong to the value.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = query.find('&', start);
    const std::string_view piece =
        query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == name) return form_decode(piece.substr(eq + 1));
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

// Only the values are escaped; the names go out as they are, so pass names that need no escaping.
// encode_form_pairs() escapes both.
std::vector<std::string> encode_query_pairs(const TextPairs& pairs) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const auto& [name, value] : pairs) {
    std::string text = name + "=";
    percent_encode_rest(text, value);
    out.push_back(std::move(text));
  }
  return out;
}

std::vector<std::string> encode_form_pairs(const TextPairs& pairs) {
  std::vector<std::string> out;
  out.reserve(pairs.size());
  for (const auto& [name, value] : pairs) {
    std::string text = percent_encode(name) + "=";
    percent_encode_rest(text, value);
    out.push_back(std::move(text));
  }
  return out;
}

// Here the last of equal names wins, unlike in query_value(). The pieces "a=1", "b" and "a=2" give
// a as "2" and b as an empty text.
std::map<std::string, std::string> parse_form_pairs(const std::vector<std::string_view>& pieces) {
  std::map<std::string, std::string> out;
  for (const std::string_view piece : pieces) {
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    const std::string name = form_decode(piece.substr(0, eq));
    const std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    out.insert_or_assign(name, value);
  }
  return out;
}

// Serves as state and as verifier. begin_connection_page_sign_in() puts the state into the address
// unescaped, so the value must hold unreserved characters only.
std::string random_sign_in_value() {
  return core::new_uuid_v4_simple() + core::new_uuid_v4_simple();
}

std::string pkce_challenge(std::string_view verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
  std::string text = core::encode_base64(std::string_view(reinterpret_cast<const char*>(digest), size));
  // Base64 in its address form: "-" and "_" replace "+" and "/", and the padding goes. A SHA-256
  // digest of 32 bytes gives 44 characters with one "=", so 43 remain.
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

// Takes what stands between "://" and the next "/" or "?", so a port written there stays in the
// result. Without "://" the result is empty.
std::string url_host(std::string_view address) {
  const std::size_t sep = address.find("://");
  if (sep == std::string_view::npos) return {};
  const std::string_view rest = address.substr(sep + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?")));
}

}  // namespace quorvel::connectors
