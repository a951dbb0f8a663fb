// The bridge keeps serving when clients misbehave or the process runs out of
// descriptors: connections that never send a whole request are closed in
// time, this computer's connections that only wait give their places to new
// ones (the longest waiting first, event streams last), connections beyond
// the cap are answered 503 and closed, and accepting pauses, then resumes,
// when no descriptor is left.

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "live_bridge_support.hpp"

namespace bridge_test {
namespace {

using namespace std::chrono_literals;

// Reads until the server ends the connection; what it sent, or "<...>"
// when it did not end it within 10 s. (Asio's own reads wait on past a
// socket's receive time-out, so the socket is read directly.)
std::string read_until_closed(tcp::socket& socket) {
  timeval tv{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
    if (n > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || errno == ECONNRESET) return got;
    if (errno == EINTR) continue;
    return "<" + std::string(std::strerror(errno)) + ">";
  }
}

std::string request_text(const LiveBridge& live, const std::string& path) {
  return "GET " + path + "?token=" + live.state.pairing_token + " HTTP/1.1\r\nHost: " + live.host() +
         "\r\nConnection: close\r\n\r\n";
}

// A chunk's size line: its length in hexadecimal digits.
std::string chunk_size(std::string_view chunk) {
  char digits[16];
  return std::string(digits, std::to_chars(digits, digits + sizeof digits, chunk.size(), 16).ptr);
}

template <class Check>
bool within(std::chrono::seconds limit, Check check) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(ConnectionLimits, ConnectionsThatNeverSendAWholeRequestAreClosedInTime) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.request_head = 300ms;
  limits.request_body = 300ms;
  bridge::set_server_limits_for_test(limits);
  LiveBridge live;

  struct Case {
    const char* what;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"half a head", "GET /api/apps HTTP/1.1\r\nHost: " + live.host() + "\r\n"},
      {"half a body", "POST /api/outbox?token=" + live.state.pairing_token + " HTTP/1.1\r\nHost: " + live.host() +
                          "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"target_app_id\":"},
  };
  boost::asio::io_context io;
  std::vector<tcp::socket> idle;
  for (const Case& c : cases) {
    idle.push_back(connect_from(io, kLocal, live.port));
    if (!c.sent.empty()) boost::asio::write(idle.back(), boost::asio::buffer(c.sent));
  }
  // A kept connection that sends no second request is closed as well.
  idle.push_back(connect_from(io, kLocal, live.port));
  const std::string kept =
      "GET /api/apps?token=" + live.state.pairing_token + " HTTP/1.1\r\nHost: " + live.host() + "\r\n\r\n";
  boost::asio::write(idle.back(), boost::asio::buffer(kept));

  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read_until_closed(idle[i]), "") << cases[i].what;
  const std::string answered = read_until_closed(idle.back());
  EXPECT_TRUE(answered.starts_with("HTTP/1.1 200 OK")) << answered;
  EXPECT_TRUE(within(10s, [] { return bridge::open_bridge_connections() == 0; }));
  // A request sent in time is served as ever.
  EXPECT_EQ(send_from(kLocal, live.port, http::verb::get, "/api/apps?token=" + live.state.pairing_token,
                      {{"Host", live.host()}})
                .status,
            200u);
}

