// The model side's state: where the server is, the readiness probe, the
// settings and what model requests and decisions are given.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "llama_http/model_http.hpp"
#include "quorvel/core/json.hpp"
#include "quorvel/core/runtime.hpp"
#include "quorvel/core/system_event.hpp"
#include "quorvel/core/unicode.hpp"
#include "quorvel/engine/engine_service.hpp"

namespace quorvel::engine {

namespace http = core::http;

namespace {

constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

// One model request (or decision) under way, as the sidecar counts it.
struct SidecarHold final : InFlightRequest {
  explicit SidecarHold(SidecarRequestGuard g) : guard(std::move(g)) {}
  SidecarRequestGuard guard;
};

const SidecarRequestGuard* guard_of(const InFlightRequest* own) {
  const auto* hold = dynamic_cast<const SidecarHold*>(own);
  return hold != nullptr ? &hold->guard : nullptr;
}

// "http://" or "https://", in any case.
bool web_address(std::string_view url) {
  std::string head(url.substr(0, 8));
  for (char& c : head)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return head.starts_with("http://") || head.starts_with("https://");
}

// The port of "http://127.0.0.1:<port>" exactly, the port in plain decimal
// (no sign, no leading zero), when it is one.
std::optional<std::uint16_t> managed_form_port(std::string_view url) {
  if (!url.starts_with(kLoopbackPrefix)) return std::nullopt;
  const auto port = core::json::parse_uint64(url.substr(kLoopbackPrefix.size()));
  if (!port || *port == 0 || *port > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

}  // namespace

LlamaCppHttpEngine::LlamaCppHttpEngine(SidecarManager sidecar, std::chrono::milliseconds health_timeout,
                                       std::chrono::milliseconds request_timeout)
    : sidecar_(std::move(sidecar)), health_timeout_(health_timeout), request_timeout_(request_timeout) {}

boost::asio::awaitable<bool> LlamaCppHttpEngine::start_and_probe() {
  // Nobody stops it but the program's end.
  static const std::atomic<bool> never{false};
  auto probing = start_and_probe(never);
  const bool ready = co_await std::move(probing);
  co_return ready;
}

namespace {

namespace asio = boost::asio;

// How soon a wait for the server's start first looks again at the start and
// at the stop, and how long it waits at most between two looks: a start that
// has nothing to do costs a millisecond or two, a stop is seen within 20.
constexpr auto kFirstStartLook = std::chrono::milliseconds(1);
constexpr auto kLongestStartLook = std::chrono::milliseconds(20);

// Set once a start run on its own has ended, however it ended.
struct StartEnded {
  std::atomic<bool> ended{false};
};

struct MarkEnded {
  ~MarkEnded() { watch->ended.store(true); }
  std::shared_ptr<StartEnded> watch;
};

// The start, on its own: a caller that stops waiting for it takes it from no
// one else who waits on it. The manager it holds keeps the server's state
// alive until it ends.
asio::awaitable<void> run_start(SidecarManager manager, std::shared_ptr<StartEnded> watch) {
  const MarkEnded mark{std::move(watch)};
  auto task = engine::start_sidecar(std::move(manager));
  (void)co_await std::move(task);
}

// Why the server at `url` is not ready, from what its health check met.
std::string health_problem(std::string_view url, std::optional<int> status, const http::Error* failure) {
  const std::string at(url);
  if (status) {
    const std::string_view reason = http::reason_phrase(*status);
    std::string answered = "The server at " + at + " answered its health check with " + std::to_string(*status) +
                           (reason.empty() ? "" : " " + std::string(reason));
    if (*status == 503) return answered + ": it is still loading its model, or busy.";
    return answered + ": it does not answer as llama-server does.";
  }
  if (failure == nullptr) return "The server at " + at + " gave no answer to its health check.";
  switch (failure->kind) {
    case http::ErrorKind::Connect:
      return "Nothing answered at " + at + ": no server is listening there, or this computer cannot reach it.";
    case http::ErrorKind::ConnectTimeout:
    case http::ErrorKind::Timeout:
    case http::ErrorKind::TooSlow: return "The server at " + at + " did not answer its health check in time.";
    case http::ErrorKind::InvalidUrl:
    case http::ErrorKind::UnsupportedScheme: return at + " is not an address Quorvel can ask.";
    case http::ErrorKind::Tls: return "A secure connection to " + at + " could not be made: " + failure->message + ".";
    default: return "The server at " + at + " could not be asked: " + failure->message + ".";
  }
}

}  // namespace

boost::asio::awaitable<LlamaCppHttpEngine::ServerHealth> LlamaCppHttpEngine::start_and_check() {
  // At the program's end no server is started, and none is asked.
  if (closing_.load()) co_return ServerHealth{};
  // A start that fails shows as a failed probe.
  (void)co_await engine::start_sidecar(sidecar_);
  auto probing = probe_health();
  ServerHealth health = co_await std::move(probing);
  co_return health;
}

boost::asio::awaitable<bool> LlamaCppHttpEngine::start_and_probe(const std::atomic<bool>& stop) {
  // Work that was stopped waits for no server to start.
  if (stop.load() || closing_.load()) co_return false;
  auto watch = std::make_shared<StartEnded>();
  auto start = run_start(sidecar_, watch);
  asio::co_spawn(core::runtime(), std::move(start), asio::detached);
  asio::steady_timer timer(co_await asio::this_coro::executor);
  auto look = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kFirstStartLook);
  // The program's end waits for no start either: what waits is answered
  // with the end's stop.
  while (!watch->ended.load()) {
    if (stop.load() || closing_.load()) co_return false;
    timer.expires_after(look);
    auto wait_task = timer.async_wait(asio::use_awaitable);
    co_await std::move(wait_task);
    look = std::min<std::chrono::steady_clock::duration>(look * 2, kLongestStartLook);
  }
  if (stop.load() || closing_.load()) co_return false;
  auto probing = probe_health();
  const ServerHealth health = co_await std::move(probing);
  co_return health.ready;
}

boost::asio::awaitable<LlamaCppHttpEngine::ServerHealth> LlamaCppHttpEngine::probe_health() {
  const ModelEndpoint endpoint = model_endpoint();
  const auto timeout = health_timeout_;
  // Captures by reference only: g++ 12 may destroy a by-value capture of a
  // lambda handed to co_await twice.
  auto checking = core::spawn_blocking([&endpoint, &timeout] {
    http::Request request = detail::model_request(endpoint, http::Method::Get, "/health", {}, timeout, 64 * 1024);
    // The answer's status decides; its body is never read.
    std::optional<int> status;
    request.on_head = [&status](const http::Response& head) {
      status = head.status;
      return false;
    };
    const auto response = http::send(request);
    if (!status && response) status = response->status;
    ServerHealth found;
    found.ready = status.has_value() && *status >= 200 && *status <= 299;
    if (!found.ready)
      found.problem = health_problem(endpoint.base_url, status, response ? nullptr : &response.error());
    return found;
  });
  ServerHealth health = co_await std::move(checking);
  co_return health;
}

std::string LlamaCppHttpEngine::llama_base_url() const {
  {
    std::shared_lock lock(url_lock_);
    if (url_) return *url_;
  }
  return std::string(kLoopbackPrefix) + std::to_string(current_port(sidecar_));
}

bool LlamaCppHttpEngine::set_llama_server_url(std::string url) {
  std::string text(core::unicode::trim(url));
  while (!text.empty() && text.back() == '/') text.pop_back();

  std::unique_lock lock(url_lock_);
  if (text.empty()) {
    url_.reset();
    sidecar_.set_external_server(false);
    return true;
  }
  // The managed server's own address is never an outside server, also when
  // it was read before a restart moved the server to another port.
  if (const auto port = managed_form_port(text); port && held_managed_port(sidecar_, *port)) {
    url_.reset();
    sidecar_.set_external_server(false);
    return true;
  }
  if (!web_address(text)) return false;
  url_ = std::move(text);
  sidecar_.set_external_server(true);
  return true;
}

void LlamaCppHttpEngine::set_thinking_mode(bool on) { thinking_.store(on); }

bool LlamaCppHttpEngine::thinking_mode_enabled() { return thinking_.load(); }

void LlamaCppHttpEngine::set_event_sender(core::EventBus events) {
  std::unique_lock lock(events_lock_);
  events_ = std::move(events);
}

std::optional<core::EventBus> LlamaCppHttpEngine::events() {
  std::shared_lock lock(events_lock_);
  return events_;
}

void LlamaCppHttpEngine::report_build_progress(std::string_view app_id, std::uint32_t done, std::uint32_t total,
                                               std::string_view label) const {
  std::optional<core::EventBus> bus;
  {
    std::shared_lock lock(events_lock_);
    bus = events_;
  }
  if (!bus) return;
  core::publish_event(*bus, core::events::BuildProgress{std::string(app_id), done, total, std::string(label)});
}

boost::asio::awaitable<void> LlamaCppHttpEngine::ensure_server(const InFlightRequest* own) {
  if (closing_.load()) co_return;
  (void)co_await engine::start_sidecar(sidecar_, guard_of(own));
}

void LlamaCppHttpEngine::start_sidecar(const InFlightRequest* own) {
  // Decisions run on the blocking pool, where waiting for the start is fine;
  // a runtime thread must never block on it, so there the start is skipped
  // and the decision's own request shows whether a server answers.
  if (core::on_runtime_thread() || closing_.load()) return;
  (void)core::block_on(engine::start_sidecar(sidecar_, guard_of(own)));
}

ModelEndpoint LlamaCppHttpEngine::model_endpoint() {
  {
    std::shared_lock lock(url_lock_);
    // An outside server never gets the run's key.
    if (url_) return {*url_, std::string(), request_timeout_};
  }
  return {std::string(kLoopbackPrefix) + std::to_string(current_port(sidecar_)), sidecar_.server_key(),
          request_timeout_};
}

void LlamaCppHttpEngine::store_last_use(std::uint64_t unix_seconds) {
  // The cell belongs to the sidecar; a stamp now is what every caller means.
  (void)unix_seconds;
  stamp_last_use(sidecar_);
}

std::unique_ptr<InFlightRequest> LlamaCppHttpEngine::begin_request() {
  return std::make_unique<SidecarHold>(sidecar_.begin_request());
}

bool LlamaCppHttpEngine::stop_all_requests(std::chrono::milliseconds within) {
  closing_.store(true);
  // A stopped exchange ends within the HTTP client's look at its caller
  // (50 ms); its request then fails and lets go of its hold.
  constexpr auto kLook = std::chrono::milliseconds(5);
  const auto until = std::chrono::steady_clock::now() + within;
  while (sidecar_.requests_in_flight() > 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(kLook);
  }
  return true;
}

}  // namespace quorvel::engine
