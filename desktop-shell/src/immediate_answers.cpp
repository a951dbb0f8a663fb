#include "quorvel/shell/immediate_answers.hpp"

#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/updates.hpp"

namespace quorvel::shell {

CommandReply crash_notice_answer(AppState&) {
  // The notice keeps its own key order, so it is answered as text.
  return Answer::from_json_text(crash_notice_json(take_crash_notice()));
}

CommandReply crash_folder_answer(AppState&) { return reply_value(core::json::Value(open_crashes_folder())); }

CommandReply updates_state_answer(AppState&) { return reply_value(update_status(*shared_update_state())); }

}  // namespace quorvel::shell
