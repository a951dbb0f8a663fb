#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "llama_http/chat_request.hpp"
#include "llama_http/model_http.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/gbnf.hpp"
#include "quorvel/engine/llama_http.hpp"
#include "quorvel/engine/lora.hpp"
#include "quorvel/engine/model_access.hpp"
#include "quorvel/engine/model_failures.hpp"
#include "quorvel/engine/progress.hpp"

namespace quorvel::engine {

namespace json = core::json;
namespace http = core::http;

namespace {

// The user text shown in the first progress line, in characters.
constexpr std::size_t kExcerptChars = 480;
// Far above any constrained answer; a bigger body is not read.
constexpr std::uint64_t kMaxAnswerBytes = 64u * 1024u * 1024u;
constexpr double kTemperature = 0.1;
constexpr std::string_view kNotUtf8 = "the request holds text that is not valid UTF-8";

json::Value base_body(std::string_view system_prompt, std::string_view user_text, std::uint64_t max_tokens,
                      bool thinking, std::optional<std::uint64_t> writer) {
  json::Value body = json::Value::object();
  body["cache_prompt"] = true;
  body["chat_template_kwargs"] = json::Value::object({{"enable_thinking", thinking}});
  if (auto lora = lora_request_list(writer)) body["lora"] = std::move(*lora);
  body["max_tokens"] = max_tokens;
  body["messages"] = detail::chat_messages(system_prompt, user_text);
  body["temperature"] = kTemperature;
  return body;
}

// Sends one try on the blocking pool; the body of a refusal is read as well.
// A stop of the work it is for closes it.
boost::asio::awaitable<std::expected<detail::ModelAnswer, http::Error>> send_try(ModelAccess& engine,
                                                                                 const ModelEndpoint& endpoint,
                                                                                 std::string body) {
  http::Request request = detail::model_request(endpoint, http::Method::Post, detail::kChatPath, std::move(body),
                                                endpoint.request_timeout, kMaxAnswerBytes);
  request.stop_requested = [&engine] { return engine.stop_requested(); };
  auto task = core::spawn_blocking([&request] { return detail::model_exchange(std::move(request), true); });
  auto answer = co_await std::move(task);
  co_return answer;
}

// Whether an answer holds anything but blanks.
bool holds_an_answer(const json::Value* content) {
  return content != nullptr && content->is_string() &&
         !core::unicode::trim(content->get_ref<const std::string&>()).empty();
}

// The answer of a try whose status was 200 to 299. An answer that stopped
// at its token limit is only the start of one, so it is a failure however
// much of it reads as JSON; `answer_begun` then says whether the limit came
// after the thinking, with some of the answer written.
core::Result<json::Value> read_reply(ModelAccess& engine, const detail::ModelAnswer& answer,
                                     std::string_view schema_name, std::uint64_t max_tokens, bool& answer_begun) {
  if (answer.body_error)
    return std::unexpected(detail::server_failure("Invalid JSON from llama-server: ", answer.body_error->message));
  auto reply = json::parse(answer.body);
  if (!reply) return std::unexpected(detail::server_failure("Invalid JSON from llama-server: ", reply.error().message()));
  static const json::Value::json_pointer kContent("/choices/0/message/content");
  const json::Value* content = nullptr;
  if (reply->contains(kContent)) content = &(*reply)[kContent];
  static const json::Value::json_pointer kFinish("/choices/0/finish_reason");
  if (reply->contains(kFinish) && (*reply)[kFinish] == "length") {
    answer_begun = holds_an_answer(content);
    return std::unexpected(cut_off_error(max_tokens));
  }
  if (content == nullptr || !content->is_string())
    return std::unexpected(core::CoreError::inference("Missing choices[0].message.content in response"));
  const std::string& text = content->get_ref<const std::string&>();

  std::string phase = "llm:" + std::string(schema_name) + ":output";
  log_worker_progress(
      engine, phase,
      "Received structured JSON response from " + std::string(kModelName) + " (" + std::string(schema_name) + ")",
      text);
  auto parsed = json::parse(text);
  if (!parsed) {
    std::string message = "Failed to parse grammar-constrained JSON output: ";
    message += parsed.error().message();
    message += " | Raw: ";
    message += text;
    return std::unexpected(core::CoreError::inference(std::move(message)));
  }
  return std::move(*parsed);
}

// What one try gave: the answer read, or why there is none, and the status
// when the server answered outside 200 to 299. A try cut off at its limit
// says whether any of the answer had been written by then.
struct Tried {
  core::Result<json::Value> reply;
  std::optional<int> refused_status;
  bool answer_begun = false;
};

// Sends `body` and reads its answer. The body of a refusal is read too: a
// prompt too long for the context (its own error) is told apart from a
// refused schema. `failed` leads the error of a request that got no answer.
boost::asio::awaitable<Tried> try_once(ModelAccess& engine, const ModelEndpoint& endpoint, const json::Value& body,
                                       std::string_view schema_name, std::uint64_t max_tokens,
                                       std::string_view failed) {
  auto text = json::to_text(body);
  if (!text) co_return Tried{std::unexpected(detail::server_failure(failed, kNotUtf8)), std::nullopt};
  auto send_task = send_try(engine, endpoint, std::move(*text));
  auto answer = co_await std::move(send_task);
  if (!answer && engine.stop_requested())
    co_return Tried{std::unexpected(core::answer_stopped_error()), std::nullopt};
  if (!answer) co_return Tried{std::unexpected(detail::server_failure(failed, answer.error().message)), std::nullopt};
  if (answer->success()) {
    Tried tried{core::Result<json::Value>(json::Value()), std::nullopt};
    tried.reply = read_reply(engine, *answer, schema_name, max_tokens, tried.answer_begun);
    co_return tried;
  }
  const std::string body_text = answer->body_error ? std::string() : detail::lossy_utf8(answer->body);
  if (auto overflow = context_overflow_in(body_text))
    co_return Tried{std::unexpected(context_overflow_error(*overflow)), answer->status};
  // Output the server could not read is no refused schema: asking the same
  // again under a grammar would only write the same answer. Whether its limit
  // cut it the server does not say in this answer (no finish_reason), and an
  // answer that ended by itself fails so too (bytes that are not UTF-8), so
  // what the person is told is the server's own reason.
  if (const auto message = server_error_message(body_text); message && is_unreadable_output(*message))
    co_return Tried{std::unexpected(core::unreadable_answer_error(*message)), std::nullopt, true};
  co_return Tried{std::unexpected(detail::server_failure("llama-server returned ",
                                                         detail::status_text(answer->status) + ": " + body_text)),
                  answer->status};
}

}  // namespace

bool is_writer_schema_name(std::string_view schema_name) {
  return std::find(kWriterSchemaNames.begin(), kWriterSchemaNames.end(), schema_name) != kWriterSchemaNames.end();
}

boost::asio::awaitable<core::Result<json::Value>> ask_model_json(ModelAccess& engine, std::string_view system_prompt,
                                                                 std::string_view user_text,
                                                                 std::string_view schema_name,
                                                                 const json::Value& schema, std::uint32_t max_tokens) {
  const auto in_flight = engine.begin_request();
  co_await engine.ensure_server(in_flight.get());
  engine.store_last_use(detail::now_unix_seconds());

  auto adapters_task = load_lora_adapters(engine);
  std::optional<std::uint64_t> writer = co_await std::move(adapters_task);
  if (!is_writer_schema_name(schema_name)) writer.reset();

  std::string detail_text = "System: ";
  detail_text += system_prompt;
  detail_text += "\nPrompt excerpt:\n";
  detail_text += core::unicode::clip_chars(user_text, kExcerptChars);
  log_worker_progress(engine, "llm:" + std::string(schema_name),
                      "Dispatching constrained inference request (" + std::string(schema_name) + ") to " +
                          std::string(kModelName) + "...",
                      std::move(detail_text));

  const ModelEndpoint endpoint = engine.model_endpoint();
  // Compiled before the first try, as the retry needs it.
  const std::string grammar = schema_to_gbnf(schema);
  const bool thinking = engine.thinking_mode_enabled() && !writer;

  const std::uint64_t first_tokens = max_tokens + (thinking ? kThinkingTokenAllowance : 0ULL);
  json::Value first = base_body(system_prompt, user_text, first_tokens, thinking, writer);
  first["response_format"] = detail::json_schema_format(schema_name, schema);
  auto first_task = try_once(engine, endpoint, first, schema_name, first_tokens, "llama-server HTTP request failed: ");
  Tried tried = co_await std::move(first_task);
  if (!tried.refused_status) {
    // Thinking that ran to the limit left no room for the answer; the same
    // question without it has the whole budget for the answer. An answer
    // that the limit cut after the thinking is as long as it is: asked
    // again, it would only be cut again.
    if (tried.reply || !thinking || !is_cut_off(tried.reply.error()) || tried.answer_begun)
      co_return std::move(tried.reply);
    json::Value again = base_body(system_prompt, user_text, max_tokens, false, writer);
    again["response_format"] = std::move(first["response_format"]);
    auto again_task = try_once(engine, endpoint, again, schema_name, max_tokens, "llama-server HTTP request failed: ");
    Tried again_tried = co_await std::move(again_task);
    co_return std::move(again_tried.reply);
  }
  // A refused key is no reason to try a grammar: the second try would be
  // refused the same way.
  if (detail::key_refused(*tried.refused_status)) {
    detail::note_key_refused(endpoint, *tried.refused_status);
    co_return std::unexpected(
        detail::server_failure("llama-server refused the key: ", detail::status_text(*tried.refused_status)));
  }
  // Nor is a prompt too long for the context: a grammar does not make it fit.
  if (context_overflow_of(tried.reply.error())) co_return std::move(tried.reply);

  json::Value second = base_body(system_prompt, user_text, max_tokens, false, writer);
  second["grammar"] = grammar;
  auto second_task = try_once(engine, endpoint, second, schema_name, max_tokens, "llama-server GBNF fallback failed: ");
  Tried second_tried = co_await std::move(second_task);
  co_return std::move(second_tried.reply);
}

}  // namespace quorvel::engine
