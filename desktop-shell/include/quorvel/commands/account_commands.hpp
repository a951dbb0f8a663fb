#pragma once
// The account with the maker's service: account_state, account_send_code,
// account_sign_in, account_sign_in_password, account_sign_in_with,
// account_cancel_sign_in, account_sign_out, account_delete, account_emails,
// account_set_emails.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

void register_account_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
