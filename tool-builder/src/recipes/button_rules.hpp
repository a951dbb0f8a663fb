#pragma once
// What one call of wire_buttons_by_rule works with, and the rules it runs:
// the rule chain that may build the button's own action, and one rule per
// family of "do" that rebuilds a proposed action into the result. Private to
// the recipes.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/recipes/button_wiring.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder::recipe {

using Value = core::json::Value;

// The working values of one call.
struct ButtonCall {
  std::span<const Value> proposed;
  std::span<const TitledListSpec> lists;
  std::span<const RowsOfLink> links;
  const std::optional<TextBoxRef>* writing_box = nullptr;
  std::span<const ServiceOffer> services;
  std::string_view button_words;  // as the wiring pass gave them
  std::string joined;             // " request button " in lower case
  std::string button;             // " button " in lower case, without . , '
  bool repeat_wish = false;
  std::optional<std::string> named_list;
  std::optional<std::string> current_list;
  std::vector<Value> result;

  const TitledListSpec* list_by_key(std::string_view key) const;
};

// One action of the per-action pass.
struct ActionContext {
  const Value& action;
  std::string_view act;  // its "do"
  std::string_view list;
  std::string_view column;
  std::string_view to;
  const TitledListSpec& record;
  bool column_known = false;
};

// The planned-action form {"do", "list", "column", "into", "to", "with"}.
Value planned_action(std::string_view act, std::string_view list, std::string_view to = "none");
// Whether a proposed action's "do" is one of the names.
bool proposed_does(std::span<const Value> proposed, std::initializer_list<std::string_view> names);

inline constexpr std::array<std::string_view, 3> kTickDateOrPhoto{"tick_columns", "date_columns", "photo_columns"};

// ---- the rule chain: an action of the rules' own, or none --------------------
// Rules 1 and 2: a roll, then a draw or random pick named by the button words.
// `ended` is set when the chain is to end without trying the words' rule.
std::optional<Value> roll_rule(const ButtonCall& call, bool& ended);
std::optional<Value> draw_rule(const ButtonCall& call, bool& ended);
// Rule 3: the default buttons named by the words.
std::optional<Value> word_rule(const ButtonCall& call);
// Rule 4: a look-up or send through one of the services.
std::optional<Value> service_rule(const ButtonCall& call);

// ---- the families ---------------------------------------------------------------
void set_rule(ButtonCall& call, const ActionContext& ctx);
void deal_rule(ButtonCall& call, const ActionContext& ctx);
void roll_action_rule(ButtonCall& call, const ActionContext& ctx);
void copy_rule(ButtonCall& call, const ActionContext& ctx);
void tally_rule(ButtonCall& call, const ActionContext& ctx);
// The counting rewrite that tallies and counting sets end in: `number_entry`
// when the column is a number column already, else it is to become one.
void counting_rewrite(ButtonCall& call, const ActionContext& ctx, bool number_entry);
void speak_rule(ButtonCall& call, const ActionContext& ctx);
void reveal_rule(ButtonCall& call, const ActionContext& ctx);
void add_row_rule(ButtonCall& call, const ActionContext& ctx);
void set_all_rule(ButtonCall& call, const ActionContext& ctx);
void group_up_rule(ButtonCall& call, const ActionContext& ctx);
void next_row_rule(ButtonCall& call, const ActionContext& ctx);
void model_job_rule(ButtonCall& call, const ActionContext& ctx);
void link_rule(ButtonCall& call, const ActionContext& ctx);
void pick_rule(ButtonCall& call, const ActionContext& ctx);
void service_action_rule(ButtonCall& call, const ActionContext& ctx);

}  // namespace quorvel::builder::recipe
