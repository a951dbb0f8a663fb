#pragma once
// The one way the tool builder reaches the language model.
//
// A builder step never talks to the engine, the model server or the decision
// adapter itself: it is handed a ModelAccess and asks through it, in these
// three ways:
//
//   ask_model_json       one chat request whose answer is JSON of a given
//                        schema (structured output, then a grammar retry);
//   decide_with_adapter  a pick among 2 to 26 fixed options read from token
//                        probabilities (decision_adapter_id tells first
//                        whether that route exists at all);
//   stream_chat          a long answer that arrives piece by piece.
//
// Two implementations exist. The engine's access over its model side
// (quorvel/engine/builder_access.hpp) is what a build gets once the engine
// found the model ready.
// no_model() answers every ask at once without a request or a wait: a JSON
// ask and a stream fail with kNoModelText, the adapter gives no decision.
// Every decision step takes a ModelAccess, so each one runs, and is tested,
// both with a model and without one; has_model() tells the few steps that
// have a rule of their own for "no engine at all" (the icon picture, the
// file purpose) which case they are in.
//
// Every member may be called from any thread and by several steps at once;
// the arguments are borrowed until the returned task completes. None of the
// members throws: failures come back as values.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/builder/phrases/model_failure.hpp"
#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::builder {

// What a JSON ask and a stream of the "no model" object fail with.
inline constexpr std::string_view kNoModelText = "no model is running on this computer";
// What a JSON ask fails with when the model's answer does not fit the schema
// that was sent (a server that ignores the schema, an answer cut short).
inline constexpr std::string_view kAnswerMisfitText = "the model's answer does not fit the schema that was sent";

// One option offered to the decision adapter: its id and what it is (for a
// library entry its name, a colon, a blank and its about text).
struct AdapterOption {
  std::string id;
  std::string text;

  bool operator==(const AdapterOption&) const = default;
};

// The adapter's pick: the option's position in the list offered (from 0) and
// its calibrated probability, 0 to 1.
struct AdapterDecision {
  std::size_t index = 0;
  double probability = 0.0;

  bool operator==(const AdapterDecision&) const = default;
};

// A streamed chat answer: its progress phase and label, the two messages,
// an optional schema the answer is held to, the token budget and the
// temperature.
struct StreamedChat {
  std::string_view phase;
  std::string_view label;
  std::string_view system_prompt;
  std::string_view user_text;
  std::string_view schema_name;               // empty: no schema
  const core::json::Value* schema = nullptr;  // used only with a schema name
  std::uint32_t max_tokens = 0;
  float temperature = 0.0F;
};

class ModelAccess {
 public:
  virtual ~ModelAccess() = default;

  // False for the "no model" object only.
  virtual bool has_model() const = 0;

  // The answer parsed as one JSON value, or an Inference error with the
  // engine's text (model_failure reads it). An access over the engine, and
  // SchemaHeldModel, hold it to the schema (held_to_schema).
  virtual boost::asio::awaitable<core::Result<core::json::Value>> ask_model_json(std::string_view system_prompt,
                                                                                 std::string_view user_text,
                                                                                 std::string_view schema_name,
                                                                                 const core::json::Value& schema,
                                                                                 std::uint32_t max_tokens) = 0;

  // The same ask, with the answer held to `held_to` in place of the schema
  // sent: for a step that takes more of an answer than its schema asks the
  // model for (every item of a list longer than the most asked for). An
  // access that holds no answer to its schema asks as ask_model_json does.
  virtual boost::asio::awaitable<core::Result<core::json::Value>> ask_model_json_held_to(
      std::string_view system_prompt, std::string_view user_text, std::string_view schema_name,
      const core::json::Value& schema, std::uint32_t max_tokens, const core::json::Value& held_to);

  // The decision adapter's id on the model server; none when decisions by
  // adapter are off (QUORVEL_DECISIONS is not "adapter"), no adapter is
  // loaded or the server cannot be asked.
  virtual boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() = 0;

