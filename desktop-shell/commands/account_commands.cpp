/*
 * Offers the account service as named commands. A handler reads its arguments from the call,
 * awaits the matching connectors task and turns the result into a reply through answered and
 * account_failure. Arguments are read before the task is made, so a bad one replies with its own
 * error and the service is not asked. Signing in through a provider and cancelling that differ:
 * the first replies with the account state read afterwards, the second only moves a shared
 * counter.
 */
#include "quorvel/commands/account_commands.hpp"

#include "quorvel/connectors/account_record.hpp"
#include "quorvel/connectors/account_service.hpp"
#include "quorvel/connectors/account_sign_in.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/shell/dispatcher.hpp"

namespace quorvel::commands {

namespace json = core::json;
using connectors::AccountResult;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// What the account service refused is a sentence for the person ("Sign in
// first.", the offline sentence, the service's own message), shown as it is.
core::CoreError account_failure(const connectors::AccountError& error) {
  // Being signed out is reported as a validation error, every other kind as a connector error
  // under the name "account". Both go through worded, so the service's text reaches the person.
  if (error.kind() == connectors::AccountError::Kind::NotSignedIn)
    return shell::worded(core::CoreError::validation(error.text()));
  return shell::worded(core::CoreError::connector("account", error.text()));
}

// Shared ending for the handlers whose service call yields JSON. The error is tested first because
// the value may be read only from a result that holds one.
CommandReply answered(const AccountResult<json::Value>& result) {
  if (!result) return std::unexpected(account_failure(result.error()));
  return shell::reply_value(*result);
}

// Reads the state directly, with no service result to test, so it has no failure branch.
CommandTask account_state(CommandCall&) {
  co_return shell::reply_value(connectors::account_state_json());
}

CommandTask account_send_code(CommandCall& call) {
  auto email = call.args.text("email");
  if (!email) co_return std::unexpected(std::move(email.error()));
  // The address is moved into the task, so email must not be read after this line.
  auto task = connectors::send_account_code(std::move(*email));
  AccountResult<json::Value> result = co_await std::move(task);
  co_return answered(result);
}

CommandTask account_sign_in(CommandCall& call) {
  auto email = call.args.text("email");
  if (!email) co_return std::unexpected(std::move(email.error()));
  auto code = call.args.text("code");
  // Both arguments must be read before the task is made: a missing code ends the command here,
  // with the address already read but not sent.
  if (!code) co_return std::unexpected(std::move(code.error()));
  auto task = connectors::sign_in_with_code(std::move(*email), std::move(*code));
  AccountResult<json::Value> result = co_await std::move(task);
  co_return answered(result);
}

CommandTask account_sign_in_password(CommandCall& call) {
  auto email = call.args.text("email");
  if (!email) co_return std::unexpected(std::move(email.error()));
  auto password = call.args.text("password");
  if (!password) co_return std::unexpected(std::move(password.error()));
  auto task = connectors::sign_in_with_password(std::move(*email), std::move(*password));
  AccountResult<json::Value> result = co_await std::move(task);
  co_return answered(result);
}

CommandTask account_sign_in_with(CommandCall& call) {
  auto provider = call.args.text("provider");
  if (!provider) co_return std::unexpected(std::move(provider.error()));
  // The trimmed name is passed as a string of its own, so the flow does not lean on the text held
  // in provider.
  auto task = connectors::account_oauth_flow(std::string(core::unicode::trim(*provider)));
  AccountResult<void> result = co_await std::move(task);
  if (!result) co_return std::unexpected(account_failure(result.error()));
  // The flow's result carries no value, so the account state is read now, after it has succeeded,
  // and serves as the reply.
  co_return shell::reply_value(connectors::account_state_json());
}

CommandTask account_cancel_sign_in(CommandCall&) {
  // Adds one to the shared sign-in generation and replies at once. It neither looks whether a
  // sign-in is under way nor waits for one to end.
  connectors::sign_in_generation().fetch_add(1);
  co_return shell::reply_null();
}

CommandTask account_sign_out(CommandCall&) {
  auto task = connectors::sign_out_account();
  AccountResult<json::Value> result = co_await std::move(task);
  co_return answered(result);
}

CommandTask account_delete(CommandCall&) {
  auto task = connectors::delete_account();
  AccountResult<json::Value> result = co_await std::move(task);
  co_return answered(result);
}

CommandTask account_emails(CommandCall&) {
  auto task = connectors::read_account_emails();
  AccountResult<json::Value> result = co_await std::move(task);
  co_return answered(result);
}

CommandTask account_set_emails(CommandCall& call) {
  // Read as optional text, unlike wording. The test below concerns a reading that failed; what was
  // read goes on to the service as it is.
  auto level = call.args.optional_text("level");
  if (!level) co_return std::unexpected(std::move(level.error()));
  auto wording = call.args.text("wording");
  if (!wording) co_return std::unexpected(std::move(wording.error()));
  auto task = connectors::set_account_emails(std::move(*level), std::move(*wording));
  AccountResult<json::Value> result = co_await std::move(task);
  co_return answered(result);
}

}  // namespace

// The handlers have internal linkage, so this table is their only way out of the file. The quoted
// names are what callers ask for: renaming a function is harmless, changing its string is not.
void register_account_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("account_state", account_state);
  dispatcher.add("account_send_code", account_send_code);
  dispatcher.add("account_sign_in", account_sign_in);
  dispatcher.add("account_sign_in_password", account_sign_in_password);
  dispatcher.add("account_sign_in_with", account_sign_in_with);
  dispatcher.add("account_cancel_sign_in", account_cancel_sign_in);
  dispatcher.add("account_sign_out", account_sign_out);
  dispatcher.add("account_delete", account_delete);
  dispatcher.add("account_emails", account_emails);
  dispatcher.add("account_set_emails", account_set_emails);
}

}  // namespace quorvel::commands
