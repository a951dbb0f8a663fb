#pragma once
// Reading a command's arguments from the call's argument object. Keys are
// the parameters' names in camelCase; keys a command does not read are
// ignored. Every failure is a worded Validation error whose text is the
// whole text the page receives:
//   invalid args `<key>` for command `<name>`: <reason>
// A text, list or record larger than its key allows (argument_limits.hpp) is
// refused before its reader sees it; a yes/no has no size to check.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::shell {

// What a call carries: its argument object, or raw bytes in its place.
struct InvokePayload {
  core::json::Value args = core::json::Value::object();
  bool bytes = false;
};

template <class T>
using ArgResult = core::Result<T>;

class CommandArgs {
 public:
  // Both are borrowed for the life of the object; take_value moves members
  // out of the payload.
  CommandArgs(std::string_view command, InvokePayload& payload) : command_(command), payload_(&payload) {}

  std::string_view command() const { return command_; }

  // A JSON string, taken whole.
  ArgResult<std::string> text(std::string_view key) const;
  // true or false.
  ArgResult<bool> yes_no(std::string_view key) const;
  // true, false, or (absent or null) not given.
  ArgResult<std::optional<bool>> optional_yes_no(std::string_view key) const;
  // A JSON string, or (absent or null) not given.
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // A list whose every element is a string.
  ArgResult<std::vector<std::string>> texts(std::string_view key) const;
  // Any value; null is the value null.
  ArgResult<core::json::Value> value(std::string_view key) const;
  // The same, moved out of the arguments instead of copied (a tool's whole
  // data): the member is left null.
  ArgResult<core::json::Value> take_value(std::string_view key);
  // A record read by its own reader from the parsed value (which words its
  // own failures, "missing field `x`", "invalid type: null, expected struct
  // X", ...).
  template <class Reader>
  auto record(std::string_view key, Reader reader) const
      -> ArgResult<typename std::invoke_result_t<Reader, const core::json::Value&>::value_type> {
    auto found = sized_lookup(key);
    if (!found) return std::unexpected(std::move(found.error()));
    auto read = reader(**found);
    if (!read) return std::unexpected(failure(key, read.error().message()));
    return std::move(*read);
  }

  // "invalid args `<key>` for command `<name>`: <reason>", worded.
  core::CoreError failure(std::string_view key, std::string_view reason) const;
  // Whether `error` is the last failure these arguments gave, handed on by
  // the body: a call that fails with it failed on its arguments, not in its
  // work (a body that went on after an argument it could do without fails
  // with a failure of its own).
  bool gave(const core::CoreError& error) const;

 private:
  // The member under the key, or the missing-key (or bytes) failure.
  ArgResult<const core::json::Value*> lookup(std::string_view key) const;
  // The value, or the failure of a value over its key's size.
  ArgResult<const core::json::Value*> checked(std::string_view key, const core::json::Value& value) const;
  // lookup, then checked.
  ArgResult<const core::json::Value*> sized_lookup(std::string_view key) const;

  std::string_view command_;
  InvokePayload* payload_;
  mutable std::optional<core::CoreError> last_failure_;
};

// "command <name> missing required key <key>"
std::string missing_key_reason(std::string_view command, std::string_view key);
// "invalid type: <found>, expected <wanted>"
std::string wrong_type_reason(const core::json::Value& found, std::string_view wanted);

}  // namespace quorvel::shell
