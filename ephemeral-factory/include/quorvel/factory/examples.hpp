#pragma once
// The example tools: installed into a data folder that never held a tool
// when the switch allows it, and, until the person changes them, refreshed (page, title,
// description) on every opening of the folders.

#include <span>
#include <string_view>

#include "quorvel/core/error.hpp"
#include "quorvel/core/records.hpp"
#include "quorvel/factory/factory.hpp"

namespace quorvel::factory {

struct ExampleTool {
  std::string_view app_id;
  core::LifespanTier lifespan;
  // Makes the example's draft from a short title text.
  MiniAppDraft (*make_draft)(std::string_view text);
  std::string_view install_text;
  std::string_view refresh_text;
};

// The examples this build carries, in install order.
std::span<const ExampleTool> example_tools();

// The example step on `examples`: refreshes every listed app whose id is an
// example's and whose blueprint was not saved since it was made (one the
// person changed keeps its page and names, the list showing the
// blueprint's), then, when `install` is set and the data folder never held
// a tool (store_held_tools), creates the examples in order (one whose folder
// exists is left alone).
core::Result<void> install_example_tools(const FactoryFolders& folders, bool install,
                                         std::span<const ExampleTool> examples, const PageMaker& pages);
// The same with example_tools() and default_page_maker().
core::Result<void> install_example_tools(const FactoryFolders& folders, bool install);

}  // namespace quorvel::factory
