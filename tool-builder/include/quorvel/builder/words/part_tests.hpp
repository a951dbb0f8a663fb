#pragma once
// Tests over one part, its title, its props and its button actions, a few
// over lists, part options and model answers, and the optional-value
// accessors the same callers use. A padded title is the title lower-cased
// (full mapping) with one space at each end. Three-valued answers: 2 absent,
// 1 yes, 0 no.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/library/records.hpp"

namespace quorvel::builder {

// A tool's parts, in the tool's order.
using Parts = std::span<const core::WidgetNode>;

inline constexpr std::array<std::string_view, 9> kFilterTitlePhrases{" show only ", " only show ", " show just ",
                                                                     " just show ", " filter ",    " hide the ",
                                                                     " hide all ",  " see only ",  " show me only "};
inline constexpr std::array<std::string_view, 14> kMarkingTitlePhrases{
    " click",         " measure", " trace",   " stamp",   " load a",        " load the",       " upload",
    " move and size", " resize",  " draw on", " mark up", " set the scale", " place the sign", " save the marked"};
// The verbs a button's title begins with, in the order the wiring pass holds them.
inline constexpr std::array<std::string_view, 47> kActionVerbs{
    "add",    "show",   "pick",      "draw", "get",  "mark",  "log",   "record", "clear",  "reset",  "start", "stop",
    "stops",  "next",   "undo",      "copy", "send", "open",  "write", "deal",   "roll",   "spin",   "tick",  "set",
    "remove", "delete", "calculate", "work", "find", "check", "save",  "print",  "export", "make",   "new",   "tap",
    "count",  "press",  "take",      "put",  "give", "fill",  "look",  "keep",   "play",   "choose", "move"};
inline constexpr std::array<std::string_view, 8> kGroupWordPhrases{
    " each ", " every ", " per ", " mark a ", " mark the ", " to each ", " on each ", " for each "};
// Title phrases and column fragments of a list of who owes whom; the list of
// payments has the fragments without the phrases.
inline constexpr std::array<std::string_view, 7> kOwingTitlePhrases{" owes ",     " owed ",        " owing ", " settle",
                                                                    " balances ", " who pays who", " debts "};
inline constexpr std::array<std::string_view, 6> kPayerFragments{"payer", "paid_by",   "who_paid",
                                                                 "paid",  "bought_by", "who_bought"};

// ---- tests over a part ----------------------------------------------------

bool part_kind_equals(const core::WidgetNode& part, std::string_view kind);
bool is_grid_of_list(const core::WidgetNode& part, std::string_view list_key);
bool part_of_list_has_columns(const core::WidgetNode& part, std::string_view list_key);
// Bound to the list, or its props "link" names it under "list".
bool part_uses_list(const core::WidgetNode& part, std::string_view list_key);
bool is_total_metric_part(const core::WidgetNode& part);
bool is_plain_timer_part(const core::WidgetNode& part);
bool unlocked_part_asks_model(const core::WidgetNode& part);
bool title_starts_with_filter_phrase(const core::WidgetNode& part);
bool title_speaks_of_marking(const core::WidgetNode& part);
// The first word of the lower-cased title is none of the verbs and the title
// has fewer than 6 white-space words.
bool title_lacks_action_verb(const core::WidgetNode& part, std::span<const std::string_view> verbs);
// The word the title is about follows " each ", " every ", ... in the request.
bool title_group_word_in_request(const core::WidgetNode& part, std::string_view prepared);

// ---- tests over an action, an option or a list -----------------------------

bool action_adds_one(const core::json::Value& action);
bool action_is_ask_model(const core::json::Value& action);
bool option_fits_part_formula(const library::PartOption& option, const core::WidgetNode& part);
bool list_is_who_owes_whom(const BuilderList& list);

// ---- answers over optional inputs -----------------------------------------

std::uint8_t is_text_input_part(const core::WidgetNode* part);
std::uint8_t is_grid_part(const core::WidgetNode* part);
bool names_existing_part(std::optional<std::string> id, std::span<const core::WidgetNode> parts);
bool names_part_id(std::optional<std::string_view> id, std::span<const core::WidgetNode> parts);
// 1 when a string item, lower-cased, holds the word "table" or "list" (or
// their plurals) as a whole word.
std::uint8_t mentions_table_or_list(const core::json::Value* items);
std::uint8_t any_item_has_key(const core::json::Value* items, std::string_view key);
// The last white-space word of the lower-cased title, its s run cut.
std::optional<std::string> title_last_word(const core::WidgetNode* part);

// An option of the row filter named by a part.
struct FilterColumnOption {
  std::string id;
  std::string title;
  std::string key;

  bool operator==(const FilterColumnOption&) const = default;
};
// {id, title, snake_key(title)}; none when the key is empty or taken.
std::optional<FilterColumnOption> new_filter_column_option(const core::WidgetNode& part,
                                                           std::span<const std::string> taken_keys);

// ---- accessors ----------------------------------------------------------------

std::optional<core::json::Value> part_props_cloned(const core::WidgetNode* part);
std::optional<std::string> duration_text_of(const core::json::Value* props);
std::optional<core::json::Value> clone_json_field(const core::json::Value& object, std::string_view key);
std::optional<std::string> json_key_text(const core::json::Value& value);

// A part is locked only when its props "locked" is the boolean true.
bool is_locked(const core::WidgetNode& part);

// The title of each locked part between “ and ”.
std::vector<std::string> locked_widget_titles_quoted(Parts parts);

}  // namespace quorvel::builder
