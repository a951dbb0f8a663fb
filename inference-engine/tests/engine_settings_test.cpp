// The engine's readiness probe, its settings and its status.

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "engine_test_support.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/engine/engine_status.hpp"

namespace engine_test {
namespace {

using engine::testing::LoggedRequest;

// The probes of /health that came after it was made, leaving out those the
// test helper sent while it waited for the server to come up.
class HealthLog {
 public:
  // skip_ is initialised by calling count(), which reads server_, so server_ must stay declared
  // above skip_: members are initialised in the order of their declarations, whatever the order of
  // this list.
  explicit HealthLog(const engine::testing::FakeLlamaServer& server) : server_(server), skip_(count()) {}
  std::vector<LoggedRequest> probes() const {
    std::vector<LoggedRequest> out;
    std::size_t seen = 0;
    for (auto& r : server_.requests()) {
      if (r.path != "/health") continue;
      // seen counts health requests alone, since other paths leave the loop body one line earlier.
      // With skip_ at 1, the first health request compares 0 < 1 and is left out, and the second
      // compares 1 < 1 and is kept.
      if (seen++ < skip_) continue;
      out.push_back(std::move(r));
    }
    return out;
  }

 private:
  std::size_t count() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == "/health" ? 1 : 0;
    return n;
  }
  const engine::testing::FakeLlamaServer& server_;
  std::size_t skip_;
};

// Builds the address from the port the engine holds at the moment of the call. A start can change
// that port, so a string taken before a start may differ from one taken after it.
std::string managed_url(const engine::CompositeInferenceEngine& engine) {
  return "http://127.0.0.1:" + std::to_string(engine::current_port(engine.sidecar()));
}

using EngineSettings = EngineFixture;

// The fixture unsets QUORVEL_LLAMA_URL, so the engine begins on its managed server. The steps
// share one engine and depend on their order: each one starts from the address the step before
// left behind.
TEST_F(EngineSettings, OutsideAddressesAreNormalisedAndKeptOnlyForTheWeb) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const std::string managed = managed_url(*engine);
  EXPECT_EQ(engine->llama_base_url(), managed);
  EXPECT_FALSE(engine::uses_external_server(engine->sidecar()));

  // Blanks at both ends and all three slashes at the end go, while the port stays.
  EXPECT_TRUE(engine->set_llama_server_url("  http://192.168.1.20:8080/// "));
  EXPECT_EQ(engine->llama_base_url(), "http://192.168.1.20:8080");
  EXPECT_TRUE(engine::uses_external_server(engine->sidecar()));

  // Other schemes are refused and change nothing.
  for (const char* bad : {"ftp://files.example", "file:///etc/passwd", "javascript:alert(1)", "192.168.1.20:8080",
                          "http:"}) {
    EXPECT_FALSE(engine->set_llama_server_url(bad)) << bad;
    EXPECT_EQ(engine->llama_base_url(), "http://192.168.1.20:8080") << bad;
  }
  // The scheme is matched without regard to case, but the text is kept as it was typed, capitals
  // and path included.
  EXPECT_TRUE(engine->set_llama_server_url("HTTPS://Models.Example/v1"));
  EXPECT_EQ(engine->llama_base_url(), "HTTPS://Models.Example/v1");

  // Blanks clear the setting.
  EXPECT_TRUE(engine->set_llama_server_url(" \t "));
  EXPECT_EQ(engine->llama_base_url(), managed);
  EXPECT_FALSE(engine::uses_external_server(engine->sidecar()));

  // The managed server's own address, with or without "/", is no outside
  // server; another spelling of the loopback address is one.
  EXPECT_TRUE(engine->set_llama_server_url("http://localhost:" + std::to_string(engine::current_port(engine->sidecar()))));
  EXPECT_TRUE(engine::uses_external_server(engine->sidecar()));
  // The previous step left an outside address in place, so the first round also shows that saving
  // the engine's own address switches back to the managed server.
  for (const std::string& own : {managed, managed + "/"}) {
    EXPECT_TRUE(engine->set_llama_server_url(own));
    EXPECT_EQ(engine->llama_base_url(), managed);
    EXPECT_FALSE(engine::uses_external_server(engine->sidecar()));
  }
}

