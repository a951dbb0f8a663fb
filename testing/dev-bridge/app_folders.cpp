#include "app_folders.hpp"

#include <cstdlib>

#include "quorvel/platform/kept_secrets.hpp"

namespace quorvel::dev_bridge {

namespace fs = std::filesystem;

void point_folders_at(const fs::path& data) {
  const auto set = [](const char* name, const fs::path& path) { setenv(name, path.c_str(), 1); };
  set("QUORVEL_DATA_DIR", data / "root");
  set("QUORVEL_MODELS_DIR", data / "models");
  set("QUORVEL_LOGS_DIR", data / "logs");
  set("QUORVEL_LIBRARY_DIR", data / "library");
  set("QUORVEL_HOME_DIR", data / "home");
  set("QUORVEL_SHORTCUT_DIR", data / "shortcuts");
  set("QUORVEL_AUTOSTART_FILE", data / "autostart.desktop");
  set("XDG_DATA_HOME", data / "xdg-data");
  set("XDG_CONFIG_HOME", data / "xdg-config");
  setenv("QUORVEL_SETUP", "off", 1);
  // A test may name its own opener (to see a sign-in page's address).
  setenv("QUORVEL_OPENER", "true", 0);
  setenv("QUORVEL_NOTIFIER", "true", 1);
  // Kept sign-ins are sealed under a key file in the data folder, never in
  // the keyring of the person running the tests.
  platform::use_secret_key_stores({platform::key_file_store(platform::kept_secrets_key_folder())});
}

}  // namespace quorvel::dev_bridge
