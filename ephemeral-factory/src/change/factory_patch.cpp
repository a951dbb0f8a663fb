// The patch bound to the factory object. Kept apart from the merge so that
// code using only the merge or run_blueprint_patch does not need the
// factory's definition.

#include <utility>

#include "quorvel/core/runtime.hpp"
#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/tool_change.hpp"
#include "quorvel/factory/write_lock.hpp"

namespace quorvel::factory {

namespace {

// The factory's own files. The patch holds the app's write lock already, so
// these never take it.
class FactoryToolFiles final : public ToolFiles {
 public:
  // Borrows the factory, so the object must not outlive it; folders and page maker are looked up
  // again on every call.
  explicit FactoryToolFiles(EphemeralFactory& factory) : factory_(factory) {}

  core::Result<core::AppBlueprint> read_blueprint(std::string_view app_id) override {
    return read_blueprint_file(factory_.folders(), app_id);
  }
  core::Result<core::json::Value> read_data(std::string_view app_id) override {
    return read_data_file(factory_.folders(), app_id);
  }
  core::Result<core::AppBlueprint> write_blueprint_files(std::string_view app_id,
                                                         const core::AppBlueprint& blueprint) override {
    // The qualification is needed: inside the class the plain name finds this two-argument member,
    // which hides the free function of the same name.
    return factory::write_blueprint_files(factory_.folders(), app_id, blueprint, factory_.page_maker);
  }
  core::Result<core::json::Value> write_data(std::string_view app_id, const core::json::Value& data) override {
    return write_data_file(factory_.folders(), app_id, data);
  }

 private:
  EphemeralFactory& factory_;
};

}  // namespace

// The result keeps a reference to `factory` and takes no lock, so a caller outside the patch must
// hold the app's write lock itself.
std::unique_ptr<ToolFiles> factory_tool_files(EphemeralFactory& factory) {
  return std::make_unique<FactoryToolFiles>(factory);
}

FactoryTask<PatchedTool> compile_blueprint_patch(EphemeralFactory& factory, ToolFiles& files,
                                                 core::CompilePatchRequest request,
                                                 std::span<const core::ConnectorDescriptor> connectors) {
  // Comes before the dereference below; without an engine the task ends here, with no lock awaited
  // and no file read.
  if (!factory.engine()) co_return std::unexpected(core::CoreError::inference("no engine"));
  // Only fetches the lock object; run_blueprint_patch awaits it. `request.app_id` has to be read
  // here, before the request is moved away.
  PatchServices services{
      *factory.engine(),
      files,
      factory.events(),
      factory.app_write_lock(request.app_id),
  };
  // `services` is passed by reference and lives in this coroutine's frame, so the patch must be
  // awaited here, not returned as a task.
  auto result = co_await run_blueprint_patch(services, std::move(request), connectors);
  co_return result;
}

FactoryTask<PatchedTool> compile_blueprint_patch(EphemeralFactory& factory, core::CompilePatchRequest request,
                                                 std::span<const core::ConnectorDescriptor> connectors) {
  // Owned by this frame, which stays suspended until the inner patch completes, so the `*files` it
  // borrows stays valid.
  std::unique_ptr<ToolFiles> files = factory_tool_files(factory);
  auto result = co_await compile_blueprint_patch(factory, *files, std::move(request), connectors);
  co_return result;
}

}  // namespace quorvel::factory
