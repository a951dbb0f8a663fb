#pragma once
// Test support for the builder's decision steps: a model access whose
// answers a test scripts by schema name (and that notes every ask), the
// stand-in model server behind the real engine side (the engine's test
// support) with content rules, the
// build trace of one test, and small part builders.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvel/engine/testing/served_builder.hpp"
#include "quorvel/engine/testing/test_engine.hpp"
#include "quorvel/builder/decisions/model_access.hpp"
#include "quorvel/core/blueprint.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/testing/support.hpp"

namespace decisions_test {

namespace b = quorvel::builder;
namespace core = quorvel::core;
namespace json = quorvel::core::json;
namespace engine = quorvel::engine;
using quorvel::testing::EnvGuard;
using quorvel::testing::TempDir;

template <class T>
T run(boost::asio::awaitable<T> task) {
  return core::block_on(std::move(task));
}

inline json::Value parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value();
}

inline std::string compact(const json::Value& value) {
  return json::to_text(value).value_or("<not json>");
}

// A model access that answers each schema name from its own queue (the last
// answer repeats; a name with no answer fails) and notes every ask.
class ScriptedModel final : public b::ModelAccess {
 public:
  struct Ask {
    std::string system;
    std::string user;
    std::string schema_name;
    json::Value schema;
    std::uint32_t max_tokens = 0;
  };
  struct Decide {
    std::string context;
    std::string question;
    std::vector<b::AdapterOption> options;
  };

  // The JSON text is the model's answer; "!" answers an error.
  void answer(const std::string& schema_name, std::string_view json_text) {
    if (json_text == "!")
      answers_[schema_name].push_back(std::unexpected(core::CoreError::inference("scripted failure")));
    else
      answers_[schema_name].push_back(parse(json_text));
  }
  void adapter(std::optional<b::AdapterDecision> decision) { decisions_.push_back(decision); }

  bool has_model() const override { return true; }
  boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view system, std::string_view user,
                                                                   std::string_view schema_name,
                                                                   const json::Value& schema,
                                                                   std::uint32_t max_tokens) override {
    asks.push_back({std::string(system), std::string(user), std::string(schema_name), schema, max_tokens});
    auto& queue = answers_[std::string(schema_name)];
    if (queue.empty()) co_return std::unexpected(core::CoreError::inference("nothing scripted"));
    core::Result<json::Value> next = queue.front();
    if (queue.size() > 1) queue.pop_front();
    co_return next;
  }
  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override {
    ++adapter_id_asks;
    co_return adapter_id;
  }
  boost::asio::awaitable<std::optional<b::AdapterDecision>> decide_with_adapter(
      std::string_view context, std::string_view question, std::span<const b::AdapterOption> options) override {
    decided.push_back({std::string(context), std::string(question), {options.begin(), options.end()}});
    if (decisions_.empty()) co_return std::nullopt;
    std::optional<b::AdapterDecision> next = decisions_.front();
    if (decisions_.size() > 1) decisions_.pop_front();
    co_return next;
  }
  boost::asio::awaitable<core::Result<std::string>> stream_chat(const b::StreamedChat&) override {
    co_return std::unexpected(core::CoreError::inference("not scripted"));
  }

  // The asks under one schema name, in order.
  std::vector<Ask> asked(std::string_view schema_name) const {
    std::vector<Ask> out;
    for (const Ask& ask : asks)
      if (ask.schema_name == schema_name) out.push_back(ask);
    return out;
  }

  std::vector<Ask> asks;
  std::vector<Decide> decided;
  std::optional<std::uint64_t> adapter_id = 7;
  int adapter_id_asks = 0;

 private:
  std::map<std::string, std::deque<core::Result<json::Value>>> answers_;
  std::deque<std::optional<b::AdapterDecision>> decisions_;
};

