// The builder's access over the engine's model side.

#include "quorvel/engine/builder_access.hpp"

#include <utility>
#include <vector>

#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/chat_stream.hpp"
#include "quorvel/engine/llama_http.hpp"

namespace quorvel::engine {

namespace {

namespace json = core::json;

// The decisions block on their HTTP exchanges, so they run on the blocking
// pool. g++ 12 miscompiles some co_await shapes, so every awaited task is a
// local first, and lambdas handed to co_await capture by reference only.
class EngineModel final : public builder::ModelAccess {
 public:
  // Both references are borrowed and the two stoppable pointers stay null, so the caller must keep
  // the model and the decision engine alive as long as this object. Calls then go to them
  // directly, with no stop flag between.
  EngineModel(engine::ModelAccess& model, engine::DecisionEngine& decisions) : model_(model), decisions_(decisions) {}
  // Its requests and its decisions' passes go through stoppable accesses of
  // its own over `model` and `decisions`.
  EngineModel(engine::ModelAccess& model, engine::DecisionEngine& decisions, const std::atomic<bool>& stop)
      : stoppable_(std::make_unique<engine::StoppableModelAccess>(model, stop)),
        stoppable_decisions_(std::make_unique<engine::StoppableDecisionEngine>(decisions, stop)),
        model_(*stoppable_),
        decisions_(*stoppable_decisions_) {}

  // Constant, because neither constructor can run without a model. It makes no probe, so true does
  // not mean that the server is ready to answer at this moment.
  bool has_model() const override { return true; }

  // The new access wraps whatever this one uses. Called on an access that is itself stoppable, it
  // puts a second wrapper over the first, and the result then refers to wrappers this object owns:
  // keep this object, and the flag, alive until the result is gone.
  std::unique_ptr<builder::ModelAccess> stopped_by(const std::atomic<bool>& stop) override {
    return std::make_unique<EngineModel>(model_, decisions_, stop);
  }

  // One schema serves twice here: it goes out with the request and then judges the answer. The
  // caller must keep it and the viewed texts alive until the coroutine ends, since the schema is
  // read again after the wait.
  boost::asio::awaitable<core::Result<json::Value>> ask_model_json(std::string_view system_prompt,
                                                                   std::string_view user_text,
                                                                   std::string_view schema_name,
                                                                   const json::Value& schema,
                                                                   std::uint32_t max_tokens) override {
    auto task = engine::ask_model_json(model_, system_prompt, user_text, schema_name, schema, max_tokens);
    auto answer = co_await std::move(task);
    // The whole result is handed on, error or value, so a failed request also passes through
    // held_to_schema rather than being returned early here.
    co_return builder::held_to_schema(std::move(answer), schema);
  }

  // Here the schema sent with the request and the one that judges the answer may differ. An answer
  // that fits schema but breaks held_to is judged by held_to alone.
  boost::asio::awaitable<core::Result<json::Value>> ask_model_json_held_to(std::string_view system_prompt,
                                                                           std::string_view user_text,
                                                                           std::string_view schema_name,
                                                                           const json::Value& schema,
                                                                           std::uint32_t max_tokens,
                                                                           const json::Value& held_to) override {
    auto task = engine::ask_model_json(model_, system_prompt, user_text, schema_name, schema, max_tokens);
    auto answer = co_await std::move(task);
    co_return builder::held_to_schema(std::move(answer), held_to);
  }

  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override {
    // A local reference lets the lambda capture the decision engine itself instead of this. The
    // coroutine stays suspended until the pool has run the lambda.
    engine::DecisionEngine& decisions = decisions_;
    auto task = core::spawn_blocking([&decisions] { return engine::decision_adapter_id(decisions); });
    auto id = co_await std::move(task);
    co_return id;
  }

  // The answer names an option by its position in options, not by its id, so the caller must read
  // it against the same span in the same order.
  boost::asio::awaitable<std::optional<builder::AdapterDecision>> decide_with_adapter(
      std::string_view context, std::string_view question, std::span<const builder::AdapterOption> options) override {
    // The adapter reads each option as "<letter>. <id>: <text>".
    std::vector<engine::DecisionOption> offered;
    // One entry is added per option, in the same order, so an index into offered is also an index
    // into options.
    offered.reserve(options.size());
    for (const builder::AdapterOption& option : options) offered.push_back({option.id, option.text});
    engine::DecisionEngine& decisions = decisions_;
    // The captured names are parameters and locals of this suspended coroutine, so they are still
    // there while the pool thread reads them.
    auto task = core::spawn_blocking([&decisions, &context, &question, &offered] {
      return engine::decide_with_adapter(decisions, context, question, offered);
    });
    const std::optional<engine::Decision> decision = co_await std::move(task);
    // An index past the end counts as no decision. With three options, index 2 is kept and index 3
    // gives nullopt; with no options, every index does.
    if (!decision || decision->index >= options.size()) co_return std::nullopt;
    co_return builder::AdapterDecision{decision->index, decision->confidence};
  }

  // Text comes back as the stream gave it, error included: unlike the JSON questions above, no
  // schema check follows here.
  boost::asio::awaitable<core::Result<std::string>> stream_chat(const builder::StreamedChat& chat) override {
    std::optional<engine::StructuredFormat> format;
    // A format is set when there is both a name and a schema. With either one lacking, format
    // stays empty and the chat is asked for without a structure.
    if (!chat.schema_name.empty() && chat.schema != nullptr) format.emplace(chat.schema_name, *chat.schema);
    // Copied into a local so that the address stays the same, and alive, for the whole stream.
    const std::string base_url = model_.model_endpoint().base_url;
    auto task = engine::stream_chat_completion(model_, base_url, chat.phase, chat.label, chat.system_prompt,
                                               chat.user_text, format, chat.max_tokens, chat.temperature);
    auto answer = co_await std::move(task);
    co_return answer;
  }

 private:
  // Before model_ and decisions_, which may name them.
  std::unique_ptr<engine::StoppableModelAccess> stoppable_;
  // Null unless the stopping constructor ran. Members are initialised in the order they are
  // declared, whatever the initialiser list says, so moving this below decisions_ would bind that
  // reference through a null or unset pointer.
  std::unique_ptr<engine::StoppableDecisionEngine> stoppable_decisions_;
  engine::ModelAccess& model_;
  engine::DecisionEngine& decisions_;
};

}  // namespace

// The result borrows both arguments. They may be one and the same object, as when BuiltinModelJobs
// passes its engine for both.
std::unique_ptr<builder::ModelAccess> model_access_over(ModelAccess& model, DecisionEngine& decisions) {
  return std::make_unique<EngineModel>(model, decisions);
}

}  // namespace quorvel::engine
