// The notices, sharing and outside-address commands through the
// dispatcher: the two flags, the check's results with a stand-in notifier,
// the share switch and its address (the title fully percent-encoded), and
// addresses handed to a stand-in opener as one argument.

#include "quorvel/core/regex.hpp"
#include "quorvel/shell/notices.hpp"
#include "settings_support.hpp"

namespace shell_test {
namespace {

// Drives the commands by name and compares their JSON replies as text, then looks at what they
// left behind: the saved blueprint, or a file written by a script that stands in for the notifier
// or the opener. The scripts are found through environment variables, so each must be set before
// the command that starts it. The watching and tray flags and the tray maker live outside the
// fixture, so they are reset around the tests. Tools are built through the fixture's factory,
// where a notice depends on the rows, a row rule and the blueprint's own switch together.
class NoticeShareTest : public SettingsFixture {
 protected:
  void SetUp() override {
    SettingsFixture::SetUp();
    // Both flags outlive a test, so one left true by an earlier test would fail the checks that
    // expect false at the start.
    shell::notices_flag().store(false);
    shell::tray_icon_shown().store(false);
    shell::set_tray_icon_maker(nullptr);
  }
  // A maker may capture a test's local by reference, as the counter in the tray test is, so it
  // must not stay set once that test has ended.
  void TearDown() override { shell::set_tray_icon_maker(nullptr); }

  // A tool whose table flags two rows as late, with notices on or off.
  void make_flagged_tool(std::string id, std::string title, bool notify) {
    make_tool(id, title, j(R"({"rows":[{"state":"late"},{"state":"ok"},{"state":"late"}]})"));
    // The tool is saved first and its blueprint then loaded, changed and saved again, so the row
    // rule and the notify switch sit on a blueprint the factory already knows.
    auto blueprint = state->factory->load_blueprint(id).value();
    core::WidgetNode grid;
    grid.id = "w-rows";
    grid.widget_type = "data.grid";
    grid.binding_key = "rows";
    grid.props = j(R"({"row_rules":[{"column":"state","when":"equals","value":"late","tone":"bad","label":"Late"}]})");
    blueprint.widgets = {grid};
    blueprint.notify_flagged = notify;
    ASSERT_TRUE(core::block_on(state->factory->save_blueprint(id, blueprint)).has_value());
  }

  // Initialised when the fixture is constructed, so the base class must have set dir by then,
  // before any SetUp runs.
  fs::path record = dir / "notifier-args.txt";
  void use_recording_notifier() {
    // Writes each argument on its own line, which shows where one ends and the next begins. It
    // appends, so a second notice would show up as extra lines.
    set_env("QUORVEL_NOTIFIER",
            write_script(dir / "notifier.sh",
                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record.string() + "'; done\n")
                .string());
  }