// The model file lets model_ready() start the managed server, and that start moves it to another
// port. The engine then has to recognise an address it had earlier, not just its current one.
TEST_F(EngineSettings, AnAddressReadBeforeARestartStaysTheManagedServers) {
  add_model_file();
  auto engine = make();
  ASSERT_TRUE(engine);
  const std::string before = managed_url(*engine);
  // A start takes a fresh port.
  ASSERT_TRUE(run(engine->model_ready()));
  const std::string after = managed_url(*engine);
  // Were the two ports equal, the checks below would pass without showing anything about an old
  // address.
  ASSERT_NE(before, after);

  // The settings page saves what it showed before the start.
  EXPECT_TRUE(engine->set_llama_server_url(before));
  EXPECT_FALSE(engine::uses_external_server(engine->sidecar()));
  // What comes back is the address of the present port, not the text that was just saved.
  EXPECT_EQ(engine->llama_base_url(), after);
  // The server still counts as ready, so the old address has not turned the probe towards a port
  // nobody serves.
  EXPECT_TRUE(run(engine->model_ready()));
}

TEST_F(EngineSettings, TheRunsKeyGoesOnlyToTheManagedServer) {
  auto engine = make();
  ASSERT_TRUE(engine);
  // The endpoint is read before any start, and there is no model file here. The address and the
  // key are already in place by then.
  const engine::ModelEndpoint managed = engine->model_side().model_endpoint();
  EXPECT_EQ(managed.base_url, managed_url(*engine));
  EXPECT_EQ(managed.key, engine->sidecar().server_key());
  EXPECT_EQ(managed.key.size(), 36u);

  START_OUTSIDE(server, "{}");
  // Made after START_OUTSIDE, whose wait for the server has already sent a health request. That
  // one is counted into skip_, so the single probe expected below is the engine's own.
  const HealthLog health(server);
  ASSERT_TRUE(engine->set_llama_server_url(outside_address(server)));
  const engine::ModelEndpoint outside = engine->model_side().model_endpoint();
  EXPECT_EQ(outside.base_url, outside_address(server));
  EXPECT_TRUE(outside.key.empty());
  ASSERT_TRUE(run(engine->model_ready()));
  const auto probes = health.probes();
  ASSERT_EQ(probes.size(), 1u);
  // The header must be missing altogether. An empty key sent as an empty authorization value would
  // be counted here.
  EXPECT_EQ(probes[0].headers.count("authorization"), 0u);
}

TEST_F(EngineSettings, TheStartAddressComesFromTheEnvironment) {
  {
    // The guard stands before make() because the address is taken from the environment when the
    // engine is built. It overrides the fixture's unset variable for this block alone, so the loop
    // below starts clean.
    EnvGuard url("QUORVEL_LLAMA_URL", "  http://10.0.0.5:9000/ ");
    auto engine = make();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->llama_base_url(), "http://10.0.0.5:9000");
    EXPECT_TRUE(engine::uses_external_server(engine->sidecar()));
  }
  // A variable that is set but blank has to act like one that is not set: the engine stays on its
  // managed server.
  for (const char* blank : {"", "   "}) {
    EnvGuard url("QUORVEL_LLAMA_URL", blank);
    auto engine = make();
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->llama_base_url(), managed_url(*engine));
    EXPECT_FALSE(engine::uses_external_server(engine->sidecar()));
  }
}

// One row of the readiness table. The health text is a single answer entry, which health_script()
// puts second in the list for GET /health, behind the 200 that the helper's own wait uses up.
struct ProbeCase {
  const char* name;
  const char* health;  // the script's answer for GET /health
  bool ready;
};

TEST_F(EngineSettings, ReadyOnlyOnATimelyTwoHundred) {
  const std::vector<ProbeCase> cases = {
      {"200", R"({"status":200})", true},
      {"204", R"({"status":204,"body":""})", true},
      {"503", R"({"status":503})", false},
      {"401", R"({"status":401})", false},
      {"slower than half a second", R"({"status":200,"delay_ms":1500})", false},
      {"dropped", R"({"drop":true})", false},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new server: the first health answer is spent on coming up, and after that
    // the case's entry repeats. The delayed case answers after 1500 ms, well past the half second
    // its name gives, so a late 200 counts as not ready.
    START_OUTSIDE(server, health_script(c.health));
    auto engine = make();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->set_llama_server_url(outside_address(server)));
    EXPECT_EQ(run(engine->model_ready()), c.ready);
  }
}

TEST_F(EngineSettings, ForcedFallbackSkipsTheProbeUntilSwitchedOff) {
  START_OUTSIDE(server, "{}");
  const HealthLog health(server);
  auto engine = make();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->set_llama_server_url(outside_address(server)));
  engine->set_force_fallback(true);
  EXPECT_TRUE(engine->force_fallback_enabled());
  EXPECT_FALSE(run(engine->model_ready()));
  // The server is up and would answer 200, so the false above comes from the switch and not from a
  // failed probe.
  EXPECT_TRUE(health.probes().empty());
  engine->set_force_fallback(false);
  EXPECT_TRUE(run(engine->model_ready()));
  // One probe over both calls: the forced call sent none, and the second sent exactly one.
  EXPECT_EQ(health.probes().size(), 1u);
}

