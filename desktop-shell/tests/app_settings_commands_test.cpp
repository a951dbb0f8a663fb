// The update, start-at-sign-in, link and folder commands through the
// dispatcher, and the updater's state file.

#include <chrono>
#include <future>

#include "quorvel/core/brand.hpp"
#include "quorvel/core/folder_lock.hpp"
#include "quorvel/shell/crash.hpp"
#include "quorvel/shell/immediate_answers.hpp"
#include "quorvel/shell/updates.hpp"
#include "settings_support.hpp"
#include "update_signing.hpp"

namespace shell_test {
namespace {

// The system's own text, in the language the locale gives it.
std::string not_a_directory_text() {
  return core::io_error_text(std::error_code(ENOTDIR, std::system_category()));
}

// The exact bytes of a file with nothing chosen: two spaces of indentation, this order of keys and
// no newline at the end, 77 characters in all.
constexpr std::string_view kDefaults = "{\n  \"choice\": \"tell\",\n  \"checked\": 0,\n  \"available\": null,\n  \"staged\": null\n}";

class AppSettingsTest : public SettingsFixture {
 protected:
  fs::path updates_file() { return dir / "updates" / "updates.json"; }
  // Counts fetches of the list itself. Fetches of its signature are left out, so one check adds
  // one.
  int list_reads = 0;
  // The version the stand-in feed lists, or the error its fetch gives.
  std::expected<std::string, std::string> listed = std::string("0.6.0");
  // A default expected<void> holds success, so the installer succeeds unless a test puts an error
  // here.
  std::expected<void, std::string> installed;
  TestSigner signer;

  // The process's update state for this test: a copy that updates itself
  // (with a stand-in feed of signed lists and a stand-in installer) or not.
  std::shared_ptr<shell::UpdateState> use_update_state(bool updates_itself) {
    // The callbacks read the fixture's fields when they are called, so a test can change what the
    // feed lists or how the install ends after the state is made. Calling this again within a test
    // loads the same file into a new state, as a restart of the app would.
    shell::UpdateSetup setup;
    setup.base = updates_itself;
    setup.path = updates_file();
    setup.feed = "https://download.quorvel.test/manifest.json";
    setup.public_key = signer.public_key();
    setup.fetch = [this](std::string_view address) -> shell::UpdateFetchAnswer {
      if (!address.ends_with(".sig")) ++list_reads;
      if (!listed) return std::unexpected(listed.error());
      // The list and its signature are fetched apart, so the text is built the same way for both.
      // The signature matches only while the listed version stays the same between the two
      // fetches.
      const std::string list = R"({"version":")" + *listed + R"(","files":[]})";
      return std::pair(200, address.ends_with(".sig") ? signer.sign(list) : list);
    };
    setup.install = [this](bool) { return installed; };
    auto state = shell::load_update_state(std::move(setup));
    shell::set_shared_update_state(state);
    return state;
  }
  // The shared state holds callbacks that point into this fixture, so it is let go before the
  // fixture is destroyed.
  void TearDown() override { shell::set_shared_update_state(nullptr); }
};

TEST_F(AppSettingsTest, ACopyThatDoesNotUpdateItself) {
  use_update_state(false);
  // Such a copy reports only that updates are not offered: no choice, line or action comes with
  // the answer.
  EXPECT_EQ(ok("updates_choose", R"({"choice":"auto"})"), R"({"offered":false})");
  EXPECT_EQ(read_file(updates_file()), kDefaults);  // auto is stored as tell
  EXPECT_EQ(list_reads, 0);
  EXPECT_EQ(fails("updates_install"), "This copy of Quorvel is not one that updates itself.");
  // Off is stored as chosen even here, while auto was lowered to tell above.
  EXPECT_EQ(ok("updates_choose", R"({"choice":"off"})"), R"({"offered":false})");
  EXPECT_NE(read_file(updates_file()).find("\"choice\": \"off\""), std::string::npos);
  EXPECT_EQ(fails("updates_choose", R"({"choice":false})"),
            "invalid args `choice` for command `updates_choose`: invalid type: boolean `false`, expected a string");
}

// Only the exact lower-case words count. Anything else becomes tell, so "OFF" does not switch the
// checks off.
TEST_F(AppSettingsTest, ChoicesMapExactly) {
  use_update_state(true);
  listed = std::unexpected(std::string("no network"));
  for (auto [text, stored] : {std::pair{"auto", "auto"}, std::pair{"Auto", "tell"}, std::pair{"OFF", "tell"},
                              std::pair{"", "tell"}, std::pair{"off", "off"}, std::pair{"tell", "tell"}}) {
    const json::Value status = ok_value("updates_choose", json::to_text(json::Value{{"choice", text}}).value());
    EXPECT_EQ(status["choice"], stored) << text;
    EXPECT_EQ(status["offered"], true);
  }
  // Every choice but off checked at once, and a failed check still answers.
  EXPECT_EQ(list_reads, 5);
}

TEST_F(AppSettingsTest, ACheckThatFindsANewerVersion) {
  use_update_state(true);
  // Choosing tell runs the check before the answer is given, so the line already names the
  // version. The listed 0.6.0 is shown as 0.6.
  const std::string text = ok("updates_choose", R"({"choice":"tell"})");
  EXPECT_EQ(text, R"({"action":"update","choice":"tell","choices":["auto","tell","off"],"line":"Quorvel 0.6 is )"
                  R"(available.","offered":true,"way":"windows"})");
  // Off clears the line and the action and forgets the version found, in the file as well. It
  // reads no list, so the count stays at the one read made by tell.
  const json::Value off = ok_value("updates_choose", R"({"choice":"off"})");
  EXPECT_EQ(off["line"], "");
  EXPECT_EQ(off["action"], nullptr);
  EXPECT_EQ(list_reads, 1);
  EXPECT_NE(read_file(updates_file()).find("\"available\": null"), std::string::npos);
}

