#pragma once
// The one way the synthesizer reaches the model: long answers streamed by
// the model server at an address, and lines on the running log of the
// model's work. The engine implements it over its model side
// (quorvel/engine/synthesis_chat.hpp); tests give a stand-in.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "quorvel/core/error.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::synthesizer {

// A JSON Schema that a streamed answer is held to.
struct AnswerFormat {
  std::string_view schema_name;
  const core::json::Value& schema;
};

// Every member may be called from any thread; arguments are borrowed until
// the returned task completes.
class ModelChat {
 public:
  virtual ~ModelChat() = default;

  // The model server's base URL as it stands now.
  virtual std::string base_url() = 0;
  // The concatenated content of one streamed chat answer of the server at
  // `base_url`, its reasoning shown only in progress lines under `phase`
  // with the message `label`; every failure is an Inference error, those
  // of core/model_failures.hpp among them.
  virtual boost::asio::awaitable<core::Result<std::string>> stream_chat(
      std::string_view base_url, std::string_view phase, std::string_view label, std::string_view system_prompt,
      std::string_view user_text, std::optional<AnswerFormat> format, std::uint32_t max_tokens,
      float temperature) = 0;
  // One line on the running log of the model's work. Never blocks and never
  // fails; with nobody listening the line is dropped.
  virtual void log_progress(std::string_view phase, std::string message, std::optional<std::string> detail) = 0;
};

}  // namespace quorvel::synthesizer
