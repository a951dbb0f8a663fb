/*
 * Runs a real bridge server for a test and sends it blocking HTTP requests, each on a new loopback
 * connection. Served builds the bridge from its World base, starts the server, then reads the
 * port; its get and post_json add the token and hand over to http_send. Calling http_send directly
 * sends the target untouched, so without a token unless the caller adds one.
 */
#pragma once
// A running bridge over a tool factory in temporary folders, and a plain
// HTTP client that keeps the answer's headers in the order they came.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "bridge_test_support.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/core/runtime.hpp"

namespace bridge_test {

// A status of 0 means no complete answer was read; body and headers are then empty.
struct Reply {
  unsigned status = 0;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // Gives the first match in any case of letters. An absent header and an empty one both give "",
  // so use has() to tell them apart.
  std::string header(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (boost::beast::iequals(key, name)) return value;
    return {};
  }
  bool has(std::string_view name) const {
    for (const auto& [key, value] : headers)
      if (boost::beast::iequals(key, name)) return true;
    return false;
  }
};

inline Reply http_send(std::uint16_t port, boost::beast::http::verb method, const std::string& target,
                       const std::vector<std::pair<std::string, std::string>>& headers = {},
                       const std::string& body = "") {
  namespace http = boost::beast::http;
  using tcp = boost::asio::ip::tcp;
  boost::asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // set replaces a field of the same name: a caller's Host takes the place of the default, and of
  // a repeated name only the last value is sent.
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  // Derives Content-Length from the body, so it must follow the body's assignment.
  request.prepare_payload();
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // An answer to HEAD may declare a length but carries no body; without this the read would wait
  // for those bytes.
  if (method == http::verb::head) parser.skip(true);
  boost::system::error_code ec;
  http::read(socket, buffer, parser, ec);
  Reply reply;
  if (ec) return reply;
  reply.status = parser.get().result_int();
  reply.body = parser.get().body();
  for (const auto& field : parser.get())
    reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  return reply;
}

// World's tool and outbox behind a real server on a loopback port.
struct Served : World {
  quorvel::bridge::SyncBridge bridge;
  std::uint16_t port = 0;

  static quorvel::bridge::SyncBridge make(World& world) {
    auto made = quorvel::bridge::start_companion_bridge_at(world.dir.path() / "data", world.tools, {}, world.events, 0);
    EXPECT_TRUE(made.has_value());
    return *made;
  }

  // World, the base, is complete before bridge is initialised, so make can use its folder and
  // tools.
  Served() : bridge(make(*this)) {
    quorvel::core::block_on(quorvel::bridge::start_companion_server(bridge, {}));
    port = quorvel::bridge::bridge_port(bridge);
  }

  // The path with this run's pairing token, as every caller of this
  // computer sends it.
  std::string at(std::string path) const {
    // "/a" becomes "/a?token=..." and "/a?x=1" becomes "/a?x=1&token=...".
    return path + (path.find('?') == std::string::npos ? "?" : "&") + "token=" + bridge.pairing_token;
  }
  Reply get(const std::string& path, std::vector<std::pair<std::string, std::string>> headers = {}) const {
    return http_send(port, boost::beast::http::verb::get, at(path), headers);
  }
  Reply post_json(const std::string& path, const std::string& body) const {
    return http_send(port, boost::beast::http::verb::post, at(path), {{"Content-Type", "application/json"}}, body);
  }
};

}  // namespace bridge_test
