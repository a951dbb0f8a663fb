#pragma once
// Test support for the later wiring steps: a tool and the pass over it.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"

namespace wiring_late_test {

using namespace decisions_test;

// A tool's parts and notes with the pass that wires them; the lists are
// made from the parts when the pass is made.
struct Tool {
  std::vector<core::WidgetNode> parts;
  std::vector<std::string> notes;
  std::string request;
  std::vector<b::OutsideSource> sources;
  std::optional<std::vector<std::string>> changed;

  b::WiringPass pass(b::ModelAccess& model) {
    std::optional<std::span<const std::string>> ids;
    if (changed) ids = std::span<const std::string>(*changed);
    return b::WiringPass{model, parts, notes, request, sources, ids, nullptr, b::tool_lists_of(parts)};
  }
  const core::WidgetNode* part(std::string_view id) const {
    for (const core::WidgetNode& p : parts)
      if (p.id == id) return &p;
    return nullptr;
  }
};

inline core::WidgetNode button(std::string id, std::string title, std::string_view props = "{}") {
  return part(std::move(id), "action.press", std::move(title), props);
}

inline b::PartAtHand hand_of(const b::WiringPass& pass, std::size_t at) {
  b::PartAtHand hand;
  hand.at = at;
  hand.part = pass.parts[at];
  hand.page =
      std::string(hand.part.props.is_object() && hand.part.props.contains("page") && hand.part.props["page"].is_string()
                      ? hand.part.props["page"].get<std::string>()
                      : "");
  const b::ToolList* list = nullptr;
  for (const b::ToolList& l : pass.lists)
    if (l.page == hand.page) {
      list = &l;
      break;
    }
  if (list == nullptr && !pass.lists.empty()) list = &pass.lists.front();
  if (list != nullptr) hand.list = *list;
  return hand;
}

}  // namespace wiring_late_test
