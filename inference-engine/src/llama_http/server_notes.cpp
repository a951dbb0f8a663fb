/*
 * Logs a warning about a model server the first time its address and topic come up, and keeps the
 * texts for server_notes to return in order of arrival.
 */
#include "quorvel/engine/server_notes.hpp"

#include <mutex>
#include <set>
#include <utility>

#include <spdlog/spdlog.h>

namespace quorvel::engine {

namespace {

struct Notes {
  std::mutex lock;
  std::set<std::pair<std::string, std::string>, std::less<>> said;
  std::vector<std::string> texts;
};

Notes& notes() {
  static Notes n;
  return n;
}

spdlog::logger& llama_http_log() {
  static const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger()->clone("inference_engine::llama_http");
  return *logger;
}

}  // namespace

void note_server_once(std::string_view base_url, std::string_view topic, std::string_view text) {
  Notes& n = notes();
  {
    std::lock_guard guard(n.lock);
    // The pair is the key, not the text: a different text under a known pair is dropped.
    if (!n.said.emplace(std::string(base_url), std::string(topic)).second) return;
    n.texts.emplace_back(text);
  }
  // Logged after the lock is released, so slow log output does not hold up other callers.
  llama_http_log().warn("{}", text);
}

std::vector<std::string> server_notes() {
  Notes& n = notes();
  std::lock_guard guard(n.lock);
  return n.texts;
}

}  // namespace quorvel::engine
