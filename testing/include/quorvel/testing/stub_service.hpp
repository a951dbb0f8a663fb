#pragma once
// A stand-in web service on a loopback port for tests of outside calls: each
// request is answered by a handler the test gives (status, headers, body, a
// pause before answering), one connection at a time, and every request is
// kept for the test to look at.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

struct StubRequest {
  std::string method;
  // Path and query as sent.
  std::string target;
  // Header names lower-cased.
  std::map<std::string, std::string> headers;
  std::string body;
};

struct StubAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited before the answer is sent (cut short when the stub stops).
  std::chrono::milliseconds pause{0};
};

class StubService {
 public:
  using Handler = std::function<StubAnswer(const StubRequest&)>;
  explicit StubService(Handler handler);
  ~StubService();
  StubService(const StubService&) = delete;
  StubService& operator=(const StubService&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "") const;
  std::vector<StubRequest> requests() const;
  void set_handler(Handler handler);
  // Waits (up to `limit`) until `count` requests have come in.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void serve();

  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Handler handler_;
  std::vector<StubRequest> requests_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quorvel::testing