TEST_F(EngineSettings, BuildProgressGoesToTheSender) {
  // The subscription comes before the report, so that the receiver is already there when the event
  // is sent.
  auto receiver = core::subscribe_events(bus());
  auto engine = make();
  ASSERT_TRUE(engine);
  engine->report_build_progress("app-7", 2, 5, "Choosing parts");
  auto next = receiver.next_event_for(2s);
  ASSERT_TRUE(next);
  const auto* event = std::get_if<core::SystemEvent>(&*next);
  ASSERT_NE(event, nullptr);
  // The whole text is compared, so the order of the members and the number form of done and total
  // are fixed as well as their values.
  EXPECT_EQ(*core::system_event_to_json(*event),
            R"({"event_type":"BuildProgress","payload":{"app_id":"app-7","done":2,"total":5,"label":"Choosing parts"}})");

  // With nobody listening it is still no failure.
  auto quiet = make();
  ASSERT_TRUE(quiet);
  quiet->report_build_progress("app-7", 0, 0, "Done");
}

// ---- the status ---------------------------------------------------------------

TEST_F(EngineSettings, StatusWithTheFallbackForced) {
  START_OUTSIDE(server, "{}");
  const HealthLog health(server);
  auto engine = make();
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->set_llama_server_url(outside_address(server)));
  engine->set_force_fallback(true);
  engine->set_thinking_mode(true);
  // Taken after the settings are changed and before the status is asked for. The later comparison
  // then covers select_engine() alone: asking for a status must not count as use of the managed
  // server.
  const std::uint64_t stamped = engine->sidecar().last_use();

  const engine::EngineStatus status = run(engine::select_engine(*engine));
  EXPECT_TRUE(status.force_fallback);
  EXPECT_FALSE(status.llama_reachable);
  EXPECT_EQ(status.llama_problem, "");  // it was not asked
  EXPECT_TRUE(status.thinking_mode_enabled);
  EXPECT_EQ(status.active_engine_name, engine::kRuleEngineName);
  // The outside address is still reported while the fallback is forced. The switch changes which
  // engine is active, not which address is set.
  EXPECT_EQ(status.llama_server_url, outside_address(server));
  EXPECT_TRUE(health.probes().empty());
  EXPECT_EQ(engine->sidecar().last_use(), stamped);
  EXPECT_EQ(status.sidecar.session_api_key_masked, engine::kMaskedServerKey);
  // The port appears twice in the status, at the top and inside the sidecar part, and both have to
  // agree with the engine's current one.
  EXPECT_EQ(status.ephemeral_port, status.sidecar.ephemeral_port);
  EXPECT_EQ(status.ephemeral_port, engine::current_port(engine->sidecar()));
}

TEST_F(EngineSettings, StatusOfAnOutsideServer) {
  {
    START_OUTSIDE(server, "{}");
    auto engine = make();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->set_llama_server_url(outside_address(server)));
    const auto status = run(engine::select_engine(*engine));
    EXPECT_TRUE(status.llama_reachable);
    EXPECT_EQ(status.active_engine_name, engine::kModelEngineName);
    EXPECT_FALSE(status.sidecar.running);
    // The log of the managed program stays empty: with an outside address set, asking for the
    // status starts nothing on this computer.
    EXPECT_TRUE(managed_log().starts.empty());
  }
  // An outside server that refuses the probe shows the rule engine, and the
  // status says what it answered; the address is kept all the same.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"status":401})", " answered its health check with 401 Unauthorized: it does not answer as llama-server does."},
      {R"({"status":503})", " answered its health check with 503 Service Unavailable: it is still loading its model, "
                            "or busy."},
      {R"({"status":200,"delay_ms":1500})", " did not answer its health check in time."},
  };
  for (const auto& [health, said] : refusals) {
    SCOPED_TRACE(health);
    START_OUTSIDE(server, health_script(health));
    auto engine = make();
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->set_llama_server_url(outside_address(server)));
    const auto status = run(engine::select_engine(*engine));
    EXPECT_FALSE(status.llama_reachable);
    EXPECT_EQ(status.active_engine_name, engine::kRuleEngineName);
    EXPECT_EQ(status.llama_problem, "The server at " + outside_address(server) + said);
    EXPECT_EQ(status.llama_server_url, outside_address(server));
  }
  {
    // Nothing listens there at all.
    auto engine = make();
    ASSERT_TRUE(engine);
    const std::string nobody = "http://127.0.0.1:" + std::to_string(quorvel::testing::free_port_below_ephemeral());
    ASSERT_TRUE(engine->set_llama_server_url(nobody));
    const auto status = run(engine::select_engine(*engine));
    EXPECT_FALSE(status.llama_reachable);
    EXPECT_EQ(status.llama_problem,
              "Nothing answered at " + nobody + ": no server is listening there, or this computer cannot reach it.");
    EXPECT_EQ(status.llama_server_url, nobody);
  }
}

