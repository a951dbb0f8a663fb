// The sidecar over the engine's model store.

#include "quorvel/core/folders.hpp"
#include "quorvel/engine/models.hpp"
#include "quorvel/engine/sidecar.hpp"

namespace quorvel::engine {

SidecarModelPaths sidecar_model_paths(std::shared_ptr<const ModelStore> store) {
  SidecarModelPaths paths;
  // Each path is a callable, so it is worked out when someone asks and not when the manager is
  // made.
  paths.primary_model = [] { return primary_model_path(); };
  paths.projector_model = [] { return projector_model_path(); };
  paths.decision_adapter = [] { return decision_adapter_path(); };
  // The lambda keeps its own share of the store, so the store lives as long as these paths do.
  // Without a store there is no writer adapter.
  paths.writer_adapter = [store]() -> std::optional<std::filesystem::path> {
    if (!store) return std::nullopt;
    return writer_adapter_path(*store);
  };
  paths.expected_model_bytes = [store](const std::filesystem::path& model) -> std::optional<std::uint64_t> {
    if (!store) return std::nullopt;
    // Only the file name is compared, not the folder; a model the catalogue does not list has no
    // expected size.
    for (const ModelCatalogueEntry& entry : store->catalogue())
      if (entry.filename == model.filename().native()) return entry.expected_bytes;
    return std::nullopt;
  };
  paths.server_log = [] { return core::logs_dir() / kServerLogFile; };
  return paths;
}

core::Result<SidecarManager> new_sidecar_manager(std::shared_ptr<const ModelStore> store, core::EventBus events,
                                                 SidecarTimings timings) {
  return new_sidecar_manager(sidecar_model_paths(std::move(store)), std::move(events), std::move(timings));
}

}  // namespace quorvel::engine
