#pragma once
// The HTTP side of the stand-in: one coroutine per connection on a single
// thread, answers chosen by the script or by the routes' own behaviour, and a
// log line for every request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "config.hpp"

namespace fake_llama {

struct Adapter {
  std::string path;
  double scale = 0.0;
};

struct ServerState {
  Options options;
  Script script;
  std::chrono::steady_clock::time_point started;
  std::map<std::string, std::size_t> served;       // requests each scripted route has answered
  std::map<std::size_t, std::size_t> rule_served;  // the same for each rule, by its index
  std::vector<Adapter> adapters;
  // The adapters the last chat or completion request ran with: its cache is
  // what a request that names none (or an empty list) reuses.
  std::optional<std::vector<std::pair<std::size_t, double>>> last_adapters;
  // Tokens the requests being answered hold in the one cache all slots
  // share (prompt and answer each), and which requests hold them (by seq).
  // When they need more than it holds, every one of them fails.
  std::uint64_t cache_in_use = 0;
  std::set<std::uint64_t> cache_holders;
  std::set<std::uint64_t> out_of_cache;
  int log_fd = -1;
  std::uint64_t seq = 0;
  // Requests read and not answered yet. After a SIGTERM (or SIGINT) the
  // server takes no new ones. With none under way it ends at once; with some
  // it stops their answers (a stream is held open with a ping now and then,
  // a request that is not streamed gets nothing). Builds from
  // kFirstBuildEndingHeldStreams on end once the held streams had their first
  // ping; earlier ones never end by itself. A second signal ends it at once.
  std::size_t busy = 0;
  bool stopping = false;
  // The streams held after a stop signal, by seq: each writes its ping when
  // called. A build that ends its held streams calls them all and ends.
  std::map<std::uint64_t, std::function<void()>> held_pings;
};

// Opens the log for appending (whole lines, so several processes may share
// it); false when it cannot be opened.
bool open_log(ServerState& state);
// The first line every launch writes: its arguments and process id.
void log_start(const ServerState& state);
// The line of a launch that only tells its version or its usage
// ("version", "help").
void log_version_probe(const ServerState& state, const char* kind);

// Binds and serves until SIGTERM or SIGINT; answers the exit code.
int run_server(ServerState& state);

}  // namespace fake_llama
