#pragma once
// Small tests the rule recipes run on request words, column names and the
// model's worked-out column answers. None of them fails.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvel/builder/words/builder_list.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// True when one of the phrases stands in the text (a plain substring test,
// blanks included), the phrases tried in list order.
bool contains_any_phrase(std::span<const std::string_view> phrases, std::string_view text);
bool contains_any_phrase(std::initializer_list<std::string_view> phrases, std::string_view text);

// True when a column of exactly that name holds exactly "money", or when one
// of the name's "_" pieces is exactly "price", "cost" or "fee".
bool column_is_money(std::span<const ColumnSpec> columns, std::string_view name);

// The stem of a JSON text: its snake key, "ies" cut from the end as often as
// it repeats, then every trailing "s", then every trailing "y"; none for a
// value that is not a text or a stem shorter than 3 bytes.
std::optional<std::string> option_stem(const core::json::Value& value);

// Whether an element of a worked-out column answer's "then" array is a
// further operand: a text, not "none", unlike the answer's "a" and "b" (an
// "a" or "b" that is no text counts as the empty text), and either "a fixed
// number" or one of the offered number columns.
bool is_extra_then_operand(const core::json::Value& answer, std::span<const std::string> number_columns,
                           const core::json::Value& element);

// The text before and after a separator that stands in it, both views of it.
using TextSplit = std::optional<std::pair<std::string_view, std::string_view>>;
// Split at the first " to "; split_at_for and split_at_that keep an earlier
// split and otherwise split at the first " for " / " that " (the
// separator's rank decides, not where it stands).
TextSplit split_at_to(std::string_view text);
TextSplit split_at_for(TextSplit earlier, std::string_view text);
TextSplit split_at_that(TextSplit earlier, std::string_view text);

// For the first phrase of the list (in list order) that stands in the
// request words (lower-cased, one blank at each end), the typed request
// (trimmed) from where that phrase ends, trimmed. The place is carried over
// character by character, so a letter whose lower case has another byte
// length before it never makes the cut land inside a character.
std::optional<std::string> words_after_phrase(std::span<const std::string_view> phrases, std::string_view request_words,
                                              std::string_view typed);

// True when a "_" piece of a column's name (its snake key) equals the word,
// both lower-cased with every trailing "s" cut; a column whose key is "name"
// matches every word. Columns are JSON objects with a text "name".
bool column_name_has_word(std::span<const core::json::Value> columns, std::string_view word);

bool list_has_text(std::span<const std::string> texts, std::string_view text);
// The first text of some pair equals the text.
bool pair_list_has_text(std::span<const ColumnSpec> pairs, std::string_view text);
// A column of exactly that name holds "money".
bool has_money_column_named(std::span<const ColumnSpec> columns, std::string_view name);
// A step's "do" is exactly "multiply" or "divide".
bool has_multiply_or_divide_step(const core::json::Value& steps);

// A copy of the value of the first (value, label) pair whose label's last
// white-space word equals the word, both lower-cased with every trailing "s"
// cut ("my books" for "book"; not "books I own").
std::optional<std::string> find_entry_by_last_word(std::span<const std::pair<std::string, std::string>> entries,
                                                   std::string_view word);

// The same with the label's first word: the request phrases look a list up
// by its name's first word ("books I own" for "book").
std::optional<std::string> find_entry_by_first_word(std::span<const std::pair<std::string, std::string>> entries,
                                                    std::string_view word);

// The text elements of the array under the key (none when it is missing or
// not an array).
std::vector<std::string> json_string_list_at(const core::json::Value& object, std::string_view key);

// Whether some "draw" action's "marks" (null when missing) equals the text
// as a JSON text.
bool draw_marks_taken(std::span<const core::json::Value> actions, std::string_view text);

// Whether some "set" or "set_all" action's "to" is "tick", "untick" or
// "toggle".
bool has_tick_setting_action(std::span<const core::json::Value> actions);

// The first of the indexes whose part the request names: a word of 4 bytes
// or more of the part's lower-cased title, or of its actions' "into" texts
// ("_" as blanks), stands in the request after a blank.
std::optional<std::size_t> parts_mention_word(std::span<const std::size_t> indexes,
                                              std::span<const core::WidgetNode> parts, std::string_view request);

}  // namespace quorvel::builder
