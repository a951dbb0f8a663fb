#include "quorvel/factory/examples.hpp"

#include <array>
#include <system_error>

#include "quorvel/engine/fallback/mini_app.hpp"
#include "quorvel/engine/fallback/renovation_page.hpp"
#include "quorvel/factory/app_files.hpp"
#include "store/store_io.hpp"

namespace quorvel::factory {

namespace fs = std::filesystem;

namespace {

// The examples, in install order: the renovation tracker as a project
// tool, the weekend itinerary as a flash tool. Their pages, data and schemas
// come from the rule side's page builders.
constexpr std::array<ExampleTool, 2> kExampleTools{{
    {"app-renovation-tracker", core::LifespanTier::Project, &engine::renovation_tracker_page,
     "Home renovation & receipts", "Home renovation & receipts"},
    {"app-weekend-itinerary", core::LifespanTier::Flash, &engine::example_itinerary_page, "Weekend Melbourne trip",
     "Weekend trip & schedule"},
}};

const ExampleTool* example_with_id(std::span<const ExampleTool> examples, std::string_view app_id) {
  for (const auto& example : examples) {
    if (example.app_id == app_id) return &example;
  }
  return nullptr;
}

}  // namespace

std::span<const ExampleTool> example_tools() { return kExampleTools; }

core::Result<void> install_example_tools(const FactoryFolders& folders, bool install,
                                         std::span<const ExampleTool> examples, const PageMaker& pages) {
  auto apps = scan_app_lists(folders);
  if (!apps) return std::unexpected(apps.error());
  const std::uint16_t port = folders.bridge_port ? folders.bridge_port->load() : 0;

  // Refresh each copy of an example: its page follows the current template,
  // its title and description the example's. Data and blueprint stay. A
  // failure here is skipped, the next app is still refreshed.
  for (const auto& app : *apps) {
    const ExampleTool* example = example_with_id(examples, app.app_id);
    if (example == nullptr) continue;
    const MiniAppDraft draft = example->make_draft(example->refresh_text);
    (void)store::write_text(app.storage_dir / kPageFile, pages.add_app_script(draft.html, app.app_id, port));
    if (app.description.find("Mini-App") != std::string::npos || app.title != draft.title) {
      core::MiniAppMetadata renamed = app;
      renamed.title = draft.title;
      renamed.description = draft.description;
      (void)store::write_manifest(renamed);
    }
  }

  if (!install || !apps->empty()) return {};
  for (const auto& example : examples) {
    // A folder left without a readable manifest keeps its name: it is not
    // written over, and the other examples still come.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(app_folder_for(folders, example.app_id, example.lifespan), ec))) continue;
    auto made = create_app(folders, example.app_id, example.lifespan, example.make_draft(example.install_text), pages);
    if (!made) return std::unexpected(made.error());
  }
  return {};
}

core::Result<void> install_example_tools(const FactoryFolders& folders, bool install) {
  return install_example_tools(folders, install, example_tools(), default_page_maker());
}

}  // namespace quorvel::factory
