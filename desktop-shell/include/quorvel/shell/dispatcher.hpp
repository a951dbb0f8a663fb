#pragma once
// The command dispatcher: command names to bodies. A task command runs as
// its own coroutine on the shared runtime and answers once; an immediate
// command answers on the calling thread before invoke returns. The window's
// IPC, the bridge's local HTTP API and the test bridge all reach commands
// through it.
//
// An answer is compact JSON text rather than a JSON value: records keep their
// declared key order, which a sorted value cannot hold.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/shell/app_state.hpp"
#include "quorvel/shell/command_args.hpp"
#include "quorvel/shell/shell_hooks.hpp"

namespace quorvel::shell {

// A successful answer: one compact JSON text.
class Answer {
 public:
  static Answer null() { return Answer("null"); }
  // Text a record writer made (compact JSON).
  static Answer from_json_text(std::string text) { return Answer(std::move(text)); }

  const std::string& json_text() const { return text_; }
  // The text, moved out (a big answer is handed on, not copied); the answer
  // is left empty.
  std::string take_json_text() { return std::move(text_); }

 private:
  explicit Answer(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The answer, or the failure that stopped it. Where the page's answer (or a
// bridge's body) is made, the failure becomes the one text the page receives:
// core::shown_text, a worded failure as it stands, any other after its kind's
// lead.
using CommandReply = core::Result<Answer>;
using CommandTask = boost::asio::awaitable<CommandReply>;

// How a call ended, for a caller that answers with a status (the test
// bridge's HTTP API): a failure on arguments the command could not take is
// the caller's fault, any other failure is not. The arguments themselves tell
// it (CommandArgs::gave), never the failure's words.
struct CallOutcome {
  CommandReply reply;
  bool bad_arguments = false;
};

// Answer helpers for bodies.
CommandReply reply_value(const core::json::Value& value);  // keys in byte order
CommandReply reply_json(core::Result<std::string> text);
// The failure handed on to be shown by its display text, after its kind's
// lead, as the page has always read a body's failure: a Worded mark is
// dropped (a store's "The disk is full, ..." keeps its "Storage error: ").
CommandReply reply_error(core::CoreError error);
CommandReply reply_null();
// The text a record writer made, or the writer's failure in its own words.
CommandReply reply_written(const core::json::Writer& writer, std::string text);
// A failure of the tool store: a sentence it wrote for the person
// (factory::is_worded_for_person) as it stands, any other after its kind's
// lead.
CommandReply reply_factory_failure(core::CoreError error);

// A failure the page reads in the words it holds, without its kind's lead:
// a sentence written for the person, or a text that says itself what failed.
// worded(core::CoreError::process("The folder could not be opened on this computer."))
core::CoreError worded(core::CoreError error);

// The window a call came from.
struct CallingWindow {
  std::string label;
  // False when the calling web view is not a window.
  bool is_window = true;
  // The one tool a tool or mini-app window shows (empty for "main").
  std::string tool_app_id = {};
};

// Everything a body gets: its arguments, the state, the calling window and
// the shell's hooks; all borrowed for the call.
struct CommandCall {
  CommandArgs args;
  AppState& state;
  const CallingWindow& window;
  const ShellHooks& shell;
};

// A task command's body. Register a plain coroutine function (or a lambda
// without captures that returns one), never a capturing coroutine lambda.
using CommandBody = std::function<CommandTask(CommandCall& call)>;
// An immediate command: decodes nothing, runs on the calling thread.
using ImmediateBody = std::function<CommandReply(AppState& state)>;

// One IPC call as the window framework hands it over.
struct InvokeMessage {
  std::string command;
  InvokePayload payload;
  CallingWindow window;
  // Called exactly once with the outcome, on the calling thread for an
  // immediate command, on a runtime thread for a task.
  std::move_only_function<void(CommandReply)> resolve;
  // Told the refusal's text, before resolve, when the window may not make
  // the call (none: nobody is told).
  std::function<void(std::string_view refusal)> refused = {};
};

class Dispatcher {
 public:
  // The state and the dispatcher must outlive every call started.
  explicit Dispatcher(AppState& state, ShellHooks hooks = default_shell_hooks());
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Adds a command to the table (a second registration of a name replaces
  // the first). Names have 10 to 30 bytes and a command has a body: a name
  // of another length could never be called, so registering one is a fault
  // of the program itself, thrown as std::invalid_argument. The commands are
  // registered as the app starts, so such a fault stops the start (and every
  // test that builds the dispatcher) instead of leaving the command missing.
  void add(std::string name, CommandBody body);
  void add_immediate(std::string name, ImmediateBody body);

  bool knows(std::string_view name) const;
  std::vector<std::string> names() const;  // sorted

  // The window framework's entry. A command the calling window may not
  // call (caller_refusal) is answered with the refusal, worded: true. A name
  // not in the table: false, and the message is dropped unanswered (the
  // framework answers it). Otherwise true: an immediate command has answered,
  // a task has been started on the shared runtime.
  bool invoke(InvokeMessage message);

  // Runs one call to its end and answers it; for the bridges and tests.
  // A name not in the table fails with NotFound("command <name> not found").
  CommandTask call(std::string command, InvokePayload payload, CallingWindow window = {});
  // The same with how it ended.
  boost::asio::awaitable<CallOutcome> call_for_outcome(std::string command, InvokePayload payload,
                                                       CallingWindow window = {});
  // The same from plain code (not from a runtime thread).
  CommandReply call_blocking(std::string command, InvokePayload payload, CallingWindow window = {});

  AppState& state() const { return state_; }
  const ShellHooks& hooks() const { return hooks_; }

 private:
  struct Entry {
    CommandBody task;
    ImmediateBody immediate;
  };
  const Entry* find(std::string_view name) const;
  boost::asio::awaitable<CallOutcome> run(const Entry& entry, std::string command, InvokePayload payload,
                                          CallingWindow window);
  static boost::asio::awaitable<void> run_and_resolve(Dispatcher* self, const Entry* entry, InvokeMessage message);

  AppState& state_;
  ShellHooks hooks_;
  std::unordered_map<std::string, Entry> table_;
};

// Registers every command of the command layer (one line an area; see
// quorvel/commands/).
void register_all_commands(Dispatcher& dispatcher);
// The shell's own four commands, answered at once on the calling thread:
// snap_layouts, crash_notice, crash_folder, updates_state.
void register_shell_commands(Dispatcher& dispatcher);

}  // namespace quorvel::shell