TEST_F(EngineSettings, StatusWithNoModelFile) {
  auto engine = make();
  ASSERT_TRUE(engine);
  const auto status = run(engine::select_engine(*engine));
  EXPECT_FALSE(status.llama_reachable);
  // Quorvel's own server tells its problems in the set-up answer.
  EXPECT_EQ(status.llama_problem, "");
  EXPECT_FALSE(status.sidecar.running);
  // Without the model file there is no attempt to run the program at all, rather than a start that
  // fails.
  EXPECT_TRUE(managed_log().starts.empty());
  EXPECT_EQ(status.sidecar.model_path, engine::primary_model_path());
  // The path and the arguments are filled in although nothing runs: they tell what a start would
  // use.
  EXPECT_EQ(status.sidecar.launch_args, engine::sidecar_launch_plan(engine->sidecar()));
  // Guards the front() call on the next line, which must not be used on an empty list.
  ASSERT_FALSE(status.models.empty());
  EXPECT_FALSE(status.models.front().exists_on_disk);
  EXPECT_EQ(status.models.size(), engine->model_store().catalogue().size());
}

TEST_F(EngineSettings, StatusOfARunningManagedServer) {
  add_model_file();
  auto engine = make();
  ASSERT_TRUE(engine);
  // Nothing has started the server before this call. Selecting the engine starts it and waits for
  // it, which is why the log shows one start and the model engine is active at once.
  const auto status = run(engine::select_engine(*engine));
  EXPECT_TRUE(status.llama_reachable);
  EXPECT_TRUE(status.sidecar.running);
  EXPECT_EQ(status.active_engine_name, engine::kModelEngineName);
  EXPECT_EQ(status.llama_server_url, managed_url(*engine));
  EXPECT_EQ(managed_log().starts.size(), 1u);
  EXPECT_TRUE(status.models.front().exists_on_disk);
}

TEST(EngineStatusJson, ExactText) {
  // Filled by hand, with no engine or fixture, so the text depends on the fields below and on
  // defaults alone.
  engine::EngineStatus status;
  status.llama_server_url = "http://127.0.0.1:4100";
  status.ephemeral_port = 4100;
  status.thinking_mode_enabled = false;
  status.force_fallback = true;
  status.llama_reachable = false;
  status.active_engine_name = std::string(engine::kRuleEngineName);
  status.sidecar.running = false;
  status.sidecar.ephemeral_port = 4100;
  status.sidecar.session_api_key_masked = std::string(engine::kMaskedServerKey);
  status.sidecar.idle_seconds = 12;
  status.sidecar.idle_timeout_secs = 300;
  status.sidecar.launch_args = {"-m", "/m/a.gguf"};
  status.sidecar.model_path = "/m/a.gguf";
  status.sidecar.mmproj_path = "/m/p.gguf";
  status.sidecar.whisper_model_path = "/m/w.bin";
  const std::string bullets(engine::kMaskedServerKey);
  // session_token_active, cache_prompt, max_tokens and temperature are not set above, so this text
  // also fixes what comes out for them when nobody sets them. A changed default shows up here.
  const std::string expected =
      R"j({"llama_server_url":"http://127.0.0.1:4100","ephemeral_port":4100,"session_token_active":true,)j"
      R"j("thinking_mode_enabled":false,"force_fallback":true,"llama_reachable":false,"llama_problem":"",)j"
      R"j("active_engine_name":"DeterministicFallbackEngine (Zero-Setup Smart Fallback)","cache_prompt":true,)j"
      R"j("max_tokens":8192,"temperature":0.1,"sidecar":{"running":false,"ephemeral_port":4100,)j"
      R"j("session_api_key_masked":")j" +
      bullets +
      R"j(","idle_seconds":12,"idle_timeout_secs":300,"launch_args":["-m","/m/a.gguf"],)j"
      R"j("model_path":"/m/a.gguf","mmproj_path":"/m/p.gguf","whisper_model_path":"/m/w.bin"},"models":[]})j";
  EXPECT_EQ(*engine::engine_status_to_json(status), expected);

  // The byte 0xFF can't occur in UTF-8, and JSON text has to be valid Unicode. The whole
  // conversion fails with a message about the path, instead of giving a status with an altered
  // path in it.
  status.sidecar.mmproj_path = std::string("/m/\xff.gguf");
  auto bad = engine::engine_status_to_json(status);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), engine::kInvalidPathText);
}

}  // namespace
}  // namespace engine_test
