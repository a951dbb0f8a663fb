// The builder's one way to the model: the no-model object answers at once
// and asks nothing; the access over the engine asks the model server (JSON
// ask, two adapter passes, streamed chat); the adapter is never asked about
// fewer than 2 or more than 26 options; and every answer is checked against
// the schema that was sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "builder_decisions_support.hpp"
#include "quorvel/builder/decisions/decision_steps.hpp"

namespace {

using namespace decisions_test;

std::vector<b::AdapterOption> options_of(std::size_t n) {
  std::vector<b::AdapterOption> options;
  for (std::size_t i = 0; i < n; ++i) options.push_back({"option " + std::to_string(i), "what it is"});
  return options;
}

TEST(NoModel, EveryAskAnswersAtOnceWithoutARequest) {
  b::ModelAccess& none = b::no_model();
  EXPECT_FALSE(none.has_model());
  const json::Value schema = json::Value::object();
  const auto answer = run(none.ask_model_json("system", "user", "anything", schema, 10));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), b::kNoModelText);
  EXPECT_EQ(run(none.decision_adapter_id()), std::nullopt);
  const auto options = options_of(3);
  EXPECT_EQ(run(none.decide_with_adapter("context", "question?", options)), std::nullopt);
  b::StreamedChat chat;
  chat.phase = "p";
  chat.user_text = "u";
  const auto streamed = run(none.stream_chat(chat));
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().text(), b::kNoModelText);
}

TEST(AdapterDecision, TooFewOrTooManyOptionsAskNothing) {
  for (std::size_t n : {0u, 1u, 27u}) {
    ScriptedModel model;
    model.adapter(b::AdapterDecision{0, 0.9});
    const auto options = options_of(n);
    EXPECT_EQ(run(b::decide_with_adapter(model, "context", "question?", options)), std::nullopt) << n;
    EXPECT_TRUE(model.decided.empty()) << n;
  }
  for (std::size_t n : {2u, 26u}) {
    ScriptedModel model;
    model.adapter(b::AdapterDecision{1, 0.9});
    const auto options = options_of(n);
    EXPECT_EQ(run(b::decide_with_adapter(model, "context", "question?", options)), (b::AdapterDecision{1, 0.9})) << n;
    EXPECT_EQ(model.decided.size(), 1u) << n;
  }
  // A pick outside the list is no pick.
  ScriptedModel model;
  model.adapter(b::AdapterDecision{5, 0.9});
  const auto options = options_of(3);
  EXPECT_EQ(run(b::decide_with_adapter(model, "context", "question?", options)), std::nullopt);
}

