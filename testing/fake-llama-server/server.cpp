#include "server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "grammar.hpp"
#include "model_answer.hpp"
#include "quorvel/core/http_client.hpp"
#include "quorvel/core/unicode.hpp"

namespace fake_llama {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using quorvel::core::json::Writer;
namespace json = quorvel::core::json;

using Request = http::request<http::string_body>;

namespace {

// Pictures travel inside chat bodies, so the cap is generous.
constexpr std::uint64_t kMaxBodyBytes = std::uint64_t{512} << 20;
constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;

// What one request is answered with, and how the bytes go out.
struct Answer {
  std::optional<int> status = 200;  // none: dropped or exited, nothing sent
  std::string content_type = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Written on its own right after the head, before the body's pieces (the
  // first event of a stream); split_at, chunk_bytes and drop_after_bytes
  // count from after it.
  std::string preamble;
  bool chunked = false;
  std::vector<std::size_t> split_at;
  std::size_t chunk_bytes = 0;
  int chunk_delay_ms = 0;
  std::optional<std::size_t> drop_after_bytes;
  int delay_ms = 0;
  bool drop = false;
  std::optional<int> exit_code;
  // The rule that chose the answer, when one did.
  std::optional<std::string> rule;
  // For chat and completion requests: the adapters (id, scale) the answer
  // was made with.
  std::optional<std::vector<std::pair<std::size_t, double>>> adapters;
  // For a request with a grammar: what the grammar check found.
  std::optional<GrammarVerdict> grammar;
  // For chat and completion requests: the prompt's length in tokens.
  std::optional<std::uint64_t> prompt_tokens;
  // A streamed chat answer: its events' line end, for an error event written
  // while it goes out.
  bool streamed = false;
  std::string line_end = "\n";
  // A chat or completion answer: the model writes it (a stop signal stops it).
  bool generates = false;
  // The tokens it holds in the shared cache while it is answered.
  std::uint64_t footprint = 0;
  std::uint64_t seq = 0;
};

// ---- text helpers ------------------------------------------------------

// Keeps a text that may hold any bytes loggable: bytes of broken sequences
// become '?'.
std::string loggable(std::string_view text) {
  if (json::is_valid_utf8(text)) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    // Take the longest valid prefix one byte at a time.
    std::size_t len = 1;
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0xF0)
      len = 4;
    else if (c >= 0xE0)
      len = 3;
    else if (c >= 0xC0)
      len = 2;
    if (i + len <= text.size() && json::is_valid_utf8(text.substr(i, len))) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out.push_back('?');
      ++i;
    }
  }
  return out;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

std::string compact(const json::Value& value) {
  auto text = json::to_text(value);
  return text ? *text : std::string("null");
}

std::string error_body(int code, std::string_view message, std::string_view type) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("error");
  w.begin_object();
  w.key("code");
  w.number(code);
  w.key("message");
  w.string(message);
  w.key("type");
  w.string(type);
  w.end_object();
  w.end_object();
  return out;
}

// What the real server answers, with a plain ChatML template, when the
// model's output cannot be read in the form the template expects: a fenced
// answer that its JSON-schema grammar let the model open and max_tokens cut,
// or bytes that are not UTF-8. Its message goes on; readers go by this start.
constexpr std::string_view kUnreadableOutput =
    "The model produced output that does not match the expected peg-native format";
// What a request gets whose answer no longer fits the cache that the slots
// share.
constexpr std::string_view kContextExceeded = "Context size has been exceeded.";
// The slots the server runs (the real server's default); they share one cache.
constexpr std::uint64_t kSlots = 4;

json::Value error_object(std::string_view message) {
  return json::Value::object({{"code", 500}, {"message", std::string(message)}, {"type", "server_error"}});
}

// The JSON reader's own words for a body it cannot read, as the real server
// answers them.
std::string unreadable_body_text(const std::string& body) {
  try {
    const nlohmann::json ignored = nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return e.what();
  }
  return "the body is not JSON";
}

std::string system_fingerprint(const ServerState& state) {
  return "b" + std::to_string(state.script.version) + "-f4ce11a";
}

std::string scripted_error_body(int status) {
  std::string_view reason = quorvel::core::http::reason_phrase(status);
  return error_body(status, reason.empty() ? std::string_view("Scripted failure") : reason,
                    status < 500 ? "invalid_request_error" : "server_error");
}

std::uint64_t context_tokens(const ServerState& state) {
  return context_size(state.options.context_tokens);
}

// Whether the request has lost its place in the shared cache: the requests
// being answered with it needed more than the cache holds, now or since it
// began; each of them fails then, not only the one that came last.
bool out_of_cache(ServerState& state, std::uint64_t seq) {
  if (state.cache_in_use > context_tokens(state))
    state.out_of_cache.insert(state.cache_holders.begin(), state.cache_holders.end());
  return state.out_of_cache.contains(seq);
}

bool is_2xx(int status) {
  return status >= 200 && status <= 299;
}

std::optional<json::Value> parse_body(const Request& req) {
  auto value = json::parse(req.body());
  if (!value) return std::nullopt;
  return std::move(*value);
}

