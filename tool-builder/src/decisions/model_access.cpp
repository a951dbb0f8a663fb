// The builder's own model accesses: the object that has no model, and the
// one that holds every JSON answer to its schema. (The access over the
// engine's model side is the engine's: quorvel/engine/builder_access.hpp.)

#include "quorvel/builder/decisions/model_access.hpp"

#include "quorvel/builder/decisions/decision_steps.hpp"

#include <utility>
#include <vector>

#include "quorvel/core/model_failures.hpp"
#include "quorvel/core/model_failures.hpp"

namespace quorvel::builder {

namespace json = core::json;

namespace {

// Both failing answers of NoModel use this text, so a caller reads the same inference error
// whether it asked for JSON or for a chat.
core::CoreError no_model_error() {
  return core::CoreError::inference(std::string(kNoModelText));
}

// Stands in where there is no model, so callers hold a ModelAccess reference and need no null
// check. It keeps no state. JSON and chat requests come back as errors, while the adapter calls
// come back empty.
class NoModel final : public ModelAccess {
 public:
  // SchemaHeldModel::count_failure asks this of the access it wraps: with false here, the no-model
  // error is not counted as a misfit.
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

}  // namespace

// The plain access drops held_to and returns the answer unchecked against it. SchemaHeldModel
// overrides this to do the check, so a caller that needs the narrower schema kept must go through
// that class.
boost::asio::awaitable<core::Result<json::Value>> ModelAccess::ask_model_json_held_to(
    std::string_view system_prompt, std::string_view user_text, std::string_view schema_name, const json::Value& schema,
    std::uint32_t max_tokens, const json::Value& /*held_to*/) {
  // The task is a named local that is then moved into co_await, as in the other coroutines here,
  // because g++ 12 miscompiles some co_await shapes. Keep the two steps apart.
  auto task = ask_model_json(system_prompt, user_text, schema_name, schema, max_tokens);
  auto answer = co_await std::move(task);
  co_return answer;
}

// An error passes through as it came; only a value that arrived but does not fit is turned into an
// error. Its kind and text together are the mark that is_answer_misfit looks for, so both
// functions must go on using kAnswerMisfitText.
core::Result<json::Value> held_to_schema(core::Result<json::Value> answer, const json::Value& schema) {
  if (answer && !conforms_to_schema(*answer, schema))
    return std::unexpected(core::CoreError::inference(std::string(kAnswerMisfitText)));
  return answer;
}

bool is_answer_misfit(const core::CoreError& error) {
  return error.kind() == core::CoreError::Kind::Inference && error.text() == kAnswerMisfitText;
}

void SchemaHeldModel::count_failure(const core::CoreError& error) {
  // A cut-off answer is counted here alone. Without the early return, one from a model that is
  // there would also pass the test below and be counted twice.
  if (core::is_cut_off(error)) {
    ++cut_offs_;
    return;
  }
  // An answer the server could not read, one that read as no JSON, or none
  // at all from a model that is there is no answer that could be used,
  // as one that does not fit is not: the build says so rather than that the
  // words asked for nothing. One too long for the context is told by its
  // own note.
  if (is_answer_misfit(error) || (inner_.has_model() && !core::context_overflow_of(error))) ++misfits_;
}

boost::asio::awaitable<core::Result<json::Value>> SchemaHeldModel::ask_model_json(std::string_view system_prompt,
                                                                                  std::string_view user_text,
                                                                                  std::string_view schema_name,
                                                                                  const json::Value& schema,
                                                                                  std::uint32_t max_tokens) {
  auto task = inner_.ask_model_json(system_prompt, user_text, schema_name, schema, max_tokens);
  core::Result<json::Value> asked = co_await std::move(task);
  // The answer is held to the same schema that was sent with the question, so a caller gets a
  // value that conforms or an error, and that error has been counted.
  core::Result<json::Value> answer = held_to_schema(std::move(asked), schema);
  if (!answer) count_failure(answer.error());
  co_return answer;
}

boost::asio::awaitable<core::Result<json::Value>> SchemaHeldModel::ask_model_json_held_to(
    std::string_view system_prompt, std::string_view user_text, std::string_view schema_name, const json::Value& schema,
    std::uint32_t max_tokens, const json::Value& held_to) {
  auto task = inner_.ask_model_json_held_to(system_prompt, user_text, schema_name, schema, max_tokens, held_to);
  core::Result<json::Value> asked = co_await std::move(task);
  // The check uses held_to, not schema: an answer that fits the schema sent but breaks held_to
  // still becomes a misfit and is counted.
  core::Result<json::Value> answer = held_to_schema(std::move(asked), held_to);
  if (!answer) count_failure(answer.error());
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
  // Chat text has no schema to fit, so a cut-off is the one failure counted here; other errors go
  // back to the caller uncounted.
  if (!answer && core::is_cut_off(answer.error())) ++cut_offs_;
  co_return answer;
}

// The first test that matches decides the kind. TooLong carries the two token counts, Unreadable
// carries its own copy of the reason, and an error that matches none gives a default ModelFailure.
ModelFailure model_failure(const core::CoreError& error) {
  if (is_answer_misfit(error)) return ModelFailure{FailureKind::Misfit, 0, 0, {}};
  if (const auto overflow = core::context_overflow_of(error))
    return ModelFailure{FailureKind::TooLong, overflow->prompt_tokens, overflow->context_tokens, {}};
  if (core::is_cut_off(error)) return ModelFailure{FailureKind::CutOff, 0, 0, {}};
  if (const auto said = core::unreadable_answer_reason(error))
    return ModelFailure{FailureKind::Unreadable, 0, 0, std::string(*said)};
  return ModelFailure{};
}

ModelAccess& no_model() {
  // Built on the first call, which C++ makes safe across threads, and shared by every caller after
  // that. Sharing is harmless because the object has no state.
  static NoModel none;
  return none;
}

}  // namespace quorvel::builder
