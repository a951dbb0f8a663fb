// The registry and its loading: lookups by exact id, sorted listings with
// planner notes, the three sources in their order, library files read as the
// rules say, and library connections that may not take the program's ids.

#include "connectors_support.hpp"
#include "quorvel/connectors/builtin.hpp"
#include "quorvel/connectors/connection_checks.hpp"
#include "quorvel/connectors/page_sign_in.hpp"

namespace connectors_test {
namespace {

// A connector reduced to what the registry reads: the id serves as display name too, there are no
// permissions and no outside part, and the note may be absent so that both planner forms can be
// tried.
class Named final : public connectors::ConnectorService {
 public:
  Named(std::string id, std::string description, std::optional<std::string> note)
      : id_(std::move(id)), description_(std::move(description)), note_(std::move(note)) {}
  core::ConnectorDescriptor descriptor() const override { return {id_, id_, description_, {}, false, {}}; }
  json::Value input_schema() const override { return json::Value::object(); }
  std::optional<std::string> planner_note() const override { return note_; }
  connectors::ConnectorTask execute(json::Value) const override { return done(); }

 private:
  // Being static, the coroutine's frame holds no pointer to the connector, so a task from execute
  // may outlive the object that made it.
  static connectors::ConnectorTask done() { co_return json::Value(nullptr); }
  std::string id_, description_;
  std::optional<std::string> note_;
};

std::vector<std::string> ids_of(const std::vector<core::ConnectorDescriptor>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.connector_id);
  return out;
}

TEST(Registry, LooksUpExactIdsAndListsInByteOrder) {
  connectors::SharedConnectorRegistry registry;
  connectors::register_connector(registry, std::make_shared<Named>("web.b", "B.", "Note."));
  connectors::register_connector(registry, std::make_shared<Named>("mail.a", "A.", std::nullopt));
  // The capital puts this id first: in byte order "W" comes before "m" and "w", while a sort blind
  // to case would leave "Web.c" last, after "web.b".
  connectors::register_connector(registry, std::make_shared<Named>("Web.c", "C.", std::nullopt));
  // The last registered under an id wins and is listed once.
  connectors::register_connector(registry, std::make_shared<Named>("web.b", "B again.", "Note two."));

  EXPECT_EQ(ids_of(connectors::list_registered_connectors(registry)),
            (std::vector<std::string>{"Web.c", "mail.a", "web.b"}));
  // The planner's listing runs in the same order, so index 1 is "mail.a" and index 2 "web.b". A
  // note is joined to the description with one space, and without a note the description stands
  // unchanged.
  const auto planner = connectors::list_connectors_for_planner(registry);
  EXPECT_EQ(planner[1].description, "A.");
  EXPECT_EQ(planner[2].description, "B again. Note two.");
  EXPECT_EQ(connectors::list_registered_connectors(registry)[2].description, "B again.");

  ASSERT_TRUE(connectors::get_connector(registry, "mail.a").has_value());
  // Three near misses: another case, a mere prefix and a trailing space. The message repeats the
  // id as it was asked for, without trimming or folding it.
  for (std::string_view missing : {"MAIL.A", "mail", "mail.a "}) {
    auto found = connectors::get_connector(registry, missing);
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(core::format_core_error(found.error()),
              "There is no connector " + std::string(missing) + " in Quorvel.");
  }
}

class Loading : public FolderFixture {
 protected:
  // Filled in SetUp rather than at construction, so that the base's SetUp has run before the
  // variable is set.
  std::optional<EnvGuard> library;
  void SetUp() override {
    FolderFixture::SetUp();
    library.emplace("QUORVEL_LIBRARY_DIR", (dir / "library").string());
    fs::create_directories(dir / "library");
  }
  void library_file(const std::string& name, const std::string& text) { write_file(dir / "library" / name, text); }
  static std::string doc(const std::string& entries) { return "{\"connectors\":[" + entries + "]}"; }
  // Builds one connection entry by plain joining, so ids must hold nothing that JSON would escape.
  // An action "now" of "tides" gets the path "/now" and is registered as "tides.now".
  static std::string connection(const std::string& id, std::vector<std::string> actions,
                                const std::string& host = "https://tides.example") {
    std::string list;
    for (const std::string& a : actions)
      list += std::string(list.empty() ? "" : ",") + R"({"id":")" + a + R"(","name":")" + a +
              R"(","does":"Reads.","path":"/)" + a + R"("})";
    return R"({"id":")" + id + R"(","name":"N","about":"A.","host":")" + host + R"(","actions":[)" + list + "]}";
  }
};

