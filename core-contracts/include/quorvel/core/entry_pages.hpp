#pragma once
// The built front end's entry pages, and which one a start of the front end
// is given. The front end's build writes three: index.html for any start,
// and two that carry the Tools page's frame (the title bar, the side bar and
// the page's head) in their markup, so that a start on the Tools page paints
// it before any script has come: one for a browser, one for the app's window
// (with the window's own buttons and the root's marks the interface sets
// there). Every server of the front end (the app's scheme, the companion
// bridge's /shared, the development bridge) picks the page by this one rule,
// so that a start that opens anything else never shows that frame.

#include <string_view>

namespace quorvel::core {

inline constexpr std::string_view kEntryPage = "index.html";
inline constexpr std::string_view kToolsEntryPage = "tools.html";
inline constexpr std::string_view kToolsWindowEntryPage = "tools-window.html";

enum class EntryWindow { browser, app_window };

// Whether a page address ("/index.html?view=tasks", or a query alone after
// its "?") opens the interface on the Tools page's list, read as the page
// reads its query (names and values form-decoded, the first of a name
// counting): no `toolwindow` at all, no `view` with a value, and no `theme`
// of "light" or "dark" (which the interface sets once it runs).
bool opens_on_tools_page(std::string_view address);

// The entry page for a request of the entry page at that address: one with
// the Tools page's frame for the window it is shown in when the address
// opens on the Tools page, else index.html.
std::string_view entry_page_for(std::string_view address, EntryWindow window);

}  // namespace quorvel::core
