// The flag notices over the factory's own apps.

#include "quorvel/factory/app_files.hpp"
#include "quorvel/factory/factory.hpp"
#include "quorvel/factory/flag_notices.hpp"

namespace quorvel::factory {

// Binds the general check to this factory's folders. The callbacks hold folders by reference,
// which is enough because they are called only before the check below returns.
FlagNoticeCheck collect_flag_notices(const EphemeralFactory& factory) {
  const FactoryFolders& folders = factory.folders();
  FlagNoticeApps apps;
  apps.list_apps = [&folders] { return scan_app_lists(folders); };
  apps.read_blueprint = [&folders](const core::MiniAppMetadata& app) {
    return read_blueprint_file(folders, app.app_id);
  };
  // A failed read here does not stop the check: the app then counts as having no data.
  apps.read_data = [&folders](const core::MiniAppMetadata& app) { return read_data_file(folders, app.app_id); };
  return collect_flag_notices(apps, folders.project_apps);
}

}  // namespace quorvel::factory
