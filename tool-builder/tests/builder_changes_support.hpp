#pragma once
// Test support for the change route: a build context that notes its
// progress labels and holds its own stop, a change request, and one run of
// `change_tool` over a tool's parts.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/changes/change_tool.hpp"

namespace decisions_test {

// The stop and the progress labels of one change request; the stop is
// pressed when the progress reaches `stop_at`, if one is set.
struct Route {
  std::atomic<bool> stop{false};
  std::vector<std::string> labels;
  std::string stop_at;
  core::json::Value data;  // the tool's data as it stands (null: not known)
  b::BuildContext context(b::ModelAccess& model) {
    b::BuildContext made{model, stop, [this](std::string_view, std::uint32_t, std::uint32_t, std::string_view label) {
                           labels.emplace_back(label);
                           if (!stop_at.empty() && label == stop_at) stop.store(true);
                         }};
    if (!data.is_null()) made.data = &data;
    return made;
  }
};

inline core::CompilePatchRequest change_request(std::string app_id, core::PatchScope scope, std::string prompt) {
  core::CompilePatchRequest request;
  request.app_id = std::move(app_id);
  request.scope = std::move(scope);
  request.prompt = std::move(prompt);
  return request;
}

// `change_tool` over the tool's own parts, with no connected sources; the
// labels and the stop are `route`'s when one is given.
inline core::Result<std::optional<b::ToolBuildResult>> run_change(b::ModelAccess& model, const core::AppBlueprint& tool,
                                                                  const core::CompilePatchRequest& request,
                                                                  Route* route = nullptr) {
  Route own;
  const b::BuildContext context = (route != nullptr ? *route : own).context(model);
  b::ToolBuildResult result;
  result.widgets = tool.widgets;
  return run(b::change_tool(result, context, tool, request, {}));
}

}  // namespace decisions_test
