#pragma once
// Collectors that turn a long text into its lines, or a list written in a
// sentence into its items. The one-item readers they drive decide where an
// item ends and what is trimmed or skipped; a collector keeps the order,
// applies its limit and gives views (into the text) or copies.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::builder {

std::vector<std::string> collect_and_parts(std::string_view phrase, std::string_view separator);
std::vector<std::string> collect_or_parts_rules(std::string_view phrase, char separator);
// The pieces at ",", "/" and "|", trimmed, empty ones skipped.
std::vector<std::string> collect_list_pieces(std::string_view text);
std::vector<std::string> collect_trimmed_pieces(std::string_view text, char separator);
// As collect_trimmed_pieces, skipping pieces of more than 60 characters.
std::vector<std::string> collect_short_pieces(std::string_view text, char separator);
// At most `limit` lines trimmed, blank ones passed over.
std::vector<std::string_view> collect_nonblank_lines(std::string_view text, std::size_t limit);
std::vector<std::string_view> collect_nonblank_lines_all(std::string_view text);
// The lines, blank and rule lines passed over.
std::vector<std::string_view> collect_table_lines(std::string_view text);
// The lines trimmed, empty ones and those beginning "---" passed over.
std::vector<std::string_view> document_content_lines(std::string_view text);
// Each text trimmed; those that are then empty dropped.
std::vector<std::string_view> trimmed_nonempty_texts(std::span<const std::string_view> texts);

}  // namespace quorvel::builder
