#pragma once
// One blocking HTTP exchange whose body is kept up to a cap, telling apart
// "no answer", "an answer whose body broke off" and "a body past the cap";
// shared by the action calls, the page sign-in, the account and the
// catalogue. Run it on the blocking pool.

#include <cstddef>
#include <string>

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

// The member's text, or the empty text when it is missing or not a text.
std::string text_member(const core::json::Value& value, const char* key);

}  // namespace quorvel::connectors::detail