// However a head arrives (two in one write, one in pieces), each is
// answered in turn; one cut off by the caller, or no HTTP at all, gets no
// answer and the connection ends.
TEST(ConnectionLimits, HeadsAreAnsweredHoweverTheyArrive) {
  LiveBridge live;
  const std::string kept =
      "GET /api/apps?token=" + live.state.pairing_token + " HTTP/1.1\r\nHost: " + live.host() + "\r\n\r\n";
  const std::string last = request_text(live, "/api/apps");
  // More than one read of the socket takes, sent at once: what the first
  // read leaves is there to read, though no more arrives.
  const std::string long_post = "POST /nothing?token=" + live.state.pairing_token + " HTTP/1.1\r\nHost: " +
                                live.host() + "\r\nContent-Length: 40000\r\nConnection: close\r\n\r\n" +
                                std::string(40000, 'a');
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // each written on its own
    bool then_stop_sending;
    std::size_t answers;  // answers before the connection ends
    std::string_view status = "200 OK";
  };
  const Case cases[] = {
      {"a head and a body longer than a read, in one write", {long_post}, false, 1, "404 Not Found"},
      {"two heads in one write", {kept + last}, false, 2},
      {"three heads, the last one in pieces", {kept, kept + last.substr(0, 7), last.substr(7, 30), last.substr(37)},
       false, 3},
      {"a head split in its line end", {last.substr(0, last.size() - 1), last.substr(last.size() - 1)}, false, 1},
      {"half a head, then the caller stops", {last.substr(0, 40)}, true, 0},
      {"an answered head, then half a head and the caller stops", {kept + last.substr(0, 40)}, true, 1},
      {"nothing, then the caller stops", {}, true, 0},
      {"no HTTP", {"HELLO THERE\r\n\r\n"}, false, 0},
  };
  boost::asio::io_context io;
  for (const Case& c : cases) {
    tcp::socket socket = connect_from(io, kLocal, live.port);
    socket.set_option(tcp::no_delay(true));
    for (const std::string& piece : c.pieces) boost::asio::write(socket, boost::asio::buffer(piece));
    if (c.then_stop_sending) socket.shutdown(tcp::socket::shutdown_send);
    const std::string got = read_until_closed(socket);
    std::size_t answers = 0;
    const std::string line = "HTTP/1.1 " + std::string(c.status) + "\r\n";
    for (std::size_t at = got.find(line); at != std::string::npos; at = got.find(line, at + 1)) ++answers;
    EXPECT_EQ(answers, c.answers) << c.what << ": " << got.substr(0, 200);
    if (c.answers == 0) {
      EXPECT_EQ(got, "") << c.what;
    }
  }
}

// A head that is HTTP but breaks its rules is answered 400 and the
// connection closed: a NUL in the path or a header, a length that is not one
// plain number given once, a length given both ways, a body coded otherwise
// than chunked.
TEST(ConnectionLimits, AHeadThatBreaksTheRulesIsAnswered400) {
  LiveBridge live;
  const std::string host = "Host: " + live.host() + "\r\n";
  const std::string token = "x-quorvel-token: " + live.state.pairing_token + "\r\n";
  const std::string line = "POST /api/outbox HTTP/1.1\r\n";
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string sent;
    std::string_view said;
  } cases[] = {
      {"a NUL in the path", "GET /api/a\0pps HTTP/1.1\r\n"s + host + token + "\r\n", "the path holds a character"},
      {"a NUL in a header's value", "GET /api/apps HTTP/1.1\r\n" + host + token + "X-Note: a\0b\r\n\r\n"s,
       "a header holds a character"},
      {"a NUL in a header's name", "GET /api/apps HTTP/1.1\r\n" + host + token + "X-No\0te: a\r\n\r\n"s,
       "a header holds a character"},
      {"a negative length", line + host + token + "Content-Length: -2\r\n\r\n{}", "a body's length"},
      {"two lengths that differ", line + host + token + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
       "a body's length"},
      {"the same length twice", line + host + token + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
       "a body's length"},
      {"a list of lengths", line + host + token + "Content-Length: 2, 2\r\n\r\n{}", "a body's length"},
      {"a length, then chunked",
       line + host + token + "Content-Length: 7\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "a body's length"},
      {"chunked, then a length",
       line + host + token + "Transfer-Encoding: chunked\r\nContent-Length: 7\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       "a body's length"},
      // A coding other than chunked last leaves the body with no end to read
      // it to: what follows would be taken for the next request.
      {"a coding that is not chunked", line + host + token + "Transfer-Encoding: gzip\r\n\r\n{}",
       "a body's length"},
      {"a coding after chunked", line + host + token + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n",
       "a body's length"},
      {"a coding and a length", line + host + token + "Transfer-Encoding: identity\r\nContent-Length: 2\r\n\r\n{}",
       "a body's length"},
  };
  boost::asio::io_context io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tcp::socket socket = connect_from(io, kLocal, live.port);
    boost::asio::write(socket, boost::asio::buffer(c.sent));
    const std::string got = read_until_closed(socket);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 400 Bad Request\r\n")) << got;
    EXPECT_NE(got.find("\r\nConnection: close\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\n\r\nBad Request: " + std::string(c.said)), std::string::npos) << got;
  }
  // Nothing was kept of them, and a well-formed request is served as ever.
  EXPECT_EQ(send_from(kLocal, live.port, http::verb::get, "/api/outbox?token=" + live.state.pairing_token,
                      {{"Host", live.host()}})
                .body,
            "[]");
}

