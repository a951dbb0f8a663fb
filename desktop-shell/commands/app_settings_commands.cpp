/*
 * Answers the settings page's needs around the program itself: updates, product links, starting at
 * sign-in and the data folder. The update handlers work on one shared update state and push their
 * slow calls to a blocking thread, so the coroutine waits without holding its own. After a change
 * the reply is mostly read back from the state or the system, so the caller sees what came of it.
 */
#include "quorvel/commands/app_settings_commands.hpp"

#include <filesystem>
#include <system_error>

#include "quorvel/core/brand.hpp"
#include "quorvel/core/folders.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/platform/autostart.hpp"
#include "quorvel/shell/dispatcher.hpp"
#include "quorvel/shell/updates.hpp"

namespace quorvel::commands {

namespace json = core::json;
namespace fs = std::filesystem;
using shell::CommandCall;
using shell::CommandReply;
using shell::CommandTask;

namespace {

// A Windows address that opens the Store app at its updates, not a web page.
constexpr std::string_view kStoreUpdatesPage = "ms-windows-store://downloadsandupdates";

CommandTask updates_choose(CommandCall& call) {
  auto choice_text = call.args.text("choice");
  if (!choice_text) co_return std::unexpected(std::move(choice_text.error()));
  const shell::UpdateChoice choice = shell::update_choice_from_text(*choice_text);
  const std::shared_ptr<shell::UpdateState> state = shell::shared_update_state();
  // Stored before the check is started, so the choice holds even when the check fails. With Off,
  // or in an install that does not update itself, no check runs and the status is returned
  // straight away.
  state->set_update_choice(choice);
  if (choice != shell::UpdateChoice::Off && state->updates_itself()) {
    // The check's outcome is not the command's: the status tells what it
    // found.
    auto checked = co_await core::spawn_blocking([&state] { return shell::check_update_list(*state); });
    (void)checked;
  }
  co_return shell::reply_value(shell::update_status(*state));
}

CommandTask updates_install(CommandCall&) {
  const std::shared_ptr<shell::UpdateState> state = shell::shared_update_state();
  // The lambda borrows state by reference. That holds because the local lives in this coroutine's
  // frame, which stays suspended here until the work is done.
  auto applied = co_await core::spawn_blocking([&state] { return shell::install_update_now(*state); });
  // Why nothing was installed is said in a sentence of its own.
  if (!applied) co_return std::unexpected(shell::worded(core::CoreError::storage(std::move(applied.error()))));
  co_return shell::reply_value(*applied);
}

CommandTask product_links(CommandCall&) {
  const core::BrandConfig& brand = core::brand();
  // No configured site becomes an empty string, which the links below pass on as "no link".
  const std::string site = core::product_site_url(brand).value_or(std::string());
  const bool store = core::is_store_install();
  // Without a site the answer is empty, not a bare "/help" that would lead nowhere.
  auto joined = [&site](std::string_view word) { return site.empty() ? std::string() : site + "/" + std::string(word); };
  json::Value links = json::Value::object();
  // A store install is sent to the store for its newer build, any other to the site's download
  // page. Only this link depends on the kind of install.
  links["current_build"] = store ? std::string(kStoreUpdatesPage) : joined("download");
  links["help"] = joined("help");
  links["privacy"] = joined("privacy");
  links["site"] = site;
  links["store"] = store;
  // Worked out from the brand by its own function, so it does not go through joined.
  links["support"] = core::support_page_url(brand);
  co_return shell::reply_value(links);
}

CommandTask set_start_at_sign_in(CommandCall& call) {
  auto on = call.args.yes_no("on");
  if (!on) co_return std::unexpected(std::move(on.error()));
  // The system setting is changed first; when that fails the command ends with the error and no
  // state is reported.
  auto set = platform::set_start_at_sign_in_impl(*on);
  if (!set) co_return std::unexpected(shell::worded(std::move(set.error())));
  // The state as the system reports it now, not the value asked for.
  co_return shell::reply_value(json::Value(platform::get_start_at_sign_in_impl()));
}

CommandTask get_start_at_sign_in(CommandCall&) {
  co_return shell::reply_value(json::Value(platform::get_start_at_sign_in_impl()));
}

CommandTask open_data_folder(CommandCall& call) {
  const fs::path folder = core::data_dir();
  std::error_code error;
  // Makes missing parent folders too, and a folder that already exists is no error. The error_code
  // form reports failure without throwing, so it can be answered as a reply.
  fs::create_directories(folder, error);
  if (error) {
    CommandReply refused = std::unexpected(shell::worded(core::storage_error_from_io(error)));
    co_return refused;
  }
  // The shell may have no open_folder set, so it is tested before it is called. A missing opener
  // and one that returns false get the same sentence.
  if (!call.shell.open_folder || !call.shell.open_folder(folder)) {
    CommandReply refused =
        std::unexpected(shell::worded(core::CoreError::process("The folder could not be opened on this computer.")));
    co_return refused;
  }
  co_return shell::reply_null();
}

}  // namespace

void register_app_settings_commands(shell::Dispatcher& dispatcher) {
  dispatcher.add("updates_choose", updates_choose);
  dispatcher.add("updates_install", updates_install);
  dispatcher.add("product_links", product_links);
  dispatcher.add("set_start_at_sign_in", set_start_at_sign_in);
  dispatcher.add("get_start_at_sign_in", get_start_at_sign_in);
  dispatcher.add("open_data_folder", open_data_folder);
}

}  // namespace quorvel::commands
