/*
 * Turns loose model answers into something usable: a JSON value, or a full HTML page that carries
 * its data. For a page, document_of finds or builds the document, app_data_block writes the data
 * as a script, and extract_html_document puts that script into the head. For JSON, ever narrower
 * parts of the answer are tried until one parses. The functions share no state, and each falls
 * back to a plainer result or an empty optional instead of reporting an error.
 */
#include "quorvel/core/ascii.hpp"
#include "quorvel/synthesizer/page_extraction.hpp"

#include <cstddef>

#include "quorvel/core/html_text.hpp"
#include "quorvel/core/unicode.hpp"

namespace quorvel::synthesizer {

namespace json = core::json;
namespace unicode = core::unicode;

namespace {

constexpr std::string_view kFence = "```";

// Only the text is lowered, so the needle must be given in lower case or it cannot match.
bool matches_ci_at(std::string_view text, std::size_t at, std::string_view lower_needle) {
  if (at + lower_needle.size() > text.size()) return false;
  for (std::size_t i = 0; i < lower_needle.size(); ++i)
    if (core::ascii_lower(text[at + i]) != lower_needle[i]) return false;
  return true;
}

// The markers searched for are ASCII, so a byte-wise comparison on the text
// itself finds them without changing any position.
std::size_t find_ci(std::string_view text, std::string_view lower_needle) {
  if (lower_needle.size() > text.size()) return std::string_view::npos;
  for (std::size_t at = 0; at + lower_needle.size() <= text.size(); ++at)
    if (matches_ci_at(text, at, lower_needle)) return at;
  return std::string_view::npos;
}

std::size_t rfind_ci(std::string_view text, std::string_view lower_needle) {
  if (lower_needle.size() > text.size()) return std::string_view::npos;
  // The index starts one past the last possible place and is lowered inside the test, so place 0
  // is tried and the unsigned value is not used after wrapping. With 10 bytes of text and a needle
  // of 7 it starts at 4 and tries 3, 2, 1 and 0. The size check above keeps the subtraction from
  // wrapping.
  for (std::size_t at = text.size() - lower_needle.size() + 1; at-- > 0;)
    if (matches_ci_at(text, at, lower_needle)) return at;
  return std::string_view::npos;
}

std::optional<json::Value> reads(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string minimal_page(std::string_view title, std::string_view body) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head><meta charset=\"UTF-8\"/><title>";
  // The title is text and goes through html_text; the body is put in as it stands, so markup in
  // the answer stays markup.
  out += core::html_text(title);
  out += "</title></head>\n<body>\n";
  out += body;
  out += "\n</body>\n</html>";
  return out;
}

// The answer without its fences, for an answer that holds no document.
std::string_view fenced_body(std::string_view text) {
  // The longer fence has to go first: stripping the bare one first would leave the word "html" at
  // the top of the page.
  constexpr std::string_view kHtmlFence = "```html";
  while (text.starts_with(kHtmlFence)) text.remove_prefix(kHtmlFence.size());
  while (text.starts_with(kFence)) text.remove_prefix(kFence.size());
  while (text.ends_with(kFence)) text.remove_suffix(kFence.size());
  return unicode::trim(text);
}

std::string document_of(std::string_view text, std::string_view title) {
  constexpr std::string_view kEnd = "</html>";
  // The document type is looked for before the html element, because a search for the element
  // first would drop the type standing before it. Chat before the start is left out either way.
  if (const std::size_t start = find_ci(text, "<!doctype html"); start != std::string_view::npos) {
    const std::string_view rest = text.substr(start);
    const std::size_t end = rfind_ci(rest, kEnd);
    if (end != std::string_view::npos) return std::string(rest.substr(0, end + kEnd.size()));
    // A page cut short may stop inside a script, where the end tags of body and html would be read
    // as script text. The script is therefore closed first; a parser ignores that tag when no
    // script is open.
    return std::string(rest) + "\n</script>\n</body>\n</html>";
  }
  if (const std::size_t start = find_ci(text, "<html"); start != std::string_view::npos) {
    const std::string_view rest = text.substr(start);
    const std::size_t end = rfind_ci(rest, kEnd);
    std::string out = "<!DOCTYPE html>\n";
    if (end != std::string_view::npos) {
      out += rest.substr(0, end + kEnd.size());
    } else {
      out += rest;
      out += "\n</body>\n</html>";
    }
    return out;
  }
  return minimal_page(title, fenced_body(text));
}

}  // namespace

AttachedDocumentSplit split_attached_document(std::string_view text) {
  const std::size_t at = text.find(kAttachedDocumentMarker);
  if (at == std::string_view::npos) return {std::string(unicode::trim(text)), std::string()};
  return {std::string(unicode::trim(text.substr(0, at))), std::string(unicode::trim(text.substr(at)))};
}

std::optional<json::Value> parse_reply_json(std::string_view answer) {
  const std::string_view trimmed = unicode::trim(answer);
  // The whole answer goes first so that valid JSON with a fence inside one of its strings is not
  // cut at that fence.
  if (auto whole = reads(trimmed)) return whole;

  std::string_view candidate = trimmed;
  if (const std::size_t fence = candidate.find(kFence); fence != std::string_view::npos) {
    candidate.remove_prefix(fence + kFence.size());
    // The fence line may name a language ("```json").
    if (const std::size_t line_end = candidate.find('\n'); line_end != std::string_view::npos)
      candidate.remove_prefix(line_end + 1);
    if (const std::size_t last = candidate.rfind(kFence); last != std::string_view::npos)
      candidate = candidate.substr(0, last);
  }
  if (auto fenced = reads(unicode::trim(candidate))) return fenced;

  // This also rescues a fence written on one line: "```json {"a":1}```" has no line end, so the
  // language word stays and "json {"a":1}" does not parse, but the span between the braces does.
  const std::size_t open = candidate.find('{');
  const std::size_t close = candidate.rfind('}');
  if (open != std::string_view::npos && close != std::string_view::npos && open < close)
    return reads(candidate.substr(open, close - open + 1));
  return std::nullopt;
}

std::string app_data_block(const json::Value& data) {
  const std::string text = json::to_text(data, json::Style::Compact).value_or("{}");
  std::string out = "<script>\nwindow.__APP_DATA__ = ";
  // The 16 spare bytes cover the closing text of 11; each escaped "<" takes 5 bytes more than
  // that, and the string grows if needed.
  out.reserve(out.size() + text.size() + 16);
  // "<" only stands inside JSON strings, where its escape reads the same.
  for (const char c : text) {
    if (c == '<')
      out += "\\u003c";
    else
      out += c;
  }
  out += ";\n</script>";
  return out;
}

std::string extract_html_document(std::string_view answer, std::string_view title, const json::Value& data) {
  const std::string document = document_of(unicode::trim(answer), title);
  const std::string block = app_data_block(data);
  const std::size_t head_end = find_ci(document, "</head>");
  std::string out;
  out.reserve(document.size() + block.size() + 2);
  if (head_end == std::string::npos) {
    // With no head the block opens the document, after its document type:
    // a script before that would put the page in quirks mode.
    std::size_t at = 0;
    if (matches_ci_at(document, 0, "<!doctype")) {
      const std::size_t type_end = document.find('>');
      if (type_end != std::string::npos) at = type_end + 1;
    }
    // A line feed already after the document type is kept and stepped over, otherwise one is
    // added, so the block starts on its own line. For "<!DOCTYPE html>\n<html>" at is 15, the feed
    // is copied, at becomes 16, and "<html>" follows the block.
    const bool line_feed = at > 0 && at < document.size() && document[at] == '\n';
    out.append(document, 0, at);
    if (at > 0 && !line_feed) out += '\n';
    if (line_feed) out += document[at++];
    out += block;
    out += '\n';
    out.append(document, at);
    return out;
  }
  out.append(document, 0, head_end);
  out += '\n';
  out += block;
  out += '\n';
  out.append(document, head_end);
  return out;
}

}  // namespace quorvel::synthesizer