TEST(AdapterDecision, ProbabilitiesAreTracedToTwoDecimals) {
  const struct {
    double p;
    double traced;
  } cases[] = {{0.7351, 0.74}, {0.6049, 0.6}, {0.125, 0.13}, {0.285, 0.28}, {0.6, 0.6}, {0.59, 0.59}, {1.0, 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(b::traced_probability(c.p), c.traced) << c.p;
}

// ---- the checks of an answer -------------------------------------------------------

TEST(AnswerChecks, ValuesAgainstTheSchemaThatWasSent) {
  const json::Value column = parse(R"({"additionalProperties":false,"properties":{"holds":{"enum":["text","money"],
      "type":"string"},"name":{"maxLength":5,"type":"string"}},"required":["holds","name"],"type":"object"})");
  const struct {
    const char* value;
    bool fits;
  } cases[] = {
      {R"({"holds":"text","name":"item"})", true},
      {R"({"holds":"Text","name":"item"})", false},        // out of the enum (letter case counts)
      {R"({"holds":"text"})", false},                      // a required key missing
      {R"({"holds":"text","name":"item","x":1})", false},  // a key the closed object does not have
      {R"({"holds":"text","name":5})", false},             // another kind
      {R"({"holds":"text","name":"ééééé"})", true},        // five characters, ten bytes
      {R"({"holds":"text","name":"itemss"})", false},      // too long
      {R"(["text","item"])", false},
      {"null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(b::conforms_to_schema(parse(c.value), column), c.fits) << c.value;
  EXPECT_TRUE(b::conforms_to_schema(parse("5"), parse(R"({"type":"number"})")));
  EXPECT_TRUE(b::conforms_to_schema(parse("5.5"), parse(R"({"type":"number"})")));
  EXPECT_FALSE(b::conforms_to_schema(parse("5.5"), parse(R"({"type":"integer"})")));
  EXPECT_FALSE(b::conforms_to_schema(parse("\"true\""), parse(R"({"type":"boolean"})")));
  // Strict equality in an enum: 5 is not 5.0.
  EXPECT_FALSE(b::conforms_to_schema(parse("5.0"), parse(R"({"enum":[5]})")));
}

TEST(AnswerChecks, KeyByKeyAndListsByTheirEntries) {
  const json::Value schema =
      b::object_schema(json::Value::object({{"kind", b::enum_schema({"a", "b"})},
                                            {"title", b::string_schema()},
                                            {"words", b::array_schema(b::string_schema(), 2, 3)}}),
                       {"kind", "title", "words"});
  EXPECT_EQ(compact(schema),
            R"({"additionalProperties":false,"properties":{"kind":{"enum":["a","b"],"type":"string"},)"
            R"("title":{"type":"string"},"words":{"items":{"type":"string"},"maxItems":3,"minItems":2,)"
            R"("type":"array"}},"required":["kind","title","words"],"type":"object"})");
  const core::Result<json::Value> answer = parse(R"({"kind":"c","title":"Fine","words":["x",5,"y"],"extra":1})");
  // Each key on its own: an unfitting kind is absent, the title stays.
  EXPECT_EQ(b::answer_text(answer, schema, "kind"), std::nullopt);
  EXPECT_EQ(b::answer_text(answer, schema, "title"), "Fine");
  EXPECT_EQ(b::answer_text(answer, schema, "extra"), std::nullopt);  // not asked for
  const auto words = b::answer_items(answer, schema, "words");
  ASSERT_TRUE(words);
  ASSERT_EQ(words->size(), 2u);
  EXPECT_EQ(*(*words)[0], "x");
  EXPECT_EQ(*(*words)[1], "y");
  // Too many entries is no list; too few is taken as it is.
  EXPECT_FALSE(b::answer_items(parse(R"({"words":["a","b","c","d"]})"), schema, "words"));
  EXPECT_EQ(b::answer_items(parse(R"({"words":["a"]})"), schema, "words")->size(), 1u);
  const core::Result<json::Value> failed = std::unexpected(core::CoreError::inference("down"));
  EXPECT_EQ(b::answer_text(failed, schema, "title"), std::nullopt);
  EXPECT_FALSE(b::answer_items(failed, schema, "words"));
  EXPECT_EQ(b::answer_text(parse(R"(["title"])"), schema, "title"), std::nullopt);
}

// A build holds every answer to its schema: one that does not fit, or that
// the access below already refused, is a failed ask and is counted; so is
// an ask of a model that is there and gave no answer that could be used
// (the server could not read it, or did not answer), as the build tells
// the person so; an ask of no model is not.
TEST(SchemaHeld, AnAnswerThatDoesNotFitIsAFailedAskAndCounted) {
  const json::Value schema =
      b::object_schema(json::Value::object({{"kind", b::enum_schema({"a", "b"})}, {"title", b::string_schema()}}),
                       {"kind", "title"});
  ScriptedModel model;
  model.answer("s", R"({"kind":"a","title":"Fine"})");
  model.answer("s", "{}");
  model.answer("s", R"({"kind":"c","title":"Fine"})");
  model.answer("s", "!");
  b::SchemaHeldModel held(model);
  const auto fits = run(held.ask_model_json("system", "user", "s", schema, 10));
  ASSERT_TRUE(fits);
  EXPECT_EQ(compact(*fits), R"({"kind":"a","title":"Fine"})");
  EXPECT_EQ(held.misfits(), 0u);
  for (int i = 0; i < 2; ++i) {
    const auto misfit = run(held.ask_model_json("system", "user", "s", schema, 10));
    ASSERT_FALSE(misfit);
    EXPECT_TRUE(b::is_answer_misfit(misfit.error())) << misfit.error().text();
  }
  EXPECT_EQ(held.misfits(), 2u);
  const auto failed = run(held.ask_model_json("system", "user", "s", schema, 10));
  ASSERT_FALSE(failed);
  EXPECT_FALSE(b::is_answer_misfit(failed.error()));
  EXPECT_EQ(held.misfits(), 3u);
  b::SchemaHeldModel none(b::no_model());
  ASSERT_FALSE(run(none.ask_model_json("system", "user", "s", schema, 10)));
  EXPECT_EQ(none.misfits(), 0u);
  // Held twice, as a build over the engine's own access is: counted once.
  ScriptedModel empty_answers;
  empty_answers.answer("s", "{}");
  b::SchemaHeldModel below(empty_answers);
  b::SchemaHeldModel above(static_cast<b::ModelAccess&>(below));
  ASSERT_FALSE(run(above.ask_model_json("system", "user", "s", schema, 10)));
  EXPECT_EQ(above.misfits(), 1u);
  EXPECT_EQ(model.asks.size(), 4u);
}

// ---- over the engine, against the stand-in server ---------------------------------

TEST(ModelAccessOverTheEngine, AsksTheServerForJsonAndStreams) {
  json::Value rules = json::Value::array({chat_rule("greeting", {R"({"said":"hello"})"})});
  rules.push_back(json::Value::object(
      {{"name", "stream"},
       {"route", "POST /v1/chat/completions"},
       {"when", json::Value::object({{"body", "\"stream\":true"}})},
       {"answer", json::Value::object({{"events", json::Value::array({json::Value::object({{"content", "Hel"}}),
                                                                      json::Value::object({{"content", "lo"}})})}})}}));
  auto served = serve(script_of(rules));
  ASSERT_TRUE(served);
  b::ModelAccess& model = *served->access;
  EXPECT_TRUE(model.has_model());
  const json::Value schema = b::object_schema(json::Value::object({{"said", b::string_schema()}}), {"said"});
  const auto answer = run(model.ask_model_json("Be kind.", "Say hello.", "greeting", schema, 12));
  ASSERT_TRUE(answer) << answer.error().text();
  EXPECT_EQ(compact(*answer), R"({"said":"hello"})");
  // The same answer under a schema it does not fit is refused.
  const json::Value other = b::object_schema(json::Value::object({{"sang", b::string_schema()}}), {"sang"});
  const auto misfit = run(model.ask_model_json("Be kind.", "Say hello.", "greeting", other, 12));
  ASSERT_FALSE(misfit);
  EXPECT_TRUE(b::is_answer_misfit(misfit.error())) << misfit.error().text();
  const auto bodies = served->chat_bodies();
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0]["max_tokens"], 12);
  EXPECT_EQ(bodies[0]["response_format"]["json_schema"]["name"], "greeting");
  EXPECT_EQ(bodies[0]["messages"][1]["content"], "Say hello.");

  b::StreamedChat chat;
  chat.phase = "llm:test";
  chat.label = "Writing";
  chat.system_prompt = "s";
  chat.user_text = "u";
  chat.max_tokens = 20;
  const auto streamed = run(model.stream_chat(chat));
  ASSERT_TRUE(streamed) << streamed.error().text();
  EXPECT_EQ(*streamed, "Hello");
}

