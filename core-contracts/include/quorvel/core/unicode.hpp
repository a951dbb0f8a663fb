#pragma once
// Unicode helpers over ICU. Text is UTF-8 everywhere; never tolower/isspace.

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::core::unicode {

// Full case mapping (root locale): "ß" upper-cases to "SS", "İ" lower-cases to
// "i̇", a final sigma lower-cases to "ς". Invalid UTF-8 sequences become U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Removes characters with the White_Space property at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

// The number of Unicode scalar values (characters) in valid UTF-8 text. Here
// and below, each byte of a malformed sequence counts as one character.
std::size_t char_count(std::string_view text);
// The first `max_chars` characters, never splitting one.
std::string_view clip_chars(std::string_view text, std::size_t max_chars);
// The last `max_chars` characters, never splitting one.
std::string_view last_chars(std::string_view text, std::size_t max_chars);
// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view clip_bytes(std::string_view text, std::size_t max_bytes);
// Caller input as an error text quotes it: whole up to kQuotedInputBytes,
// else that many bytes at most (never part of a character) and "…", so that
// an answer does not grow with what was sent.
inline constexpr std::size_t kQuotedInputBytes = 100;
std::string clip_input(std::string_view text);

// Decodes one scalar value at `pos`, moving `pos` past it; U+FFFD and one byte
// for an invalid sequence. At or past the end: U+FFFD, `pos` set to the end.
char32_t decode_at(std::string_view text, std::size_t& pos);
// A surrogate or a value above U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
// The byte length of the well-formed sequence at `pos` (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0 when the bytes there are not one.
std::size_t sequence_length(std::string_view text, std::size_t pos);
// The text with each byte that does not start a well-formed sequence
// replaced by U+FFFD (for names and paths shown to people).
std::string lossy_utf8(std::string_view bytes);

}  // namespace quorvel::core::unicode
