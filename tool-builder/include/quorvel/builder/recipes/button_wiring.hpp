#pragma once
// The rule-based wiring of one button: the actions the model (or the wiring
// pass) proposed, repaired and completed from the button's and the
// request's words, or replaced by one action of the rules' own when the
// words leave no doubt; and the tick columns whose ticked rows an action
// passes over.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/builder/words/column_roles.hpp"
#include "quorvel/builder/words/service_entry.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// A list as the button rules see it: its key, its column names and its spec
// with the list's title under "__title".
using TitledListSpec = CandidateList;

// An internet service the tool may use; one whose needs hold both "from" and
// "to" is a currency service.
using ServiceOffer = ServiceEntry;

// The tool's writing box: its part and the key it writes under.
struct TextBoxRef {
  std::string part;
  std::string key;

  bool operator==(const TextBoxRef&) const = default;
};

// The button's final actions. `proposed` are the model's planned actions (or
// the one action the wiring pass built); `button_words` are the button
// part's note when it is not blank, else its title. At most two actions are
// worked on; one whose list the tool lacks or whose "do" no rule takes is
// left out; every picking action passes over the rows ticked in the list's
// absence columns. The wiring pass adds the columns the actions' "adds_*"
// keys ask for and takes those keys off. Never fails; may be empty.
std::vector<core::json::Value> wire_buttons_by_rule(std::span<const core::json::Value> proposed,
                                                    std::span<const TitledListSpec> lists,
                                                    std::span<const RowsOfLink> links,
                                                    const std::optional<TextBoxRef>& writing_box,
                                                    std::span<const ServiceOffer> services,
                                                    std::string_view request_words, std::string_view button_words);

// Whether the column is a text element of one of the spec's arrays under
// the keys, tried in order (missing keys and non-arrays skipped).
bool column_in_spec_lists(const core::json::Value& spec, std::span<const std::string_view> keys,
                          std::string_view column);

// Adds the column to the action's "unless_ticked" (a text while it names
// one column, a list once it names more), unless the action marks or draws
// among that column or already names it.
void add_unless_ticked_column(core::json::Value& action, std::string_view column);

}  // namespace quorvel::builder