TEST(ModelAccessOverTheEngine, TheAdapterAsksTwoPassesAndAPositionBiasCancels) {
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  // The model likes letter A whatever stands there: the first pass alone
  // would pick the first option, the reversed pass the second.
  json::Value rules = json::Value::array(
      {adapter_pass("apples", {{'A', -0.1}, {'B', -3.0}}), adapter_pass("pears", {{'A', -0.1}, {'B', -3.0}})});
  auto served = serve(script_of(rules, true));
  ASSERT_TRUE(served);
  EXPECT_EQ(run(served->access->decision_adapter_id()), 0u);
  const std::vector<b::AdapterOption> options = {{"apples", "a red fruit"}, {"pears", "a green fruit"}};
  const auto decision = run(served->access->decide_with_adapter("A bowl of fruit.", "Which fruit?", options));
  ASSERT_TRUE(decision);
  // Equal means: the later option wins, at one half.
  EXPECT_EQ(decision->index, 1u);
  EXPECT_DOUBLE_EQ(decision->probability, 0.5);
  const auto prompts = served->adapter_prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_NE(prompts[0].find("# Options\nA. apples: a red fruit\nB. pears: a green fruit\n"), std::string::npos);
  EXPECT_NE(prompts[1].find("# Options\nA. pears: a green fruit\nB. apples: a red fruit\n"), std::string::npos);
  EXPECT_NE(prompts[0].find("# Evidence\nA bowl of fruit.\n\n# Criterion\nWhich fruit?\n"), std::string::npos);
}

