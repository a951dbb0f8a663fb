#pragma once
// Finding the list a page is about.

#include <span>
#include <string_view>

#include "quorvel/builder/wiring/wiring_pass.hpp"

namespace quorvel::builder {

// The first list on the page whose rows do not each belong to a row of
// another list (a rows-of link); null when the page has none.
const ToolList* main_list_of_page(std::span<const ToolList> lists, std::string_view page,
                                  std::span<const RowsOfLink> links);

}  // namespace quorvel::builder
