/*
 * Chooses the page a window opens on from the query of its address. start_keys collects the three
 * keys that matter, opens_on_tools_page answers false as soon as one of them asks for something
 * else, and entry_page_for picks between the two tools pages by the kind of window.
 */
#include "quorvel/core/entry_pages.hpp"

#include <optional>
#include <string>

#include "quorvel/core/url.hpp"

namespace quorvel::core {

namespace {

// A name or value of a query as a page's URLSearchParams reads it.
std::string form_decoded(std::string_view text) {
  // Plus signs are replaced before decoding, so an encoded "%2B" still ends up as a real plus.
  std::string spaced(text);
  for (char& c : spaced)
    if (c == '+') c = ' ';
  return percent_decode(spaced);
}

struct StartKeys {
  bool tool_window = false;
  std::optional<std::string> view;
  std::optional<std::string> theme;
};

StartKeys start_keys(std::string_view address) {
  // The fragment goes first, so a '?' inside it is not taken for the start of the query.
  if (const auto hash = address.find('#'); hash != std::string_view::npos) address = address.substr(0, hash);
  if (const auto mark = address.find('?'); mark != std::string_view::npos) address = address.substr(mark + 1);
  StartKeys keys;
  while (!address.empty()) {
    const auto amp = address.find('&');
    const std::string_view pair = address.substr(0, amp);
    address = amp == std::string_view::npos ? std::string_view() : address.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string name = form_decoded(pair.substr(0, eq));
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (name == "toolwindow") keys.tool_window = true;
    // The first occurrence wins, even an empty one: "view=&view=a" keeps "" and so does not rule
    // out the tools page.
    if (name == "view" && !keys.view) keys.view = form_decoded(value);
    if (name == "theme" && !keys.theme) keys.theme = form_decoded(value);
  }
  return keys;
}

}  // namespace

bool opens_on_tools_page(std::string_view address) {
  const StartKeys keys = start_keys(address);
  if (keys.tool_window) return false;
  if (keys.view && !keys.view->empty()) return false;
  // Only these two exact values count; "theme=blue" still opens the tools page.
  return !(keys.theme && (*keys.theme == "light" || *keys.theme == "dark"));
}

std::string_view entry_page_for(std::string_view address, EntryWindow window) {
  if (!opens_on_tools_page(address)) return kEntryPage;
  return window == EntryWindow::app_window ? kToolsWindowEntryPage : kToolsEntryPage;
}

}  // namespace quorvel::core
