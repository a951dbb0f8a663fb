#pragma once
// Small text helpers shared by the tool builder and the tool menu: turning
// names into storage keys, cleaning a model's one-line answers, the formula of
// a summary figure and the ordering of tracker rows.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorvel::library {

// The key under which a tool stores a named thing: trimmed, lower-cased, every
// run of non-alphanumeric characters one "_", no "_" at either end, at most 28
// characters. Non-ASCII letters and digits are kept as they are.
std::string snake_key(std::string_view text);

// The first line of a text, trimmed, without quotes or full stops at its ends,
// at most 60 characters: a short title from a model answer or a phrase.
std::string clean_first_line(std::string_view text);

// The line a banner shows under a tool's name, made from the words it was
// built from: their first line, trimmed, and at most 160 characters, cut
// after the last whole word with "…" when longer.
std::string banner_line(std::string_view text);

// The formula of a summary figure ("gst", "total", "count", "lowest",
// "highest", "average") over the tool's shared list: "activities"/"cost" when
// `activities` is set, "expenses"/"amount" otherwise. None for other kinds.
std::optional<std::string> summary_formula_text(std::string_view kind, bool activities);

// Whether a key already names a total ("sum", "total_cost", "my_total", ...).
bool is_total_key(std::string_view key);

// True when `text` equals no element of any of the four lists (byte for byte).
bool in_none_of_four_lists(std::span<const std::string> first, std::span<const std::string> second,
                           std::span<const std::string> third, std::span<const std::string> fourth,
                           std::string_view text);

// Whether a working-out sheet's result item for `key` adds up changes: false
// when snake_key of the item's text "name" (empty when not a text) is not
// `key`; else its "sum_changes" when that is a boolean, true otherwise.
bool sum_changes_for_name(std::string_view key, const nlohmann::json& item);


}  // namespace quorvel::library
