#pragma once
// Where a request to the model server goes and the bearer key it carries.

#include <string>

namespace quorvel::engine {

struct ModelEndpoint {
  // "http://127.0.0.1:PORT" for the managed server, or an outside server's
  // address; no final "/".
  std::string base_url;
  // Sent as "Authorization: Bearer <key>"; empty: no Authorization header.
  std::string key;
};

}  // namespace quorvel::engine
