#pragma once
// Small text shapers for titles, labels, units and lists of names.

#include <span>
#include <string>
#include <string_view>

namespace quorvel::builder {

// "" for "none" in any mix of case and for a text of more than 8 characters;
// the text otherwise ("kg", "$").
std::string none_to_empty(std::string_view unit);

// "" / "a" / "a and b" / "a, b and c".
std::string join_with_and(std::span<const std::string> names);

// The first character in its Unicode upper-case form (which may be longer),
// the rest unchanged.
std::string capitalise_first(std::string_view text);

// Trimmed, trailing full stops cut, clean_first_line, first letter upper-cased.
std::string title_from_words(std::string_view text);

// At least 4 bytes, ends in "s" but not "ss", and none of this, plus, class,
// minus, todays.
bool looks_plural(std::string_view word);

// The figure key with every "_" a blank.
std::string figure_key_as_words(std::string_view key);

// A model-written name as a short title: one line of at most 60 characters,
// a trailing " (...)" remark cut, at most 40 characters, first letter
// upper-cased.
std::string split_trailing_bracket(std::string_view name);

}  // namespace quorvel::builder
