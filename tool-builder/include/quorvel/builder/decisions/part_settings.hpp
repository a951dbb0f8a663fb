#pragma once
// The library settings of one part set from what the person asked: the
// settings the words point at are offered to the model ("part_settings"),
// and every entry of its answer is tested against the offered settings, the
// person's own words and the setting's allowed values before it is written.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"

namespace quorvel::builder {

struct PartSettingsOutcome {
  // One note for the person per setting changed, in the answer's order.
  std::vector<std::string> notes;
  // For each changed setting with a `kept` template: the template with
  // "{id}" replaced by the part's id.
  std::vector<std::string> kept_keys;

  bool operator==(const PartSettingsOutcome&) const = default;
};

// The "part_settings" instructions, sent whole.
std::string_view part_settings_prompt();

// Sets the settings of `part` (changed in place: its props, its formula for
// the figure settings, its title when that follows the figure). `parts` is
// read for the columns of the list the part shows. With `only_mentioned`
// only settings the words name are offered. A part with nothing to offer,
// and a locked part, cost no request. Never fails.
boost::asio::awaitable<PartSettingsOutcome> set_part_settings(ModelAccess& engine,
                                                              std::span<const core::WidgetNode> parts,
                                                              std::string_view request, core::WidgetNode& part,
                                                              bool only_mentioned);

}  // namespace quorvel::builder
