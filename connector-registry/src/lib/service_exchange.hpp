#pragma once
// One blocking HTTP exchange whose body is kept up to a cap, telling apart
// "no answer", "an answer whose body broke off" and "a body past the cap";
// shared by the action calls, the page sign-in, the account and the
// catalogue. Run it on the blocking pool.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "quorvel/core/http_client.hpp"
#include "quorvel/core/json.hpp"

namespace quorvel::connectors::detail {

struct Exchange {
  // The status line and headers arrived.
  bool answered = false;
  int status = 0;
  // At most the cap's bytes.
  std::string body;
  // The body broke off after the answer began.
  bool body_failed = false;
  // More than the cap arrived; the transfer was stopped there.
  bool capped = false;
};

Exchange exchange(core::http::Request request, std::size_t cap);

// A request to one of the product's own services (the account, the
// catalogue): the time limit, the user agent, and no redirects, so that a
// token is never carried to another address.
core::http::Request service_request(core::http::Method method, std::string url, std::chrono::milliseconds timeout,
                                    std::string_view user_agent);

// The member's text, or the empty text when it is missing or not a text.
std::string text_member(const core::json::Value& value, const char* key);

}  // namespace quorvel::connectors::detail
