#pragma once
// The settings and about pages: the updater, start at sign-in, the
// product's web addresses and the data folder.

namespace quorvel::shell {
class Dispatcher;
}

namespace quorvel::commands {

// updates_choose, updates_install, product_links, set_start_at_sign_in,
// get_start_at_sign_in, open_data_folder
void register_app_settings_commands(shell::Dispatcher& dispatcher);

}  // namespace quorvel::commands
