// Reading a picture's text: one plain chat request with the picture as an
// image part, no system message, no schema, one try.

#include <string>
#include <utility>

#include "llama_http/chat_request.hpp"
#include "llama_http/model_http.hpp"
#include "quorvel/core/ascii.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/model_failures.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/jobs.hpp"
#include "quorvel/engine/lora.hpp"
#include "quorvel/engine/model_access.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace http = core::http;

namespace {

constexpr std::uint64_t kMaxTokens = 900;
// Far above any answer to this request; a bigger body is not read.
constexpr std::uint64_t kMaxAnswerBytes = 16u * 1024u * 1024u;

// Covers each refusal in this job except a stop, which has its own error so that a caller can tell
// the two apart.
core::Result<std::string> fail_picture(std::string_view text) {
  return std::unexpected(core::CoreError::inference(std::string(text)));
}

json::Value picture_body(std::string_view picture) {
  json::Value text_part = json::Value::object();
  text_part["type"] = "text";
  text_part["text"] = std::string(kPicturePrompt);
  json::Value image_part = json::Value::object();
  image_part["type"] = "image_url";
  image_part["image_url"] = json::Value::object({{"url", std::string(picture)}});
  json::Value message = json::Value::object();
  message["role"] = "user";
  message["content"] = json::Value::array({std::move(text_part), std::move(image_part)});

  json::Value body = json::Value::object();
  body["chat_template_kwargs"] = json::Value::object({{"enable_thinking", false}});
  body["max_tokens"] = kMaxTokens;
  body["messages"] = json::Value::array({std::move(message)});
  body["temperature"] = 0.0;
  return body;
}

}  // namespace

boost::asio::awaitable<core::Result<std::string>> read_picture_text(ModelAccess& engine, std::string_view picture) {
  // Checked before the request begins, so an oversized picture never touches the model server. A
  // picture of exactly kMaxPictureBytes still passes.
  if (picture.size() > kMaxPictureBytes) co_return fail_picture(kPictureTooLargeText);

  // Held in a named local so that it lives until the coroutine ends, through every early return
  // below.
  const auto in_flight = engine.begin_request();
  co_await engine.ensure_server(in_flight.get());
  engine.store_last_use(detail::now_unix_seconds());
  const ModelEndpoint endpoint = engine.model_endpoint();
  // What the load returns is discarded, so a failure reported that way does not end the reading.
  auto adapters_task = load_lora_adapters(engine);
  (void)co_await std::move(adapters_task);

  json::Value body = picture_body(picture);
  // No adapter is named here, and the "lora" key is left out altogether when there is no list to
  // send.
  if (auto lora = lora_request_list(std::nullopt)) body["lora"] = std::move(*lora);
  auto text = json::to_text(body);
  // A picture is a data URL, ASCII by nature; anything else cannot be sent.
  if (!text) co_return fail_picture("The model did not answer.");

  http::Request request = detail::model_request(endpoint, http::Method::Post, detail::kChatPath, std::move(*text),
                                                endpoint.request_timeout, kMaxAnswerBytes);
  request.stop_requested = [&engine] { return engine.stop_requested(); };
  // The exchange blocks, so it runs off the coroutine's thread. The lambda holds only a reference:
  // request stays in the coroutine frame until the await finishes, and is moved from, so it must
  // not be used afterwards.
  auto answer = co_await core::spawn_blocking(
      [&request] { return detail::model_exchange(std::move(request), /*read_failure_body=*/false); });
  // Tested before the general failure, because otherwise a stopped request would be reported as a
  // model that did not answer. An answer that did arrive is used even if a stop came meanwhile.
  if (!answer && engine.stop_requested()) co_return std::unexpected(core::answer_stopped_error());
  if (!answer) co_return fail_picture("The model did not answer.");
  // The status comes before the body checks: the body of a failed reply is not asked for, so it
  // says nothing useful.
  if (!answer->success()) co_return fail_picture("The model on this computer could not read the picture.");
  if (answer->body_error) co_return fail_picture("The model's answer could not be read.");
  auto reply = json::parse(answer->body);
  if (!reply) co_return fail_picture("The model's answer could not be read.");

  static const json::Value::json_pointer kContent("/choices/0/message/content");
  std::string content;
  // Testing the path first keeps the lookup from throwing on a reply of another shape. A missing
  // or non-text content leaves the string empty and ends in the "Nothing" refusal below.
  if (reply->contains(kContent)) {
    const json::Value& value = (*reply)[kContent];
    if (value.is_string()) content = value.get<std::string>();
  }
  // A view into content, which must stay alive and unchanged until the copy at the end.
  const std::string_view trimmed = core::unicode::trim(content);
  // Only a reply that is this word and no more counts as empty: "Nothing." is refused, while
  // "Nothing due before May" is returned as the picture's text.
  if (trimmed.empty() || core::ascii_iequal(trimmed, "nothing") || core::ascii_iequal(trimmed, "nothing."))
    co_return fail_picture("Nothing in the picture could be read.");
  co_return std::string(trimmed);
}

}  // namespace quorvel::engine