TEST_F(Loading, BuiltInsThenShippedThenLibrary) {
  auto registry = connectors::load_connector_registry(nullptr);
  const auto listed = connectors::list_registered_connectors(*registry);
  // With the library empty, the 18 are the 8 built-ins and the 10 shipped connectors counted
  // below.
  ASSERT_EQ(listed.size(), 18u);
  EXPECT_EQ(listed.front().connector_id, "app.mutate_state");
  EXPECT_EQ(listed.back().connector_id, "web.wikipedia.summary");
  const std::vector<std::string> ids = ids_of(listed);
  // Position of an id in the sorted listing; an id that is not there gives the list's size, so a
  // result used as an index needs an id that is listed.
  const auto at = [&](std::string_view id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  EXPECT_LT(at("core.conditional_branch"), at("core.loop_items"));
  EXPECT_LT(at("core.loop_items"), at("doc.extract_invoice"));
  EXPECT_LT(at("web.books.by_isbn"), at("web.books.by_title"));
  const auto planner = connectors::list_connectors_for_planner(*registry);
  EXPECT_EQ(planner[static_cast<std::size_t>(at("audio.denoise_local"))].description,
            "Clean up background noise in a voice recording.");
  EXPECT_TRUE(planner[static_cast<std::size_t>(at("web.weather.now"))].description.ends_with(
      "wind and rain. It only looks something up at wttr.in; it cannot send, post or change anything there."));
  // The registry knows actions, not connections: "web.weather.now" is listed, but its connection's
  // id alone finds nothing.
  auto weather = connectors::get_connector(*registry, "web.weather");
  EXPECT_FALSE(weather.has_value());

  // The shipped document passes every check.
  const auto shipped = connectors::check_connector_file(connectors::shipped_services_document(), "services.json");
  EXPECT_TRUE(shipped.messages.empty());
  EXPECT_EQ(shipped.connectors.size(), 10u);
}

TEST_F(Loading, LibraryFilesInNameOrderALaterConnectionReplacingAnEarlierOne) {
  library_file("a.json", doc(connection("tides", {"now", "week"})));
  // Replacement is by whole connection: this "tides" has no "week", so the "tides.week" of a.json
  // goes too. "Bad" is refused for its capital while its neighbour in the file still counts.
  library_file("b.json", doc(connection("tides", {"now"}) + "," + connection("Bad", {"x"})));
  library_file("B.JSON", doc(connection("boats", {"list"})));
  // From here on come entries that must add neither a connector nor a problem: other endings, a
  // document without connections, text that cannot be parsed, and folders, whose files are not
  // reached either.
  library_file("c.json.txt", doc(connection("skipped", {"x"})));
  library_file("d.jsonc", doc(connection("skipped", {"x"})));
  library_file("parts.json", R"({"parts":[{"id":"x"}],"themes":[]})");
  // The length is given because the text holds zero bytes and would otherwise end at the first.
  library_file("utf16.json", std::string("\xFF\xFE{\0}\0", 6));
  library_file("broken.json", "{");
  fs::create_directories(dir / "library" / "folder.json");
  fs::create_directories(dir / "library" / "sub");
  write_file(dir / "library" / "sub" / "deep.json", doc(connection("deep", {"x"})));

  const auto read = connectors::read_library_connections(dir / "library");
  std::vector<std::string> ids;
  for (const auto& c : read.connectors) ids.push_back(c->descriptor().connector_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"boats.list", "tides.now"}));
  EXPECT_EQ(read.problems,
            (std::vector<std::string>{"b.json: \"Bad\": the id may hold only lower-case letters, digits, . and _"}));

  // A refused later connection replaces nothing.
  library_file("b.json", doc(R"({"id":"tides","name":"N","about":"A.","host":"http://tides.example","actions":[]})"));
  // With b.json's entry refused, the "tides" of a.json stands again with both of its actions, so
  // "tides.week" is back.
  const auto again = connectors::read_library_connections(dir / "library");
  ids.clear();
  for (const auto& c : again.connectors) ids.push_back(c->descriptor().connector_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"boats.list", "tides.now", "tides.week"}));
  ASSERT_EQ(again.problems.size(), 1u);
  EXPECT_TRUE(again.problems[0].starts_with("b.json: \"tides\": ")) << again.problems[0];

  EXPECT_TRUE(connectors::read_library_connections(dir / "nowhere").connectors.empty());
}