  std::string shared(std::string_view app_id, bool on) {
    json::Value args = {{"appId", std::string(app_id)}, {"on", on}};
    return ok("set_tool_shared", json::to_text(args).value());
  }
};

TEST_F(NoticeShareTest, FlagsBeforeAnyCheck) {
  EXPECT_EQ(ok("notices_state"), R"({"tray":false,"watching":false})");
}

TEST_F(NoticeShareTest, CheckShowsEachDueNoticeOnce) {
  use_recording_notifier();
  make_flagged_tool("bills", "Bills", true);
  make_flagged_tool("quiet", "Quiet", false);
  const std::string text = ok("check_notices_now");
  // The tool "quiet" has the same two late rows but notify_flagged is false, so it gives no entry.
  // The body joins the rule's label and the count of matching rows: two of three are late, hence
  // "Late: 2."
  EXPECT_EQ(text, R"([{"app_id":"bills","body":"Late: 2.","error":null,"shown":true,"title":"Bills"}])");
  // The "--" comes before the title and body, so text starting with a dash would not be read as an
  // option.
  EXPECT_EQ(read_file(record), "--app-name=Quorvel\n--\nBills\nLate: 2.\n");
  // No tray maker in a headless run: watching, but no tray icon.
  EXPECT_EQ(ok("notices_state"), R"({"tray":false,"watching":true})");
  // Already said today.
  EXPECT_EQ(ok("check_notices_now"), "[]");
  EXPECT_EQ(ok("notices_state"), R"({"tray":false,"watching":true})");
}

TEST_F(NoticeShareTest, TrayIsMadeOnceWhenWatching) {
  use_recording_notifier();
  int made = 0;
  shell::set_tray_icon_maker([&made] {
    ++made;
    return true;
  });
  ok("check_notices_now");
  EXPECT_EQ(made, 0);  // nothing watched yet
  make_flagged_tool("bills", "Bills", true);
  // Two checks in a row: the first makes the icon, and the second must leave the counter at 1.
  ok("check_notices_now");
  ok("check_notices_now");
  EXPECT_EQ(made, 1);
  EXPECT_EQ(ok("notices_state"), R"({"tray":true,"watching":true})");
}

TEST_F(NoticeShareTest, ANoticeThatCannotBeShownSaysWhy) {
  // The script's exit code must come back in the error text. The notice is still listed, with
  // shown false, rather than failing the whole command.
  set_env("QUORVEL_NOTIFIER", write_script(dir / "broken.sh", "exit 4\n").string());
  make_flagged_tool("bills", "Bills", true);
  const json::Value results = ok_value("check_notices_now");
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0]["shown"], false);
  EXPECT_EQ(results[0]["error"], "Quorvel could not show the notice: the notifier ended with code 4");
}

TEST_F(NoticeShareTest, SharingKeepsItsCodeUntilSwitchedOff) {
  make_tool("trip", "Trip plan");
  EXPECT_EQ(ok("tool_share_info", R"({"appId":"trip"})"), R"({"shared":false})");
  const std::string first = shared("trip", true);
  // Order is checked on the raw reply, before it is parsed.
  expect_key_order(first, {"on_network", "qr_svg", "shared", "url"});
  const json::Value info = j(first);
  EXPECT_EQ(info["shared"], true);
  const std::string url = info["url"];
  const core::Regex pattern(R"(^http://[0-9.]+:4180/shared\?toolwindow=trip&title=Trip%20plan&token=[0-9a-f]{64}$)");
  EXPECT_TRUE(pattern.search(url).has_value()) << url;
  // The address may fall back to loopback on a machine with no network, so the flag is compared
  // with the host found in the address instead of a fixed value.
  EXPECT_EQ(info["on_network"], url.find("//127.0.0.1:") == std::string::npos);
  EXPECT_TRUE(info["qr_svg"].get<std::string>().starts_with("<?xml version=\"1.0\" standalone=\"yes\"?><svg "));

  EXPECT_EQ(j(shared("trip", true))["url"], url);
  EXPECT_EQ(j(ok("tool_share_info", R"({"appId":"trip"})"))["url"], url);
  const auto blueprint = state->factory->load_blueprint("trip").value();
  EXPECT_TRUE(blueprint.shared_on_network);
  // The token is the last parameter and 64 characters long, so the end of the address is the
  // stored code.
  EXPECT_EQ(url.substr(url.size() - 64), blueprint.share_code);

  EXPECT_EQ(shared("trip", false), R"({"shared":false})");
  // Switching off clears the stored code, so sharing again makes a new one and the earlier address
  // no longer matches. Everything before the token stays the same.
  EXPECT_EQ(state->factory->load_blueprint("trip").value().share_code, "");
  const std::string again = j(shared("trip", true))["url"];
  EXPECT_NE(again, url);
  EXPECT_EQ(again.substr(0, again.size() - 64), url.substr(0, url.size() - 64));
}

