/*
 * Collects notes in an array under one member of a JSON object, until they are taken out and the
 * member is removed.
 */
#include "quorvel/core/update_notes.hpp"

#include <utility>

namespace quorvel::core {

void add_update_note(json::Value& data, std::string note) {
  if (!data.is_object()) return;
  json::Value& notes = data[std::string(kUpdateNotesMember)];
  // A member just created by the lookup is null and becomes an array here; any other non-array
  // value is replaced.
  if (!notes.is_array()) notes = json::Value::array();
  notes.push_back(std::move(note));
}

std::vector<std::string> take_update_notes(json::Value& data) {
  std::vector<std::string> notes;
  if (!data.is_object()) return notes;
  const auto found = data.find(std::string(kUpdateNotesMember));
  if (found == data.end()) return notes;
  if (found->is_array())
    for (const json::Value& note : *found)
      if (note.is_string()) notes.push_back(note.get<std::string>());
  data.erase(found);
  return notes;
}

}  // namespace quorvel::core