TEST_F(AppSettingsTest, InstallReadsTheListFirstAndStagesTheVersion) {
  use_update_state(true);
  // The list is read before the installer runs, so a failed install still counts one read. The
  // installer's own text is passed on unchanged.
  installed = std::unexpected(std::string("The update didn't install: no room"));
  EXPECT_EQ(fails("updates_install"), "The update didn't install: no room");
  EXPECT_EQ(list_reads, 1);
  installed = {};
  const json::Value status = ok_value("updates_install");
  EXPECT_EQ(list_reads, 1);  // read once in this run
  EXPECT_EQ(status["line"], "Quorvel 0.6 is installed. It opens the next time you start Quorvel.");
  EXPECT_EQ(status["action"], nullptr);

  // A new state has not read the list in its own run, so it must fetch it again. With the feed now
  // failing the install fails too, although the file already names a staged version.
  auto fresh = use_update_state(true);
  listed = std::unexpected(std::string("the update list could not be reached"));
  EXPECT_EQ(fails("updates_install"), "the update list could not be reached");
  EXPECT_EQ(fresh->stored().staged, std::optional<std::string>("0.6.0"));  // read back from the file
}

TEST_F(AppSettingsTest, ImmediateAnswersOfTheShell) {
  // The logs go to the test's folder, and the opener is the "true" command, which succeeds without
  // showing anything.
  set_env("QUORVEL_LOGS_DIR", (dir / "logs").string());
  set_env("QUORVEL_OPENER", "true");
  dispatcher->add_immediate("crash_notice", shell::crash_notice_answer);
  dispatcher->add_immediate("crash_folder", shell::crash_folder_answer);
  dispatcher->add_immediate("updates_state", shell::updates_state_answer);

  EXPECT_EQ(ok("crash_notice"), "null");
  EXPECT_EQ(ok("crash_folder"), "false");  // no report was ever written
  // With a report written, the notice is given once and then null again, so the person is not told
  // twice. The folder answer does not change back: there is still a report to look at.
  ASSERT_TRUE(shell::write_crash_report("window", "hang", "the window stopped responding", "x"));
  EXPECT_EQ(ok("crash_notice", R"({"ignored":1})"),
            R"({"title":"Quorvel stopped responding","text":"Its window stopped answering and was loaded again. )"
            R"(If it keeps happening, contact support: the details are in Quorvel's Logs folder, under crashes.",)"
            R"("count":1})");
  EXPECT_EQ(ok("crash_notice"), "null");
  EXPECT_EQ(ok("crash_folder"), "true");

  use_update_state(false);
  EXPECT_EQ(ok("updates_state"), R"({"offered":false})");
  use_update_state(true);
  // The feed lists a newer version, yet the line is empty. Asking for the state shows what is
  // known so far, and no check has run for this state.
  EXPECT_EQ(ok("updates_state"), R"({"action":null,"choice":"tell","choices":["auto","tell","off"],"line":"",)"
                                 R"("offered":true,"way":"windows"})");
}

