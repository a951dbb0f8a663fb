/*
 * Turns text into a quoted string literal for use inside a page's script, and fills named
 * placeholders in a page template in one left-to-right pass.
 */
#include "quorvel/fallback/page_text.hpp"

#include "quorvel/core/json.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::fallback::detail {

std::string script_string(std::string_view text) {
  std::string quoted;
  // Invalid UTF-8 is replaced before quoting, so the byte tests below see whole sequences.
  const std::string clean = core::unicode::lossy_utf8(text);
  core::json::append_quoted(quoted, clean);
  std::string out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    const char c = quoted[i];
    // Escaping "<" keeps a "</script>" in the text from ending the script element; the escape
    // still reads back as "<".
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < quoted.size() && quoted[i + 1] == '\x80' &&
               (quoted[i + 2] == '\xA8' || quoted[i + 2] == '\xA9')) {
      out += quoted[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string fill_template(std::string_view page,
                          std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string out;
  out.reserve(page.size());
  std::size_t pos = 0;
  while (pos < page.size()) {
    const std::size_t open = page.find("{{", pos);
    if (open == std::string_view::npos) break;
    bool replaced = false;
    for (const auto& [name, value] : values) {
      // Names carry their own opening "{{", and the first match in list order wins, so a name that
      // begins another must come after it.
      if (page.substr(open).starts_with(name)) {
        out.append(page.substr(pos, open - pos));
        // The search resumes after the placeholder, so a "{{" inside a value is never expanded.
        out.append(value);
        pos = open + name.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      // An unknown "{{" is copied as it stands, and stepping past it keeps the loop moving.
      out.append(page.substr(pos, open + 2 - pos));
      pos = open + 2;
    }
  }
  if (pos < page.size()) out.append(page.substr(pos));
  return out;
}

}  // namespace quorvel::fallback::detail
