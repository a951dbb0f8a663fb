#include "quorvel/engine/chat_stream.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "llama_http/chat_request.hpp"
#include "llama_http/model_http.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/lora.hpp"
#include "quorvel/engine/model_access.hpp"
#include "quorvel/engine/model_failures.hpp"
#include "quorvel/engine/progress.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace http = core::http;
using Clock = std::chrono::steady_clock;

namespace {

// Progress lines of a stream come at most this often (tested per piece).
constexpr auto kProgressInterval = std::chrono::milliseconds(220);
// A stream is bounded by its time limit and the server's token limit; this
// only stops a server that never ends.
constexpr std::uint64_t kMaxStreamBytes = 256u * 1024u * 1024u;
// An error answer longer than this is not shown.
constexpr std::size_t kMaxFailureBodyBytes = 1024u * 1024u;

std::optional<std::string> stream_body(std::string_view system_prompt, std::string_view user_text,
                                       const std::optional<StructuredFormat>& format, std::uint32_t max_tokens,
                                       float temperature) {
  json::Value body = json::Value::object();
  body["cache_prompt"] = true;
  body["chat_template_kwargs"] = json::Value::object({{"enable_thinking", false}});
  if (auto lora = lora_request_list(std::nullopt)) body["lora"] = std::move(*lora);
  body["max_tokens"] = static_cast<std::uint64_t>(max_tokens);
  body["messages"] = detail::chat_messages(system_prompt, user_text);
  if (format) body["response_format"] = detail::json_schema_format(format->schema_name, format->schema);
  body["stream"] = true;
  // The caller's single-precision value, widened (0.15f is 0.15000000596046448).
  body["temperature"] = static_cast<double>(temperature);
  auto text = json::to_text(body);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// What the blocking exchange and the awaiting call share.
struct StreamState {
  std::optional<int> status;
  ChatStreamReader reader;
  std::string failure_body;
  Clock::time_point last_progress;

  bool success() const { return status && *status >= 200 && *status <= 299; }
};

}  // namespace

boost::asio::awaitable<core::Result<std::string>> stream_chat_completion(ModelAccess& engine, std::string_view base_url,
                                                                         std::string_view phase, std::string_view label,
                                                                         std::string_view system_prompt,
                                                                         std::string_view user_text,
                                                                         std::optional<StructuredFormat> format,
                                                                         std::uint32_t max_tokens, float temperature) {
  const auto in_flight = engine.begin_request();
  co_await engine.ensure_server(in_flight.get());
  engine.store_last_use(detail::now_unix_seconds());

  // Known before the body is made, so that it names every loaded adapter.
  auto adapters_task = load_lora_adapters(engine);
  (void)co_await std::move(adapters_task);

  ModelEndpoint endpoint = engine.model_endpoint();
  // The run's key goes only to the server the engine itself would ask.
  if (endpoint.base_url != base_url) endpoint.key.clear();
  endpoint.base_url = std::string(base_url);
  std::optional<std::string> body = stream_body(system_prompt, user_text, format, max_tokens, temperature);

  log_worker_progress(engine, phase, std::string(label),
                      "Waiting for first token from " + std::string(kModelName) + "...");
  if (!body)
    co_return std::unexpected(detail::server_failure("llama-server streaming request failed: ",
                                                     "the request holds text that is not valid UTF-8"));

  StreamState state;
  http::Request request = detail::model_request(endpoint, http::Method::Post, detail::kChatPath, std::move(*body),
                                                endpoint.request_timeout, kMaxStreamBytes);
  // A stop of the work it is for closes it.
  request.stop_requested = [&engine] { return engine.stop_requested(); };
  request.on_head = [&state](const http::Response& head) {
    state.status = head.status;
    state.last_progress = Clock::now();
    return true;
  };
  // Runs on the blocking pool as each piece arrives.
  request.on_chunk = [&state, &engine, phase, label](std::string_view piece) {
    if (!state.success()) {
      if (state.failure_body.size() + piece.size() > kMaxFailureBodyBytes) return false;
      state.failure_body += piece;
      return true;
    }
    engine.store_last_use(detail::now_unix_seconds());
    state.reader.feed(piece);
    // The server gave up on this answer; nothing after it counts.
    if (state.reader.error()) return false;
    const auto now = Clock::now();
    if (now - state.last_progress >= kProgressInterval) {
      const std::size_t generated = state.reader.answer().size() + state.reader.reasoning().size();
      log_worker_progress(engine, phase, std::string(label) + " (" + std::to_string(generated) + " chars generated)",
                          thinking_preview(state.reader.reasoning(), state.reader.answer()));
      state.last_progress = now;
    }
    return true;
  };
  const auto sent = co_await core::spawn_blocking([&request] { return http::send(request); });

  // Closed for a stop, before or after the head came.
  if (!sent && engine.stop_requested()) co_return std::unexpected(core::answer_stopped_error());
  if (!state.status)
    co_return std::unexpected(detail::server_failure("llama-server streaming request failed: ",
                                                     sent ? "no answer came" : sent.error().message));
  if (!state.success() && detail::key_refused(*state.status)) {
    detail::note_key_refused(endpoint, *state.status);
    co_return std::unexpected(
        detail::server_failure("llama-server refused the key: ", detail::status_text(*state.status)));
  }
  if (!state.success()) {
    // A body that could not be read whole shows as the empty text.
    const std::string body_text = sent ? detail::lossy_utf8(state.failure_body) : std::string();
    // Streamed or not, the refusal of a prompt too long comes as JSON.
    if (auto overflow = context_overflow_in(body_text)) co_return std::unexpected(context_overflow_error(*overflow));
    co_return std::unexpected(
        detail::server_failure("llama-server returned ", detail::status_text(*state.status) + ": " + body_text));
  }
  if (const auto& error = state.reader.error()) {
    // The server then says no finish_reason: whether the limit cut the
    // answer or it ended by itself, its own reason is what is known.
    if (is_unreadable_output(*error)) co_return std::unexpected(core::unreadable_answer_error(*error));
    // The context the slots share ran out while this answer was written:
    // too long beside the others, as the same refusal of a request is.
    if (is_shared_context_exceeded(*error)) co_return std::unexpected(context_overflow_error(ContextOverflow{}));
    co_return std::unexpected(detail::server_failure("llama-server reported an error in the stream: ", *error));
  }
  if (!sent) co_return std::unexpected(detail::server_failure("Stream chunk error: ", sent.error().message));
  // A stream cut off before its end marker is no whole answer, however much
  // of it came.
  if (!state.reader.done())
    co_return std::unexpected(detail::server_failure("Stream chunk error: ", "the stream ended before its end marker"));
  // The start of an answer is no answer: a page or a list cut short would
  // be taken for the whole.
  if (state.reader.finish_reason() == "length") co_return std::unexpected(cut_off_error(max_tokens));

  log_worker_progress(
      engine, phase,
      std::string(label) + " \xE2\x80\x94 completed (" + std::to_string(state.reader.answer().size()) + " chars)",
      thinking_preview(state.reader.reasoning(), state.reader.answer()));
  co_return std::string(state.reader.answer());
}

}  // namespace quorvel::engine
