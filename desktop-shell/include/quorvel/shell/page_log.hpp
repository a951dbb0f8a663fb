#pragma once
// The page log: what the pages of the app's windows could not do, so that a
// press that did nothing can be looked into afterwards. Errors nothing
// caught, rejections nobody handled, failures a page wrote with
// console.error, and calls of a page that were refused (a command the
// window has not got, or may not make) go one line each into "pages.log" in
// the logs folder, beside the crash reports:
//
//   2026-03-07T09:05:02Z tool tool console: The app dialog could not ... | at ...
//
// (the time, the process kind, the window, what it was, the text on one
// line). Secrets never reach the file: the tokens the process holds (added
// with add_page_log_secret), the values of address parts named token, key,
// code, secret or password, and any run of 32 or more letters, digits, "-"
// and "_" are written as "…". A line holds at most kPageLogLineBytes; at
// most kPageLogLinesAMinute lines a minute are written (a page failing in a
// loop), the next line then says how many were left out; past
// kPageLogBytes the file moves to "pages.old.log" and a new one starts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::shell {

inline constexpr std::size_t kPageLogLineBytes = 2000;
inline constexpr std::size_t kPageLogLinesAMinute = 60;
inline constexpr std::uintmax_t kPageLogBytes = std::uintmax_t{1} << 20;

// "pages.log" in the logs folder (read afresh each call).
std::filesystem::path page_log_file();

// A token of this process that no line may show.
void add_page_log_secret(std::string secret);

// The text with every secret written as "…", on one line (line breaks and
// other control characters as " | " and blanks), cut to `limit` bytes on a
// character's edge.
std::string page_log_text(std::string_view text, std::span<const std::string> secrets,
                          std::size_t limit = kPageLogLineBytes);

// Writes one line (see above) for the window's page; never fails its
// caller (a log that cannot be written loses the line).
void record_page_problem(std::string_view window, std::string_view kind, std::string_view text);

}  // namespace quorvel::shell
