#pragma once
// The bodies of three of the dispatcher's immediate commands, for
// Dispatcher::add_immediate: they decode nothing and answer on the calling
// thread.
//   crash_notice   the next crash notice ({"title","text","count"}) or null
//   crash_folder   true when the crashes folder was opened, else false
//   updates_state  the update status object of the process's update state

#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::shell {

CommandReply crash_notice_answer(AppState& state);
CommandReply crash_folder_answer(AppState& state);
CommandReply updates_state_answer(AppState& state);

}  // namespace quorvel::shell
