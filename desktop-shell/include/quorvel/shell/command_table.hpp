#pragma once
// The main application's command names: every command the front end may
// call, and whether the shell answers it at once on the calling thread
// (immediate) or runs it as a task. The dispatcher holds the bodies; this is
// the list they are checked against.

#include <span>
#include <string_view>

namespace quorvel::shell {

struct CommandTableRow {
  std::string_view name;
  bool immediate = false;
};

std::span<const CommandTableRow> command_table();
// The row of exactly this name, or null.
const CommandTableRow* find_table_command(std::string_view name);

}  // namespace quorvel::shell
