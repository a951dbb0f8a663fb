#pragma once
// The named steps of the button rules' families: the rule actions the
// button's words make, the columns a deal, a group-up, a speak, a model job,
// a link or a service works on, and the rebuilt random pick.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/builder/recipes/button_wiring.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// ---- rule actions from the button's words ----------------------------------
// Whether some action's "do" is a text equal to one of the names.
bool any_action_does(std::span<const core::json::Value> actions, std::initializer_list<std::string_view> names);
// The planned-action form with column, into "none" and with "": "set" to
// "untick" when the button text holds " as not ", else "tick".
core::json::Value tick_rule_action(std::string_view button_text, std::string_view list);
core::json::Value deal_rule_action(std::string_view list);
// "pick_random" when the button text holds " random", else "pick_next".
core::json::Value pick_rule_action(std::string_view button_text, std::string_view list);
core::json::Value speak_rule_action(std::string_view list);
core::json::Value reveal_rule_action(std::string_view list);

// ---- deal ----------------------------------------------------------------------
// Not a tick, date or number column of the spec, and not the list's first
// column. Whether the list has the column is not asked.
bool is_extra_text_column(const core::json::Value& spec, std::span<const std::string> columns, std::string_view column);
// The first extra text column naming who may not be drawn (cant, cannot,
// not_, barred, exclude, partner, avoid, spouse).
std::optional<std::string> find_barred_column(std::span<const std::string> columns, const core::json::Value& spec);
// The first extra text column other than the barred one naming who was
// drawn (gives_to, buys_for, has, drew, given, partner_drawn).
std::optional<std::string> find_gives_to_column(std::span<const std::string> columns, const core::json::Value& spec,
                                                const std::optional<std::string>& barred);
// The snake key of the title's last word without its trailing "s" run; none
// without a "__title" text.
std::optional<std::string> title_item_key(const TitledListSpec& list);

// ---- speak ---------------------------------------------------------------------
// In none of the spec's "tick_columns", "photo_columns" and "date_columns".
bool is_plain_column(const core::json::Value& spec, std::string_view column);

// ---- model jobs ----------------------------------------------------------------
// "the_text_box": the writing box as {"part", "key"} (none without one); a
// column name of the list: that name; else none.
std::optional<core::json::Value> resolve_text_place(std::string_view text, const std::optional<TextBoxRef>& writing_box,
                                                    std::span<const std::string> columns);
// One of category, kind, type, priority, status, group, urgency, sorted,
// label, tag, or ending in "_" and one of them.
bool names_category_column(std::string_view name);

// ---- links ---------------------------------------------------------------------
// The first column, in list order and not excluded, one of whose "_" pieces
// equals one of the words as it stands or without its trailing "s" run.
std::optional<std::string> first_column_named_by_words(std::span<const std::string> columns,
                                                       std::span<const std::string> excluded,
                                                       std::span<const std::string_view> words);

// ---- random picks and draws --------------------------------------------------
// Holds one of the away words (away, absent, closed, out, ...).
bool names_away_column(std::string_view name);
// Holds one of the present words (here, present, in_, playing, ...) and does
// not begin with "not_".
bool names_present_column(std::string_view name);
// The action's "with" when it is a text, else "".
std::string_view action_with_text(const core::json::Value& action);
// The next run of ASCII digits from `pos` that fits an unsigned 32-bit
// number (runs that overflow are passed over); `pos` moves past it.
std::optional<std::uint32_t> next_digit_run_number(std::string_view text, std::size_t& pos);
// Appends what a pick_random or draw action becomes: a fair draw, a
// backward next, or a pick that leaves out recent or ticked rows (with the
// date stamp that goes with it). A draw may take earlier "set" actions on
// its marks column out of `result`.
void rewrite_pick_random_action(const core::json::Value& action, const TitledListSpec& list, bool column_known,
                                bool repeat_wish, std::string_view joined_text, std::string_view button_text,
                                std::vector<core::json::Value>& result);

// ---- services ------------------------------------------------------------------
// The finished use_service action: the service the action names, one setting
// per need (a column, "=" and a fixed word, or a currency the words name),
// the outputs and the columns to add; none when the service is not offered
// or a need stays unfilled.
std::optional<core::json::Value> fill_service_settings(const core::json::Value& action, const TitledListSpec& list,
                                                       bool column_known, std::span<const ServiceOffer> services,
                                                       std::string_view joined_text);
// The output name when some "_" word of each, trailing "s" cut, is equal.
std::optional<std::string> output_named_by_column(std::string_view output, std::string_view column);
// A "_" word of the name is exactly rate, exchange or fx.
bool has_rate_word(std::string_view column);
// The name when it is one of the new columns.
std::optional<std::string> keep_if_new_column(const std::optional<std::string>& name,
                                              std::span<const std::string> new_columns);
// Some value of the outputs object is a text equal to the column.
bool outputs_use_column(const core::json::Value& outputs, std::string_view column);

}  // namespace quorvel::builder
