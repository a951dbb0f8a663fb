#pragma once
// Notes for the person that an update of an app's data answers beside the
// new data (how a file's dates were read, that the rules read the input in
// the model's place): a list of texts under one member of the data object,
// which the caller takes out before the data is kept.

#include <string>
#include <string_view>
#include <vector>

#include "quorvel/core/json.hpp"

namespace quorvel::core {

inline constexpr std::string_view kUpdateNotesMember = "__update_notes";

// Adds the note to the data's notes (data that is no object takes none).
void add_update_note(core::json::Value& data, std::string note);

// The data's notes, in the order added, taken out of it.
std::vector<std::string> take_update_notes(core::json::Value& data);

}  // namespace quorvel::core
