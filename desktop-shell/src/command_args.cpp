/*
 * Reads one command's named arguments out of its JSON payload as C++ values, or gives a worded
 * validation error. Readers of required keys find the member through lookup, and all but the
 * boolean one check its size before its type. The optional readers search the arguments
 * themselves, because for them a missing key or a null is an empty answer and no failure. Every
 * failure is built by failure(), which remembers it so that gave() can later recognise it.
 */
#include "quorvel/shell/command_args.hpp"

#include "quorvel/core/json_read.hpp"
#include "quorvel/shell/argument_limits.hpp"

namespace quorvel::shell {

namespace json = core::json;

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out += command;
  out += " missing required key ";
  out += key;
  return out;
}

std::string wrong_type_reason(const json::Value& found, std::string_view wanted) {
  std::string out = "invalid type: ";
  out += json::describe_value(found);
  out += ", expected ";
  out += wanted;
  return out;
}

// Storing the error changes last_failure_ although the method is const. Only the latest failure is
// kept, so a new one replaces what gave() compares with.
core::CoreError CommandArgs::failure(std::string_view key, std::string_view reason) const {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command_;
  out += "`: ";
  out += reason;
  core::CoreError error = core::CoreError::validation(std::move(out)).marked(core::CoreError::Mark::Worded);
  last_failure_ = error;
  return error;
}

// Compares by value, not identity: an equal error built elsewhere also matches. Before the first
// failure the answer is false.
bool CommandArgs::gave(const core::CoreError& error) const { return last_failure_ && error == *last_failure_; }

// The whole argument object goes along because one limit can depend on another argument: an outbox
// payload's limit follows from `mediaType`. The pointer returned refers to the value passed in, so
// it lives no longer than the payload.
ArgResult<const json::Value*> CommandArgs::checked(std::string_view key, const json::Value& value) const {
  if (auto problem = argument_problem(command_, key, value, payload_->args))
    return std::unexpected(failure(key, *problem));
  return &value;
}

ArgResult<const json::Value*> CommandArgs::sized_lookup(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return found;
  return checked(key, **found);
}

// A bytes payload fails before the key is looked for, since it has no named members. Arguments
// that are not an object are reported as a missing key.
ArgResult<const json::Value*> CommandArgs::lookup(std::string_view key) const {
  if (payload_->bytes) {
    std::string reason = "command ";
    reason += command_;
    reason += " expected a value for key ";
    reason += key;
    reason += " but the IPC call used a bytes payload";
    return std::unexpected(failure(key, reason));
  }
  const json::Value& args = payload_->args;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return std::unexpected(failure(key, missing_key_reason(command_, key)));
}

ArgResult<std::string> CommandArgs::text(std::string_view key) const {
  auto found = sized_lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const json::Value& v = **found;
  if (!v.is_string()) return std::unexpected(failure(key, wrong_type_reason(v, "a string")));
  return v.get<std::string>();
}

// Uses lookup without the size check, as a boolean has no length to limit. A null is a wrong type
// here, while optional_yes_no takes it as no value.
ArgResult<bool> CommandArgs::yes_no(std::string_view key) const {
  auto found = lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const json::Value& v = **found;
  if (!v.is_boolean()) return std::unexpected(failure(key, wrong_type_reason(v, "a boolean")));
  return v.get<bool>();
}

ArgResult<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  if (payload_->bytes) {
    auto found = lookup(key);  // words the bytes failure
    return std::unexpected(std::move(found.error()));
  }
  const json::Value& args = payload_->args;
  if (!args.is_object()) return std::optional<std::string>{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  // Size comes before type, so an oversized list given for a text is refused for its size and not
  // for being a list.
  if (auto fits = checked(key, *it); !fits) return std::unexpected(std::move(fits.error()));
  if (!it->is_string()) return std::unexpected(failure(key, wrong_type_reason(*it, "a string")));
  return std::optional<std::string>{it->get<std::string>()};
}

ArgResult<std::optional<bool>> CommandArgs::optional_yes_no(std::string_view key) const {
  if (payload_->bytes) {
    auto found = lookup(key);  // words the bytes failure
    return std::unexpected(std::move(found.error()));
  }
  const json::Value& args = payload_->args;
  if (!args.is_object()) return std::optional<bool>{};
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<bool>{};
  if (!it->is_boolean()) return std::unexpected(failure(key, wrong_type_reason(*it, "a boolean")));
  return std::optional<bool>{it->get<bool>()};
}

ArgResult<std::vector<std::string>> CommandArgs::texts(std::string_view key) const {
  auto found = sized_lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  const json::Value& v = **found;
  if (!v.is_array()) return std::unexpected(failure(key, wrong_type_reason(v, "a sequence")));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const json::Value& element : v) {
    // One element of another type fails the whole list; no partial list is returned.
    if (!element.is_string()) return std::unexpected(failure(key, wrong_type_reason(element, "a string")));
    out.push_back(element.get<std::string>());
  }
  return out;
}

ArgResult<json::Value> CommandArgs::value(std::string_view key) const {
  auto found = sized_lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  return **found;
}

// Moves the value out and so avoids the copy that value() makes, which matters for large
// documents. The key stays in the payload but its content is gone, so read each key this way once,
// after every other use of it.
ArgResult<json::Value> CommandArgs::take_value(std::string_view key) {
  auto found = sized_lookup(key);
  if (!found) return std::unexpected(std::move(found.error()));
  // lookup answers a member of *payload_, which this object may change.
  return std::move(const_cast<json::Value&>(**found));
}

}  // namespace quorvel::shell