// A field of the wrong type spoils the whole file: with "checked" as null or text, even a valid
// "off" falls back to tell. An available version that is not newer is only dropped, and the choice
// beside it is kept.
TEST(UpdateStateFile, ReadingFallsBackToDefaults) {
  struct Case {
    std::string text;
    shell::UpdateChoice choice;
    std::optional<std::string> available;
  };
  const std::vector<Case> cases = {
      {R"({"choice":"auto"})", shell::UpdateChoice::Auto, std::nullopt},
      {R"({"choice":"off","available":"0.7"})", shell::UpdateChoice::Off, "0.7"},
      {R"({"choice":"Auto"})", shell::UpdateChoice::Tell, std::nullopt},
      {R"({"choice":"off","checked":null})", shell::UpdateChoice::Tell, std::nullopt},
      {R"({"choice":"off","checked":"5"})", shell::UpdateChoice::Tell, std::nullopt},
      {R"({"choice":"off"} x)", shell::UpdateChoice::Tell, std::nullopt},
      {R"({"choice":"off","available":"0.5.1"})", shell::UpdateChoice::Off, std::nullopt},  // not newer
      {R"({"choice":"off","available":"0.4.9"})", shell::UpdateChoice::Off, std::nullopt},
      {"not json", shell::UpdateChoice::Tell, std::nullopt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // The file is rewritten before each load, and each case gets a state of its own, so nothing
    // carries over from the case before.
    write_file(dir / "updates.json", c.text);
    const auto state = shell::load_update_state({.base = true, .path = dir / "updates.json", .feed = "https://x/m"});
    EXPECT_EQ(state->stored().choice, c.choice) << c.text;
    EXPECT_EQ(state->stored().available, c.available) << c.text;
  }
  EXPECT_EQ(shell::stored_updates_text({}), kDefaults);
  EXPECT_EQ(shell::stored_updates_text({}).size(), 77u);
}

// Another program on the same data folder (a second copy, the development
// bridge) writes the file too: a choice is made on the file as it is now,
// under the lock of its folder, so that neither undoes the other's; what
// cannot be read is kept beside it before it is written anew.
TEST(UpdateStateFile, AChoiceIsMadeOnTheFileAsItIsNow) {
  TempDir dir;
  const fs::path file = dir / "updates.json";
  // The state is loaded while there is no file, so it starts from the defaults. What it later
  // writes for the other fields can therefore only have come from the file written next.
  const auto state = shell::load_update_state({.base = true, .path = file, .feed = "https://x/m"});
  write_file(file, R"({"choice":"tell","checked":1700000000,"available":"9.9","staged":null})");
  state->set_update_choice(shell::UpdateChoice::Auto);
  EXPECT_EQ(read_file(file),
            "{\n  \"choice\": \"auto\",\n  \"checked\": 1700000000,\n  \"available\": \"9.9\",\n  \"staged\": null\n}");
  // The state in memory takes up the other program's value too, not just the file.
  EXPECT_EQ(state->stored().available, std::optional<std::string>("9.9"));

  // The text "5" where a number belongs makes the file unreadable, although it is valid JSON.
  write_file(file, R"({"choice":"off","checked":"5"})");
  state->set_update_choice(shell::UpdateChoice::Tell);
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    if (entry.path().filename().string().starts_with("updates.json.unreadable-"))
      kept.push_back(read_file(entry.path()));
  // Exactly one copy is kept, holding the old text unchanged. The name after the prefix is not
  // fixed, so the folder is searched for it.
  EXPECT_EQ(kept, std::vector<std::string>{R"({"choice":"off","checked":"5"})"});
  EXPECT_NE(read_file(file).find("\"choice\": \"tell\""), std::string::npos);

  // The test takes the folder's lock itself, in the place of another program.
  core::FolderLockAttempt held = core::try_lock_folder(dir.path());
  ASSERT_EQ(held.outcome, core::FolderLockAttempt::Outcome::Taken);
  auto choosing = std::async(std::launch::async, [&] { state->set_update_choice(shell::UpdateChoice::Off); });
  // Still waiting after 50 ms shows that the choice is held back by the lock and does not write
  // past it.
  EXPECT_EQ(choosing.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The lock is released before get(), since the choice being waited for needs that lock.
  held.lock.release();
  choosing.get();
  EXPECT_NE(read_file(file).find("\"choice\": \"off\""), std::string::npos);
}

TEST(UpdateVersions, NewerAndDisplay) {
  EXPECT_TRUE(shell::is_newer_version("0.6.0", "0.5.1"));
  EXPECT_TRUE(shell::is_newer_version("0.5.10", "0.5.1"));
  EXPECT_TRUE(shell::is_newer_version(" 0.6\n", "0.5.1"));
  EXPECT_FALSE(shell::is_newer_version("0.6-beta", "0.5.1"));  // the parts 0 and 0
  EXPECT_TRUE(shell::is_newer_version(" +0.5.2 ", "0.5.1"));
  EXPECT_TRUE(shell::is_newer_version("0.5.1.1", "0.5.1"));
  EXPECT_FALSE(shell::is_newer_version("0.5.1.0", "0.5.1"));
  EXPECT_FALSE(shell::is_newer_version("0", "0.5.1"));
  EXPECT_FALSE(shell::is_newer_version("word", "0.5.1"));
  EXPECT_FALSE(shell::is_newer_version("", "0.5.1"));
  EXPECT_TRUE(shell::is_newer_version("1.x", "0.5.1"));
  EXPECT_FALSE(shell::is_newer_version("99999999999999999999999.0", "0.5.1"));  // too big counts as 0
  // Zero parts are dropped from the end only: 1.0.0 becomes 1, while 3.0.1 keeps its middle zero
  // and 2.10 keeps its ten.
  EXPECT_EQ(shell::version_display("0.6.0"), "0.6");
  EXPECT_EQ(shell::version_display("1.0.0"), "1");
  EXPECT_EQ(shell::version_display("2.10"), "2.10");
  EXPECT_EQ(shell::version_display("3.0.1"), "3.0.1");
}

TEST_F(AppSettingsTest, ProductLinksFollowTheSite) {
  const std::string text = ok("product_links");
  expect_key_order(text, {"current_build", "help", "privacy", "site", "store", "support"});
  const json::Value links = j(text);
  // A brand without a site gives an empty text here, and the links built on it must then be empty
  // and not bare paths such as "/help".
  const std::string site = core::product_site_url(core::brand()).value_or("");
  EXPECT_EQ(links["site"], site);
  EXPECT_EQ(links["store"], false);
  EXPECT_EQ(links["help"], site.empty() ? "" : site + "/help");
  EXPECT_EQ(links["privacy"], site.empty() ? "" : site + "/privacy");
  EXPECT_EQ(links["current_build"], site.empty() ? "" : site + "/download");
  EXPECT_EQ(links["support"], core::support_page_url(core::brand()));
  // The support link does not depend on the site being set, and it carries the app in its query.
  EXPECT_NE(links["support"].get<std::string>().find("?app="), std::string::npos);
}

TEST_F(AppSettingsTest, StartAtSignInIsReadBack) {
  const fs::path file = dir / "autostart" / "switch";
  EXPECT_EQ(ok("get_start_at_sign_in"), "false");
  EXPECT_EQ(ok("set_start_at_sign_in", R"({"on":true})"), "true");
  // The entry ends with the closing quote of the program's path and then the flag that starts it
  // in the background.
  EXPECT_TRUE(read_file(file).ends_with("\" --background")) << read_file(file);
  EXPECT_EQ(ok("get_start_at_sign_in"), "true");
  EXPECT_EQ(ok("set_start_at_sign_in", R"({"on":false})"), "false");
  EXPECT_FALSE(fs::exists(file));
  // Switching off what is already off succeeds, though there is no file left to remove.
  EXPECT_EQ(ok("set_start_at_sign_in", R"({"on":false})"), "false");

  EXPECT_EQ(fails("set_start_at_sign_in", R"({"on":1})"),
            "invalid args `on` for command `set_start_at_sign_in`: invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(fails("set_start_at_sign_in", R"({})"),
            "invalid args `on` for command `set_start_at_sign_in`: command set_start_at_sign_in missing required key on");

  // A file in the way of its folder: the system's text.
  write_file(dir / "blocked", "x");
  // "blocked" is a plain file, so no folder can be made under that name and writing the switch
  // fails. Reading it back is not an error: it answers false.
  EnvGuard blocked("QUORVEL_AUTOSTART_FILE", (dir / "blocked" / "switch").string());
  EXPECT_EQ(fails("set_start_at_sign_in", R"({"on":true})"), not_a_directory_text());
  EXPECT_EQ(ok("get_start_at_sign_in"), "false");
}

TEST_F(AppSettingsTest, StartAtSignInWritesAnAutostartEntry) {
  // With no file named outright, the entry goes to the autostart folder under XDG_CONFIG_HOME,
  // where Linux desktops look for it.
  EnvGuard file("QUORVEL_AUTOSTART_FILE", std::nullopt);
  EnvGuard config("XDG_CONFIG_HOME", (dir / "config").string());
  EXPECT_EQ(ok("set_start_at_sign_in", R"({"on":true})"), "true");
  const std::string entry = read_file(dir / "config" / "autostart" / "quorvel.desktop");
  EXPECT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
  EXPECT_NE(entry.find(" --background\n"), std::string::npos) << entry;
  EXPECT_EQ(ok("set_start_at_sign_in", R"({"on":false})"), "false");
}

TEST_F(AppSettingsTest, DataFolderIsMadeThenOpened) {
  // Neither folder of this path exists yet, so the command has to make both before it opens the
  // inner one.
  const fs::path elsewhere = dir / "moved" / "data";
  EnvGuard data("QUORVEL_DATA_DIR", elsewhere.string());
  EXPECT_EQ(ok("open_data_folder"), "null");
  EXPECT_TRUE(fs::is_directory(elsewhere));
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], elsewhere);

  folder_opens = false;
  EXPECT_EQ(fails("open_data_folder"), "The folder could not be opened on this computer.");

  write_file(dir / "plain", "x");
  EnvGuard blocked("QUORVEL_DATA_DIR", (dir / "plain" / "data").string());
  EXPECT_EQ(fails("open_data_folder"), not_a_directory_text());
  // The first open and the refused one were both recorded. The third call failed while making the
  // folder and never came to open it.
  EXPECT_EQ(folders.size(), 2u);
}

}  // namespace
}  // namespace shell_test