void write_line(const ServerState& state, std::string line) {
  if (state.log_fd < 0) return;
  line.push_back('\n');
  // One write per line: appenders sharing the file never interleave lines.
  std::size_t off = 0;
  while (off < line.size()) {
    ssize_t n = ::write(state.log_fd, line.data() + off, line.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// ---- the routes' own answers --------------------------------------------

std::string completion_id(const ServerState& state) {
  return "chatcmpl-fake-" + std::to_string(state.seq);
}

json::Value chat_envelope(const ServerState& state, const char* object) {
  json::Value v = json::Value::object();
  v["created"] = 0;
  v["id"] = completion_id(state);
  v["model"] = "fake-model";
  v["object"] = object;
  v["system_fingerprint"] = system_fingerprint(state);
  return v;
}

// One "data:" event of a stream: a chunk whose only choice has `delta` and
// `finish_reason`, with `extra` members beside the envelope's.
std::string chunk_event(const ServerState& state, json::Value delta, json::Value finish_reason, const std::string& le,
                        json::Value extra = json::Value::object()) {
  json::Value choice = json::Value::object();
  choice["delta"] = std::move(delta);
  choice["finish_reason"] = std::move(finish_reason);
  choice["index"] = 0;
  json::Value chunk = chat_envelope(state, "chat.completion.chunk");
  chunk["choices"] = json::Value::array({std::move(choice)});
  for (auto& [name, value] : extra.items()) chunk[name] = value;
  return "data: " + compact(chunk) + le + le;
}

// The last chunk before the end marker: no delta, why the answer ended, and
// the timings and token counts.
std::string closing_event(const ServerState& state, std::string_view finish_reason, const std::string& le) {
  json::Value timings = json::Value::object();
  timings["predicted_ms"] = 1.0;
  timings["predicted_n"] = 1;
  timings["prompt_ms"] = 1.0;
  timings["prompt_n"] = 1;
  json::Value extra = json::Value::object();
  extra["timings"] = std::move(timings);
  return chunk_event(state, json::Value::object(), std::string(finish_reason), le, std::move(extra));
}

// Cuts an event's text to what is left of the budget; false once the budget
// ran out with it.
bool spend(std::optional<Value>& text, std::uint64_t& left) {
  if (!text || !text->is_string()) return true;
  const std::string& whole = text->get_ref<const std::string&>();
  const std::uint64_t tokens = tokens_in(whole);
  if (tokens <= left) {
    left -= tokens;
    return true;
  }
  WrittenAnswer cut = cut_to_budget(std::nullopt, *text, left);
  text = std::move(cut.content);
  left = 0;
  return false;
}

// Whether a JSON answer is asked for (a schema, or any JSON object): the
// real server then holds the model to its own grammar, which lets it open a
// code fence first.
bool asks_for_json(const json::Value& body) {
  const auto format = body.find("response_format");
  if (format != body.end() && format->is_object()) {
    const auto type = format->find("type");
    if (type != format->end() && (*type == "json_schema" || *type == "json_object")) return true;
  }
  return body.contains("json_schema");
}

bool opens_fence(const std::optional<Value>& content) {
  if (!content || !content->is_string()) return false;
  std::string_view text = content->get_ref<const std::string&>();
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t' || text.front() == '\r'))
    text.remove_prefix(1);
  return text.starts_with("```");
}

// A streamed answer's events and the tokens the model wrote for them.
struct StreamText {
  std::string text;
  std::uint64_t tokens = 0;
};

// Whether output that is not UTF-8 fails the answer: as the script's answer
// asks, else as the template has it (ChatML fails it).
bool not_utf8_unreadable(const ServerState& state, const Reply* reply) {
  if (reply && reply->not_utf8) return *reply->not_utf8 == NotUtf8::Unreadable;
  return state.script.chat_template == ChatTemplate::ChatMl;
}

StreamText sse_text(const ServerState& state, const Reply* reply, std::uint64_t budget, bool json_asked) {
  const bool chatml = state.script.chat_template == ChatTemplate::ChatMl;
  const bool strict = not_utf8_unreadable(state, reply);
  std::vector<Event> events;
  // Bytes come out as far as they read, token by token. What never reads as
  // UTF-8 (also a character that the budget cut) is held back; with a plain
  // ChatML template the server fails the answer for it.
  bool unreadable = false;
  bool bytes_cut = false;
  if (reply && reply->events) {
    events = *reply->events;
  } else {
    if (reply && reply->reasoning_content) events.push_back(Event{.reasoning_content = reply->reasoning_content});
    if (reply && reply->content_bytes) {
      std::uint64_t left = budget;
      if (reply->reasoning_content && reply->reasoning_content->is_string()) {
        const std::uint64_t thought = tokens_in(reply->reasoning_content->get_ref<const std::string&>());
        left = left > thought ? left - thought : 0;
      }
      const WrittenBytes written = cut_bytes(*reply->content_bytes, left);
      bytes_cut = written.cut;
      std::string unsent;
      for (auto& [piece, tokens] :
           strict ? streamed_pieces(written.bytes, unsent) : streamed_pieces_lossy(written.bytes, unsent))
        events.push_back(Event{.content = Value(std::move(piece)), .spent = tokens});
      unreadable = strict && !unsent.empty();
    } else if (reply && reply->content) {
      events.push_back(Event{.content = reply->content});
    }
    if (events.empty()) events.push_back(Event{.content = json::Value("{}")});
  }
  const std::string le = reply ? reply->line_end : "\n";
  const auto failure = [&](std::string_view message) {
    json::Value wrapped = json::Value::object();
    wrapped["error"] = error_object(message);
    return "data: " + compact(wrapped) + le + le;
  };
  StreamText out;
  const std::uint64_t whole_budget = budget;
  bool failed = false;
  bool fenced = false;
  bool any_content = false;
  // The budget ends the answer as max_tokens ends the real one: the event
  // it runs out in is the last the model wrote.
  bool cut = false;
  for (Event& e : events) {
    if (cut) break;
    if (e.raw_line) {
      out.text += *e.raw_line + le;
      continue;
    }
    if (e.error) {
      // Current builds: the error as one more data event, and the stream
      // ends there, without the end marker.
      json::Value wrapped = json::Value::object();
      wrapped["error"] = *e.error;
      out.text += "data: " + compact(wrapped) + le + le;
      out.tokens = whole_budget - budget;
      return out;
    }
    if (e.error_line) {
      // Older builds: an "error:" line, then the stream goes on.
      out.text += "error: " + compact(*e.error_line) + le + le;
      failed = true;
      continue;
    }
    if (!any_content && e.content) {
      any_content = true;
      fenced = chatml && json_asked && opens_fence(e.content);
    }
    if (e.spent) {
      budget -= std::min(budget, *e.spent);
    } else {
      cut = !spend(e.reasoning_content, budget);
      if (cut)
        e.content.reset();
      else
        cut = !spend(e.content, budget);
    }
    json::Value delta = json::Value::object();
    if (e.content) delta["content"] = *e.content;
    if (e.reasoning_content) delta["reasoning_content"] = *e.reasoning_content;
    out.text += chunk_event(state, std::move(delta), nullptr, le);
  }
  out.tokens = whole_budget - budget;
  cut = cut || bytes_cut;
  if (unreadable || (fenced && cut)) {
    out.text += failure(kUnreadableOutput);
    return out;
  }
  if (!failed && (!reply || reply->done)) out.text += closing_event(state, cut ? "length" : "stop", le);
  if (!reply || reply->done) out.text += "data: [DONE]" + le + le;
  return out;
}

// The body of a chat or completion request as an object; otherwise none, and
// the answer says why (text that is not JSON in the JSON reader's own words).
std::optional<json::Value> object_body(const Request& req, Answer& a) {
  auto body = parse_body(req);
  if (body && body->is_object()) return body;
  if (body) {
    a.status = 400;
    a.body = error_body(400, "Invalid JSON body", "invalid_request_error");
  } else {
    a.status = 500;
    a.body = error_body(500, unreadable_body_text(req.body()), "server_error");
  }
  return std::nullopt;
}

std::uint64_t answer_tokens(const WrittenAnswer& written) {
  std::uint64_t tokens = 0;
  if (written.reasoning && written.reasoning->is_string())
    tokens += tokens_in(written.reasoning->get_ref<const std::string&>());
  if (written.content.is_string()) tokens += tokens_in(written.content.get_ref<const std::string&>());
  return tokens;
}

void chat_answer(const ServerState& state, const Request& req, const Reply* reply, Answer& a) {
  auto body = object_body(req, a);
  if (!body) return;
  const std::uint64_t prompt = prompt_tokens(*body);
  const std::uint64_t budget = answer_budget(*body, context_tokens(state), prompt);
  const bool json_asked = asks_for_json(*body);
  auto stream = body->find("stream");
  if (stream != body->end() && stream->is_boolean() && stream->get<bool>()) {
    a.content_type = "text/event-stream";
    a.headers.emplace_back("Cache-Control", "no-cache");
    a.chunked = true;
    a.streamed = true;
    // The first event names the role, with no content yet; it goes out as
    // soon as the answer begins.
    a.line_end = reply ? reply->line_end : "\n";
    a.preamble =
        chunk_event(state, json::Value::object({{"content", nullptr}, {"role", "assistant"}}), nullptr, a.line_end);
    StreamText events = sse_text(state, reply, budget, json_asked);
    a.body = std::move(events.text);
    a.footprint = prompt + events.tokens;
    return;
  }
  a.footprint = prompt;
  const auto unreadable = [&a] {
    a.status = 500;
    a.body = error_body(500, kUnreadableOutput, "server_error");
  };
  const bool chatml = state.script.chat_template == ChatTemplate::ChatMl;
  std::optional<WrittenBytes> bytes;
  if (reply && reply->content_bytes) {
    bytes = cut_bytes(*reply->content_bytes, budget);
    if (not_utf8_unreadable(state, reply) && !json::is_valid_utf8(bytes->bytes)) return unreadable();
  }
  const json::Value content = bytes                     ? json::Value(bytes->bytes)
                              : reply && reply->content ? *reply->content
                                                        : json::Value("{}");
  WrittenAnswer written = a.grammar && a.grammar->unbounded_white_space
                              ? run_away(content, budget)
                              : cut_to_budget(reply ? reply->reasoning_content : std::nullopt, content, budget);
  if (bytes && bytes->cut) written.finish_reason = "length";
  const std::uint64_t tokens = answer_tokens(written);
  a.footprint += tokens;
  if (chatml && json_asked && written.finish_reason == "length" && opens_fence(content)) return unreadable();
  // The catalogue model's template reads what is not UTF-8 (a character the
  // limit cut in two among it) as U+FFFD.
  if (written.content.is_string() && !json::is_valid_utf8(written.content.get_ref<const std::string&>()))
    written.content = quorvel::core::unicode::lossy_utf8(written.content.get_ref<const std::string&>());
  json::Value message = json::Value::object();
  message["role"] = "assistant";
  message["content"] = std::move(written.content);
  if (written.reasoning) message["reasoning_content"] = std::move(*written.reasoning);
  json::Value choice = json::Value::object();
  choice["finish_reason"] = written.finish_reason;
  choice["index"] = 0;
  choice["message"] = std::move(message);
  json::Value v = chat_envelope(state, "chat.completion");
  v["choices"] = json::Value::array({std::move(choice)});
  v["timings"] =
      json::Value::object({{"predicted_ms", 1.0}, {"predicted_n", tokens}, {"prompt_ms", 1.0}, {"prompt_n", prompt}});
  v["usage"] = json::Value::object(
      {{"completion_tokens", tokens}, {"prompt_tokens", prompt}, {"total_tokens", prompt + tokens}});
  a.body = compact(v);
}

// A token id for a token text, the same at every call (the stand-in has no
// vocabulary).
std::uint64_t token_id(std::string_view token) {
  std::uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : token) hash = (hash ^ c) * 1099511628211ULL;
  return hash % 151000;
}

// A probability entry as the real server writes it: "id", "token", "bytes"
// and "logprob". A control token ("<|im_end|>" and the like) has no text of
// its own: its token is "" and its bytes [].
json::Value probability_entry(json::Value entry) {
  if (!entry.is_object()) return entry;
  const auto token = entry.find("token");
  if (token == entry.end() || !token->is_string()) return entry;
  std::string text = token->get<std::string>();
  if (!entry.contains("id")) entry["id"] = token_id(text);
  if (text.starts_with("<|") && text.ends_with("|>")) text.clear();
  entry["token"] = text;
  if (!entry.contains("bytes")) {
    json::Value bytes = json::Value::array();
    for (unsigned char c : text) bytes.push_back(static_cast<std::uint64_t>(c));
    entry["bytes"] = std::move(bytes);
  }
  return entry;
}

void completion_answer(const Request& req, const Reply* reply, Answer& a) {
  auto body = object_body(req, a);
  if (!body) return;
  a.footprint = prompt_tokens(*body) + 1;
  json::Value content = reply && reply->content ? *reply->content : json::Value("A");
  json::Value probabilities;
  if (reply && reply->completion_probabilities) {
    probabilities = *reply->completion_probabilities;
  } else {
    json::Value first = json::Value::object();
    first["token"] = content;
    if (reply && reply->probs) first["probs"] = *reply->probs;
    json::Value top = json::Value::array();
    if (reply && reply->top_logprobs) {
      top = *reply->top_logprobs;
    } else if (!(reply && reply->probs)) {
      // The chat template's end token is among the likely ones.
      const std::pair<const char*, double> defaults[] = {{"A", -0.1}, {"B", -2.5}, {"<|im_end|>", -3.2}, {"C", -4.0}};
      for (const auto& [token, logprob] : defaults) {
        json::Value entry = json::Value::object();
        entry["logprob"] = logprob;
        entry["token"] = token;
        top.push_back(std::move(entry));
      }
    }
    if (top.is_array()) {
      for (auto& entry : top) entry = probability_entry(std::move(entry));
      if (!top.empty() && top[0].is_object() && top[0].contains("logprob")) first["logprob"] = top[0]["logprob"];
    }
    if (!(reply && reply->probs && !reply->top_logprobs)) first["top_logprobs"] = std::move(top);
    first = probability_entry(std::move(first));
    probabilities = json::Value::array({std::move(first)});
  }
  json::Value v = json::Value::object();
  v["completion_probabilities"] = std::move(probabilities);
  v["content"] = std::move(content);
  v["stop"] = true;
  v["tokens_predicted"] = 1;
  a.body = compact(v);
}

// A scale as the server keeps it (single precision) and writes it: nine
// digits, 0.7 as 0.699999988.
double as_float32(double scale) {
  char text[32];
  const auto written =
      std::to_chars(text, text + sizeof text, static_cast<float>(scale), std::chars_format::general, 9);
  double out = 0.0;
  std::from_chars(text, written.ptr, out);
  return out;
}

std::string adapter_list(const ServerState& state) {
  std::string out;
  Writer w(out);
  w.begin_array();
  for (std::size_t i = 0; i < state.adapters.size(); ++i) {
    w.begin_object();
    w.key("id");
    w.number(static_cast<std::uint64_t>(i));
    w.key("path");
    w.string(loggable(state.adapters[i].path));
    w.key("scale");
    w.number(as_float32(state.adapters[i].scale));
    w.key("task_name");
    w.string("");
    w.key("prompt_prefix");
    w.string("");
    w.end_object();
  }
  w.end_array();
  return out;
}

// Sets the global scales the way the real server does: every adapter the
// list leaves out goes back to 0, and a list that names an adapter it does
// not hold (an id past the last, a negative one, an entry that is no
// {"id","scale"} pair) leaves every adapter at 0, still with 200. Only a body
// that is not a list is refused.
void set_adapter_scales(ServerState& state, const Request& req, Answer& a) {
  auto body = parse_body(req);
  if (!body || !body->is_array()) {
    a.status = 400;
    a.body = error_body(400, "Request body must be an array", "invalid_request_error");
    return;
  }
  std::vector<double> scales(state.adapters.size(), 0.0);
  bool every_entry_known = true;
  for (const auto& entry : *body) {
    const bool pair = entry.is_object() && entry.contains("id") && entry.contains("scale") &&
                      entry.at("scale").is_number() && entry.at("id").is_number_integer();
    const bool negative = pair && !entry.at("id").is_number_unsigned() && entry.at("id").get<std::int64_t>() < 0;
    if (!pair || negative || entry.at("id").get<std::uint64_t>() >= scales.size()) {
      every_entry_known = false;
      break;
    }
    scales[entry.at("id").get<std::uint64_t>()] = entry.at("scale").get<double>();
  }
  if (!every_entry_known) std::fill(scales.begin(), scales.end(), 0.0);
  for (std::size_t i = 0; i < scales.size(); ++i) state.adapters[i].scale = scales[i];
  a.body = R"({"success":true})";
}

// The adapters a chat or completion request runs with: the request's own
// "lora" list when it names any (the adapters it names at their scales,
// every other one at 0). A request with no list, or an empty one, reuses the
// cached prompt of the request before it, and with it that request's
// adapters; only the first one runs with the global scales. Only those
// whose scale is not 0.
std::vector<std::pair<std::size_t, double>> applied_adapters(const ServerState& state,
                                                             const std::optional<json::Value>& body) {
  const json::Value* own = nullptr;
  if (body && body->is_object()) {
    if (const auto it = body->find("lora"); it != body->end() && it->is_array() && !it->empty()) own = &*it;
  }
  if (own == nullptr && state.last_adapters) return *state.last_adapters;
  std::vector<double> scales;
  for (const Adapter& adapter : state.adapters) scales.push_back(adapter.scale);
  if (own != nullptr) {
    std::fill(scales.begin(), scales.end(), 0.0);
    for (const auto& entry : *own) {
      if (!entry.is_object() || !entry.contains("id") || !entry.at("id").is_number_unsigned()) continue;
      const auto id = entry.at("id").get<std::uint64_t>();
      if (id < scales.size() && entry.contains("scale") && entry.at("scale").is_number())
        scales[id] = entry.at("scale").get<double>();
    }
  }
  std::vector<std::pair<std::size_t, double>> applied;
  for (std::size_t i = 0; i < scales.size(); ++i)
    if (scales[i] != 0.0) applied.emplace_back(i, scales[i]);
  return applied;
}

// The texts of one message role, joined by line feeds: a string content as
// it stands, an array content by its text parts.
std::string message_texts(const json::Value& body, std::string_view role) {
  std::string out;
  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return out;
  auto add = [&out](const std::string& text) {
    if (!out.empty()) out.push_back('\n');
    out += text;
  };
  for (const auto& message : *messages) {
    if (!message.is_object()) continue;
    const auto r = message.find("role");
    if (r == message.end() || !r->is_string() || r->get_ref<const std::string&>() != role) continue;
    const auto content = message.find("content");
    if (content == message.end()) continue;
    if (content->is_string()) {
      add(content->get<std::string>());
    } else if (content->is_array()) {
      for (const auto& part : *content) {
        if (part.is_object() && part.contains("text") && part.at("text").is_string())
          add(part.at("text").get<std::string>());
      }
    }
  }
  return out;
}

// What a rule's condition reads of the request.
std::string field_text(const Request& req, const std::optional<json::Value>& body, Field field) {
  if (field == Field::Body) return req.body();
  if (!body || !body->is_object()) return {};
  switch (field) {
    case Field::System: return message_texts(*body, "system");
    case Field::User: return message_texts(*body, "user");
    case Field::Schema: {
      std::string out;
      for (const char* name : {"response_format", "json_schema"}) {
        if (const auto it = body->find(name); it != body->end()) out += compact(*it) + "\n";
      }
      if (const auto it = body->find("grammar"); it != body->end() && it->is_string()) out += it->get<std::string>();
      return out;
    }
    case Field::Prompt: {
      const auto it = body->find("prompt");
      return it != body->end() && it->is_string() ? it->get<std::string>() : std::string();
    }
    case Field::Body: break;
  }
  return {};
}

bool rule_matches(const Rule& rule, const Request& req, const std::optional<json::Value>& body,
                  const std::string& route) {
  if (rule.route && *rule.route != route) return false;
  for (const auto& [field, texts] : rule.when) {
    const std::string haystack = field_text(req, body, field);
    for (const auto& text : texts) {
      if (haystack.find(text) == std::string::npos) return false;
    }
  }
  return true;
}

const Reply* take_next(std::vector<Reply>& replies, std::size_t& count) {
  std::size_t index = std::min(count, replies.size() - 1);
  ++count;
  return &replies[index];
}

// The answer of the first rule whose conditions hold, else the next of the
// route's list; `rule` names the rule that answered.
const Reply* next_reply(ServerState& state, const Request& req, const std::string& route,
                        std::optional<std::string>& rule) {
  if (!state.script.rules.empty()) {
    const std::optional<json::Value> body = parse_body(req);
    for (std::size_t i = 0; i < state.script.rules.size(); ++i) {
      Rule& candidate = state.script.rules[i];
      if (!rule_matches(candidate, req, body, route)) continue;
      rule = candidate.name;
      return take_next(candidate.replies, state.rule_served[i]);
    }
  }
  auto it = state.script.routes.find(route);
  if (it == state.script.routes.end()) return nullptr;
  return take_next(it->second, state.served[route]);
}

bool loading(const ServerState& state) {
  if (state.script.never_healthy) return true;
  auto elapsed = std::chrono::steady_clock::now() - state.started;
  return elapsed < std::chrono::milliseconds(state.script.loading_ms);
}

// Routes the real server answers without the key.
bool public_route(const Request& req, const std::string& path) {
  return req.method() == http::verb::get &&
         (path == "/health" || path == "/v1/health" || path == "/models" || path == "/v1/models");
}

bool authorized(const ServerState& state, const Request& req) {
  if (!state.options.api_key) return true;
  auto it = req.find(http::field::authorization);
  if (it == req.end()) return false;
  std::string_view given = it->value();
  std::string expected = "Bearer " + *state.options.api_key;
  return given == expected;
}

// The grammar of a chat request, when it has one, checked as the real server
// reads it; a grammar it cannot read is refused before any answer is chosen.
bool refused_grammar(const Request& req, Answer& a) {
  const auto body = parse_body(req);
  if (!body || !body->is_object()) return false;
  const auto grammar = body->find("grammar");
  if (grammar == body->end() || !grammar->is_string()) return false;
  a.grammar = check_grammar(grammar->get_ref<const std::string&>());
  if (!a.grammar->error) return false;
  a.status = 400;
  a.body = error_body(400, "Failed to initialize samplers: failed to parse grammar", "invalid_request_error");
  return true;
}

// A chat or completion request whose prompt does not fit the context is
// refused with the two counts, streamed or not, before any answer is chosen.
bool refused_length(const ServerState& state, const Request& req, Answer& a) {
  const auto body = parse_body(req);
  if (!body || !body->is_object()) return false;
  const std::uint64_t prompt = prompt_tokens(*body);
  const std::uint64_t context = context_tokens(state);
  if (prompt < context) return false;
  a.status = 400;
  a.body.clear();
  // In the real server's order of members.
  Writer w(a.body);
  w.begin_object();
  w.key("error");
  w.begin_object();
  w.key("code");
  w.number(400);
  w.key("type");
  w.string("exceed_context_size_error");
  w.key("message");
  w.string("request (" + std::to_string(prompt) + " tokens) exceeds the available context size (" +
           std::to_string(context) + " tokens), try increasing it");
  w.key("n_prompt_tokens");
  w.number(prompt);
  w.key("n_ctx");
  w.number(context);
  w.end_object();
  w.end_object();
  return true;
}

// Why the real server's converter could not make a grammar of a schema: a
// type it does not know, or a reference it cannot find; none when it can.
std::optional<std::string> unconvertible(const json::Value& schema, const json::Value& root, int depth = 0) {
  if (depth > 64 || !schema.is_object()) return std::nullopt;
  static constexpr std::string_view kTypes[] = {"string", "number", "integer", "boolean", "object", "array", "null"};
  const auto known_type = [](const json::Value& type) {
    return type.is_string() &&
           std::find(std::begin(kTypes), std::end(kTypes), type.get_ref<const std::string&>()) != std::end(kTypes);
  };
  if (const auto type = schema.find("type"); type != schema.end()) {
    const bool ok = type->is_array() ? std::all_of(type->begin(), type->end(), known_type) : known_type(*type);
    if (!ok) return "Unrecognized schema: " + compact(schema);
  }
  if (const auto ref = schema.find("$ref"); ref != schema.end()) {
    const std::string target = ref->is_string() ? ref->get<std::string>() : std::string();
    const json::Value* at = nullptr;
    if (target.starts_with("#")) {
      try {
        const json::Value::json_pointer pointer(target.substr(1));
        if (root.contains(pointer)) at = &root.at(pointer);
      } catch (const nlohmann::json::exception&) {
      }
    }
    if (at == nullptr) return "Error resolving ref " + target + ": not found";
  }
  for (const char* key : {"properties", "$defs", "definitions"}) {
    if (const auto members = schema.find(key); members != schema.end() && members->is_object())
      for (const auto& [name, child] : members->items())
        if (auto why = unconvertible(child, root, depth + 1)) return why;
  }
  for (const char* key : {"anyOf", "oneOf", "allOf", "prefixItems"}) {
    if (const auto list = schema.find(key); list != schema.end() && list->is_array())
      for (const json::Value& child : *list)
        if (auto why = unconvertible(child, root, depth + 1)) return why;
  }
  for (const char* key : {"items", "additionalProperties"}) {
    if (const auto child = schema.find(key); child != schema.end())
      if (auto why = unconvertible(*child, root, depth + 1)) return why;
  }
  return std::nullopt;
}

// A chat request whose JSON schema the real server cannot turn into a
// grammar is refused before any answer is chosen.
bool refused_schema(const Request& req, Answer& a) {
  const auto body = parse_body(req);
  if (!body || !body->is_object()) return false;
  const json::Value* schema = nullptr;
  if (const auto format = body->find("response_format"); format != body->end() && format->is_object()) {
    if (const auto inner = format->find("json_schema"); inner != format->end() && inner->is_object()) {
      if (const auto it = inner->find("schema"); it != inner->end()) schema = &*it;
    } else if (const auto it = format->find("schema"); it != format->end()) {
      schema = &*it;
    }
  }
  if (const auto it = body->find("json_schema"); schema == nullptr && it != body->end()) schema = &*it;
  if (schema == nullptr) return false;
  const auto why = unconvertible(*schema, *schema);
  if (!why) return false;
  a.status = 400;
  a.body = error_body(400, "Unable to generate parser for this template. JSON schema conversion failed: " + *why,
                      "invalid_request_error");
  return true;
}

// What GET /props tells of the server.
std::string server_properties(const ServerState& state) {
  json::Value props = json::Value::object();
  props["build_info"] = system_fingerprint(state);
  props["default_generation_settings"] = json::Value::object({{"n_ctx", context_tokens(state)}});
  props["model_path"] = loggable(state.options.model);
  props["total_slots"] = kSlots;
  return compact(props);
}

// What GET /v1/models lists: the one model, named by its path.
std::string model_list(const ServerState& state) {
  json::Value model = json::Value::object(
      {{"created", 0}, {"id", loggable(state.options.model)}, {"object", "model"}, {"owned_by", "llamacpp"}});
  return compact(json::Value::object({{"data", json::Value::array({std::move(model)})}, {"object", "list"}}));
}

void answer_route(ServerState& state, const Request& req, const std::string& route, Answer& a) {
  const bool model_route = route == "POST /v1/chat/completions" || route == "POST /completion";
  if (model_route) {
    if (const auto body = parse_body(req); body && body->is_object()) a.prompt_tokens = prompt_tokens(*body);
  }
  if (route == "POST /v1/chat/completions" && refused_grammar(req, a)) return;
  if (route == "POST /v1/chat/completions" && refused_schema(req, a)) return;
  if (model_route && refused_length(state, req, a)) return;
  const Reply* reply = next_reply(state, req, route, a.rule);
  if (reply) {
    a.status = reply->status.value_or(200);
    a.delay_ms = reply->delay_ms;
    a.drop = reply->drop;
    a.exit_code = reply->exit_code;
    a.headers = reply->headers;
    a.split_at = reply->split_at;
    a.chunk_bytes = reply->chunk_bytes;
    a.chunk_delay_ms = reply->chunk_delay_ms;
    a.drop_after_bytes = reply->drop_after_bytes;
  }
  if (model_route) {
    a.adapters = applied_adapters(state, parse_body(req));
    state.last_adapters = a.adapters;
  }
  if (reply && reply->body) {
    a.body = *reply->body;
  } else if (reply && reply->json) {
    a.body = compact(*reply->json);
  } else if (!is_2xx(*a.status)) {
    a.body = scripted_error_body(*a.status);
  } else if (route == "GET /health" || route == "GET /v1/health") {
    a.body = R"({"status":"ok"})";
  } else if (route == "POST /v1/chat/completions") {
    chat_answer(state, req, reply, a);
  } else if (route == "POST /completion") {
    completion_answer(req, reply, a);
  } else if (route == "GET /lora-adapters") {
    a.body = adapter_list(state);
  } else if (route == "GET /props") {
    a.body = server_properties(state);
  } else if (route == "GET /v1/models" || route == "GET /models") {
    a.body = model_list(state);
  } else if (route == "POST /lora-adapters") {
    set_adapter_scales(state, req, a);
  } else if (reply) {
    a.body = "{}";
  } else {
    a.status = 404;
    a.body = error_body(404, "File Not Found", "not_found_error");
  }
  if (reply && reply->content_type) a.content_type = *reply->content_type;
  if (reply && reply->chunked) a.chunked = *reply->chunked;
  if (a.drop || a.exit_code) a.status.reset();
  a.generates = model_route && a.status && is_2xx(*a.status);
}

void log_request(const ServerState& state, const Request& req, const std::string& path, const Answer& a) {
  json::Value headers = json::Value::object();
  for (const auto& field : req) {
    std::string name(field.name_string());
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    std::string value = loggable(field.value());
    auto it = headers.find(name);
    if (it != headers.end()) {
      *it = it->get<std::string>() + ", " + value;
    } else {
      headers[name] = std::move(value);
    }
  }
  std::string line;
  Writer w(line);
  w.begin_object();
  w.key("kind");
  w.string("request");
  w.key("seq");
  w.number(state.seq);
  w.key("method");
  w.string(loggable(req.method_string()));
  w.key("target");
  w.string(loggable(req.target()));
  w.key("path");
  w.string(loggable(path));
  w.key("headers");
  w.value(headers);
  if (json::is_valid_utf8(req.body())) {
    w.key("body");
    w.string(req.body());
  } else {
    w.key("body_hex");
    w.string(hex(req.body()));
  }
  w.key("status");
  if (a.status)
    w.number(*a.status);
  else
    w.null();
  w.key("rule");
  if (a.rule)
    w.string(loggable(*a.rule));
  else
    w.null();
  if (a.grammar) {
    w.key("grammar");
    w.string(a.grammar->error                   ? loggable(*a.grammar->error)
             : a.grammar->unbounded_white_space ? "unbounded white space"
                                                : "ok");
  }
  if (a.prompt_tokens) {
    w.key("prompt_tokens");
    w.number(*a.prompt_tokens);
  }
  if (a.adapters) {
    w.key("adapters");
    w.begin_array();
    for (const auto& [id, scale] : *a.adapters) {
      w.begin_object();
      w.key("id");
      w.number(static_cast<std::uint64_t>(id));
      w.key("scale");
      w.number(scale);
      w.end_object();
    }
    w.end_array();
  }
  w.end_object();
  write_line(state, std::move(line));
}

Answer handle(ServerState& state, const Request& req) {
  ++state.seq;
  Answer a;
  a.seq = state.seq;
  std::string target(req.target());
  std::string path = target.substr(0, target.find('?'));
  if (!public_route(req, path) && !authorized(state, req)) {
    a.status = 401;
    a.body = error_body(401, "Invalid API Key", "authentication_error");
  } else if (loading(state)) {
    a.status = 503;
    a.body = error_body(503, "Loading model", "unavailable_error");
  } else {
    answer_route(state, req, std::string(req.method_string()) + " " + path, a);
  }
  log_request(state, req, path, a);
  return a;
}

// ---- the connection -----------------------------------------------------

// A line for what became of a request after its line was written: the
// client went away before its answer, the shared cache ran out while it was
// answered, or a stop signal stopped its answer.
void log_end(const ServerState& state, std::uint64_t seq, std::string_view how) {
  std::string line;
  Writer w(line);
  w.begin_object();
  w.key("kind");
  w.string("end");
  w.key("seq");
  w.number(seq);
  w.key("how");
  w.string(how);
  w.end_object();
  write_line(state, std::move(line));
}

enum class Waited { Elapsed, Stopped, ClientGone };

// Whether the peer has closed its side: the socket reads as ready with
// nothing to read.
bool peer_closed(tcp::socket& socket) {
  char byte = 0;
  const ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Waits `ms`, seeing a client that goes away and, with `stop_ends_it`, a
// stop signal within a few milliseconds: the model stops writing for either,
// as the real server stops a generation whose client has gone. The client is
// seen at once, or, with `peer_look_ms`, only when it is looked for, that
// often.
net::awaitable<Waited> wait_for(tcp::socket& socket, const ServerState& state, int ms, bool stop_ends_it,
                                int peer_look_ms = 0) {
  using namespace net::experimental::awaitable_operators;
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  const auto look_every = std::chrono::milliseconds(peer_look_ms);
  auto next_look = Clock::now() + look_every;
  net::steady_timer timer(co_await net::this_coro::executor);
  bool watch_peer = true;
  for (;;) {
    if (stop_ends_it && state.stopping) co_return Waited::Stopped;
    const auto now = Clock::now();
    if (now >= until) co_return Waited::Elapsed;
    timer.expires_after(std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
    if (peer_look_ms > 0) {
      if (now >= next_look) {
        if (peer_closed(socket)) co_return Waited::ClientGone;
        next_look = now + look_every;
      }
      timer.expires_after(std::min<Clock::duration>(
          {until - now, next_look - now, Clock::duration(std::chrono::milliseconds(20))}));
      co_await timer.async_wait(net::use_awaitable);
      continue;
    }
    if (!watch_peer) {
      co_await timer.async_wait(net::use_awaitable);
      continue;
    }
    const auto which = co_await (timer.async_wait(net::use_awaitable) ||
                                 socket.async_wait(tcp::socket::wait_read, net::use_awaitable));
    if (which.index() == 1) {
      if (peer_closed(socket)) co_return Waited::ClientGone;
      // The client sent its next request ahead; it is read in its turn.
      watch_peer = false;
    }
  }
}

net::awaitable<void> sleep_ms(int ms) {
  net::steady_timer timer(co_await net::this_coro::executor);
  timer.expires_after(std::chrono::milliseconds(ms));
  co_await timer.async_wait(net::use_awaitable);
}

std::vector<std::string_view> pieces_of(const Answer& a) {
  std::vector<std::string_view> pieces;
  std::string_view body = a.body;
  std::size_t from = 0;
  auto cut = [&](std::size_t at) {
    if (at <= from || at >= body.size()) return;
    pieces.push_back(body.substr(from, at - from));
    from = at;
  };
  if (a.chunk_bytes > 0) {
    for (std::size_t at = a.chunk_bytes; at < body.size(); at += a.chunk_bytes) cut(at);
  } else {
    for (std::size_t at : a.split_at) cut(at);
  }
  if (from < body.size()) pieces.push_back(body.substr(from));
  return pieces;
}

net::awaitable<void> write_piece(tcp::socket& socket, const Answer& a, std::string_view piece) {
  if (a.chunked)
    co_await net::async_write(socket, http::make_chunk(net::buffer(piece)), net::use_awaitable);
  else
    co_await net::async_write(socket, net::buffer(piece), net::use_awaitable);
}

net::awaitable<void> write_head(tcp::socket& socket, const Answer& a, unsigned version, bool keep) {
  http::response<http::empty_body> res;
  res.version(version);
  res.result(static_cast<unsigned>(*a.status));
  res.set(http::field::server, "fake-llama-server");
  res.set(http::field::content_type, a.content_type);
  for (const auto& [name, value] : a.headers) res.set(name, value);
  res.keep_alive(keep);
  if (a.chunked)
    res.chunked(true);
  else
    res.content_length(a.preamble.size() + a.body.size());
  http::response_serializer<http::empty_body> serializer{res};
  co_await http::async_write_header(socket, serializer, net::use_awaitable);
}

// A model answer under way when a stop signal came: a stream stops and its
// connection is held open, with a ping now and then (no finish, no end
// marker); any other gets no answer at all. It ends when the client goes
// away, or with the server: a build that ends its held streams pings them
// once, all together, and ends (run_server).
net::awaitable<void> hold(tcp::socket& socket, ServerState& state, const Answer& a, bool head_sent,
                          unsigned version) {
  log_end(state, a.seq, "stopped by a signal");
  if (a.streamed && !head_sent) {
    co_await write_head(socket, a, version, false);
    co_await write_piece(socket, a, a.preamble);
  }
  const std::string ping = ":" + a.line_end + a.line_end;
  if (ends_held_streams(state.script)) {
    if (a.streamed) {
      state.held_pings[a.seq] = [&socket, &a, ping] {
        boost::system::error_code ignored;
        if (a.chunked)
          net::write(socket, http::make_chunk(net::buffer(ping)), ignored);
        else
          net::write(socket, net::buffer(ping), ignored);
      };
    }
    for (;;) {
      const Waited waited = co_await wait_for(socket, state, state.script.held_ping_ms, false);
      if (waited != Waited::ClientGone) continue;
      state.held_pings.erase(a.seq);
      co_return;
    }
  }
  for (;;) {
    const Waited waited = co_await wait_for(socket, state, state.script.held_ping_ms, false);
    if (waited == Waited::ClientGone) co_return;
    if (a.streamed) co_await write_piece(socket, a, ping);
  }
}

// How often the answer looks whether its client is still there: a stream at
// once, a request that is not streamed, in the builds that do so, only now
// and then.
int peer_look_ms(const ServerState& state, const Answer& a) {
  if (a.streamed || !a.generates || !ends_held_streams(state.script)) return 0;
  return state.script.plain_cancel_ms;
}

// Sends the answer; false when the connection must close afterwards.
net::awaitable<bool> send_answer(tcp::socket& socket, Answer a, unsigned version, bool keep_alive, ServerState& state) {
  if (a.delay_ms > 0) {
    const Waited waited = co_await wait_for(socket, state, a.delay_ms, a.generates, peer_look_ms(state, a));
    if (waited == Waited::ClientGone) {
      log_end(state, a.seq, "client gone");
      co_return false;
    }
  }
  if (a.exit_code) std::_Exit(*a.exit_code);
  if (a.drop) co_return false;
  if (a.generates && state.stopping) {
    co_await hold(socket, state, a, false, version);
    co_return false;
  }
  if (a.generates && !a.streamed && out_of_cache(state, a.seq)) {
    a.status = 500;
    a.body = error_body(500, kContextExceeded, "server_error");
    log_end(state, a.seq, kContextExceeded);
  }

  const bool keep = keep_alive && !a.drop_after_bytes;
  co_await write_head(socket, a, version, keep);
  const std::size_t limit = a.drop_after_bytes.value_or(std::numeric_limits<std::size_t>::max());
  if (!a.preamble.empty() && limit > 0) co_await write_piece(socket, a, a.preamble);
  std::size_t sent = 0;
  auto pieces = pieces_of(a);
  for (std::size_t i = 0; i < pieces.size() && sent < limit; ++i) {
    if (i > 0 && a.chunk_delay_ms > 0) {
      const Waited waited = co_await wait_for(socket, state, a.chunk_delay_ms, a.generates, peer_look_ms(state, a));
      if (waited == Waited::ClientGone) {
        log_end(state, a.seq, "client gone");
        co_return false;
      }
    }
    if (a.generates && a.streamed && state.stopping) {
      co_await hold(socket, state, a, true, version);
      co_return false;
    }
    if (a.generates && a.streamed && out_of_cache(state, a.seq)) {
      // The slots share one cache: when the requests being answered need
      // more than it holds, each stream ends with the error as an event.
      json::Value wrapped = json::Value::object({{"error", error_object(kContextExceeded)}});
      co_await write_piece(socket, a, "data: " + compact(wrapped) + a.line_end + a.line_end);
      log_end(state, a.seq, kContextExceeded);
      break;
    }
    std::string_view part = pieces[i].substr(0, std::min(pieces[i].size(), limit - sent));
    if (part.empty()) break;
    co_await write_piece(socket, a, part);
    sent += part.size();
  }
  if (a.drop_after_bytes) co_return false;
  if (a.chunked) co_await net::async_write(socket, http::make_chunk_last(), net::use_awaitable);
  co_return keep;
}

// Counts one request as under way for as long as it lives.
struct Busy {
  explicit Busy(ServerState& s) : state(s) { ++state.busy; }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  ~Busy() { --state.busy; }
  ServerState& state;
};

// What one request holds of the cache the slots share while it is answered.
struct CacheHold {
  CacheHold(ServerState& s, const Answer& a) : state(s), seq(a.seq), tokens(a.footprint) {
    state.cache_in_use += tokens;
    state.cache_holders.insert(seq);
  }
  CacheHold(const CacheHold&) = delete;
  CacheHold& operator=(const CacheHold&) = delete;
  ~CacheHold() {
    state.cache_in_use -= tokens;
    state.cache_holders.erase(seq);
    state.out_of_cache.erase(seq);
  }
  ServerState& state;
  std::uint64_t seq;
  std::uint64_t tokens;
};

net::awaitable<void> session(tcp::socket socket, ServerState& state) {
  beast::flat_buffer buffer;
  try {
    while (!state.stopping) {
      http::request_parser<http::string_body> parser;
      parser.header_limit(kMaxHeaderBytes);
      parser.body_limit(kMaxBodyBytes);
      co_await http::async_read_header(socket, buffer, parser, net::use_awaitable);
      auto expect = parser.get().find(http::field::expect);
      if (expect != parser.get().end() && beast::iequals(expect->value(), "100-continue")) {
        http::response<http::empty_body> cont{http::status::continue_, parser.get().version()};
        co_await http::async_write(socket, cont, net::use_awaitable);
      }
      co_await http::async_read(socket, buffer, parser, net::use_awaitable);
      if (state.stopping) break;
      Request req = parser.release();
      const Busy busy(state);
      Answer answer = handle(state, req);
      const CacheHold cache(state, answer);
      const bool keep =
          co_await send_answer(socket, std::move(answer), req.version(), req.keep_alive() && !state.stopping, state);
      if (!keep) break;
    }
  } catch (const std::exception&) {
    // The peer went away or sent something that is not HTTP: end quietly.
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

net::awaitable<void> accept_loop(tcp::acceptor& acceptor, ServerState& state) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(net::as_tuple(net::use_awaitable));
    if (ec == net::error::operation_aborted) co_return;
    if (ec) {
      // Out of descriptors or similar: try again shortly.
      co_await sleep_ms(10);
      continue;
    }
    net::co_spawn(acceptor.get_executor(), session(std::move(socket), state), net::detached);
  }
}

}  // namespace

bool open_log(ServerState& state) {
  if (!state.options.log_path) return true;
  state.log_fd = ::open(state.options.log_path->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  return state.log_fd >= 0;
}

void log_start(const ServerState& state) {
  std::string line;
  Writer w(line);
  w.begin_object();
  w.key("kind");
  w.string("start");
  w.key("pid");
  w.number(static_cast<std::int64_t>(::getpid()));
  w.key("args");
  w.begin_array();
  for (const auto& arg : state.options.args) w.string(loggable(arg));
  w.end_array();
  w.end_object();
  write_line(state, std::move(line));
}

namespace {

void log_signal(const ServerState& state, const char* name) {
  std::string line;
  Writer w(line);
  w.begin_object();
  w.key("kind");
  w.string("signal");
  w.key("pid");
  w.number(static_cast<std::int64_t>(::getpid()));
  w.key("signal");
  w.string(name);
  w.key("busy");
  w.number(static_cast<std::uint64_t>(state.busy));
  w.end_object();
  write_line(state, std::move(line));
}

}  // namespace

void log_version_probe(const ServerState& state, const char* kind) {
  std::string line;
  Writer w(line);
  w.begin_object();
  w.key("kind");
  w.string(kind);
  w.key("pid");
  w.number(static_cast<std::int64_t>(::getpid()));
  w.end_object();
  write_line(state, std::move(line));
}

int run_server(ServerState& state) {
  std::signal(SIGPIPE, SIG_IGN);
  // --lora-init-without-apply only keeps the adapters out of the context the
  // server makes at start: their global scales read 1.0 all the same, and a
  // request without a list of its own gets them.
  for (const auto& path : state.options.loras) state.adapters.push_back({path, 1.0});

  net::io_context ioc{1};
  boost::system::error_code ec;
  auto address = net::ip::make_address(state.options.host, ec);
  if (ec) {
    std::fprintf(stderr, "error: invalid host %s\n", state.options.host.c_str());
    return 1;
  }
  tcp::endpoint endpoint{address, state.options.port};
  tcp::acceptor acceptor{ioc};
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::fprintf(stderr, "main: couldn't bind HTTP server socket, hostname: %s, port: %u\n", state.options.host.c_str(),
                 static_cast<unsigned>(state.options.port));
    return 1;
  }
  state.started = std::chrono::steady_clock::now();

  net::signal_set signals(ioc, SIGTERM, SIGINT);
  net::steady_timer held_end(ioc);
  std::function<void(const boost::system::error_code&, int)> on_signal;
  on_signal = [&](const boost::system::error_code& error, int number) {
    if (error) return;
    if (state.stopping) {
      ioc.stop();
      return;
    }
    state.stopping = true;
    log_signal(state, number == SIGINT ? "INT" : "TERM");
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (state.busy == 0) {
      ioc.stop();
      return;
    }
    // Answers under way are stopped and held. Current builds end once the
    // held streams had their first ping; earlier ones do not end by
    // themselves.
    if (ends_held_streams(state.script)) {
      held_end.expires_after(std::chrono::milliseconds(state.script.held_ping_ms));
      held_end.async_wait([&](const boost::system::error_code& timer_error) {
        if (timer_error) return;
        for (auto& [seq, ping] : state.held_pings) ping();
        ioc.stop();
      });
    }
    signals.async_wait(on_signal);
  };
  signals.async_wait(on_signal);

  net::steady_timer exit_timer(ioc);
  if (state.script.exit_code) {
    exit_timer.expires_after(std::chrono::milliseconds(state.script.exit_after_ms));
    exit_timer.async_wait([&](const boost::system::error_code& error) {
      if (error) return;
      if (!state.script.stderr_text.empty()) std::fprintf(stderr, "%s\n", state.script.stderr_text.c_str());
      std::fflush(stderr);
      std::_Exit(*state.script.exit_code);
    });
  }

  net::co_spawn(ioc, accept_loop(acceptor, state), net::detached);
  ioc.run();
  return 0;
}

}  // namespace fake_llama
