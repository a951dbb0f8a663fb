// The builder's two kinds of model access: over the engine's model side, and
// the object that has no model.

#include "quorvel/builder/decisions/model_access.hpp"

#include "quorvel/builder/decisions/decision_steps.hpp"

#include <utility>
#include <vector>

#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/chat_stream.hpp"
#include "quorvel/engine/decide.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/model_access.hpp"
#include "quorvel/engine/model_failures.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

core::CoreError no_model_error() {
  return core::CoreError::inference(std::string(kNoModelText));
}

// An answer is only an answer when it fits the schema it was asked under.
core::Result<json::Value> held_to(core::Result<json::Value> answer, const json::Value& schema) {
  if (answer && !conforms_to_schema(*answer, schema))
    return std::unexpected(core::CoreError::inference(std::string(kAnswerMisfitText)));
  return answer;
}

class NoModel final : public ModelAccess {
 public:
  bool has_model() const override { return false; }
  boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view, std::string_view, std::string_view,
                                                                   const json::Value&, std::uint32_t) override {
    co_return std::unexpected(no_model_error());
  }
  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override { co_return std::nullopt; }
  boost::asio::awaitable<std::optional<AdapterDecision>> decide_with_adapter(std::string_view, std::string_view,
                                                                             std::span<const AdapterOption>) override {
    co_return std::nullopt;
  }
  boost::asio::awaitable<core::Result<std::string>> stream_chat(const StreamedChat&) override {
    co_return std::unexpected(no_model_error());
  }
};

// The decisions block on their HTTP exchanges, so they run on the blocking
// pool. g++ 12 miscompiles some co_await shapes, so every awaited task is a
// local first, and lambdas handed to co_await capture by reference only.
class EngineModel final : public ModelAccess {
 public:
  EngineModel(engine::ModelAccess& model, engine::DecisionEngine& decisions) : model_(model), decisions_(decisions) {}
  // Its requests and its decisions' passes go through stoppable accesses of
  // its own over `model` and `decisions`.
  EngineModel(engine::ModelAccess& model, engine::DecisionEngine& decisions, const std::atomic<bool>& stop)
      : stoppable_(std::make_unique<engine::StoppableModelAccess>(model, stop)),
        stoppable_decisions_(std::make_unique<engine::StoppableDecisionEngine>(decisions, stop)),
        model_(*stoppable_),
        decisions_(*stoppable_decisions_) {}

  bool has_model() const override { return true; }

  std::unique_ptr<ModelAccess> stopped_by(const std::atomic<bool>& stop) override {
    return std::make_unique<EngineModel>(model_, decisions_, stop);
  }

  boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view system_prompt,
                                                                   std::string_view user_text,
                                                                   std::string_view schema_name,
                                                                   const json::Value& schema,
                                                                   std::uint32_t max_tokens) override {
    auto task = engine::ask_model_json(model_, system_prompt, user_text, schema_name, schema, max_tokens);
    auto answer = co_await std::move(task);
    co_return held_to(std::move(answer), schema);
  }

  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override {
    engine::DecisionEngine& decisions = decisions_;
    auto task = core::spawn_blocking([&decisions] { return engine::decision_adapter_id(decisions); });
    auto id = co_await std::move(task);
    co_return id;
  }

  boost::asio::awaitable<std::optional<AdapterDecision>> decide_with_adapter(
      std::string_view context, std::string_view question, std::span<const AdapterOption> options) override {
    // The adapter reads each option as "<letter>. <id>: <text>".
    std::vector<engine::DecisionOption> offered;
    offered.reserve(options.size());
    for (const AdapterOption& option : options) offered.push_back({option.id, option.text});
    engine::DecisionEngine& decisions = decisions_;
    auto task = core::spawn_blocking([&decisions, &context, &question, &offered] {
      return engine::decide_with_adapter(decisions, context, question, offered);
    });
    const std::optional<engine::Decision> decision = co_await std::move(task);
    if (!decision || decision->index >= options.size()) co_return std::nullopt;
    co_return AdapterDecision{decision->index, decision->confidence};
  }

  boost::asio::awaitable<core::Result<std::string>> stream_chat(const StreamedChat& chat) override {
    std::optional<engine::StructuredFormat> format;
    if (!chat.schema_name.empty() && chat.schema != nullptr) format.emplace(chat.schema_name, *chat.schema);
    const std::string base_url = model_.model_endpoint().base_url;
    auto task = engine::stream_chat_completion(model_, base_url, chat.phase, chat.label, chat.system_prompt,
                                               chat.user_text, format, chat.max_tokens, chat.temperature);
    auto answer = co_await std::move(task);
    co_return answer;
  }

 private:
  // Before model_ and decisions_, which may name them.
  std::unique_ptr<engine::StoppableModelAccess> stoppable_;
  std::unique_ptr<engine::StoppableDecisionEngine> stoppable_decisions_;
  engine::ModelAccess& model_;
  engine::DecisionEngine& decisions_;
};

}  // namespace

bool is_answer_misfit(const core::CoreError& error) {
  return error.kind() == core::CoreError::Kind::Inference && error.text() == kAnswerMisfitText;
}

boost::asio::awaitable<core::Result<json::Value>> SchemaHeldModel::ask_model_json(std::string_view system_prompt,
                                                                                  std::string_view user_text,
                                                                                  std::string_view schema_name,
                                                                                  const json::Value& schema,
                                                                                  std::uint32_t max_tokens) {
  auto task = inner_.ask_model_json(system_prompt, user_text, schema_name, schema, max_tokens);
  core::Result<json::Value> asked = co_await std::move(task);
  core::Result<json::Value> answer = held_to(std::move(asked), schema);
  if (!answer && is_answer_misfit(answer.error())) ++misfits_;
  if (!answer && engine::is_cut_off(answer.error())) ++cut_offs_;
  co_return answer;
}

boost::asio::awaitable<std::optional<std::uint64_t>> SchemaHeldModel::decision_adapter_id() {
  auto task = inner_.decision_adapter_id();
  auto id = co_await std::move(task);
  co_return id;
}

boost::asio::awaitable<std::optional<AdapterDecision>> SchemaHeldModel::decide_with_adapter(
    std::string_view context, std::string_view question, std::span<const AdapterOption> options) {
  auto task = inner_.decide_with_adapter(context, question, options);
  auto decision = co_await std::move(task);
  co_return decision;
}

boost::asio::awaitable<core::Result<std::string>> SchemaHeldModel::stream_chat(const StreamedChat& chat) {
  auto task = inner_.stream_chat(chat);
  auto answer = co_await std::move(task);
  if (!answer && engine::is_cut_off(answer.error())) ++cut_offs_;
  co_return answer;
}

ModelFailure model_failure(const core::CoreError& error) {
  if (is_answer_misfit(error)) return ModelFailure{FailureKind::Misfit};
  if (const auto overflow = engine::context_overflow_of(error))
    return ModelFailure{FailureKind::TooLong, overflow->prompt_tokens, overflow->context_tokens};
  if (engine::is_cut_off(error)) return ModelFailure{FailureKind::CutOff};
  return ModelFailure{};
}

ModelAccess& no_model() {
  static NoModel none;
  return none;
}

std::unique_ptr<ModelAccess> model_access_over(engine::ModelAccess& model, engine::DecisionEngine& decisions) {
  return std::make_unique<EngineModel>(model, decisions);
}

}  // namespace quorvel::builder