// A head that a reader behind the bridge could take otherwise than the
// bridge does is refused before the gate: a transfer coding the bridge does
// not decode (501), chunked given twice or on an HTTP/1.0 request, a header
// the gate or a route decides by given twice, and a value folded onto the
// next line (400). None of them runs.
TEST(ConnectionLimits, HeadsThatCouldBeReadTwoWaysAreRefused) {
  LiveBridge live;
  const std::string host = "Host: " + live.host() + "\r\n";
  const std::string token = "x-quorvel-token: " + live.state.pairing_token + "\r\n";
  const std::string json_type = "Content-Type: application/json\r\n";
  const std::string line = "POST /api/outbox HTTP/1.1\r\n";
  const std::string body = R"({"target_app_id":"app-exp","media_type":"text_note","payload":"x","auto_flush":false})";
  const std::string chunked_body = chunk_size(body) + "\r\n" + body + "\r\n0\r\n\r\n";
  const struct {
    const char* what;
    std::string sent;
    std::string_view status;  // the whole status line
    std::string_view said;
  } cases[] = {
      {"a coding before chunked",
       line + host + token + json_type + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked_body,
       "HTTP/1.1 501 Not Implemented", "Not Implemented: "},
      {"a coding in a header of its own before chunked",
       line + host + token + json_type + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked_body,
       "HTTP/1.1 501 Not Implemented", "Not Implemented: "},
      {"an unknown coding, any case",
       line + host + token + json_type + "Transfer-Encoding: X-Mine , Chunked\r\n\r\n" + chunked_body,
       "HTTP/1.1 501 Not Implemented", "Not Implemented: "},
      {"chunked twice", line + host + token + json_type + "Transfer-Encoding: chunked, chunked\r\n\r\n" + chunked_body,
       "HTTP/1.1 400 Bad Request", "Bad Request: a body's length"},
      {"chunked on an HTTP/1.0 request",
       "POST /api/outbox HTTP/1.0\r\n" + host + token + json_type + "Transfer-Encoding: chunked\r\n\r\n" + chunked_body,
       "HTTP/1.0 400 Bad Request", "Bad Request: a body's length"},
      {"two Hosts", "GET /api/outbox HTTP/1.1\r\n" + host + "Host: elsewhere.example\r\n" + token + "\r\n",
       "HTTP/1.1 400 Bad Request", "Bad Request: the Host header is given more than once"},
      {"two Hosts of one value", "GET /api/outbox HTTP/1.1\r\n" + host + host + token + "\r\n",
       "HTTP/1.1 400 Bad Request", "Bad Request: the Host header is given more than once"},
      {"two Origins",
       "GET /api/outbox HTTP/1.1\r\n" + host + token +
           "Origin: quorvel://localhost\r\nOrigin: http://elsewhere.example\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "Bad Request: the Origin header is given more than once"},
      {"two tokens", "GET /api/outbox HTTP/1.1\r\n" + host + token + "X-Quorvel-Token: other\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "Bad Request: the x-quorvel-token header is given more than once"},
      {"two fetch sites",
       "GET /api/outbox HTTP/1.1\r\n" + host + token +
           "Sec-Fetch-Site: same-origin\r\nsec-fetch-site: cross-site\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "Bad Request: the Sec-Fetch-Site header is given more than once"},
      {"a Host folded onto a second line",
       "GET /api/outbox HTTP/1.1\r\n" + host + " elsewhere.example\r\n" + token + "\r\n", "HTTP/1.1 400 Bad Request",
       "Bad Request: a header's value goes on over a line end"},
      {"two cookies",
       "GET /api/outbox HTTP/1.1\r\n" + host +
           "Cookie: quorvel_token=x\r\nCookie: quorvel_token=" + live.state.pairing_token + "\r\n\r\n",
       "HTTP/1.1 400 Bad Request", "Bad Request: the Cookie header is given more than once"},
      {"two content types",
       line + host + token + json_type + "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body,
       "HTTP/1.1 400 Bad Request", "Bad Request: the Content-Type header is given more than once"},
  };
  boost::asio::io_context io;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tcp::socket socket = connect_from(io, kLocal, live.port);
    boost::asio::write(socket, boost::asio::buffer(c.sent));
    const std::string got = read_until_closed(socket);
    EXPECT_TRUE(got.starts_with(std::string(c.status) + "\r\n")) << got;
    // An HTTP/1.0 answer ends its connection without saying so.
    if (c.status.starts_with("HTTP/1.1")) {
      EXPECT_NE(got.find("\r\nConnection: close\r\n"), std::string::npos) << got;
    }
    EXPECT_NE(got.find("\r\n\r\n" + std::string(c.said)), std::string::npos) << got;
  }
  // None of them ran: the outbox is as empty as it was.
  EXPECT_EQ(send_from(kLocal, live.port, http::verb::get, "/api/outbox?token=" + live.state.pairing_token,
                      {{"Host", live.host()}})
                .body,
            "[]");
}

// The fields of a chunked body's trailer never join the head that the gate
// judged and the route reads: the request runs as if they were not sent. A
// body without a JSON type is refused for its type, whatever its trailer
// says; one with it is taken, whatever its trailer says.
TEST(ConnectionLimits, TrailerFieldsNeverJoinTheHead) {
  LiveBridge live;
  const std::string body =
      R"({"target_app_id":"app-exp","media_type":"text_note","payload":"milk","auto_flush":false})";
  const std::string head = "POST /api/outbox HTTP/1.1\r\nHost: " + live.host() +
                           "\r\nx-quorvel-token: " + live.state.pairing_token +
                           "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n";
  const std::string chunks = chunk_size(body) + "\r\n" + body + "\r\n0\r\n";
  boost::asio::io_context io;
  {
    tcp::socket socket = connect_from(io, kLocal, live.port);
    boost::asio::write(socket, boost::asio::buffer(head + "\r\n" + chunks + "Content-Type: application/json\r\n\r\n"));
    const std::string got = read_until_closed(socket);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 415 ")) << got;
  }
  EXPECT_EQ(send_from(kLocal, live.port, http::verb::get, "/api/outbox?token=" + live.state.pairing_token,
                      {{"Host", live.host()}})
                .body,
            "[]");
  {
    tcp::socket socket = connect_from(io, kLocal, live.port);
    boost::asio::write(socket, boost::asio::buffer(head + "Content-Type: application/json\r\n\r\n" + chunks +
                                                   "Content-Type: text/plain\r\nHost: elsewhere.example\r\n\r\n"));
    const std::string got = read_until_closed(socket);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK\r\n")) << got;
    EXPECT_NE(got.find("\"payload\":\"milk\""), std::string::npos) << got;
  }
}

TEST(ConnectionLimits, ConnectionsBeyondTheCapAreAnswered503AndServingGoesOn) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.max_connections = 4;
  bridge::set_server_limits_for_test(limits);
  LiveBridge live;

  // Each of the four is in the middle of a request (its body is on its way),
  // so none of them gives its place up.
  const std::string begun = "POST /api/outbox?token=" + live.state.pairing_token + " HTTP/1.1\r\nHost: " +
                            live.host() + "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
  boost::asio::io_context io;
  std::vector<tcp::socket> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(connect_from(io, kLocal, live.port));
    boost::asio::write(held.back(), boost::asio::buffer(begun));
  }
  ASSERT_TRUE(within(10s, [] { return bridge::open_bridge_connections() == 4; }));
  // Until the server has read their first bytes they count as waiting, and
  // one of them would give its place to the extra connection.
  ASSERT_TRUE(within(10s, [&] { return live.state.peers->waiting_on_this_computer() == 0; }));

  tcp::socket extra = connect_from(io, kLocal, live.port);
  boost::asio::write(extra, boost::asio::buffer(request_text(live, "/api/apps")));
  const std::string refused = read_until_closed(extra);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
  EXPECT_NE(refused.find("\r\nRetry-After: 1\r\n"), std::string::npos) << refused;
  EXPECT_TRUE(
      refused.ends_with(R"({"error":"Quorvel is serving too many connections at once. Try again in a moment."})"))
      << refused;
  EXPECT_EQ(bridge::open_bridge_connections(), 4u);

  // Once one of them goes, a new connection is served.
  held.front().close();
  ASSERT_TRUE(within(10s, [] { return bridge::open_bridge_connections() == 3; }));
  tcp::socket next = connect_from(io, kLocal, live.port);
  boost::asio::write(next, boost::asio::buffer(request_text(live, "/api/apps")));
  const std::string served = read_until_closed(next);
  EXPECT_TRUE(served.starts_with("HTTP/1.1 200 OK")) << served;
}