  // The option that the adapter finds best over two passes (the second with
  // the options reversed), with its mean probability; none for fewer than 2
  // or more than 26 options (no request then), without an adapter, or when a
  // request fails.
  virtual boost::asio::awaitable<std::optional<AdapterDecision>> decide_with_adapter(
      std::string_view context, std::string_view question, std::span<const AdapterOption> options) = 0;

  // The concatenated content of a streamed chat answer, or an Inference
  // error (model_failure reads it).
  virtual boost::asio::awaitable<core::Result<std::string>> stream_chat(const StreamedChat& chat) = 0;

  // The same access for work the person can stop: once `stop` is set, the
  // request in flight is closed at once, so the work ends without waiting
  // for the answer. None when this access has no requests to close (it then
  // serves as it is). `stop` must outlive the answer.
  virtual std::unique_ptr<ModelAccess> stopped_by(const std::atomic<bool>& stop) {
    (void)stop;
    return nullptr;
  }
};

// The object that has no model: every ask answers at once. One per process;
// it holds nothing.
ModelAccess& no_model();

// A model access that holds every JSON answer of another to the schema that
// was sent with it: an answer that does not fit (conforms_to_schema of the
// decision steps) comes back as an Inference error with kAnswerMisfitText,
// so every step takes it as the failed answer it is. It counts the answers
// that could not be used, its own and those that the access below it already
// refused (also, of a model that is there, an answer the server could not
// read, one that is no JSON, and a request it did not answer), and the
// answers that their limit cut off, so that a build can tell the person.
// The other asks pass through. `inner` must outlive it.
class SchemaHeldModel final : public ModelAccess {
 public:
  explicit SchemaHeldModel(ModelAccess& inner) : inner_(inner) {}
  SchemaHeldModel(const SchemaHeldModel&) = delete;
  SchemaHeldModel& operator=(const SchemaHeldModel&) = delete;

  bool has_model() const override { return inner_.has_model(); }
  boost::asio::awaitable<core::Result<core::json::Value>> ask_model_json(std::string_view system_prompt,
                                                                         std::string_view user_text,
                                                                         std::string_view schema_name,
                                                                         const core::json::Value& schema,
                                                                         std::uint32_t max_tokens) override;
  boost::asio::awaitable<core::Result<core::json::Value>> ask_model_json_held_to(
      std::string_view system_prompt, std::string_view user_text, std::string_view schema_name,
      const core::json::Value& schema, std::uint32_t max_tokens, const core::json::Value& held_to) override;
  boost::asio::awaitable<std::optional<std::uint64_t>> decision_adapter_id() override;
  boost::asio::awaitable<std::optional<AdapterDecision>> decide_with_adapter(
      std::string_view context, std::string_view question, std::span<const AdapterOption> options) override;
  boost::asio::awaitable<core::Result<std::string>> stream_chat(const StreamedChat& chat) override;

  // How many JSON answers could not be used so far.
  std::size_t misfits() const { return misfits_.load(); }
  // How many answers, JSON or streamed, were cut off at their limit so far.
  std::size_t cut_offs() const { return cut_offs_.load(); }

 private:
  void count_failure(const core::CoreError& error);

  ModelAccess& inner_;
  std::atomic<std::size_t> misfits_{0};
  std::atomic<std::size_t> cut_offs_{0};
};

// The answer as it stands when it fits the schema it was asked under; one
// that does not is an Inference error with kAnswerMisfitText.
core::Result<core::json::Value> held_to_schema(core::Result<core::json::Value> answer,
                                               const core::json::Value& schema);

// Whether a failed ask failed because the answer did not fit its schema.
bool is_answer_misfit(const core::CoreError& error);

// The failure an ask or a stream came back with, read.
ModelFailure model_failure(const core::CoreError& error);

}  // namespace quorvel::builder