// The build trace of one test: switched on for its lifetime, read back
// line by line.
class Trace {
 public:
  Trace() : guard_("QUORVEL_BUILD_TRACE", (dir_.path() / "trace.jsonl").string()) {}
  std::vector<json::Value> lines() const {
    std::vector<json::Value> out;
    const std::string text = quorvel::testing::read_file(dir_.path() / "trace.jsonl");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      out.push_back(parse(text.substr(start, end - start)));
      start = end + 1;
    }
    return out;
  }
  // The lines of one step.
  std::vector<json::Value> step(std::string_view name) const {
    std::vector<json::Value> out;
    for (json::Value& line : lines())
      if (line["step"] == std::string(name)) out.push_back(std::move(line));
    return out;
  }
  void clear() const { std::filesystem::remove(dir_.path() / "trace.jsonl"); }

 private:
  TempDir dir_;
  EnvGuard guard_;
};

// ---- the stand-in model server ---------------------------------------------------

// A rule that answers every chat request under one schema name with the
// model content `content` (a JSON text), in order (the last repeats).
inline json::Value chat_rule(std::string_view schema_name, std::vector<std::string> contents) {
  json::Value answers = json::Value::array();
  for (std::string& content : contents) answers.push_back(json::Value::object({{"content", std::move(content)}}));
  return json::Value::object(
      {{"name", std::string(schema_name)},
       {"route", "POST /v1/chat/completions"},
       {"when", json::Value::object({{"schema", "\"name\":\"" + std::string(schema_name) + "\""}})},
       {"answers", std::move(answers)}});
}

// A rule that refuses, with a status, both tries (the schema, then the
// grammar) of every chat request whose instructions hold `system_words`.
inline json::Value chat_refusal(std::string_view system_words, int status) {
  return json::Value::object({{"name", "refused: " + std::string(system_words)},
                              {"route", "POST /v1/chat/completions"},
                              {"when", json::Value::object({{"system", std::string(system_words)}})},
                              {"answer", json::Value::object({{"status", status}})}});
}

// The decision adapter's pass whose prompt lists `first_option` as option A
// answers these letters' log-probabilities.
inline json::Value adapter_pass(std::string_view first_option, const std::vector<std::pair<char, double>>& letters) {
  json::Value top = json::Value::array();
  for (const auto& [letter, logprob] : letters)
    top.push_back(json::Value::object({{"token", std::string(1, letter)}, {"logprob", logprob}}));
  return json::Value::object({{"name", "pass " + std::string(first_option)},
                              {"route", "POST /completion"},
                              {"when", json::Value::object({{"prompt", "# Options\nA. " + std::string(first_option)}})},
                              {"answer", json::Value::object({{"top_logprobs", std::move(top)}})}});
}

// A script of these rules, with the decision adapter loaded when asked for.
inline std::string script_of(json::Value rules, bool with_adapter = false) {
  json::Value script = json::Value::object({{"rules", std::move(rules)}});
  if (with_adapter)
    script["routes"] = json::Value::object(
        {{"GET /lora-adapters",
          json::Value::object(
              {{"json", json::Value::array({json::Value::object(
                            {{"id", 0}, {"path", "/models/tarvo-adapter.gguf"}, {"scale", 0.0}})})}})}});
  return compact(script);
}

using quorvel::engine::testing::serve;
using quorvel::engine::testing::Served;

// ---- parts ------------------------------------------------------------------------

inline core::WidgetNode part(std::string id, std::string kind, std::string title, std::string_view props = "{}") {
  core::WidgetNode w;
  w.id = std::move(id);
  w.widget_type = std::move(kind);
  w.title = std::move(title);
  w.props = parse(props);
  return w;
}

inline core::WidgetNode table(std::string id, std::string key, std::string title, std::string_view props) {
  core::WidgetNode w = part(std::move(id), "data.grid", std::move(title), props);
  w.binding_key = std::move(key);
  return w;
}

inline core::WidgetNode figure(std::string id, std::string title, std::string formula) {
  core::WidgetNode w = part(std::move(id), "viz.metric", std::move(title));
  w.formula = std::move(formula);
  return w;
}

// The golden prompt file's text.
inline std::string golden_prompt(std::string_view name) {
  return quorvel::testing::read_file(std::filesystem::path(QUORVEL_BUILDER_TEST_DATA) / "builder" / "prompts" /
                                     (std::string(name) + ".txt"));
}

}  // namespace decisions_test