// What the bridge has sent on the socket so far, without waiting; "<closed>"
// once it has closed it.
std::string said_so_far(tcp::socket& socket) {
  std::string got;
  char chunk[4096];
  while (true) {
    const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
      got.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return got + "<closed>";
    return got;
  }
}

// A program on this computer that opens sockets and leaves them, or holds
// event streams open, does not shut this computer's own requests out: the
// connection that has waited longest gives its place up, a socket that
// waits for a request before any event stream.
TEST(ConnectionLimits, WhenThisComputersPlacesAreFullTheLongestWaitingConnectionMakesRoom) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.max_connections = 4;
  // Long enough that only making room closes a silent socket here.
  limits.request_first_byte = 60s;
  bridge::set_server_limits_for_test(limits);
  LiveBridge live;
  const std::string token_target = "/ws?token=" + live.state.pairing_token;
  auto served = [&] {
    return send_from(kLocal, live.port, http::verb::get, "/api/outbox?token=" + live.state.pairing_token,
                     {{"Host", live.host()}})
        .status;
  };

  // Each one is opened once the one before waits, so that they wait in
  // this order.
  const auto waiting = [&](std::size_t count) {
    return within(10s, [&] { return live.state.peers->waiting_on_this_computer() == count; });
  };
  boost::asio::io_context io;
  std::vector<std::unique_ptr<websocket::stream<tcp::socket>>> streams;
  auto open_one_stream = [&] {
    streams.push_back(std::make_unique<websocket::stream<tcp::socket>>(io));
    open_stream(*streams.back(), kLocal, live.port, live.host(), token_target);
  };
  std::vector<tcp::socket> silent;
  auto open_one_silent = [&] { silent.push_back(connect_from(io, kLocal, live.port)); };
  // Two event streams, then two sockets that say nothing: all four places.
  for (std::size_t i = 0; i < 2; ++i) {
    open_one_stream();
    ASSERT_TRUE(waiting(i + 1));
  }
  for (std::size_t i = 0; i < 2; ++i) {
    open_one_silent();
    ASSERT_TRUE(waiting(i + 3));
  }
  // A new request takes the place of a silent socket, the oldest first;
  // the streams stay.
  EXPECT_EQ(served(), 200u);
  EXPECT_TRUE(within(10s, [&] { return said_so_far(silent[0]).ends_with("<closed>"); }));
  EXPECT_EQ(said_so_far(silent[1]), "");
  ASSERT_TRUE(within(10s, [] { return bridge::open_bridge_connections() == 3; }));
  open_one_silent();
  ASSERT_TRUE(waiting(4));
  EXPECT_EQ(served(), 200u);
  EXPECT_TRUE(within(10s, [&] { return said_so_far(silent[1]).ends_with("<closed>"); }));
  EXPECT_EQ(said_so_far(silent[2]), "");
  EXPECT_EQ(said_so_far(streams[0]->next_layer()), "");
  EXPECT_EQ(said_so_far(streams[1]->next_layer()), "");

  // With only event streams waiting, the oldest of them makes room.
  silent[2].close();
  ASSERT_TRUE(within(10s, [] { return bridge::open_bridge_connections() == 2; }));
  for (std::size_t i = 0; i < 2; ++i) {
    open_one_stream();
    ASSERT_TRUE(waiting(i + 3));
  }
  EXPECT_EQ(served(), 200u);
  EXPECT_TRUE(within(10s, [&] { return said_so_far(streams[0]->next_layer()).ends_with("<closed>"); }));
  EXPECT_EQ(said_so_far(streams[1]->next_layer()), "");
  EXPECT_EQ(said_so_far(streams[3]->next_layer()), "");
}

