// The patch bound to the factory object. Kept apart from the merge so that
// code using only the merge or run_blueprint_patch does not need the
// factory's definition.

#include <utility>

#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/tool_change.hpp"

namespace quorvel::factory {

FactoryTask<PatchedTool> compile_blueprint_patch(EphemeralFactory& factory, ToolFiles& files,
                                                 core::CompilePatchRequest request,
                                                 std::span<const core::ConnectorDescriptor> connectors) {
  if (!factory.engine()) co_return std::unexpected(core::CoreError::inference("no engine"));
  PatchServices services{
      *factory.engine(),
      files,
      factory.events(),
      [&factory](std::vector<std::string> notes) { factory.replace_pending_notes(std::move(notes)); },
      factory.app_write_lock(request.app_id),
  };
  auto result = co_await run_blueprint_patch(services, std::move(request), connectors);
  co_return result;
}

FactoryTask<PatchedTool> compile_blueprint_patch(EphemeralFactory& factory, core::CompilePatchRequest request,
                                                 std::span<const core::ConnectorDescriptor> connectors) {
  std::unique_ptr<ToolFiles> files = factory_tool_files(factory);
  auto result = co_await compile_blueprint_patch(factory, *files, std::move(request), connectors);
  co_return result;
}

}  // namespace quorvel::factory