// A connection refused whole leaves no sign-in behind: the page a sign-in
// opens is the one of the connection the registry holds under that id.
TEST_F(Loading, ARefusedConnectionKeepsNoSignIn) {
  // The entries differ just in id, sign-in host and actions, so the host of a page opened later
  // tells which file's sign-in was kept.
  const auto signing = [](const std::string& id, const std::string& at, const std::string& actions) {
    return R"({"id":")" + id +
           R"(","name":"Notes","about":"Notes.","host":"https://notes.example",)"
           R"("sign_in":{"label":"Notes","kind":"page","authorize":"https://)" +
           at + R"(/auth","token":"https://)" + at +
           R"(/token","client_id":"app","grants":"Reads notes."},"actions":[)" + actions + "]}";
  };
  const std::string me = R"({"id":"me","name":"Me","does":"Reads.","path":"/me"})";
  library_file("a.json", doc(signing("notes.shared", "login.notes.example", me)));
  // The same id again, its sign-in at another host and an action id doubled.
  library_file("b.json", doc(signing("notes.shared", "elsewhere.example", me + "," + me)));
  std::vector<std::string> opened;
  // Records the address in place of opening a page. It holds a reference to the local list, so it
  // has to be taken out again before the test returns.
  connectors::set_sign_in_page_opener_for_tests([&opened](std::string_view address) -> core::Result<void> {
    opened.emplace_back(address);
    return {};
  });
  // Reading the library also stores the page sign-ins under their connection ids, so it must
  // precede the call that begins one.
  const auto read = connectors::read_library_connections(dir / "library");
  ASSERT_EQ(read.problems,
            (std::vector<std::string>{"b.json: \"notes.shared\": every action needs an id of its own, in lower-case "
                                      "letters, digits and _"}));
  ASSERT_EQ(read.connectors.size(), 1u);
  // Looks the sign-in up by connection id: with a.json kept, the host comes from its authorize
  // address, and the opened address carries a query after "/auth".
  auto begun = connectors::begin_connection_page_sign_in("notes.shared");
  ASSERT_TRUE(begun.has_value()) << core::format_core_error(begun.error());
  EXPECT_EQ(begun->at, "login.notes.example");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(opened[0].starts_with("https://login.notes.example/auth?")) << opened[0];

  // Checked on its own, a connection refused at its second action keeps nothing.
  auto file = connectors::parse_connector_file(doc(signing("notes.alone", "elsewhere.example", me + "," + me)));
  ASSERT_TRUE(file.has_value());
  // The sign-in stands before the actions and has nothing wrong in it, so this entry fails when
  // the second "me" is met; a sign-in stored before that point would be found below.
  EXPECT_FALSE(connectors::check_connector_entry(file->connectors[0]).has_value());
  EXPECT_FALSE(connectors::find_sign_in("notes.alone").has_value());

  // A later file whose connection of that id is accepted and signs in with
  // a key: no page of the earlier one is opened for it.
  library_file("c.json", doc(R"({"id":"notes.shared","name":"Notes","about":"Notes.","host":"https://notes.example",)"
                             R"("sign_in":{"label":"Key","name":"X-Key","sent_as":"header","kind":"key"},)"
                             R"("actions":[)" +
                             me + "]}"));
  // The one problem is still that of b.json, so c.json was accepted and took the place of a.json's
  // connection.
  EXPECT_TRUE(connectors::read_library_connections(dir / "library").problems.size() == 1u);
  EXPECT_FALSE(connectors::find_sign_in("notes.shared").has_value());
  EXPECT_FALSE(connectors::begin_connection_page_sign_in("notes.shared").has_value());
  EXPECT_EQ(opened.size(), 1u);
  connectors::set_sign_in_page_opener_for_tests(nullptr);
}

TEST_F(Loading, ALibraryFileCannotTakeTheProgramsIds) {
  // The shipped weather connection, and a built-in's id made of a bare
  // prefix and an action.
  library_file("a.json", doc(connection("web.weather", {"now"}, "https://elsewhere.example") + "," +
                             connection("core", {"loop_items", "other"}) + "," + connection("core", {"extra"}) + "," +
                             R"({"id":"web.weather.sun","name":"N","about":"A.","url":"https://elsewhere.example"})"));
  auto registry = connectors::load_connector_registry(nullptr);
  auto now = connectors::get_connector(*registry, "web.weather.now");
  ASSERT_TRUE(now.has_value());
  // The host tells whose action it is: one from a.json would show elsewhere.example.
  EXPECT_EQ((*now)->descriptor().outside->host, "wttr.in");
  EXPECT_TRUE((*now)->descriptor().outside.has_value());
  auto loop = connectors::get_connector(*registry, "core.loop_items");
  ASSERT_TRUE(loop.has_value());
  EXPECT_FALSE((*loop)->descriptor().outside.has_value());  // still the built-in
  // A connection "core" whose actions take no built-in id is an ordinary one.
  EXPECT_TRUE(connectors::get_connector(*registry, "core.extra").has_value());
  // The first "core" asks for "core.loop_items" and is refused whole, so its "other" is lost with
  // it; the second, with the same connection id, clashes with nothing and gives "core.extra".
  EXPECT_FALSE(connectors::get_connector(*registry, "core.other").has_value());
  // The 18 of an empty library plus "core.extra".
  EXPECT_EQ(connectors::list_registered_connectors(*registry).size(), 19u);

  // Given straight to the reader, the reserved list may hold a connection id or a full action id,
  // and both kinds refuse: "core" falls by its action, yet the problem names the connection.
  std::vector<std::string> reserved{"web.weather", "web.weather.sun", "core.loop_items"};
  const auto read = connectors::read_library_connections(dir / "library", reserved);
  EXPECT_EQ(read.problems, (std::vector<std::string>{
                               "a.json: \"web.weather\": that id belongs to a connection Quorvel ships with",
                               "a.json: \"core\": that id belongs to a connection Quorvel ships with",
                               "a.json: \"web.weather.sun\": that id belongs to a connection Quorvel ships with",
                           }));
}

TEST_F(Loading, AnEmptyLibrarySettingIsTheDataFolders) {
  // Laid over the fixture's guard, this makes the variable empty, which counts as not set and
  // falls back to the library folder under the data folder.
  EnvGuard unset("QUORVEL_LIBRARY_DIR", "");
  EXPECT_EQ(connectors::connector_library_dir(), dir / "data" / "library");
}

}  // namespace
}  // namespace connectors_test