// Sockets from this computer that send the start of a request and stop, or
// go on a byte now and then, still wait for their caller: with every place
// held by one, each request with the token takes the place of the one that
// has waited longest, also while a program opens them again as they close.
TEST(ConnectionLimits, HalfSentRequestsFromThisComputerMakeRoomForItsTokenRequests) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.max_connections = 256;
  // Long enough that only making room closes a socket here.
  limits.request_first_byte = 60s;
  limits.request_head = 60s;
  bridge::set_server_limits_for_test(limits);
  LiveBridge live;
  const std::string begun = "GET /api/apps HTTP/1.1\r\nHost: ";

  boost::asio::io_context io;
  std::vector<tcp::socket> half_sent;
  for (std::size_t i = 0; i < limits.max_connections; ++i) {
    half_sent.push_back(connect_from(io, kLocal, live.port));
    boost::asio::write(half_sent.back(), boost::asio::buffer(begun));
  }
  ASSERT_TRUE(within(10s, [&] { return bridge::open_bridge_connections() == limits.max_connections; }));
  // They dribble on, and still wait.
  for (tcp::socket& socket : half_sent) boost::asio::write(socket, boost::asio::buffer("1"));
  EXPECT_TRUE(within(10s, [&] { return live.state.peers->waiting_on_this_computer() == limits.max_connections; }));

  for (std::size_t round = 0; round < 3; ++round) {
    EXPECT_EQ(send_from(kLocal, live.port, http::verb::get, "/api/apps?token=" + live.state.pairing_token,
                        {{"Host", live.host()}})
                  .status,
              200u)
        << "round " << round;
    // The oldest gave its place up; a program opens one again.
    EXPECT_TRUE(within(10s, [&] { return said_so_far(half_sent[round]).ends_with("<closed>"); })) << "round " << round;
    EXPECT_EQ(said_so_far(half_sent[round + 1]), "") << "round " << round;
    // The token request's own connection ends after its answer; until it
    // has, a new socket would take the place of the next oldest instead.
    ASSERT_TRUE(within(10s, [&] { return bridge::open_bridge_connections() == limits.max_connections - 1; }))
        << "round " << round;
    half_sent.push_back(connect_from(io, kLocal, live.port));
    boost::asio::write(half_sent.back(), boost::asio::buffer(begun));
    ASSERT_TRUE(within(10s, [&] { return live.state.peers->waiting_on_this_computer() == limits.max_connections; }));
  }
}

