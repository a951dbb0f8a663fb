// An answer's head, written without the HTTP serializer for the answers
// most requests get, is byte for byte the serializer's.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>

#include "../src/answers.hpp"
#include "../src/connection.hpp"

namespace {

namespace bridge = quorvel::bridge;
namespace http = boost::beast::http;

// What the serializer writes for the answer, head only.
std::string serialized_head(const bridge::BridgeResponse& response, std::size_t length, bool keep_alive) {
  http::response<http::empty_body> out{static_cast<http::status>(response.status), 11};
  if (!response.content_type.empty()) out.set(http::field::content_type, response.content_type.view());
  for (const auto& [name, value] : response.headers) out.insert(name, value);
  out.content_length(length);
  out.keep_alive(keep_alive);
  http::response_serializer<http::empty_body> serializer(out);
  std::string text;
  boost::beast::error_code ec;
  serializer.split(true);
  while (!serializer.is_header_done() && !ec) {
    serializer.next(ec, [&](boost::beast::error_code&, const auto& buffers) {
      text += boost::beast::buffers_to_string(buffers);
      serializer.consume(boost::beast::buffer_bytes(buffers));
    });
  }
  return text;
}

TEST(AnswerHead, WrittenAsTheSerializerWritesIt) {
  const std::vector<std::pair<std::string, std::string>> none;
  const std::vector<std::pair<std::string, std::string>> some{
      {"access-control-allow-origin", "quorvel://localhost"},
      {"vary", "origin, access-control-request-method, access-control-request-headers"},
      {"X-Content-Type-Options", "nosniff"},
      {"Location", "/api/apps/a%20b/html?token=t"}};
  const std::vector<std::pair<std::string, std::string>> own{{"Location", "/api/apps/a%20b/html?token=t"},
                                                             {"referrer-policy", "no-referrer"}};
  struct Case {
    unsigned status;
    const char* type;
    const std::vector<std::pair<std::string, std::string>>* headers;
    std::size_t length;
    bool keep_alive;
  };
  const Case cases[] = {
      {200, "application/json", &some, 10248, true}, {200, "application/json", &some, 10248, false},
      {404, "", &none, 0, true},                     {303, "", &some, 0, true},
      {413, "text/plain; charset=utf-8", &none, 17, false}, {500, "application/json", &some, 45, true},
      {101, "", &none, 0, true},                     {418, "text/html; charset=utf-8", &some, 3, true},
      {299, "", &none, 0, true},  // no name of its own
  };
  // The headers every answer gets, written in place after the route's, are
  // where the serializer writes them once added to the route's.
  const bridge::detail::EveryAnswerHeaders layers[] = {
      {std::nullopt, true}, {"quorvel://localhost", true}, {"null", false}};
  std::string written;
  for (const Case& c : cases) {
    const bridge::BridgeResponse response{c.status, c.type, {}, *c.headers};
    ASSERT_TRUE(bridge::detail::plain_head(response, 11));
    bridge::detail::write_plain_head(written, response, c.length, c.keep_alive);
    EXPECT_EQ(written, serialized_head(response, c.length, c.keep_alive)) << c.status;
    // (A route's own headers never repeat those: the serializer would put
    // a repeated name beside its first.)
    const bridge::BridgeResponse route{c.status, c.type, {}, c.headers == &some ? own : none};
    for (const auto& added : layers) {
      bridge::BridgeResponse layered = route;
      bridge::detail::add_every_answer_headers(added, layered);
      bridge::detail::write_plain_head(written, route, c.length, c.keep_alive, &added);
      EXPECT_EQ(written, serialized_head(layered, c.length, c.keep_alive))
          << c.status << " " << added.allow_origin.value_or("(no origin)");
    }
  }
  // What the serializer itself must write: another version, or a route that
  // names the length or the connection itself.
  EXPECT_FALSE(bridge::detail::plain_head(bridge::BridgeResponse{200, "", {}, none}, 10));
  for (const char* name : {"Content-Length", "connection", "Transfer-Encoding"}) {
    EXPECT_FALSE(bridge::detail::plain_head(bridge::BridgeResponse{200, "", {}, {{name, "x"}}}, 11)) << name;
  }
}

}  // namespace
