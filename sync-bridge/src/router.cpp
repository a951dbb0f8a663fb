// The route table: each route's method and path pattern, matched piece by
// piece against a request's path.

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quorvel/bridge/page_routes.hpp"
#include "quorvel/bridge/routes.hpp"
#include "quorvel/bridge/server.hpp"
#include "quorvel/bridge/service_routes.hpp"

namespace quorvel::bridge {

namespace {

// A pattern's pieces: what lies between its slashes, after the first.
std::vector<std::string> split_pattern(std::string_view pattern) {
  std::vector<std::string> pieces;
  std::size_t start = 1;
  while (start <= pattern.size()) {
    const std::size_t slash = pattern.find('/', start);
    pieces.emplace_back(pattern.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

// Whether the path fits the pattern, walking the path's pieces in place (no
// copy of them is made); its parameters go to `params` when given (only for
// the route that is taken, so that trying the others allocates nothing).
bool pieces_match(const std::vector<std::string>& pattern, std::string_view path,
                  std::map<std::string, std::string>* params) {
  // Where the path's next piece starts, and whether there is one.
  std::size_t start = 1;
  bool more = !path.empty();
  for (const std::string& want : pattern) {
    if (!more) return false;
    if (!want.empty() && want.front() == '*') {
      // The rest of the path, its slashes included.
      const std::string_view rest = path.substr(start);
      if (rest.empty()) return false;
      if (params != nullptr) (*params)[want.substr(1)] = percent_decode(rest);
      return true;
    }
    const std::size_t slash = path.find('/', start);
    const std::string_view piece =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!want.empty() && want.front() == ':') {
      if (piece.empty()) return false;
      if (params != nullptr) (*params)[want.substr(1)] = percent_decode(piece);
    } else if (want != piece) {
      return false;
    }
    if (slash == std::string_view::npos) {
      more = false;
    } else {
      start = slash + 1;
    }
  }
  return !more;
}

bool ends_open(const std::vector<std::string>& pieces) {
  return !pieces.empty() && !pieces.back().empty() && pieces.back().front() == '*';
}

// Whether a path of that many pieces could fit the route at all: the same
// number, or at least as many for a pattern that takes the rest of the path.
bool could_fit(const std::vector<std::string>& pattern, bool open_ended, std::size_t pieces) {
  return open_ended ? pieces >= pattern.size() : pieces == pattern.size();
}

}  // namespace

void BridgeRouter::add(std::string method, std::string pattern, RouteHandler handler) {
  std::vector<std::string> pieces = split_pattern(pattern);
  const bool open_ended = ends_open(pieces);
  routes_.push_back(Route{std::move(method), std::move(pieces), std::move(handler), false, open_ended});
}

void BridgeRouter::add_event_stream(std::string pattern) {
  std::vector<std::string> pieces = split_pattern(pattern);
  const bool open_ended = ends_open(pieces);
  routes_.push_back(Route{"GET", std::move(pieces), nullptr, true, open_ended});
}

BridgeRouter::Lookup BridgeRouter::find(std::string_view method, std::string_view path, Match& match) const {
  // The first route of the method whose pattern the path fits; the method
  // and the number of pieces are the cheaper tests, so they come first.
  const std::size_t pieces = path.empty() ? 0 : 1 + std::count(path.begin() + 1, path.end(), '/');
  for (const Route& route : routes_) {
    if (route.method != method || !could_fit(route.pieces, route.open_ended, pieces) ||
        !pieces_match(route.pieces, path, nullptr))
      continue;
    match.handler = route.event_stream ? nullptr : &route.handler;
    match.event_stream = route.event_stream;
    match.params.clear();
    pieces_match(route.pieces, path, &match.params);
    return Lookup::Found;
  }
  // None: the path is known when a route of another method fits it.
  for (const Route& route : routes_)
    if (could_fit(route.pieces, route.open_ended, pieces) && pieces_match(route.pieces, path, nullptr))
      return Lookup::NoMethod;
  return Lookup::NoPath;
}

BridgeRouter build_bridge_router(const SyncBridge&) {
  // In the order of the route table.
  BridgeRouter router;
  router.add("GET", "/companion", companion_route);
  router.add("GET", "/shared", shared_route);
  router.add("GET", "/shared/", shared_route);
  router.add("GET", "/assets/*path", assets_route);
  router.add("GET", "/ext/:part_id", part_page_route);
  router.add("POST", "/api/instance/:what", instance_route);
  router.add("GET", "/api/apps", apps_list_route);
  router.add("GET", "/api/apps/:app_id/html", app_html_route);
  router.add("GET", "/api/apps/:app_id/blueprint", app_blueprint_route);
  router.add("POST", "/api/apps/:app_id/blueprint", app_blueprint_save_route);
  router.add("POST", "/api/apps/:app_id/mode", app_mode_route);
  router.add("POST", "/api/apps/:app_id/patch", app_patch_route);
  router.add("POST", "/api/model/small-job", small_job_route);
  router.add("POST", "/api/service/:what", service_route);
  router.add("GET", "/api/apps/:app_id/data", app_data_route);
  router.add("POST", "/api/apps/:app_id/data", app_data_save_route);
  router.add("POST", "/api/apps/:app_id/ingest", ingest_route);
  router.add("POST", "/api/nolk/extract", nolk_extract_route);
  router.add("GET", "/api/outbox", outbox_list_route);
  router.add("POST", "/api/outbox", outbox_enqueue_route);
  router.add("POST", "/api/outbox/flush", outbox_flush_route);
  router.add_event_stream("/ws");
  return router;
}

}  // namespace quorvel::bridge
