// The engine settings and model commands through the dispatcher: the
// status's key order, the address rules of update_engine_settings, argument
// order and failures, the set-up sheet's rules, the models folder and the
// grammar compiler; with fake-llama-server as an outside model server.

#include "quorvel/engine/engine_status.hpp"
#include "quorvel/engine/gbnf.hpp"
#include "quorvel/engine/testing/fake_server.hpp"
#include "quorvel/testing/support.hpp"
#include "settings_support.hpp"

namespace shell_test {
namespace {

// Runs the engine, grammar and model set-up commands by name with JSON text, through the fixture's
// `ok`, `ok_value` and `fails`, and compares each answer with the engine or the files behind it.
// Every test works on the fixture's `state`, so calls within one test build on each other, and
// several tests depend on that order. Two further fixtures override `configure` to supply a small
// model catalogue or a server that fails. The list below is flat: the members of `sidecar` follow
// its own name, in the order they appear in the text.
const std::vector<std::string> kStatusKeys = {"llama_server_url",
                                              "session_token_active",
                                              "thinking_mode_enabled",
                                              "force_fallback",
                                              "llama_reachable",
                                              "llama_problem",
                                              "active_engine_name",
                                              "cache_prompt",
                                              "max_tokens",
                                              "temperature",
                                              "sidecar",
                                              "running",
                                              "ephemeral_port",
                                              "session_api_key_masked",
                                              "idle_seconds",
                                              "idle_timeout_secs",
                                              "launch_args",
                                              "model_path",
                                              "mmproj_path",
                                              "whisper_model_path",
                                              "models"};

// Settings JSON for update_engine_settings.
std::string settings(const json::Value& url, const json::Value& force, std::optional<json::Value> thinking = {}) {
  // Both required arguments are JSON values, not a string and a bool, so a caller may pass any
  // type. `thinking` has three states: left out, the key is absent; `nullptr`, the key is there
  // holding null; otherwise it holds the value.
  json::Value args = {{"llamaServerUrl", url}, {"forceFallback", force}};
  if (thinking) args["thinkingModeEnabled"] = *thinking;
  return json::to_text(args).value();
}

using EngineCommandsTest = SettingsFixture;

TEST_F(EngineCommandsTest, StatusKeysComeInTheirOrder) {
  // With the fallback forced, the answer does not depend on whether a model server can run on this
  // machine, so the reachability and engine name checked below are fixed.
  state->engine->set_force_fallback(true);
  const std::string text = ok("get_engine_settings");
  // The order is checked on the raw text, before parsing, because a parsed object need not keep
  // the order in which its keys were written.
  expect_key_order(text, kStatusKeys);
  const json::Value status = j(text);
  EXPECT_EQ(status["force_fallback"], true);
  EXPECT_EQ(status["llama_reachable"], false);
  EXPECT_EQ(status["active_engine_name"], std::string(engine::kRuleEngineName));
  EXPECT_EQ(status["sidecar"]["idle_timeout_secs"], 300);
  EXPECT_EQ(status["sidecar"]["running"], false);
}

TEST_F(EngineCommandsTest, AddressRules) {
  // Taken before any address is set, this is the engine's own loopback address. The cases below
  // expect it back whenever the address is cleared.
  const std::string managed = state->engine->llama_base_url();
  ASSERT_TRUE(managed.starts_with("http://127.0.0.1:")) << managed;
  struct Case {
    std::string url;
    std::string expected;  // the status's llama_server_url afterwards
  };
  const std::vector<Case> cases = {
      {"  http://10.1.2.3:8080//  ", "http://10.1.2.3:8080"},
      {"", managed},
      {"https://models.example/api/", "https://models.example/api"},
      {"   ", managed},
      {"HTTPS://Upper.example", "HTTPS://Upper.example"},
      {managed + "//", managed},
      {"https://kept.example", "https://kept.example"},
      // Only http and https addresses are kept; any other text leaves the
      // address as it was.
      {"ftp://files.example", "https://kept.example"},
      {"javascript:alert(1)", "https://kept.example"},
      {"127.0.0.1:8080", "https://kept.example"},
      {managed, managed},
  };
  for (const auto& c : cases) {
    // Forcing the fallback keeps the made-up hosts from being contacted, so the loop tests how an
    // address is stored and not whether anything answers there.
    const json::Value status = ok_value("update_engine_settings", settings(c.url, true));
    EXPECT_EQ(status["llama_server_url"], c.expected) << "[" << c.url << "]";
    EXPECT_EQ(status["force_fallback"], true);
    EXPECT_EQ(status["active_engine_name"], std::string(engine::kRuleEngineName));
  }
  EXPECT_EQ(ok_value("get_engine_settings")["llama_server_url"], managed);
}

TEST_F(EngineCommandsTest, ThinkingModeChangesOnlyWhenGiven) {
  EXPECT_EQ(ok_value("update_engine_settings", settings("", true, true))["thinking_mode_enabled"], true);
  // An explicit null counts as not given, the same as the missing key in the next call. Both must
  // leave the true set by the first call, which is why the call that sets false comes after them.
  EXPECT_EQ(ok_value("update_engine_settings", settings("", true, nullptr))["thinking_mode_enabled"], true);
  EXPECT_EQ(ok_value("update_engine_settings", settings("", true))["thinking_mode_enabled"], true);
  EXPECT_EQ(ok_value("update_engine_settings", settings("", true, false))["thinking_mode_enabled"], false);
  EXPECT_EQ(ok_value("update_engine_settings", settings("", false))["force_fallback"], false);
}

TEST_F(EngineCommandsTest, ArgumentsAreReadInOrderAndABadOneChangesNothing) {
  // The starting values differ from what the bad calls carry: another address, and true where they
  // mostly send false. A call that applied its good arguments before meeting the bad one would
  // show in the checks at the end.
  ok("update_engine_settings", settings("https://before.example", true, true));
  struct Case {
    std::string args;
    std::string failure;
  };
  // The first bad argument in reading order is the one named: `{}` lacks two required keys, yet
  // the failure speaks of `llamaServerUrl` alone. Null is refused here for a required argument,
  // though it is accepted for `thinkingModeEnabled`.
  const std::vector<Case> cases = {
      {R"({})",
       "invalid args `llamaServerUrl` for command `update_engine_settings`: command "
       "update_engine_settings missing required key llamaServerUrl"},
      {R"({"llamaServerUrl":"https://after.example"})",
       "invalid args `forceFallback` for command `update_engine_settings`: command update_engine_settings missing "
       "required key forceFallback"},
      {R"({"llamaServerUrl":"https://after.example","forceFallback":1})",
       "invalid args `forceFallback` for command `update_engine_settings`: invalid type: integer `1`, expected a "
       "boolean"},
      {R"({"llamaServerUrl":null,"forceFallback":false})",
       "invalid args `llamaServerUrl` for command `update_engine_settings`: invalid type: null, expected a string"},
      {R"({"llamaServerUrl":"https://after.example","forceFallback":false,"thinkingModeEnabled":"no"})",
       "invalid args `thinkingModeEnabled` for command `update_engine_settings`: invalid type: string \"no\", "
       "expected a boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(fails("update_engine_settings", c.args), c.failure) << c.args;
  // Four of the five calls fail, or would be read, at different points, and three carry a valid
  // new address before a bad later argument. The old address still standing shows that nothing is
  // stored until every argument has been read.
  EXPECT_EQ(state->engine->llama_base_url(), "https://before.example");
  EXPECT_TRUE(state->engine->force_fallback_enabled());
  EXPECT_TRUE(state->engine->thinking_mode_enabled());
}

TEST_F(EngineCommandsTest, GrammarFromAnyValue) {
  // A null schema is a schema that was given, so it compiles. That differs from a missing key,
  // which the last check gets by writing `Schema`: argument names are matched by exact letter
  // case.
  EXPECT_EQ(ok_value("compile_schema_to_gbnf", R"({"schema":null})"), engine::schema_to_gbnf(nullptr));
  const json::Value schema = j(R"({"type":"object","properties":{"n":{"type":"integer"}},"required":["n"]})");
  const json::Value grammar =
      ok_value("compile_schema_to_gbnf", json::to_text(json::Value{{"schema", schema}}).value());
  ASSERT_TRUE(grammar.is_string());
  EXPECT_EQ(grammar, engine::schema_to_gbnf(schema));
  EXPECT_EQ(fails("compile_schema_to_gbnf", R"({"Schema":{}})"),
            "invalid args `schema` for command `compile_schema_to_gbnf`: command compile_schema_to_gbnf missing "
            "required key schema");
}

TEST_F(EngineCommandsTest, ModelsFolderIsMadeThenOpened) {
  const fs::path folder = dir / "models";
  // The folder is removed first so that its presence afterwards can be credited to the command.
  fs::remove_all(folder);
  EXPECT_EQ(ok("open_models_folder"), "null");
  EXPECT_TRUE(fs::is_directory(folder));
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(folders[0], folder);

  folder_opens = false;
  EXPECT_EQ(fails("open_models_folder"), "The folder could not be opened on this computer.");

  // A file where the folder should be: the system's text, nothing opened.
  fs::remove_all(folder);
  write_file(folder, "in the way");
  folder_opens = true;
  const std::string text = fails("open_models_folder");
  EXPECT_NE(text, "The folder could not be opened on this computer.");
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(folders.size(), 2u);
}

// A catalogue of small files, with a download address on the loopback.
class ModelSetupTest : public SettingsFixture {
 protected:
  void configure(shell::AppStateOptions& options) override {
    set_env("QUORVEL_MODELS_FROM", "http://127.0.0.1:9");
    // The fixed catalogue's keys and file names (the language model is
    // found by its own name), with small sizes.
    std::vector<engine::ModelCatalogueEntry> catalogue = engine::shipped_model_catalogue();
    // Ten bytes is the length of the `0123456789` files written by a later test. Their hash is not
    // this row of letters, yet they count as present there, so the set-up answer does not depend
    // on the hash.
    for (auto& entry : catalogue) {
      entry.sha256 = std::string(64, 'a');
      entry.expected_bytes = 10;
    }
    // Index 2 is the `mmproj_vision` entry. A second needed file lets a later test show that
    // having just one of them is not enough.
    catalogue[2].needed = true;  // two needed files
    options.engine_options.store.catalogue = catalogue;
  }
};

TEST_F(ModelSetupTest, KeysAndRowsInByteOrder) {
  const std::string text = ok("model_setup_state");
  expect_key_order(text, {"applies", "catalogue_problem", "document_reader_here", "fetches", "files", "folder",
                          "packaged", "picture_program_here", "program_here", "server_problem",
                          "speech_program_here"});
  const json::Value setup = j(text);
  EXPECT_EQ(setup["catalogue_problem"], nullptr);
  EXPECT_EQ(setup["server_problem"], nullptr);
  EXPECT_EQ(setup["folder"], (dir / "models").string());
  EXPECT_EQ(setup["packaged"], false);
  EXPECT_EQ(setup["program_here"], false);
  // The rows follow the catalogue's order, so index 1 is the writer adapter: wanted, but not
  // needed. Progress is null because no download has begun.
  ASSERT_EQ(setup["files"].size(), 4u);
  EXPECT_EQ(setup["files"][1]["key"], "writer_adapter");
  EXPECT_EQ(setup["files"][1]["wanted"], true);
  EXPECT_EQ(setup["files"][0]["progress"], nullptr);
}

// Whether the programs that read pictures and voice notes without a model
// are here, found as their jobs find them, and the document reader.
TEST_F(ModelSetupTest, SaysWhichReadersAreHere) {
  const fs::path program = dir / "reader";
  quorvel::testing::write_file(program, "#!/bin/sh\n");
  const fs::path nowhere = dir / "none";
  // What start-up found is not what this machine may hold.
  state->media.tesseract_cli.reset();
  state->media.whisper_cli.reset();
  for (const bool here : {true, false}) {
    // Each round sets both programs' paths. In the second round one setting is empty and the other
    // names a file that does not exist; with PATH leading nowhere as well, a copy installed on the
    // test machine cannot be found instead.
    EnvGuard picture("TESSERACT_CLI_PATH", here ? program.string() : std::string());
    EnvGuard speech("WHISPER_CLI_PATH", (here ? program : nowhere).string());
    EnvGuard path("PATH", nowhere.string());
    // PATH is unusable in this loop, so Node is named directly. The document reader then stays
    // present in both rounds while the other two answers change.
    EnvGuard node("QUORVEL_NODE_PATH", program.string());
    const json::Value setup = ok_value("model_setup_state");
    EXPECT_EQ(setup["picture_program_here"], here);
    EXPECT_EQ(setup["speech_program_here"], here);
    // The build folder carries the reader beside the program.
    EXPECT_EQ(setup["document_reader_here"], true) << setup.dump();
  }
  state->media.tesseract_cli = program;
  EXPECT_EQ(ok_value("model_setup_state")["picture_program_here"], true) << "as start-up found it";
}

TEST_F(ModelSetupTest, WhenTheSheetApplies) {
  struct Case {
    std::optional<std::string> setup;
    std::optional<std::string> data_dir;  // QUORVEL_DATA_DIR while asked
    std::optional<std::string> llama_url;
    bool outside_server;
    bool applies;
    bool fetches;
  };
  const std::string data = (dir / "root").string();
  // Without a setting, a data folder given by the environment turns the sheet off, and an empty
  // value counts as none given. An exact `on` overrides that folder, but not an outside server,
  // whether it comes from the environment or the settings. `On` and ` on` are ignored, so their
  // answers follow from the data folder alone: false with one, true without.
  const std::vector<Case> cases = {
      {std::nullopt, data, std::nullopt, false, false, false},  // a moved data folder: no sheet
      {std::nullopt, std::nullopt, std::nullopt, false, true, true},
      {std::nullopt, "", std::nullopt, false, true, true},
      {"on", data, std::nullopt, false, true, true},
      {"On", data, std::nullopt, false, false, false},  // not exactly "on": as if not set
      {" on", std::nullopt, std::nullopt, false, true, true},
      {"off", std::nullopt, std::nullopt, false, false, false},
      {"on", data, "   ", false, true, true},  // blanks are no outside server
      {"on", data, "http://10.0.0.9:8080", false, false, false},
      {"on", data, std::nullopt, true, false, false},
  };
  for (const auto& c : cases) {
    EnvGuard setup("QUORVEL_SETUP", c.setup);
    EnvGuard data_dir("QUORVEL_DATA_DIR", c.data_dir);
    EnvGuard url("QUORVEL_LLAMA_URL", c.llama_url);
    // The address is set in every round, since an empty one returns the engine to its managed
    // server. Otherwise one row's outside server would carry over into the next.
    state->engine->set_llama_server_url(c.outside_server ? "http://10.0.0.8:8080" : "");
    const json::Value answer = ok_value("model_setup_state");
    EXPECT_EQ(answer["applies"], c.applies) << c.setup.value_or("-") << " " << c.data_dir.value_or("-") << " "
                                            << c.llama_url.value_or("-") << " " << c.outside_server;
    EXPECT_EQ(answer["fetches"], c.fetches) << c.setup.value_or("-") << " " << c.data_dir.value_or("-");
  }
}

TEST_F(ModelSetupTest, NeededFilesHereMeansNoSheetEvenWithAWantedOneMissing) {
  EnvGuard setup("QUORVEL_SETUP", "on");
  EXPECT_EQ(ok_value("model_setup_state")["applies"], true);
  const auto& files = state->engine->model_store().catalogue();
  ASSERT_EQ(files[0].key, "primary_llm");
  ASSERT_EQ(files[2].key, "mmproj_vision");
  // The steps below use these positions: 0 and 2 must be present before the sheet goes away, while
  // 1 and 3 may stay missing.
  ASSERT_TRUE(files[0].needed && files[2].needed && !files[1].needed && !files[3].needed);
  write_file(dir / "models" / files[0].filename, "0123456789");
  EXPECT_EQ(ok_value("model_setup_state")["applies"], true);   // the projector is needed too
  fs::create_directories(dir / "models" / files[2].filename);  // a folder is not the file
  EXPECT_EQ(ok_value("model_setup_state")["applies"], true);
  fs::remove(dir / "models" / files[2].filename);
  write_file(dir / "models" / files[2].filename, "0123456789");
  const json::Value answer = ok_value("model_setup_state");
  EXPECT_EQ(answer["applies"], false);
  // `fetches` stays true after `applies` turns false: downloads are still offered for the wanted
  // adapter that is not here, even though the sheet is no longer called for.
  EXPECT_EQ(answer["fetches"], true);
  EXPECT_EQ(answer["files"][1]["here"], false);
}

// A managed server that ends while it starts: the set-up answer and the
// settings say why, with where its log is and what the server wrote last.
class FailingServerTest : public SettingsFixture {
 protected:
  void configure(shell::AppStateOptions&) override {
    fs::create_directories(dir / "run");
    // The runtime folder is cut down to its owner alone, as the XDG rules require of the folder
    // named by `XDG_RUNTIME_DIR`.
    fs::permissions(dir / "run", fs::perms::owner_all);
    set_env("XDG_RUNTIME_DIR", (dir / "run").string());
    set_env("LLAMA_SERVER_BIN", QUORVEL_FAKE_LLAMA_SERVER);
    write_file(dir / "script.json", R"({"exit_code":1,"stderr":"error: not enough memory for the model"})");
    set_env("QUORVEL_FAKE_LLAMA_SCRIPT", (dir / "script.json").string());
    set_env("QUORVEL_FAKE_LLAMA_LOG", std::nullopt);
    fs::create_directories(dir / "models");
    // An empty file under the model's name is enough for the launch to go ahead, so the failure
    // seen is the fake server's own exit and not a missing model.
    write_file(dir / "models" / "Qwen3.5-4B-UD-Q4_K_XL.gguf", "");
  }
};

TEST_F(FailingServerTest, TheSetUpAnswerShowsWhyTheServerDidNotStart) {
  // Asking for the set-up state does not start the server, so there is no problem to report yet.
  // The settings read that follows makes the start happen and fail, and the second set-up answer
  // then repeats its reason. Swapping these calls would break the test.
  EXPECT_EQ(ok_value("model_setup_state")["server_problem"], nullptr);
  const json::Value status = ok_value("get_engine_settings");
  EXPECT_EQ(status["llama_reachable"], false);
  const json::Value setup = ok_value("model_setup_state");
  // The sentence is made of the exit code, the log's path and the last lines written. The log file
  // itself ends with a line break, which the shown text drops.
  const std::string said = "llama-server ended while it started (exit code 1). Its log is at " +
                           (dir / "logs" / "llama-server.log").string() +
                           ". Its last lines:\nerror: not enough memory for the model";
  EXPECT_EQ(setup["server_problem"], said);
  EXPECT_EQ(status["llama_problem"], said);
  EXPECT_EQ(read_file(dir / "logs" / "llama-server.log"), "error: not enough memory for the model\n");
}

TEST_F(EngineCommandsTest, AnOutsideServerIsProbedWithoutTheKey) {
  auto started = engine::testing::FakeLlamaServer::start(QUORVEL_FAKE_LLAMA_SERVER, {.api_key = ""});
  ASSERT_TRUE(started.has_value()) << started.error().text();
  engine::testing::FakeLlamaServer& server = *started;
  // Starting the fake server may already have left requests in its record, so the later check
  // compares against this count and not against zero.
  const std::size_t before = server.requests().size();

  // With the fallback off, the update itself probes the new address, and its answer already
  // carries the result. The added slash must be gone from the address in the status.
  const std::string text = ok("update_engine_settings", settings(server.base_url() + "/", false, false));
  expect_key_order(text, kStatusKeys);
  const json::Value status = j(text);
  EXPECT_EQ(status["llama_server_url"], server.base_url());
  EXPECT_EQ(status["llama_reachable"], true);
  EXPECT_EQ(status["active_engine_name"], std::string(engine::kModelEngineName));
  EXPECT_EQ(status["sidecar"]["running"], false);

  const auto requests = server.requests();
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(requests.back().path, "/health");
  // The session's key belongs to the managed server, so the health probe of an outside address
  // must carry no authorization header.
  EXPECT_EQ(requests.back().headers.count("authorization"), 0u);

  // Forcing the fallback asks the server nothing.
  const std::size_t asked = server.requests().size();
  // The server is still running here. `llama_reachable` is false because nobody asked, which the
  // unchanged request count confirms, and not because a probe failed.
  const json::Value forced = ok_value("update_engine_settings", settings(server.base_url(), true));
  EXPECT_EQ(forced["llama_reachable"], false);
  EXPECT_EQ(forced["active_engine_name"], std::string(engine::kRuleEngineName));
  EXPECT_EQ(server.requests().size(), asked);

  // The settings page's own read: the server answers again.
  ok("update_engine_settings", settings(server.base_url(), false));
  EXPECT_EQ(ok_value("get_engine_settings")["llama_reachable"], true);
}

}  // namespace
}  // namespace shell_test
