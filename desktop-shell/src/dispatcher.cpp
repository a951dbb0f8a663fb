/*
 * Keeps a table of named commands and turns each call into one reply. A command is either
 * immediate, run on the caller's thread with the state alone, or a coroutine that also gets
 * arguments, window and hooks. A message enters through invoke, which asks caller_refusal first,
 * then looks up the name and answers through the message's resolve function. Code that awaits or
 * blocks goes through call and call_blocking instead, which share the same run step. The reply
 * functions build the answers and decide which errors carry the Worded mark.
 */
#include "quorvel/shell/dispatcher.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/shell/caller_rules.hpp"

namespace quorvel::shell {

namespace asio = boost::asio;
namespace json = core::json;

namespace {

// No name of the table is shorter or longer, so others are not compared.
constexpr std::size_t kShortestName = 10;
constexpr std::size_t kLongestName = 30;

bool name_length_fits(std::string_view name) {
  return name.size() >= kShortestName && name.size() <= kLongestName;
}

// A registration the table cannot hold.
void refuse_registration(std::string_view name, bool has_body) {
  // The same test guards find, so a name let in here with another length could never be called.
  if (!name_length_fits(name))
    throw std::invalid_argument("the command name \"" + std::string(name) + "\" has " + std::to_string(name.size()) +
                                " bytes; a command's name has " + std::to_string(kShortestName) + " to " +
                                std::to_string(kLongestName));
  if (!has_body) throw std::invalid_argument("the command " + std::string(name) + " has no body");
}

// A body that throws has a bug; the page still gets its one answer, which
// says so in words of its own (no kind names a bug).
core::CoreError thrown_failure(std::string_view command, const std::exception& error) {
  // A body throwing "bad size" is answered with "command <name> failed: bad size".
  return worded(core::CoreError::validation("command " + std::string(command) + " failed: " + error.what()));
}

}  // namespace

// A value the JSON writer cannot write is told in the writer's own words.
CommandReply reply_value(const json::Value& value) {
  auto text = json::to_text(value, json::Style::Compact);
  if (!text) return std::unexpected(worded(std::move(text.error())));
  return Answer::from_json_text(std::move(*text));
}

CommandReply reply_json(core::Result<std::string> text) {
  if (!text) return std::unexpected(worded(std::move(text.error())));
  return Answer::from_json_text(std::move(*text));
}

CommandReply reply_error(core::CoreError error) {
  // Takes the Worded mark off, so an error handed in here never leaves with it; other marks pass
  // unchanged.
  if (error.mark() == core::CoreError::Mark::Worded)
    return std::unexpected(std::move(error).marked(core::CoreError::Mark::None));
  return std::unexpected(std::move(error));
}

CommandReply reply_written(const json::Writer& writer, std::string text) {
  // Asked before the text is used, since a failed writer may have left it incomplete.
  if (writer.failed()) return std::unexpected(worded(core::CoreError::validation(writer.error())));
  return Answer::from_json_text(std::move(text));
}

CommandReply reply_factory_failure(core::CoreError error) {
  // The factory decides whether its message is fit for a person; only then is the mark set.
  if (factory::is_worded_for_person(error)) return std::unexpected(worded(std::move(error)));
  return std::unexpected(std::move(error));
}

core::CoreError worded(core::CoreError error) { return std::move(error).marked(core::CoreError::Mark::Worded); }

CommandReply reply_null() { return Answer::null(); }

Dispatcher::Dispatcher(AppState& state, ShellHooks hooks) : state_(state), hooks_(std::move(hooks)) {}

void Dispatcher::add(std::string name, CommandBody body) {
  refuse_registration(name, static_cast<bool>(body));
  // Registering a name again replaces its entry. The empty second body is what marks a command as
  // a coroutine.
  table_[std::move(name)] = Entry{std::move(body), {}};
}

void Dispatcher::add_immediate(std::string name, ImmediateBody body) {
  refuse_registration(name, static_cast<bool>(body));
  table_[std::move(name)] = Entry{{}, std::move(body)};
}

const Dispatcher::Entry* Dispatcher::find(std::string_view name) const {
  if (!name_length_fits(name)) return nullptr;
  auto it = table_.find(std::string(name));
  return it == table_.end() ? nullptr : &it->second;
}

bool Dispatcher::knows(std::string_view name) const { return find(name) != nullptr; }

std::vector<std::string> Dispatcher::names() const {
  std::vector<std::string> out;
  out.reserve(table_.size());
  for (const auto& [name, entry] : table_) out.push_back(name);
  // Makes the order independent of how the table stores its entries.
  std::sort(out.begin(), out.end());
  return out;
}

asio::awaitable<CallOutcome> Dispatcher::run(const Entry& entry, std::string command, InvokePayload payload,
                                             CallingWindow window) {
  // Starts as a null reply, so there is a value to return on each path.
  CallOutcome outcome{reply_null()};
  try {
    if (entry.immediate) {
      outcome.reply = entry.immediate(state_);
    } else {
      // Lives in this coroutine's frame, so it stays valid while the body is suspended.
      CommandCall call{CommandArgs(command, payload), state_, window, hooks_};
      auto task = entry.task(call);
      outcome.reply = co_await std::move(task);
      // The failure test must come first, because error() may be read only when the reply holds no
      // value.
      outcome.bad_arguments = !outcome.reply && call.args.gave(outcome.reply.error());
    }
  } catch (const std::exception& error) {
    outcome.reply = std::unexpected(thrown_failure(command, error));
  }
  co_return outcome;
}

// Holds plain pointers across suspension, so the dispatcher and the entry must stay in place until
// the reply is delivered.
asio::awaitable<void> Dispatcher::run_and_resolve(Dispatcher* self, const Entry* entry, InvokeMessage message) {
  auto task = self->run(*entry, std::move(message.command), std::move(message.payload), std::move(message.window));
  CallOutcome outcome = co_await std::move(task);
  // The other members were moved from above, but resolve was left in the message for this.
  if (message.resolve) message.resolve(std::move(outcome.reply));
}

// Returns false only for an unknown name, and then resolve has not been called, so the answer is
// left to the caller. True means the reply was given or will follow from the runtime.
bool Dispatcher::invoke(InvokeMessage message) {
  // Comes before the lookup, so a refused caller gets the same refusal whether or not the command
  // exists.
  if (auto refused = caller_refusal(message.window, message.command, message.payload)) {
    // Must read the text before the next line moves it away.
    if (message.refused) message.refused(*refused);
    if (message.resolve) message.resolve(std::unexpected(worded(core::CoreError::validation(std::move(*refused)))));
    return true;
  }
  const Entry* entry = find(message.command);
  if (entry == nullptr) return false;
  if (entry->immediate) {
    CommandReply reply = reply_null();
    try {
      // Runs to its end here, so resolve is called before invoke returns.
      reply = entry->immediate(state_);
    } catch (const std::exception& error) {
      reply = std::unexpected(thrown_failure(message.command, error));
    }
    if (message.resolve) message.resolve(std::move(reply));
    return true;
  }
  asio::co_spawn(core::runtime(), run_and_resolve(this, entry, std::move(message)), asio::detached);
  return true;
}

asio::awaitable<CallOutcome> Dispatcher::call_for_outcome(std::string command, InvokePayload payload,
                                                          CallingWindow window) {
  const Entry* entry = find(command);
  // Unlike invoke, an unknown name gives an error reply here.
  if (entry == nullptr) {
    CallOutcome missing{
        std::unexpected(core::CoreError::not_found("command " + core::unicode::clip_input(command) + " not found"))};
    co_return missing;
  }
  // The lookup had to come first, since command is moved away here.
  auto task = run(*entry, std::move(command), std::move(payload), std::move(window));
  CallOutcome outcome = co_await std::move(task);
  co_return outcome;
}

CommandTask Dispatcher::call(std::string command, InvokePayload payload, CallingWindow window) {
  auto task = call_for_outcome(std::move(command), std::move(payload), std::move(window));
  CallOutcome outcome = co_await std::move(task);
  // Passes on the reply alone and drops bad_arguments.
  co_return std::move(outcome.reply);
}

CommandReply Dispatcher::call_blocking(std::string command, InvokePayload payload, CallingWindow window) {
  // Holds the calling thread until the command has finished.
  return core::block_on(call(std::move(command), std::move(payload), std::move(window)));
}

}  // namespace quorvel::shell
