// The route table's matching: which route a method and a path reach, with
// what parameters, and when a path is known only for another method.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/bridge/server.hpp"
#include "quorvel/core/events.hpp"
#include "quorvel/core/runtime.hpp"

namespace {

namespace bridge = quorvel::bridge;

// A handler that answers with its own name, so a match tells which route it is.
bridge::RouteHandler named(std::string name) {
  return [name](const bridge::SyncBridge&, bridge::BridgeRequest&) -> boost::asio::awaitable<bridge::BridgeResponse> {
    co_return bridge::plain(200, name);
  };
}

struct Case {
  const char* method;
  const char* path;
  bridge::BridgeRouter::Lookup lookup;
  int route = -1;  // the index of the route taken (the event stream is 8)
  std::map<std::string, std::string> params = {};
};

TEST(BridgeRouter, MatchesPathsPieceByPiece) {
  using Lookup = bridge::BridgeRouter::Lookup;
  bridge::BridgeRouter router;
  const std::vector<std::pair<std::string, std::string>> routes{
      {"GET", "/shared"},         {"GET", "/shared/"},           {"GET", "/assets/*path"},
      {"GET", "/api/apps"},       {"GET", "/api/apps/:app_id/data"}, {"POST", "/api/apps/:app_id/data"},
      {"POST", "/api/outbox/flush"}, {"GET", "/api/apps/:app_id/html"},
  };
  for (const auto& [method, pattern] : routes) router.add(method, pattern, named(pattern));
  router.add_event_stream("/ws");

  const std::vector<Case> cases{
      {"GET", "/api/apps/a1/data", Lookup::Found, 4, {{"app_id", "a1"}}},
      {"POST", "/api/apps/a1/data", Lookup::Found, 5, {{"app_id", "a1"}}},
      // A parameter is decoded once it is cut out: an encoded slash stays in it.
      {"GET", "/api/apps/a%2Fb/data", Lookup::Found, 4, {{"app_id", "a/b"}}},
      {"GET", "/api/apps/%C3%A9t%C3%A9/data", Lookup::Found, 4, {{"app_id", "\xC3\xA9t\xC3\xA9"}}},
      // ".." is a piece like any other: the route sees it and judges it.
      {"GET", "/api/apps/../data", Lookup::Found, 4, {{"app_id", ".."}}},
      {"GET", "/api/apps//data", Lookup::NoPath},
      {"GET", "/api/apps/a1/data/", Lookup::NoPath},
      {"GET", "/api/apps/a1/data/more", Lookup::NoPath},
      {"GET", "/api/apps/a1", Lookup::NoPath},
      {"GET", "/api/apps", Lookup::Found, 3},
      {"GET", "/api/apps/", Lookup::NoPath},
      {"GET", "/API/apps", Lookup::NoPath},
      {"GET", "/shared", Lookup::Found, 0},
      {"GET", "/shared/", Lookup::Found, 1},
      {"GET", "/shared//", Lookup::NoPath},
      // The rest of the path, slashes and all, decoded.
      {"GET", "/assets/a/b%20c.js", Lookup::Found, 2, {{"path", "a/b c.js"}}},
      {"GET", "/assets/x/", Lookup::Found, 2, {{"path", "x/"}}},
      {"GET", "/assets/", Lookup::NoPath},
      {"GET", "/assets", Lookup::NoPath},
      {"GET", "/ws", Lookup::Found, 8},
      // Routes that differ only in their last piece.
      {"GET", "/api/apps/a1/html", Lookup::Found, 7, {{"app_id", "a1"}}},
      {"GET", "/api/apps/a1/htm", Lookup::NoPath},
      {"POST", "/api/apps/a1/html", Lookup::NoMethod},
      {"GET", "/", Lookup::NoPath},
      {"GET", "", Lookup::NoPath},
      // Known for another method only.
      {"DELETE", "/api/apps/a1/data", Lookup::NoMethod},
      {"GET", "/api/outbox/flush", Lookup::NoMethod},
      {"POST", "/ws", Lookup::NoMethod},
      {"get", "/api/apps", Lookup::NoMethod},
  };
  const auto check = [&](const Case& c, bridge::BridgeRouter::Match& match) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const Lookup found = router.find(c.method, c.path, match);
    EXPECT_EQ(found, c.lookup);
    if (found != Lookup::Found) return;
    EXPECT_EQ(match.params, c.params);
    EXPECT_EQ(match.event_stream, c.route == 8);
    if (c.route == 8) {
      EXPECT_EQ(match.handler, nullptr);
      return;
    }
    ASSERT_NE(match.handler, nullptr);
    // The handler's answer names the route it was registered for.
    const bridge::SyncBridge state{"token", {}, nullptr, nullptr, quorvel::core::event_channel(4), nullptr};
    bridge::BridgeRequest request;
    auto answering = (*match.handler)(state, request);
    const bridge::BridgeResponse answer = quorvel::core::block_on(std::move(answering));
    EXPECT_EQ(answer.body, routes.at(c.route).second);
  };
  for (const Case& c : cases) {
    bridge::BridgeRouter::Match match;
    match.params["left"] = "over";
    check(c, match);
  }
  // A connection's one match, used for request after request, keeps
  // nothing of the request before.
  bridge::BridgeRouter::Match kept;
  for (const Case& c : cases) check(c, kept);
  for (auto c = cases.rbegin(); c != cases.rend(); ++c) check(*c, kept);
}

}  // namespace