TEST(ConnectionLimits, ADeviceOnTheNetworkHoldsItsShareAndThisComputerIsServedBesideIt) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.max_connections = 8;
  limits.connections_per_unpaired_address = 2;
  limits.connections_per_paired_address = 4;
  bridge::set_server_limits_for_test(limits);
  LiveBridge live;
  const std::string lan_request = "GET /api/outbox?token=" + bridge::phone_token(live.state.pairing_token) +
                                  " HTTP/1.1\r\nHost: " + live.lan_host() + "\r\n\r\n";

  boost::asio::io_context io;
  std::vector<tcp::socket> held;
  for (int i = 0; i < 2; ++i) held.push_back(connect_from(io, kLan, live.port));
  ASSERT_TRUE(within(10s, [] { return bridge::open_bridge_connections() == 2; }));
  // A third from the same device is turned away; this computer is served.
  tcp::socket third = connect_from(io, kLan, live.port);
  const std::string refused = read_until_closed(third);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refused;
  EXPECT_EQ(send_from(kLocal, live.port, http::verb::get, "/api/outbox?token=" + live.state.pairing_token,
                      {{"Host", live.host()}})
                .status,
            200u);

  // Once the device has shown the phone's token it holds a paired share.
  boost::asio::write(held[0], boost::asio::buffer(lan_request));
  std::string buffer;
  ASSERT_TRUE(within(10s, [&] {
    buffer += said_so_far(held[0]);
    return buffer.find("\r\n\r\n") != std::string::npos;
  }));
  EXPECT_TRUE(buffer.starts_with("HTTP/1.1 200 OK")) << buffer;
  EXPECT_TRUE(live.state.peers->is_paired(ip::make_address("192.0.2.20")));
  for (int i = 0; i < 2; ++i) held.push_back(connect_from(io, kLan, live.port));
  ASSERT_TRUE(within(10s, [] { return bridge::open_bridge_connections() == 4; }));
  tcp::socket fifth = connect_from(io, kLan, live.port);
  const std::string past_share = read_until_closed(fifth);
  EXPECT_TRUE(past_share.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << past_share;
}

