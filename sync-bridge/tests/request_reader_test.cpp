// A request read by the bridge's parser gives the routes what it said: its
// line, its headers looked up in any case (a repeated one by its first
// value) and its body however it was sent, never a chunked body's trailer;
// a connection's next request keeps nothing of the one before.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/buffer.hpp>

#include "../src/request_reader.hpp"

namespace {

namespace bridge = quorvel::bridge;

struct Read {
  bool done = false;
  unsigned version = 0;
  bool keep_alive = false;
};

Read read_all(bridge::RequestHead& head, std::string& body, std::string_view text) {
  bridge::detail::RequestReader reader(head, body);
  reader.eager(true);
  boost::beast::error_code ec;
  reader.put(boost::asio::buffer(text.data(), text.size()), ec);
  return Read{!ec && reader.is_done(), reader.version(), reader.keep_alive()};
}

TEST(RequestReader, KeepsWhatTheRequestSaid) {
  struct Case {
    const char* what;
    const char* text;
    const char* method;
    const char* target;
    std::vector<std::pair<const char*, std::optional<std::string>>> headers;
    const char* body;
    std::size_t lines;  // header lines, each kept
    unsigned version;
    bool keep_alive;
  };
  const Case cases[] = {
      {"names in any case, the first of a repeated one",
       "GET /api/apps?token=t HTTP/1.1\r\nHost: 127.0.0.1:1\r\nX-Note: first\r\nx-note: second\r\n"
       "\r\n",
       "GET",
       "/api/apps?token=t",
       {{"host", "127.0.0.1:1"}, {"X-NOTE", "first"}, {"origin", std::nullopt}},
       "",
       3,
       11,
       true},
      {"a body of a declared length",
       "POST /api/outbox HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}",
       "POST",
       "/api/outbox",
       {{"content-type", "application/json"}, {"content-length", "7"}},
       "{\"a\":1}",
       2,
       11,
       true},
      {"a body in chunks",
       "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n",
       "POST",
       "/x",
       {{"transfer-encoding", "chunked"}},
       "abcdefg",
       1,
       11,
       true},
      {"a trailer after the chunks, kept out of the head",
       "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nContent-Type: text/plain\r\n"
       "Host: elsewhere\r\n\r\n",
       "POST",
       "/x",
       {{"transfer-encoding", "chunked"}, {"content-type", std::nullopt}, {"host", std::nullopt}},
       "abc",
       1,
       11,
       true},
      {"an older version, an empty value",
       "OPTIONS * HTTP/1.0\r\nOrigin:\r\n\r\n",
       "OPTIONS",
       "*",
       {{"origin", ""}},
       "",
       1,
       10,
       false},
  };
  // One head and body for all, as a connection keeps them.
  bridge::RequestHead head;
  std::string body;
  for (const Case& c : cases) {
    const Read read = read_all(head, body, c.text);
    ASSERT_TRUE(read.done) << c.what;
    EXPECT_EQ(head.method, c.method) << c.what;
    EXPECT_EQ(head.target, c.target) << c.what;
    EXPECT_EQ(body, c.body) << c.what;
    EXPECT_EQ(read.version, c.version) << c.what;
    EXPECT_EQ(read.keep_alive, c.keep_alive) << c.what;
    std::size_t count = 0;
    head.each_header([&](std::string_view, std::string_view) { ++count; });
    EXPECT_EQ(count, c.lines) << c.what;
    for (const auto& [name, value] : c.headers) {
      const std::string* found = head.header(name);
      EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, value) << c.what << ": " << name;
    }
  }
}

}  // namespace