TEST_F(NoticeShareTest, TheTitleCannotBreakTheAddress) {
  make_tool("odd", "A&B #1? 50%+x=ü/");
  const std::string url = j(shared("odd", true))["url"];
  const auto query = url.substr(url.find('?') + 1);
  // A bare # would start the fragment and cut the token off the query; a bare + can be decoded as
  // a space.
  EXPECT_EQ(query.find('#'), std::string::npos) << url;
  EXPECT_EQ(query.find('+'), std::string::npos) << url;
  // Every character of the title is there, percent-encoded.
  EXPECT_NE(query.find("&title=A%26B%20%231%3F%2050%25%2Bx%3D%C3%BC%2F&token="), std::string::npos) << url;
  // Exactly three parameters.
  EXPECT_EQ(std::count(query.begin(), query.end(), '&'), 2) << url;
  // One = for each parameter; the title's own is %3D and its & is %26, so neither adds to the
  // counts.
  EXPECT_EQ(std::count(query.begin(), query.end(), '='), 3) << url;
}

TEST_F(NoticeShareTest, UnknownToolsAndArguments) {
  // Asking about an unknown tool answers "not shared", while trying to share it is an error.
  EXPECT_EQ(ok("tool_share_info", R"({"appId":"nope"})"), R"({"shared":false})");
  EXPECT_EQ(fails("set_tool_shared", R"({"appId":"nope","on":true})"), "There is no tool nope on this computer.");
  EXPECT_EQ(fails("set_tool_shared", R"({"on":true})"),
            "invalid args `appId` for command `set_tool_shared`: command set_tool_shared missing required key appId");
  make_tool("trip");
  EXPECT_EQ(fails("set_tool_shared", R"({"appId":"trip","on":"yes"})"),
            "invalid args `on` for command `set_tool_shared`: invalid type: string \"yes\", expected a boolean");
  EXPECT_FALSE(state->factory->load_blueprint("trip").value().shared_on_network);
}

TEST_F(NoticeShareTest, OutsideAddressesGoToTheOpenerAsOneArgument) {
  const fs::path args = dir / "opener-args.txt";
  set_env("QUORVEL_OPENER", write_recorder(dir / "opener.sh", args).string());
  const std::string address = "HTTPS://Example.org/a?b=1&c=$(id)#x";
  // The spaces and newline around the address are trimmed: the recorder sees only the address. Its
  // capitals, & and $(id) arrive unchanged, so no shell has expanded them.
  json::Value call_args = {{"address", "  " + address + "\n"}};
  EXPECT_EQ(ok("tool_open_outside", json::to_text(call_args).value()), "null");
  EXPECT_EQ(wait_for_file(args), address + "\n");
  // Removed so that the next wait cannot be satisfied by the earlier address.
  fs::remove(args);

  EXPECT_EQ(ok("tool_open_outside", R"({"address":"ms-windows-store://pdp/?productid=9"})"), "null");
  EXPECT_EQ(wait_for_file(args), "ms-windows-store://pdp/?productid=9\n");
  fs::remove(args);

  // The prefix is 18 characters, so the whole address is 6001 long.
  const std::string too_long = "https://a.example/" + std::string(6001 - 18, 'x');
  // Refused in turn: two other schemes, a space, a quote, a store address without //, a single
  // slash after http:, and one that is too long.
  for (const std::string& refused : {std::string("javascript:alert(1)"), std::string("file:///etc/passwd"),
                                     std::string("https://a.example/a b"), std::string("https://a.example/\"x"),
                                     std::string("ms-windows-store:pdp"), std::string("http:/a.example"), too_long}) {
    json::Value refused_args = {{"address", refused}};
    EXPECT_EQ(fails("tool_open_outside", json::to_text(refused_args).value()),
              "That is not an address a tool can open.")
        << refused.substr(0, 40);
  }
  // Gives an opener started by mistake time to write its file; without the pause the check below
  // could pass too early.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(args));

  // Nothing was written at this path, so a well-formed address gets past the address check and
  // fails at starting the opener, with a different message.
  set_env("QUORVEL_OPENER", (dir / "no-opener").string());
  EXPECT_EQ(fails("tool_open_outside", R"({"address":"https://a.example/"})"),
            "The address could not be opened on this computer.");
  EXPECT_EQ(fails("tool_open_outside", R"({"url":"https://a.example/"})"),
            "invalid args `address` for command `tool_open_outside`: command tool_open_outside missing required key "
            "address");
}

}  // namespace
}  // namespace shell_test
