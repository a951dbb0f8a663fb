// What a change does with the rows a tool holds: it never writes over them,
// and what its notes say of an attached file's rows is what happened.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quorvel/engine/engine_service.hpp"

namespace quorvel::engine {

namespace json = core::json;

namespace {

bool holds_rows(const json::Value& value) { return value.is_array() && !value.empty(); }

// Whether the tool's data holds rows under this key.
bool data_holds_rows(const json::Value& data, const std::string& key) {
  if (!data.is_object()) return false;
  const auto it = data.find(key);
  return it != data.end() && holds_rows(*it);
}

bool data_holds_any_rows(const json::Value& data) {
  if (!data.is_object()) return false;
  for (const auto& [key, value] : data.items())
    if (!key.starts_with("__") && holds_rows(value)) return true;
  return false;
}

// The note an attached file's rows got when they were to be put in, made to
// say they were not; none when `note` is no such note of this file.
std::optional<std::string> not_put_in(const std::string& note, const std::string& filename, std::string_view why) {
  const std::string lead = filename + ": ";
  if (!note.starts_with(lead)) return std::nullopt;
  const std::string_view rest = std::string_view(note).substr(lead.size());
  if (rest == "what it holds was put in the tool.") return lead + "what it holds was not put in" + std::string(why);
  constexpr std::string_view kIts = "its ";
  if (!rest.starts_with(kIts)) return std::nullopt;
  const std::string_view counted = rest.substr(kIts.size());
  const std::size_t space = counted.find(' ');
  if (space == std::string_view::npos || space == 0) return std::nullopt;
  const std::string_view count = counted.substr(0, space);
  for (char c : count)
    if (c < '0' || c > '9') return std::nullopt;
  const std::string_view tail = counted.substr(space);
  if (tail != " row was put in the tool." && tail != " rows were put in the tool.") return std::nullopt;
  const bool one = count == "1";
  return lead + "its " + std::string(count) + (one ? " row was" : " rows were") + " not put in" + std::string(why);
}

// Each note of `notes` that says an attached file's rows were put in, made
// to say they were not; whether any was.
bool say_not_put_in(std::vector<std::string>& notes, const core::CompilePatchRequest& request, std::string_view why) {
  bool any = false;
  for (std::string& note : notes) {
    for (const core::BlueprintAttachedFile& file : request.attached_files) {
      if (auto said = not_put_in(note, file.filename, why)) {
        note = std::move(*said);
        any = true;
        break;
      }
    }
  }
  return any;
}

constexpr std::string_view kHeldRows = ", because the tool already holds rows, and a change does not write over them.";

}  // namespace

void keep_rows_the_tool_holds(core::ToolChange& change, const core::CompilePatchRequest& request,
                              const json::Value& data) {
  json::Value& seed = change.state_seed;
  bool over_held_rows = false;
  if (seed.is_object()) {
    for (const auto& [key, value] : seed.items())
      if (holds_rows(value) && data_holds_rows(data, key)) over_held_rows = true;
  }
  if (over_held_rows) {
    for (auto it = seed.begin(); it != seed.end();) {
      if (holds_rows(*it)) it = seed.erase(it);
      else ++it;
    }
  }
  bool puts_rows = false;
  if (seed.is_object()) {
    for (const auto& [key, value] : seed.items())
      if (holds_rows(value)) puts_rows = true;
  }
  if (puts_rows) return;

  const bool whole_tool = std::holds_alternative<core::PatchScope::Global>(request.scope.value);
  const std::string_view why = over_held_rows || data_holds_any_rows(data) ? kHeldRows
                               : !whole_tool ? ", because a change of one part or group puts no rows in."
                                             : ".";
  const bool said = say_not_put_in(change.notes, request, why);
  say_not_put_in(change.notes_if_unchanged, request, why);
  if (over_held_rows && !said) {
    const std::string note = "Rows read from your words were not put in" + std::string(kHeldRows);
    change.notes.push_back(note);
    change.notes_if_unchanged.push_back(note);
  }
}

}  // namespace quorvel::engine