TEST(ConnectionLimits, AConnectionThatSaysNothingIsClosedSoonerThanOneThatHasBegun) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.request_first_byte = 200ms;
  limits.request_head = 60s;
  bridge::set_server_limits_for_test(limits);
  LiveBridge live;

  boost::asio::io_context io;
  tcp::socket begun = connect_from(io, kLan, live.port);
  boost::asio::write(begun,
                     boost::asio::buffer("GET /api/outbox?token=" + bridge::phone_token(live.state.pairing_token)));
  tcp::socket silent = connect_from(io, kLan, live.port);
  EXPECT_EQ(read_until_closed(silent), "");
  // The one that has begun its head has the head's whole time.
  EXPECT_EQ(said_so_far(begun), "");
  boost::asio::write(begun, boost::asio::buffer(" HTTP/1.1\r\nHost: " + live.lan_host() + "\r\nConnection: close\r\n\r\n"));
  const std::string answered = read_until_closed(begun);
  EXPECT_TRUE(answered.starts_with("HTTP/1.1 200 OK")) << answered;
}

// The highest descriptor this process has open.
int highest_open_descriptor() {
  int highest = 2;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return 1024;
  while (const struct dirent* entry = ::readdir(dir)) highest = std::max(highest, std::atoi(entry->d_name));
  ::closedir(dir);
  return highest;
}

// Uses up every descriptor the process may open, and gives them back.
struct NoDescriptorsLeft {
  struct rlimit saved {};
  std::vector<int> taken;

  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest_open_descriptor() + 16);
    ::setrlimit(RLIMIT_NOFILE, &low);
    while (true) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      taken.push_back(fd);
    }
  }
  ~NoDescriptorsLeft() { give_back(); }
  void give_back() {
    for (const int fd : taken) ::close(fd);
    taken.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
  }
};

TEST(ConnectionLimits, RunningOutOfDescriptorsPausesAcceptingUntilSomeAreBack) {
  LimitsGuard guard;
  bridge::ServerLimits limits = guard.saved;
  limits.accept_retry = 20ms;
  bridge::set_server_limits_for_test(limits);
  std::mutex mutex;
  std::condition_variable paused;
  std::vector<std::string> reasons;
  bridge::set_accept_pause_hook_for_test([&](std::string_view reason) {
    std::lock_guard lock(mutex);
    reasons.emplace_back(reason);
    paused.notify_all();
  });
  LiveBridge live;
  // The connection lanes are running before the descriptors run out.
  ASSERT_EQ(send_from(kLocal, live.port, http::verb::get, "/api/apps?token=" + live.state.pairing_token,
                      {{"Host", live.host()}})
                .status,
            200u);

  boost::asio::io_context io;
  tcp::socket client(io);
  client.open(tcp::v4());
  {
    NoDescriptorsLeft none;
    ASSERT_FALSE(none.taken.empty());
    client.connect(tcp::endpoint(ip::make_address(kLocal), live.port));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(paused.wait_for(lock, 10s, [&] { return !reasons.empty(); })) << "accepting never failed";
  }
  // Descriptors are back: the waiting connection is accepted and served.
  boost::asio::write(client, boost::asio::buffer(request_text(live, "/api/apps")));
  const std::string served = read_until_closed(client);
  EXPECT_TRUE(served.starts_with("HTTP/1.1 200 OK")) << served;
  bridge::set_accept_pause_hook_for_test(nullptr);
  std::lock_guard lock(mutex);
  EXPECT_EQ(reasons.front(), boost::system::error_code(boost::asio::error::no_descriptors).message());
}

}  // namespace
}  // namespace bridge_test
