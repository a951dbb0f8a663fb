/*
 * Lets the synthesizer reach the engine's model through its own ModelChat interface. Calls are
 * handed on to the ModelAccess given at construction: a chat goes to stream_chat_completion, a
 * progress line to log_worker_progress. The adapter holds nothing but that reference, so the
 * ModelAccess must outlive the chat object.
 */
#include "quorvel/engine/synthesis_chat.hpp"

#include <utility>

#include "quorvel/engine/chat_stream.hpp"
#include "quorvel/engine/progress.hpp"

namespace quorvel::engine {

namespace {

class EngineChat final : public synthesizer::ModelChat {
 public:
  explicit EngineChat(ModelAccess& model) : model_(model) {}

  std::string base_url() override { return model_.model_endpoint().base_url; }

  boost::asio::awaitable<core::Result<std::string>> stream_chat(std::string_view base_url, std::string_view phase,
                                                                std::string_view label, std::string_view system_prompt,
                                                                std::string_view user_text,
                                                                std::optional<synthesizer::AnswerFormat> format,
                                                                std::uint32_t max_tokens, float temperature) override {
    std::optional<StructuredFormat> structured;
    // Without a format `structured` stays empty, and stream_body then leaves response_format out
    // of the request.
    if (format) structured.emplace(format->schema_name, format->schema);
    auto task = stream_chat_completion(model_, base_url, phase, label, system_prompt, user_text, structured,
                                       max_tokens, temperature);
    // The texts are handed on as views, so the caller's strings must live until this await ends.
    auto answer = co_await std::move(task);
    co_return answer;
  }

  void log_progress(std::string_view phase, std::string message, std::optional<std::string> detail) override {
    log_worker_progress(model_, phase, std::move(message), std::move(detail));
  }

 private:
  ModelAccess& model_;
};

}  // namespace

std::unique_ptr<synthesizer::ModelChat> model_chat_over(ModelAccess& model) {
  return std::make_unique<EngineChat>(model);
}

}  // namespace quorvel::engine
