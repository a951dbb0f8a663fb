#pragma once
// Readers that turn a stretch of words into a short list: the things of a
// list phrase as tidy labels, the pieces of a comma or slash list, and words
// with plural endings cut. Each gives owned texts in input order. The
// "next_" readers give the next item from `pos` (a byte offset, 0 at the
// start) and move it on; they give nothing at the end.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

// ---- item readers for list phrases -----------------------------------------------

// Cut at `separator`, then at " and "; each tidy item of fewer than 5 words.
std::vector<std::string> and_parts(std::string_view text, std::string_view separator);
// Cut at `separator`, then at " or "; each trimmed, leading "or " stripped.
std::vector<std::string> or_parts(std::string_view text, char separator);
// As or_parts, leading "either " then "or " stripped, fewer than 5 words.
std::vector<std::string> or_parts_rules(std::string_view text, char separator);
std::optional<std::string> next_short_and_item(std::string_view piece, std::size_t& pos);
std::optional<std::string> next_or_item(std::string_view piece, std::size_t& pos);
std::optional<std::string> next_short_or_item(std::string_view piece, std::size_t& pos);

// ---- tidying ------------------------------------------------------------------------

// Trimmed; leading "and ", "or ", "a ", "an ", "the ", "one for " stripped
// in turn; trimmed; "_" as spaces; the first character upper-cased.
std::string tidy_listed_item(std::string_view text);
// Each text lower-cased, then tidied (empty results stay).
std::vector<std::string> tidy_items_lowered(std::span<const std::string> texts);

// ---- piece readers ---------------------------------------------------------------------

std::optional<std::string> next_piece_at_comma_slash_bar(std::string_view text, std::size_t& pos);
std::optional<std::string> next_trimmed_piece(std::string_view text, char separator, std::size_t& pos);
// Pieces of at most 60 characters.
std::optional<std::string> next_short_piece(std::string_view text, char separator, std::size_t& pos);

// ---- word readers ----------------------------------------------------------------------

// Each white-space word with its trailing "s" run cut, when 3 bytes or more remain.
std::optional<std::string> next_word_without_trailing_s(std::string_view text, std::size_t& pos);
// Letters and digits appended as they are, every other character as one space.
void push_alnum_or_space(std::string_view text, std::string& out);
// Some white-space word of the texts begins a word of the request (has_word_start).
bool any_text_word_in_request(std::span<const std::string> texts, std::string_view prepared);

}  // namespace quorvel::builder
