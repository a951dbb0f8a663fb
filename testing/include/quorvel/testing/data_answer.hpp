#pragma once
// What a tool's data looks like in an answer. Header-only, for tests that
// link the mini-app factory.

#include <string>
#include <string_view>

#include "quorvel/core/json.hpp"
#include "quorvel/factory/data_revisions.hpp"
#include "quorvel/testing/json_text.hpp"

namespace quorvel::testing {

// The compact text of a load's or a save's answer for the data `data_text`:
// with the revision of the file the store keeps for that data.
inline std::string data_answer(std::string_view data_text) {
  core::json::Value value = json_of(data_text);
  factory::put_revision(value, factory::data_revision(core::json::to_text(value, core::json::Style::Pretty).value()));
  return core::json::to_text(value).value();
}

}  // namespace quorvel::testing
