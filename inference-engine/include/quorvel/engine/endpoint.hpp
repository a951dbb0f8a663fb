#pragma once
// Where a request to the model server goes, the bearer key it carries and how
// long one answer may take.

#include <chrono>
#include <cstdint>
#include <string>

namespace quorvel::engine {

// The whole-exchange limit of a chat or completion request: the model may
// think for a long time, so only a stalled server is cut off.
inline constexpr std::chrono::milliseconds kModelRequestTimeout = std::chrono::seconds(1800);

// The first build of llama-server the engine works with: the managed server
// is started with "-fa auto", which came with it late in August 2025; the
// request features the engine relies on (token probabilities as
// top_logprobs, per-request adapter lists, chat template switches) are
// older.
inline constexpr std::uint32_t kMinimumLlamaServerBuild = 6250;

struct ModelEndpoint {
  // "http://127.0.0.1:PORT" for the managed server, or an outside server's
  // address; no final "/".
  std::string base_url;
  // Sent as "Authorization: Bearer <key>"; empty: no Authorization header.
  std::string key;
  // The limit of each chat or completion request sent there (health probes
  // and adapter calls keep their own short limits).
  std::chrono::milliseconds request_timeout = kModelRequestTimeout;
};

}  // namespace quorvel::engine