// Work the person stops closes whatever it has in flight: a JSON ask, a
// stream and an adapter pass the model would take half a minute over each
// end within a second of the stop, the server sees its client go, and a
// stopped decision sends no second pass.
TEST(ModelAccessOverTheEngine, AStopClosesTheRequestInFlight) {
  using Clock = std::chrono::steady_clock;
  EnvGuard decisions("QUORVEL_DECISIONS", "adapter");
  json::Value slow = json::Value::array(
      {json::Value::object({{"name", "slow chat"},
                            {"route", "POST /v1/chat/completions"},
                            {"when", json::Value::object({{"user", "slowly"}})},
                            {"answer", json::Value::object({{"content", "{}"}, {"delay_ms", 30000}})}}),
       json::Value::object({{"name", "slow pass"},
                            {"route", "POST /completion"},
                            {"when", json::Value::object({{"prompt", "slowly"}})},
                            {"answer", json::Value::object({{"delay_ms", 30000}})}})});
  const json::Value schema = b::object_schema(json::Value::object({{"said", b::string_schema()}}), {"said"});
  const std::vector<b::AdapterOption> options = {{"apples", ""}, {"pears", ""}};
  const std::string_view kinds[] = {"/v1/chat/completions json", "/v1/chat/completions stream", "/completion"};
  for (const std::string_view kind : kinds) {
    SCOPED_TRACE(kind);
    auto served = serve(script_of(slow, true));
    ASSERT_TRUE(served);
    ASSERT_EQ(run(served->access->decision_adapter_id()), 0u);
    std::atomic<bool> stop{false};
    const std::unique_ptr<b::ModelAccess> stoppable = served->access->stopped_by(stop);
    ASSERT_NE(stoppable, nullptr);
    const std::string path(kind.substr(0, kind.find(' ')));
    std::optional<Clock::time_point> pressed;
    std::thread stopper([&] {
      const auto deadline = Clock::now() + std::chrono::seconds(10);
      while (engine::testing::requests_to(served->server, "POST", path).empty() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      pressed = Clock::now();
      stop = true;
    });
    bool failed = false;
    if (kind.ends_with("json")) {
      failed = !run(stoppable->ask_model_json("s", "answer slowly", "greeting", schema, 12));
    } else if (kind.ends_with("stream")) {
      b::StreamedChat chat;
      chat.phase = "llm:test";
      chat.user_text = "answer slowly";
      chat.max_tokens = 20;
      failed = !run(stoppable->stream_chat(chat));
    } else {
      failed = !run(stoppable->decide_with_adapter("choose slowly", "Which fruit?", options));
    }
    const auto ended = Clock::now();
    stopper.join();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(failed) << "an answer after the stop";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ended - *pressed);
    EXPECT_LT(took.count(), 1000) << "ended " << took.count() << " ms after the stop";
    const auto sent = engine::testing::requests_to(served->server, "POST", path);
    ASSERT_EQ(sent.size(), 1u) << "asked again after the stop";
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    const auto gone = [&] {
      const auto ends = served->server.log().ends;
      return std::any_of(ends.begin(), ends.end(),
                         [&](const auto& end) { return end.seq == sent[0].seq && end.how == "client gone"; });
    };
    while (!gone() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(gone()) << "the request stayed open";
  }
}

TEST(ModelAccessOverTheEngine, WithoutTheSwitchTheAdapterIsNotAsked) {
  EnvGuard decisions("QUORVEL_DECISIONS", std::nullopt);
  auto served = serve(script_of(json::Value::array(), true));
  ASSERT_TRUE(served);
  const std::vector<b::AdapterOption> options = {{"apples", ""}, {"pears", ""}};
  EXPECT_EQ(run(served->access->decision_adapter_id()), std::nullopt);
  EXPECT_EQ(run(served->access->decide_with_adapter("c", "q?", options)), std::nullopt);
  EXPECT_TRUE(engine::testing::requests_to(served->server, "GET", "/lora-adapters").empty());
  EXPECT_TRUE(served->adapter_prompts().empty());
}

}  // namespace
