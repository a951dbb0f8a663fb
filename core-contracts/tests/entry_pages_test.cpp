#include <gtest/gtest.h>

#include "quorvel/core/entry_pages.hpp"

namespace quorvel::core {
namespace {

// Each address as the page's own start reads it: only a start on the Tools
// page's list may be given the page that shows its frame from the markup.
TEST(EntryPages, OnlyAStartOnTheToolsPageGetsItsFrame) {
  struct Case {
    std::string_view address;
    bool tools_page;
  };
  const Case cases[] = {
      {"", true},
      {"/", true},
      {"/index.html", true},
      {"/index.html?bridge=4100", true},
      {"?bridge=4100&theme=sepia", true},  // a theme the page does not know is not set
      {"/index.html?view=", true},         // an empty view is the Tools page's
      {"/index.html?view", true},
      {"/index.html#view=tasks", true},    // a fragment is no query
      {"/index.html?toolwindow=app-1&port=4100&title=Trip", false},
      {"/index.html?toolwindow", false},
      {"/shared?title=T&toolwindow=&token=abc", false},
      {"/index.html?view=tasks", false},
      {"/index.html?view=settings", false},
      {"/index.html?view=help", false},
      {"/index.html?view=new-tool", false},
      {"/index.html?view=open-tool&tool=app-renovation-tracker", false},
      {"/index.html?view=home", false},  // the frame is shown before any view named
      {"/index.html?view=nowhere", false},
      {"/index.html?theme=dark", false},
      {"/index.html?bridge=4100&theme=light", false},
      // Names and values decoded as the page decodes them; the first counts.
      {"/index.html?vi%65w=tasks", false},
      {"/index.html?tool%77indow=x", false},
      {"/index.html?theme=d%61rk", false},
      {"/index.html?view=&view=tasks", true},
      {"/index.html?theme=sepia&theme=dark", true},
      {"/index.html?view+=tasks", true},  // "view " is another name
      {"/index.html?&&view=tasks&", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(opens_on_tools_page(c.address), c.tools_page) << c.address;
    EXPECT_EQ(entry_page_for(c.address, EntryWindow::browser), c.tools_page ? kToolsEntryPage : kEntryPage)
        << c.address;
    EXPECT_EQ(entry_page_for(c.address, EntryWindow::app_window), c.tools_page ? kToolsWindowEntryPage : kEntryPage)
        << c.address;
  }
}

}  // namespace
}  // namespace quorvel::core
