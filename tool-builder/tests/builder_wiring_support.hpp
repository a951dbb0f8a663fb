#pragma once
// Test support for the wiring pass: a tool of parts and notes run through
// the pass, built on the decision steps' scripted model and trace.

#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/wiring/wiring_pass.hpp"

namespace wiring_test {

using namespace decisions_test;

struct Tool {
  std::vector<core::WidgetNode> parts;
  std::vector<std::string> notes;
};

// Runs the whole pass; `changed` absent: a new tool.
inline void wire(Tool& tool, std::string_view request, b::ModelAccess& model,
                 std::optional<std::vector<std::string>> changed = std::nullopt,
                 const std::atomic<bool>* stop = nullptr, std::span<const b::OutsideSource> sources = {}) {
  std::optional<std::span<const std::string>> ids;
  if (changed) ids = std::span<const std::string>(*changed);
  run(b::wire_tool(model, b::WiredTool{tool.parts, tool.notes}, request, sources, ids, stop));
}

// A pass over the tool's parts with the lists made, for running one step.
struct PassOver {
  PassOver(Tool& tool, std::string_view request, b::ModelAccess& model = b::no_model())
      : pass{.model = model,
             .parts = tool.parts,
             .notes = tool.notes,
             .request = request,
             .sources = {},
             .changed = std::nullopt,
             .stop = nullptr,
             .lists = b::tool_lists_of(tool.parts)} {}
  b::WiringPass pass;
};

inline std::vector<std::string> ids_of(const std::vector<core::WidgetNode>& parts) {
  std::vector<std::string> out;
  for (const core::WidgetNode& p : parts) out.push_back(p.id);
  return out;
}

}  // namespace wiring_test
